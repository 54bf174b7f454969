// The browse controller's live updates: the change feed of the team's lead values and of the user's
// notifications, the notifications themselves and the day's figures.
#include "browse_controller.h"
#include "browse_controller_support.h"

#include "backend/realtime_client.h"

#include <algorithm>
#include <utility>

using namespace BrowseControllerSupport;

QCoro::Task<void> BrowseController::openChannels()
{
    // Of each kind, the earlier channel has left before its successor joins.
    QPointer<BrowseController> self(this);
    const std::shared_ptr<const LeadRepository> repository = m_repository;
    const quint64 generation = ++m_channelsGeneration;
    const auto superseded = [&] { return !self || m_disposed || m_channelsGeneration != generation; };
    if (RealtimeChannel *earlier = std::exchange(m_statusChannel, nullptr))
        co_await repository->unwatch(earlier);
    if (superseded())
        co_return;
    m_statusChannel = repository->watchTeamStatus(m_team->me.teamId, [self](const QJsonObject &row) {
        if (self && !self->m_disposed)
            self->onRealtimeRow(row);
    });
    if (RealtimeChannel *earlier = std::exchange(m_notificationsChannel, nullptr))
        co_await repository->unwatch(earlier);
    if (superseded())
        co_return;
    m_notificationsChannel = repository->watchNotifications(m_team->me.userId, [self] {
        if (self && !self->m_disposed)
            self->refreshNotifications();
    });
}

void BrowseController::closeChannels()
{
    // Not awaited: the leaves end on their own. An opening still waiting for a leave stops there.
    ++m_channelsGeneration;
    if (RealtimeChannel *channel = std::exchange(m_statusChannel, nullptr))
        m_repository->unwatch(channel);
    if (RealtimeChannel *channel = std::exchange(m_notificationsChannel, nullptr))
        m_repository->unwatch(channel);
}

bool BrowseController::liveUpdatesJoined() const
{
    return m_statusChannel && m_statusChannel->state() == ChannelState::Joined && m_notificationsChannel
        && m_notificationsChannel->state() == ChannelState::Joined;
}

void BrowseController::onRealtimeRow(const QJsonObject &row)
{
    const QJsonValue idValue = row.value(key("business_id"));
    const std::optional<QString> id = idValue.isString() ? std::optional<QString>(idValue.toString()) : std::nullopt;
    if (id && row.value(key("hidden")).toBool(false)) {
        remove(*id);
        return;
    }
    const bool loaded = id && byId(id).has_value();
    if (id && !loaded) {
        const bool pinned = std::any_of(m_pins.cbegin(), m_pins.cend(), [&](const MapPin &p) { return p.id == *id; });
        if (pinned) {
            recolourPins(*id, LeadStatuses::parse(row.value(key("status")).toString()));
            notify();
            refreshCount();
            return;
        }
    }
    if (!loaded) {
        refreshCount();
        if (!m_clusters.isEmpty() && m_bbox)
            setBbox(*m_bbox);
        return;
    }
    replace(*id, [&row](const Business &b) { return b.withStatusRow(row); });
    refreshCount();
}

QCoro::Task<void> BrowseController::refreshNotifications()
{
    QPointer<BrowseController> self(this);
    try {
        QList<AppNotification> list =
            co_await holding(m_repository, &LeadRepository::notifications);
        if (!self)
            co_return;
        m_notifications = std::move(list);
        notify();
    } catch (...) {
        // The list stays as it was.
    }
}

QCoro::Task<void> BrowseController::markRead(QStringList ids)
{
    QPointer<BrowseController> self(this);
    co_await holding(m_repository, &LeadRepository::markNotificationsRead, ids);
    if (!self)
        co_return;
    const DateTime now(m_clock.now().toLocalTime());
    QList<AppNotification> list = m_notifications;
    for (AppNotification &n : list) {
        if (ids.contains(n.id) && n.isUnread())
            n.readAt = now;
    }
    m_notifications = std::move(list);
    notify();
}

int BrowseController::unreadCount() const
{
    return int(std::count_if(m_notifications.cbegin(), m_notifications.cend(),
                             [](const AppNotification &n) { return n.isUnread(); }));
}

QCoro::Task<void> BrowseController::refreshDay()
{
    QPointer<BrowseController> self(this);
    try {
        auto agenda = holding(m_repository, &LeadRepository::todayAgenda);
        auto day = holding(m_repository, &LeadRepository::myDay);
        const QList<AgendaItem> items = co_await std::move(agenda);
        QJsonObject figures = co_await std::move(day);
        if (!self)
            co_return;
        m_agendaCount = int(items.size());
        m_myDay = std::move(figures);
        notify();
    } catch (...) {
        // The old figures stay.
    }
}

QCoro::Task<void> BrowseController::setDailyCallGoal(int goal)
{
    QPointer<BrowseController> self(this);
    co_await holding(m_repository, &LeadRepository::setDailyCallGoal, goal);
    if (self)
        co_await refreshDay();
}
