#pragma once

#include "filter_editor.h"

#include <QQmlEngine>

#include <optional>

/** The full filter editor of the side drawer: every filter, the live result count, clearing. */
class FilterPanelModel : public FilterEditor
{
    Q_OBJECT
    QML_ELEMENT
    /** "Υπολογισμός…" until the first count, then "{0} αποτελέσματα" grouped by the language's rule. */
    Q_PROPERTY(QString countText READ countText NOTIFY countChanged)
    Q_PROPERTY(bool mine READ mine NOTIFY filtersChanged)
    Q_PROPERTY(bool includeChains READ includeChains NOTIFY filtersChanged)
    Q_PROPERTY(bool onlyNew READ onlyNew NOTIFY filtersChanged)
    Q_PROPERTY(int myAreaCount READ myAreaCount NOTIFY countChanged)
    Q_PROPERTY(QString myAreasText READ myAreasText NOTIFY countChanged)
    /** Lead, offer, negotiation, won, lost: each {key, label, selected}. */
    Q_PROPERTY(QVariantList stageOptions READ stageOptions NOTIFY filtersChanged)
    /** None and platform-only: each {key, label, selected}. */
    Q_PROPERTY(QVariantList webOptions READ webOptions NOTIFY filtersChanged)
    /** The team's tags: each {key (the id), label (the name), color, selected}. */
    Q_PROPERTY(QVariantList tagOptions READ tagOptions NOTIFY filtersChanged)
public:
    explicit FilterPanelModel(QObject *parent = nullptr);

    /** None until the first count has arrived. */
    void setTotal(std::optional<qint64> total);
    void setMyAreaCount(int count);
    void setTags(const QList<TeamTag> &tags);

    [[nodiscard]] QString countText() const;
    [[nodiscard]] bool mine() const { return filters().mine; }
    [[nodiscard]] bool includeChains() const { return filters().includeChains; }
    [[nodiscard]] bool onlyNew() const { return filters().onlyNew; }
    [[nodiscard]] int myAreaCount() const { return m_myAreaCount; }
    [[nodiscard]] QString myAreasText() const;
    [[nodiscard]] QVariantList stageOptions() const;
    [[nodiscard]] QVariantList webOptions() const;
    [[nodiscard]] QVariantList tagOptions() const;

    /** The tag's circle: its colour text without the first "#" as hex, opaque; 0x5B8DEF when unreadable. */
    [[nodiscard]] static QColor tagColor(const QString &text);

    Q_INVOKABLE void setMine(bool on) { commit({.mine = on}); }
    Q_INVOKABLE void setIncludeChains(bool on) { commit({.includeChains = on}); }
    Q_INVOKABLE void setOnlyNew(bool on) { commit({.onlyNew = on}); }
    Q_INVOKABLE void toggleStage(const QString &key);
    Q_INVOKABLE void toggleWeb(const QString &key);
    Q_INVOKABLE void toggleTag(const QString &id);
    /** Every search field emptied; view and open card kept. */
    Q_INVOKABLE void clear() { commitValue(filters().cleared()); }

signals:
    void countChanged();

private:
    std::optional<qint64> m_total;
    int m_myAreaCount = 0;
    QList<TeamTag> m_tags;
};
