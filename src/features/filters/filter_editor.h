#pragma once

#include "filters.h"
#include "models.h"

#include <QObject>
#include <QStringList>
#include <QVariantList>

#include <functional>

/**
 * What the filter panel and the chip bar share: the filters shown, the reference data they offer,
 * and one way out for every edit. They keep no filters of their own: an edit builds a new value
 * from the one shown and hands it to the handler; the owner sets it back.
 */
class FilterEditor : public QObject
{
    Q_OBJECT
    /** The filters as their location text ("/" and the query); the QML-side form of the value. */
    Q_PROPERTY(QString location READ location WRITE setLocation NOTIFY filtersChanged)
    Q_PROPERTY(int activeCount READ activeCount NOTIFY filtersChanged)
    Q_PROPERTY(QStringList categoryIds READ categoryIds NOTIFY filtersChanged)
    Q_PROPERTY(QStringList areaIds READ areaIds NOTIFY filtersChanged)
    /** The pick items of the categories and areas, each {id, label, group, parentId}. */
    Q_PROPERTY(QVariantList categoryItems READ categoryItems NOTIFY referenceChanged)
    Q_PROPERTY(QVariantList areaItems READ areaItems NOTIFY referenceChanged)
    /** Open, client, rejected: each {key, label, color, glyph, selected}. */
    Q_PROPERTY(QVariantList statusOptions READ statusOptions NOTIFY filtersChanged)
    /** Today, overdue, appointments: each {key, label, selected}. */
    Q_PROPERTY(QVariantList callbackOptions READ callbackOptions NOTIFY filtersChanged)
public:
    using Handler = std::function<void(const Filters &)>;

    explicit FilterEditor(QObject *parent = nullptr);

    [[nodiscard]] const Filters &filters() const { return m_filters; }
    void setFilters(const Filters &filters);
    [[nodiscard]] QString location() const { return m_filters.toLocation(); }
    void setLocation(const QString &location);
    /** Receives every edit; without one, edits only go out through the edited signal. */
    void setHandler(Handler handler) { m_handler = std::move(handler); }

    void setCategories(const QList<BusinessCategory> &categories);
    void setAreas(const QList<Area> &areas);
    [[nodiscard]] const QList<BusinessCategory> &categories() const { return m_categories; }
    [[nodiscard]] const QList<Area> &areas() const { return m_areas; }

    [[nodiscard]] int activeCount() const { return m_filters.activeCount(); }
    [[nodiscard]] QStringList categoryIds() const { return m_filters.categoryIds; }
    [[nodiscard]] QStringList areaIds() const { return m_filters.areaIds; }
    [[nodiscard]] QVariantList categoryItems() const;
    [[nodiscard]] QVariantList areaItems() const;
    [[nodiscard]] QVariantList statusOptions() const;
    [[nodiscard]] QVariantList callbackOptions() const;

    /** The filters of a location text: "/?cat=…&area=…" or only the query part. */
    [[nodiscard]] static Filters parseLocation(const QString &location);

    Q_INVOKABLE void setCategoryIds(const QStringList &ids);
    Q_INVOKABLE void setAreaIds(const QStringList &ids);
    Q_INVOKABLE void toggleStatus(const QString &key);
    Q_INVOKABLE void toggleCallback(const QString &key);

signals:
    void filtersChanged();
    void referenceChanged();
    /** A new value made by an edit, as its location text. */
    void edited(const QString &location);

protected:
    /** One edit: a new value from the one shown with the changes. */
    void commit(const FilterChanges &changes);
    void commitValue(const Filters &value);

private:
    Filters m_filters;
    QList<BusinessCategory> m_categories;
    QList<Area> m_areas;
    Handler m_handler;
};

/** An option of a chip group or menu: {key, label, selected}. */
[[nodiscard]] QVariantMap filterOption(const QString &key, const QString &label, bool selected);
