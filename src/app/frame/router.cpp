#include "router.h"

#include "clock.h"

#include <QLoggingCategory>

// Locations are logged at info level, off unless asked for (QT_LOGGING_RULES="brontavela.router.info=true").
Q_LOGGING_CATEGORY(lcRouter, "brontavela.router", QtWarningMsg)

namespace {
bool samePage(const RouterEntry &a, const RouterEntry &b)
{
    if (a.route.path != b.route.path)
        return false;
    if (!a.route.keyed || !b.route.keyed)
        return a.serial == b.serial;
    return a.pageKey == b.pageKey;
}

QUrl parseLocation(const QString &text)
{
    QUrl url(text);
    if (url.path().isEmpty())
        url.setPath(QStringLiteral("/"));
    return url;
}
} // namespace

int RouterStackModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_entries.size());
}

QVariant RouterStackModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_entries.size())
        return {};
    const RouterEntry &entry = m_entries.at(index.row());
    switch (role) {
    case PageKeyRole:
        return entry.route.keyed ? entry.pageKey : QStringLiteral("#%1").arg(entry.serial);
    case ScreenRole:
        return entry.route.screen;
    case PathRole:
        return entry.route.path;
    case QueryRole:
        return entry.location.query(QUrl::FullyEncoded);
    case LocationRole:
        return entry.location.toString(QUrl::FullyEncoded);
    case InShellRole:
        return entry.route.kind == RouteKind::tab;
    case TransitionRole:
        return entry.route.transition == RouteTransition::standard;
    case ExtraRole:
        return entry.extra;
    default:
        return {};
    }
}

QHash<int, QByteArray> RouterStackModel::roleNames() const
{
    return {{PageKeyRole, "pageKey"},   {ScreenRole, "screen"},     {PathRole, "path"},
            {QueryRole, "query"},       {LocationRole, "location"}, {InShellRole, "inShell"},
            {TransitionRole, "animated"}, {ExtraRole, "extra"}};
}

void RouterStackModel::replace(const QList<RouterEntry> &entries)
{
    qsizetype keep = 0;
    while (keep < m_entries.size() && keep < entries.size() && samePage(m_entries[keep], entries[keep]))
        ++keep;
    if (keep < m_entries.size()) {
        beginRemoveRows({}, int(keep), int(m_entries.size() - 1));
        m_entries.resize(keep);
        endRemoveRows();
    }
    for (qsizetype i = 0; i < keep; ++i)
        m_entries[i] = entries[i];
    if (keep > 0)
        emit dataChanged(index(0), index(int(keep - 1)));
    if (keep < entries.size()) {
        beginInsertRows({}, int(keep), int(entries.size() - 1));
        for (qsizetype i = keep; i < entries.size(); ++i)
            m_entries.append(entries[i]);
        endInsertRows();
    }
}

AppRouter::AppRouter(AuthStateSource *auth, MfaPolicySource *policy, LastViewLookup lastView,
                     Scheduler &scheduler, QObject *parent)
    : Navigator(parent)
    , m_auth(auth)
    , m_policy(policy)
    , m_lastView(std::move(lastView))
    , m_scheduler(scheduler)
{
    if (m_auth)
        connect(m_auth, &AuthStateSource::authEvent, this, &AppRouter::refresh);
}

AppRouter::~AppRouter()
{
    if (m_timer)
        m_scheduler.cancel(m_timer);
}

void AppRouter::start() { go(QStringLiteral("/")); }

void AppRouter::go(const QString &location, const QVariant &extra)
{
    navigate({parseLocation(location), extra, Mode::go});
}

void AppRouter::push(const QString &location, const QVariant &extra)
{
    navigate({parseLocation(location), extra, Mode::push});
}

bool AppRouter::pop()
{
    QList<RouterEntry> entries = m_stack.entries();
    if (entries.size() < 2)
        return false;
    entries.removeLast();
    m_stack.replace(entries);
    emit locationChanged();
    return true;
}

QString AppRouter::location() const
{
    const auto &entries = m_stack.entries();
    return entries.isEmpty() ? QString() : entries.last().location.toString(QUrl::FullyEncoded);
}

QString AppRouter::path() const
{
    const auto &entries = m_stack.entries();
    return entries.isEmpty() ? QString() : entries.last().route.path;
}

bool AppRouter::shellActive() const
{
    const auto &entries = m_stack.entries();
    return !entries.isEmpty() && entries.first().route.kind == RouteKind::tab;
}

QString AppRouter::tabPath() const
{
    return shellActive() ? m_stack.entries().first().route.path : QString();
}

