#pragma once

#include "models.h"

#include <QObject>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class LeadRepository;

/** One entry of a names list: an id and the name shown for it. */
struct NamedId
{
    QString id;
    QString name;
};

/**
 * The user's alert subscriptions: sets of areas and categories (empty = all) for which the backend
 * notifies new businesses; switched on and off, edited and deleted.
 */
class AlertsPageModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool loaded READ loaded NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    /** {id, active, title, subtitle, areaIds, categoryIds} per subscription, oldest first. */
    Q_PROPERTY(QVariantList subscriptions READ subscriptionsVariant NOTIFY changed)
    /** The picker items of the areas and of the offered categories. */
    Q_PROPERTY(QVariantList areaItems READ areaItems NOTIFY changed)
    Q_PROPERTY(QVariantList categoryItems READ categoryItems NOTIFY changed)
    /** The areas assigned to the user, ticked for a new subscription. */
    Q_PROPERTY(QStringList myAreaIds READ myAreaIds NOTIFY changed)

public:
    static constexpr int kNamesShown = 5;

    explicit AlertsPageModel(QObject *parent = nullptr);
    AlertsPageModel(std::shared_ptr<const LeadRepository> repository, QObject *parent = nullptr);
    ~AlertsPageModel() override;

    /** The names of the ids in the reference list's order; five at most, then " +" and the rest. */
    [[nodiscard]] static QString names(const QStringList &ids, const QList<NamedId> &reference, const QString &fallback);

    QCoro::Task<void> loadNow();
    /** Runs a change, reloads, and says how it went (message). */
    QCoro::Task<void> runNow(std::function<QCoro::Task<void>(const LeadRepository &)> action, QString success);
    Q_INVOKABLE void load();
    /** id empty for a new subscription. */
    Q_INVOKABLE void save(const QString &id, const QStringList &areaIds, const QStringList &categoryIds, bool active);
    Q_INVOKABLE void setActive(const QString &id, bool active);
    Q_INVOKABLE void remove(const QString &id);

    [[nodiscard]] bool loaded() const { return m_team.has_value(); }
    [[nodiscard]] QString errorText() const { return m_error.value_or(QString()); }
    [[nodiscard]] bool busy() const { return m_busy; }
    [[nodiscard]] const QList<AlertSubscription> &subscriptions() const { return m_subscriptions; }
    [[nodiscard]] QVariantList subscriptionsVariant() const;
    [[nodiscard]] QVariantList areaItems() const;
    [[nodiscard]] QVariantList categoryItems() const;
    [[nodiscard]] QStringList myAreaIds() const { return m_myAreas; }

signals:
    void changed();
    void busyChanged();
    /** A snack-bar message. */
    void message(const QString &text);

private:
    const LeadRepository &repository();
    [[nodiscard]] std::optional<AlertSubscription> find(const QString &id) const;

    std::shared_ptr<const LeadRepository> m_repository;
    std::optional<TeamContext> m_team;
    QList<AlertSubscription> m_subscriptions;
    QList<Area> m_areas;
    QList<BusinessCategory> m_categories;
    QStringList m_myAreas;
    std::optional<QString> m_error;
    bool m_busy = false;
};
