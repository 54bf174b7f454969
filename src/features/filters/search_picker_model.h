#pragma once

#include "pick_tree.h"

#include <QAbstractListModel>
#include <QQmlEngine>
#include <QSet>
#include <QStringList>
#include <QVariantList>

/**
 * The rows of the searchable multi-select: group headers, items and unfolded children, filtered by
 * the query. It keeps no selection: every change goes out as a new set through selectionEdited and
 * the owner sets `selected` back.
 */
class SearchPickerModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    /** Each {id, label, group, parentId}; parentId may be missing or empty. */
    Q_PROPERTY(QVariantList items READ itemMaps WRITE setItemMaps NOTIFY itemsChanged)
    Q_PROPERTY(QStringList selected READ selected WRITE setSelected NOTIFY selectedChanged)
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
    /** The selected items shown as chips, each {id, label, group}. */
    Q_PROPERTY(QVariantList chips READ chips NOTIFY chipsChanged)
    Q_PROPERTY(int count READ count NOTIFY rowsChanged)
public:
    enum Role {
        HeaderRole = Qt::UserRole + 1,
        TextRole,
        ItemIdRole,
        GroupRole,
        CheckRole,     // Qt::CheckState of the item or of the whole group
        ParentRole,    // the item has children
        ChildRole,     // listed under its parent
        ChildCountRole,
        ExpandedRole,
        GroupSelectedRole,
        GroupSizeRole,
    };
    Q_ENUM(Role)

    explicit SearchPickerModel(QObject *parent = nullptr);

    [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    void setItems(QList<PickItem> items);
    [[nodiscard]] const PickIndex &pickIndex() const { return m_index; }
    [[nodiscard]] QVariantList itemMaps() const;
    void setItemMaps(const QVariantList &items);
    [[nodiscard]] QStringList selected() const { return m_selected; }
    void setSelected(const QStringList &selected);
    [[nodiscard]] QString query() const { return m_query; }
    void setQuery(const QString &query);
    [[nodiscard]] QVariantList chips() const;
    [[nodiscard]] int count() const { return int(m_rows.size()); }
    [[nodiscard]] const QList<PickRow> &rows() const { return m_rows; }

    /** Row or check box of an item. */
    Q_INVOKABLE void toggle(const QString &id);
    /** Tri-state header of a group. */
    Q_INVOKABLE void toggleGroup(const QString &group);
    /** The expand button of a parent. */
    Q_INVOKABLE void toggleExpanded(const QString &id);

signals:
    void itemsChanged();
    void selectedChanged();
    void queryChanged();
    void chipsChanged();
    void rowsChanged();
    /** The complete new selection. */
    void selectionEdited(const QStringList &ids);

private:
    void rebuildRows();

    PickIndex m_index;
    QStringList m_selected;
    QString m_query;
    QSet<QString> m_expanded;
    QList<PickRow> m_rows;
};