QString AppRouter::tabQuery() const
{
    return shellActive() ? m_stack.entries().first().location.query(QUrl::FullyEncoded) : QString();
}

void AppRouter::refresh()
{
    if (m_pending) {
        navigate(*m_pending);
        return;
    }
    const auto &entries = m_stack.entries();
    if (entries.isEmpty())
        return;
    navigate({entries.last().location, entries.last().extra, Mode::refresh});
}

void AppRouter::navigate(Request request)
{
    const quint64 generation = ++m_generation;
    if (m_timer) {
        m_scheduler.cancel(m_timer);
        m_timer = 0;
    }
    setPending(request);
    const AuthSnapshot auth = m_auth ? m_auth->snapshot() : AuthSnapshot{};
    if (!Redirect::needsPolicy(auth)) {
        decide(request, auth, std::nullopt);
        return;
    }
    m_pendingAuth = auth;
    askPolicy(generation);
}

void AppRouter::askPolicy(quint64 generation)
{
    // A stalled connection must not hold navigation: past the limit the call counts as failed.
    m_timer = m_scheduler.singleShot(
        policyTimeout, [this, generation] { resolvePolicy(generation, PolicyAnswer::failure()); }, this);
    if (!m_policy) {
        resolvePolicy(generation, PolicyAnswer::failure());
        return;
    }
    callPolicy(generation);
}

QCoro::Task<> AppRouter::callPolicy(quint64 generation)
{
    QPointer<AppRouter> self(this);
    PolicyAnswer answer;
    try {
        answer = PolicyAnswer::answer(co_await m_policy->mfaPolicy());
    } catch (const std::exception &error) {
        qCDebug(lcRouter) << "mfa_policy failed:" << error.what();
        answer = PolicyAnswer::failure();
    } catch (...) {
        answer = PolicyAnswer::failure();
    }
    if (self)
        self->resolvePolicy(generation, answer);
}

void AppRouter::resolvePolicy(quint64 generation, const PolicyAnswer &answer)
{
    if (generation != m_generation || !m_pending)
        return;
    if (m_timer) {
        m_scheduler.cancel(m_timer);
        m_timer = 0;
    }
    const Request request = *m_pending;
    decide(request, m_pendingAuth, answer);
}

void AppRouter::decide(const Request &request, const AuthSnapshot &auth, std::optional<PolicyAnswer> policy)
{
    RedirectInput input;
    input.target = request.target;
    input.extra = request.extra;
    input.auth = auth;
    input.policy = policy;
    input.restoreDone = m_restoreDone;
    input.lastViewLocation = m_lastView;
    const RedirectDecision decision = Redirect::decide(input);
    if (decision.markRestored)
        m_restoreDone = true;
    if (!decision.location) {
        commit(request);
        return;
    }
    if (request.hops >= redirectLimit) {
        qCWarning(lcRouter) << "too many redirects, navigation dropped at" << decision.location->section(u'?', 0, 0);
        setPending(std::nullopt);
        emit navigationFailed(*decision.location);
        return;
    }
    navigate({parseLocation(*decision.location), {}, Mode::go, request.hops + 1});
}

void AppRouter::commit(const Request &request)
{
    setPending(std::nullopt);
    const std::optional<RouteDef> route = Routes::find(request.target.path());
    if (!route) {
        qCWarning(lcRouter) << "no page for the location" << request.target.path();
        emit navigationFailed(request.target.toString(QUrl::FullyEncoded));
        return;
    }
    if (request.mode == Mode::refresh)
        return;
    RouterEntry entry{request.target, request.extra, *route, Routes::pageKey(route->path), ++m_serial};
    QList<RouterEntry> entries;
    // The shell exists once, at the bottom: a tab is always gone to, never stacked.
    if (request.mode == Mode::push && route->kind == RouteKind::fullScreen)
        entries = m_stack.entries();
    entries.append(entry);
    m_stack.replace(entries);
    // The path alone: a query can name a business.
    qCInfo(lcRouter).noquote() << "at" << entry.route.path;
    if (!shellActive())
        setMapLocation({});
    emit locationChanged();
}

void AppRouter::setMapLocation(const QString &location)
{
    if (m_mapLocation == location)
        return;
    m_mapLocation = location;
    emit mapLocationChanged();
}

void AppRouter::setPending(std::optional<Request> request)
{
    const bool was = m_pending.has_value();
    m_pending = std::move(request);
    if (was != m_pending.has_value())
        emit evaluatingChanged();
}
