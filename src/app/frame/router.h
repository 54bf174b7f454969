#pragma once

#include "auth_state.h"
#include "routes.h"

#include "navigator.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QUrl>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <functional>
#include <optional>

class Scheduler;

/** One page on the router's stack. */
struct RouterEntry
{
    QUrl location;
    QVariant extra;
    RouteDef route;
    QString pageKey;
    /** Tells apart two pages of an unkeyed route. */
    quint64 serial = 0;
};

/** The router's page stack as a list for the view; a page whose key stays keeps its delegate. */
class RouterStackModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("owned by the router")
public:
    enum Role { PageKeyRole = Qt::UserRole + 1, ScreenRole, PathRole, QueryRole, LocationRole,
                InShellRole, TransitionRole, ExtraRole };
    using QAbstractListModel::QAbstractListModel;

    [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    [[nodiscard]] const QList<RouterEntry> &entries() const { return m_entries; }
    /** Replaces the stack, keeping the rows whose page stays the same page. */
    void replace(const QList<RouterEntry> &entries);

private:
    QList<RouterEntry> m_entries;
};

/**
 * The application's location router: go and push by location text, the route table, and a redirect
 * run before every navigation and after every auth event. Only the "mfa_policy" call is awaited,
 * under a time limit; a newer navigation supersedes one still waiting.
 */
class AppRouter : public Navigator
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the root view")
    Q_PROPERTY(QString location READ location NOTIFY locationChanged)
    Q_PROPERTY(QString path READ path NOTIFY locationChanged)
    Q_PROPERTY(bool shellActive READ shellActive NOTIFY locationChanged)
    Q_PROPERTY(bool evaluating READ evaluating NOTIFY evaluatingChanged)
    Q_PROPERTY(QString mapLocation READ mapLocation WRITE setMapLocation NOTIFY mapLocationChanged)
    Q_PROPERTY(RouterStackModel *stack READ stack CONSTANT)
public:
    using LastViewLookup = std::function<std::optional<QString>(const QString &userId)>;
    static constexpr std::chrono::milliseconds policyTimeout{5000};
    /** How many redirects one navigation may follow before it is given up. */
    static constexpr int redirectLimit = 5;

    AppRouter(AuthStateSource *auth, MfaPolicySource *policy, LastViewLookup lastView,
              Scheduler &scheduler, QObject *parent = nullptr);
    ~AppRouter() override;

    /** Navigates to the first location, "/". */
    void start();

    void go(const QString &location, const QVariant &extra = {}) override;
    void push(const QString &location, const QVariant &extra = {}) override;
    bool pop() override;

    [[nodiscard]] QString location() const;
    [[nodiscard]] QString path() const;
    [[nodiscard]] bool shellActive() const;
    [[nodiscard]] QString tabPath() const override;
    [[nodiscard]] QString tabQuery() const override;
    [[nodiscard]] bool evaluating() const { return m_pending.has_value(); }
    [[nodiscard]] bool restoreDone() const { return m_restoreDone; }
    [[nodiscard]] RouterStackModel *stack() { return &m_stack; }
    /**
     * The map's location as the signed-in interface last left it. The interface is built anew on
     * every palette, light-mode or language change while the router stays, so the next one starts
     * from it; it is dropped when navigation leaves the signed-in interface (a sign-out).
     */
    [[nodiscard]] QString mapLocation() const { return m_mapLocation; }
    void setMapLocation(const QString &location);
    [[nodiscard]] const QList<RouterEntry> &entries() const { return m_stack.entries(); }

signals:
    void evaluatingChanged();
    void mapLocationChanged();
    /** A navigation ended without a page: an unknown location or too many redirects. */
    void navigationFailed(const QString &location);

private:
    enum class Mode { go, push, refresh };
    struct Request
    {
        QUrl target;
        QVariant extra;
        Mode mode;
        int hops = 0;
    };

    void navigate(Request request);
    void refresh();
    void askPolicy(quint64 generation);
    QCoro::Task<> callPolicy(quint64 generation);
    void resolvePolicy(quint64 generation, const PolicyAnswer &answer);
    void decide(const Request &request, const AuthSnapshot &auth, std::optional<PolicyAnswer> policy);
    void commit(const Request &request);
    void setPending(std::optional<Request> request);

    QPointer<AuthStateSource> m_auth;
    MfaPolicySource *m_policy;
    LastViewLookup m_lastView;
    Scheduler &m_scheduler;
    RouterStackModel m_stack;
    std::optional<Request> m_pending;
    AuthSnapshot m_pendingAuth;
    quint64 m_generation = 0;
    quint64 m_timer = 0;
    quint64 m_serial = 0;
    bool m_restoreDone = false;
    QString m_mapLocation;
};
