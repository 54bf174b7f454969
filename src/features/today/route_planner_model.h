#pragma once

#include "day_links.h"

#include <QDate>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <memory>
#include <optional>

class LeadRepository;

/** One group-of-four directions button: the stops from start, labelled with their numbers. */
struct StopGroup
{
    int start = 0;
    QString label;
    friend bool operator==(const StopGroup &, const StopGroup &) = default;
};

/**
 * The seller's route for one day: the team's appointments of that day, the ticked stops (at most
 * 30) in visiting order, saved as the user's own route; directions open per group of four stops.
 */
class RoutePlannerModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QDate day READ day NOTIFY dayChanged)
    Q_PROPERTY(QString dayText READ dayText NOTIFY dayChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY stateChanged)
    Q_PROPERTY(bool saving READ saving NOTIFY stateChanged)
    Q_PROPERTY(bool dirty READ dirty NOTIFY stateChanged)
    Q_PROPERTY(bool failed READ failed NOTIFY stateChanged)
    Q_PROPERTY(QString headline READ headline NOTIFY entriesChanged)
    /** The rows in entry order: {id, title, subtitle, selected, number}. */
    Q_PROPERTY(QVariantList rows READ rows NOTIFY entriesChanged)
    /** The stops in order: {key, lat, lng, width, height, number, name}. */
    Q_PROPERTY(QVariantList markers READ markers NOTIFY entriesChanged)
    Q_PROPERTY(int stopCount READ stopCount NOTIFY entriesChanged)
    Q_PROPERTY(int entryCount READ entryCount NOTIFY entriesChanged)
    /** The further groups of four: [{start, label}]. */
    Q_PROPERTY(QVariantList groups READ groupsVariant NOTIFY entriesChanged)
    /** Day text and the stops' ids: a new value asks the map for a fresh camera. */
    Q_PROPERTY(QString mapKey READ mapKey NOTIFY entriesChanged)
    /** {north, south, east, west} of the stops, {} without stops. */
    Q_PROPERTY(QVariantMap stopBounds READ stopBounds NOTIFY entriesChanged)

public:
    static constexpr int kMaxStops = 30;
    static constexpr int kGroupSize = 4;

    explicit RoutePlannerModel(QObject *parent = nullptr);
    /** Over a repository of the caller's (tests); otherwise one over the app's client on first use. */
    RoutePlannerModel(std::shared_ptr<const LeadRepository> repository, QDate today, QObject *parent = nullptr);
    ~RoutePlannerModel() override;

    [[nodiscard]] static QString dayTextOf(QDate day);
    /** The directions of the stops from start, at most four of them; empty without such a stop. */
    [[nodiscard]] static QUrl directions(const QList<RoutePoint> &stops, int start);
    /** The groups after the first, for a number of stops. */
    [[nodiscard]] static QList<StopGroup> groups(int stopCount);
    /**
     * The entries and ticks of a reply: the saved order's rows first (in that order), then the
     * others in reply order; without a saved order the first 30 rows are ticked.
     */
    static void arrange(const QList<QJsonObject> &reply, const std::optional<QStringList> &saved,
                        QList<QJsonObject> &entries, QSet<QString> &selected);

    QCoro::Task<void> loadNow();
    QCoro::Task<bool> saveNow();
    Q_INVOKABLE void load();
    Q_INVOKABLE void save();
    /** A new day: loads it (the page asks about unsaved changes first). */
    Q_INVOKABLE void setDay(QDate day);
    /** False (and refused() with the message) when ticking would pass 30 stops. */
    Q_INVOKABLE bool setTicked(const QString &businessId, bool ticked);
    Q_INVOKABLE void move(int from, int to);
    /** The directions link of the stops from start, at most four; empty without stops. */
    Q_INVOKABLE QString directionsLink(int start) const;
    /** Leaving through the discard dialog. */
    Q_INVOKABLE void discardChanges();

    [[nodiscard]] QDate day() const { return m_day; }
    [[nodiscard]] QString dayText() const { return dayTextOf(m_day); }
    [[nodiscard]] bool loading() const { return m_loading; }
    [[nodiscard]] bool saving() const { return m_saving; }
    [[nodiscard]] bool dirty() const { return m_dirty; }
    [[nodiscard]] bool failed() const { return m_failed; }
    [[nodiscard]] const QList<QJsonObject> &entries() const { return m_entries; }
    [[nodiscard]] const QSet<QString> &selected() const { return m_selected; }
    [[nodiscard]] QStringList stopIds() const;
    [[nodiscard]] QList<QJsonObject> stops() const;
    [[nodiscard]] int stopCount() const { return int(stopIds().size()); }
    [[nodiscard]] int entryCount() const { return int(m_entries.size()); }
    [[nodiscard]] QString headline() const;
    [[nodiscard]] QVariantList rows() const;
    [[nodiscard]] QVariantList markers() const;
    [[nodiscard]] QVariantList groupsVariant() const;
    [[nodiscard]] QString mapKey() const;
    [[nodiscard]] QVariantMap stopBounds() const;

signals:
    void dayChanged();
    void stateChanged();
    void entriesChanged();
    /** A snack-bar message for the user. */
    void message(const QString &text);

private:
    const LeadRepository &repository();
    void setFlags(bool loading, bool saving, bool dirty, bool failed);

    std::shared_ptr<const LeadRepository> m_repository;
    QDate m_day;
    QList<QJsonObject> m_entries;
    QSet<QString> m_selected;
    std::optional<QString> m_teamId;
    bool m_loading = true;
    bool m_saving = false;
    bool m_dirty = false;
    bool m_failed = false;
    quint64 m_generation = 0;
};
