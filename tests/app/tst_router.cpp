// The router over fakes: go and push, page keys, auth events, the time limit of "mfa_policy", and the
// map location it keeps for the signed-in interface.
#include "email_verification.h"
#include "fake_clock.h"
#include "jwt.h"
#include "router.h"

#include <QCoreApplication>
#include <QCoroSignal>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

#include <stdexcept>

namespace {

// Runs AppRouter without a window, network or real time. FakeAuth supplies the sign-in state and
// the event that makes the router evaluate again, FakePolicy decides how the policy call ends, and
// a fake scheduler moves time by hand. Fixture wires them together and each case gets a new one.
// With a policy that answers at once, the location can be checked right after go() or push(); with
// a stalled one, the navigation stays pending until release() or scheduler.advance().
class FakeAuth final : public AuthStateSource
{
public:
    // Public so that a case can change it without an event; the router then sees the new value at
    // its next evaluation.
    AuthSnapshot state;
    [[nodiscard]] AuthSnapshot snapshot() const override { return state; }

    // The state is replaced before the event is emitted, because the router may read snapshot()
    // while handling it. The default nextLevel equals the current aal1, which means no second
    // factor; passing "aal2" means one is waiting.
    void signIn(const QString &userId, const QString &nextLevel = QStringLiteral("aal1"))
    {
        state = {true, TestJwt::withRole(QStringLiteral("authenticated")), userId, QStringLiteral("aal1"), nextLevel};
        emit authEvent();
    }
    void signOut()
    {
        state = {};
        emit authEvent();
    }
};

/** Answers at once, fails, or holds every call until released. */
class FakePolicy final : public QObject, public MfaPolicySource
{
    Q_OBJECT
public:
    enum class Mode { answer, fail, stall };
    // Read at the start of each call, so a change affects later calls and not those already
    // waiting.
    Mode mode = Mode::answer;
    QJsonValue value = QJsonObject{{QStringLiteral("required"), false}};
    // Counts calls when they begin, so failed and stalled ones are included.
    int calls = 0;

    // A coroutine, so the three modes end differently: answer returns at once, fail throws and the
    // exception reaches whoever awaits the task, and stall suspends until released() is emitted
    // and returns the value it carries.
    QCoro::Task<QJsonValue> mfaPolicy() override
    {
        ++calls;
        const Mode now = mode;
        if (now == Mode::stall) {
            const QJsonValue answer = co_await qCoro(this, &FakePolicy::released);
            co_return answer;
        }
        if (now == Mode::fail)
            throw std::runtime_error("permission denied for function mfa_policy");
        co_return value;
    }

    /** Answers every waiting call; the awaiting coroutines resume from the event loop. */
    void release(const QJsonValue &answer)
    {
        emit released(answer);
        QCoreApplication::processEvents();
    }

signals:
    void released(const QJsonValue &value);
};

// The order of the members matters. The router takes pointers to auth and policy and uses the
// scheduler, so it is declared last: it is built after them and destroyed before them.
struct Fixture
{
    FakeClock clock;
    FakeScheduler scheduler{&clock};
    FakeAuth auth;
    FakePolicy policy;
    // The stored map location by user id. A user who is not in it gives std::nullopt, not an empty
    // string.
    QHash<QString, QString> views;
    AppRouter router{&auth, &policy,
                     [this](const QString &userId) -> std::optional<QString> {
                         if (!views.contains(userId))
                             return std::nullopt;
                         return views.value(userId);
                     },
                     scheduler};
};

// The route paths of the stack from the bottom up, so the page on top is the last element.
QStringList keys(const AppRouter &router)
{
    QStringList out;
    for (const RouterEntry &entry : router.entries())
        out << entry.route.path;
    return out;
}

} // namespace

class TestRouter : public QObject
{
    Q_OBJECT
private slots:
    void signedOutStartsAtLogin();
    void goAndPush();
    void browseKeepsItsPageForNewQueries();
    void authEventsRerunTheRedirect();
    void restoresTheLastViewOncePerProcess();
    void emailCodeRequestLetsSignedOutReachTheCodeScreen();
    void policyIsAskedOnEveryNavigation();
    void stalledPolicyTimesOut_data();
    void stalledPolicyTimesOut();
    void newerNavigationSupersedesPendingOne();
    void unknownLocationKeepsTheStack();
    void mapLocationLastsAsLongAsTheShell_data();
    void mapLocationLastsAsLongAsTheShell();
};

void TestRouter::signedOutStartsAtLogin()
{
    Fixture f;
    f.router.start();
    QCOMPARE(f.router.location(), QStringLiteral("/login"));
    QVERIFY(!f.router.shellActive());
    // A signed-out user is redirected without asking for the policy.
    QCOMPARE(f.policy.calls, 0);
    // The target is refused and the login page remains the single entry.
    f.router.go(QStringLiteral("/today"));
    QCOMPARE(keys(f.router), QStringList{QStringLiteral("/login")});
}

void TestRouter::goAndPush()
{
    Fixture f;
    // Set directly, with no event, so that start() makes the first evaluation.
    f.auth.state = {true, TestJwt::withRole(QStringLiteral("authenticated")), QStringLiteral("u1"),
                    QStringLiteral("aal1"), QStringLiteral("aal1")};
    f.router.start();
    QCOMPARE(f.router.location(), QStringLiteral("/"));
    QVERIFY(f.router.shellActive());

    f.router.push(QStringLiteral("/route-plan"));
    QCOMPARE(keys(f.router), (QStringList{QStringLiteral("/"), QStringLiteral("/route-plan")}));
    QVERIFY(f.router.shellActive());
    // tabPath() names the tab underneath, not the page pushed above it.
    QCOMPARE(f.router.tabPath(), QStringLiteral("/"));

    f.router.push(QStringLiteral("/coverage"));
    QCOMPARE(f.router.entries().size(), 3);
    QVERIFY(f.router.pop());
    QCOMPARE(f.router.location(), QStringLiteral("/route-plan"));

    // Going replaces the whole stack, also from a page pushed above the shell.
    f.router.go(QStringLiteral("/today"));
    QCOMPARE(keys(f.router), QStringList{QStringLiteral("/today")});
    // With a single entry left, pop() does nothing and says so by returning false.
    QVERIFY(!f.router.pop());

    // A tab is never stacked: pushing one goes to it.
    f.router.push(QStringLiteral("/admin"));
    f.router.push(QStringLiteral("/stats"));
    QCOMPARE(keys(f.router), QStringList{QStringLiteral("/stats")});

    // This page stands outside the shell, so the shell is no longer active once it is the whole
    // stack.
    f.router.go(QStringLiteral("/import"));
    QCOMPARE(keys(f.router), QStringList{QStringLiteral("/import")});
    QVERIFY(!f.router.shellActive());
}

void TestRouter::browseKeepsItsPageForNewQueries()
{
    Fixture f;
    f.auth.state = {true, TestJwt::withRole(QStringLiteral("authenticated")), QStringLiteral("u1"),
                    QStringLiteral("aal1"), QStringLiteral("aal1")};
    f.router.start();
    RouterStackModel *model = f.router.stack();
    QSignalSpy removed(model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy changed(model, &QAbstractItemModel::dataChanged);

    // Two new queries on the same tab: each updates the row in place, giving two dataChanged
    // signals and no removal. A removed row would cost the map its page and the state in it.
    f.router.go(QStringLiteral("/?b=17"));
    f.router.go(QStringLiteral("/?v=list&b=18"));
    QCOMPARE(removed.count(), 0);
    QCOMPARE(changed.count(), 2);
    // The key stays "browse" whatever the query is, unlike the team tab below, whose key is its
    // path.
    QCOMPARE(model->data(model->index(0), RouterStackModel::PageKeyRole).toString(), QStringLiteral("browse"));
    QCOMPARE(f.router.tabQuery(), QStringLiteral("v=list&b=18"));

    // Another tab is another page.
    f.router.go(QStringLiteral("/team"));
    QCOMPARE(removed.count(), 1);
    QCOMPARE(model->data(model->index(0), RouterStackModel::PageKeyRole).toString(), QStringLiteral("/team"));
}

void TestRouter::authEventsRerunTheRedirect()
{
    Fixture f;
    f.router.start();
    QCOMPARE(f.router.location(), QStringLiteral("/login"));

    // No go() is needed: the auth event alone moves the router from /login to "/".
    f.auth.signIn(QStringLiteral("u1"));
    QCOMPARE(f.router.location(), QStringLiteral("/"));
    f.router.go(QStringLiteral("/team"));
    f.router.push(QStringLiteral("/alerts"));

    // A token refresh re-runs the redirect and changes nothing.
    emit f.auth.authEvent();
    QCOMPARE(keys(f.router), (QStringList{QStringLiteral("/team"), QStringLiteral("/alerts")}));

    f.auth.signOut();
    QCOMPARE(keys(f.router), QStringList{QStringLiteral("/login")});
    QVERIFY(!f.router.shellActive());

    // Signing in with a verified factor at aal1 leads to the second-factor screen only.
    f.auth.signIn(QStringLiteral("u2"), QStringLiteral("aal2"));
    QCOMPARE(f.router.location(), QStringLiteral("/mfa"));
    f.router.go(QStringLiteral("/"));
    QCOMPARE(f.router.location(), QStringLiteral("/mfa"));
    // The level is raised and then announced. /mfa is a valid place at aal2, so the event leaves
    // the user there, and leaving takes a navigation such as the go() below.
    f.auth.state.currentLevel = QStringLiteral("aal2");
    emit f.auth.authEvent();
    QCOMPARE(f.router.location(), QStringLiteral("/mfa"));
    f.router.go(QStringLiteral("/"));
    QCOMPARE(f.router.location(), QStringLiteral("/"));
}

void TestRouter::restoresTheLastViewOncePerProcess()
{
    Fixture f;
    f.views.insert(QStringLiteral("u1"), QStringLiteral("/?v=list&c=3"));
    // A second user with a stored view of their own, to show below that the restore belongs to the
    // router and not to the user.
    f.views.insert(QStringLiteral("u2"), QStringLiteral("/?v=map&c=9"));
    f.router.start();
    QVERIFY(!f.router.restoreDone());

    // The login screen's redirect to "/" is the first evaluation at "/" with an empty query.
    f.auth.signIn(QStringLiteral("u1"));
    QCOMPARE(f.router.location(), QStringLiteral("/?v=list&c=3"));
    QVERIFY(f.router.restoreDone());

    // The restore has been used, so going to "/" now means "/" and not the stored view.
    f.router.go(QStringLiteral("/"));
    QCOMPARE(f.router.location(), QStringLiteral("/"));

    f.auth.signOut();
    // u2 has a stored view and has never had it restored, yet starts at "/", because the single
    // restore went to u1.
    f.auth.signIn(QStringLiteral("u2"));
    QCOMPARE(f.router.location(), QStringLiteral("/"));
}

void TestRouter::emailCodeRequestLetsSignedOutReachTheCodeScreen()
{
    Fixture f;
    f.router.start();
    const EmailCodeRequest request{QStringLiteral("a@b.gr"), OtpType::Signup, false, false};
    f.router.go(QStringLiteral("/verify-email"), request.toExtra());
    QCOMPARE(f.router.location(), QStringLiteral("/verify-email"));
    // The extra travels with the stack entry, where the page can find it.
    const auto carried = EmailCodeRequest::fromExtra(f.router.entries().last().extra);
    QVERIFY(carried);
    QCOMPARE(*carried, request);

    // The request belonged to the earlier navigation. Going again without one counts as having
    // none, and the signed-out user ends at the login page.
    f.router.go(QStringLiteral("/verify-email"));
    QCOMPARE(f.router.location(), QStringLiteral("/login"));
}

void TestRouter::policyIsAskedOnEveryNavigation()
{
    Fixture f;
    f.auth.signIn(QStringLiteral("u1"));
    f.router.start();
    // Signing in and starting may already have asked, so the count is taken here and only the
    // difference is checked.
    const int before = f.policy.calls;
    f.router.go(QStringLiteral("/today"));
    f.router.go(QStringLiteral("/stats"));
    QCOMPARE(f.policy.calls, before + 2);

    f.policy.mode = FakePolicy::Mode::fail;
    // A failed call is not a refusal: this user has no factor, so the navigation goes through.
    f.router.go(QStringLiteral("/team"));
    QCOMPARE(f.router.location(), QStringLiteral("/team"));

    f.policy.mode = FakePolicy::Mode::answer;
    f.policy.value = QJsonObject{{QStringLiteral("required"), true}};
    // The new answer takes effect at the very next navigation, as nothing is kept from the earlier
    // ones.
    f.router.go(QStringLiteral("/gemi"));
    QCOMPARE(f.router.location(), QStringLiteral("/mfa"));
}

void TestRouter::stalledPolicyTimesOut_data()
{
    QTest::addColumn<QString>("nextLevel");
    QTest::addColumn<QString>("expected");
    QTest::newRow("no factor: stays") << QStringLiteral("aal1") << QStringLiteral("/stats");
    QTest::newRow("verified factor: second factor") << QStringLiteral("aal2") << QStringLiteral("/mfa");
}

// Runs the clock to the deadline in two steps, one millisecond short of it and then onto it, so
// that a limit that is too short or too long would show.
void TestRouter::stalledPolicyTimesOut()
{
    QFETCH(QString, nextLevel);
    QFETCH(QString, expected);
    Fixture f;
    f.policy.mode = FakePolicy::Mode::stall;
    f.auth.state = {true, TestJwt::withRole(QStringLiteral("authenticated")), QStringLiteral("u1"),
                    QStringLiteral("aal1"), nextLevel};
    f.router.go(QStringLiteral("/stats"));
    QVERIFY(f.router.evaluating());
    // Nothing is put on the stack while the policy is still awaited.
    QVERIFY(f.router.entries().isEmpty());

    f.scheduler.advance(AppRouter::policyTimeout - std::chrono::milliseconds(1));
    QVERIFY(f.router.evaluating());
    f.scheduler.advance(std::chrono::milliseconds(1));
    // A redirect is a navigation of its own and asks again.
    if (expected == u"/mfa") {
        // Only the row with a verified factor gets here. The redirect to /mfa has started its own
        // stalled call, which needs a second full time limit to end.
        QVERIFY(f.router.evaluating());
        f.scheduler.advance(AppRouter::policyTimeout);
    }
    QVERIFY(!f.router.evaluating());
    QCOMPARE(f.router.location(), expected);

    // A late answer of the timed-out call changes nothing.
    f.policy.release(QJsonObject{{QStringLiteral("required"), true}});
    QCOMPARE(f.router.location(), expected);
    // No timer is left behind by the calls that timed out.
    QCOMPARE(f.scheduler.pending(), 0);
}

void TestRouter::newerNavigationSupersedesPendingOne()
{
    Fixture f;
    f.auth.state = {true, TestJwt::withRole(QStringLiteral("authenticated")), QStringLiteral("u1"),
                    QStringLiteral("aal1"), QStringLiteral("aal1")};
    // Completed while the policy still answers, so that there is a known page to stay on.
    f.router.go(QStringLiteral("/today"));
    f.policy.mode = FakePolicy::Mode::stall;
    f.router.go(QStringLiteral("/stats"));
    f.router.go(QStringLiteral("/team"));
    // Two navigations have been started, but the deadline of the first was dropped with it.
    QCOMPARE(f.scheduler.pending(), 1);

    // One answer reaches both waiting calls; only the newest navigation acts on it.
    f.policy.mode = FakePolicy::Mode::answer;
    f.policy.release(QJsonObject{{QStringLiteral("required"), false}});
    QCOMPARE(f.router.location(), QStringLiteral("/team"));
    QVERIFY(!f.router.evaluating());
    QCOMPARE(f.scheduler.pending(), 0);

    // A user action while the policy is stalled is not held by the stalled call's deadline.
    f.policy.mode = FakePolicy::Mode::stall;
    f.router.go(QStringLiteral("/gemi"));
    // /gemi waits from 0 and /settings from 4000 ms. At 5500 ms /settings has waited 1500 ms and
    // the old page is still there; at 9000 ms it has waited 5000 ms and gets through. This works
    // for a policyTimeout above 4000 ms and up to 5000 ms, so a change of that constant outside
    // the range means new numbers here.
    f.scheduler.advance(std::chrono::milliseconds(4000));
    f.router.go(QStringLiteral("/settings"));
    f.scheduler.advance(std::chrono::milliseconds(1500));
    QCOMPARE(f.router.location(), QStringLiteral("/team"));
    f.scheduler.advance(std::chrono::milliseconds(3500));
    QCOMPARE(f.router.location(), QStringLiteral("/settings"));
}

void TestRouter::unknownLocationKeepsTheStack()
{
    Fixture f;
    f.auth.signIn(QStringLiteral("u1"));
    f.router.start();
    f.router.go(QStringLiteral("/team"));
    QSignalSpy failed(&f.router, &AppRouter::navigationFailed);
    // No route matches, so the failure is reported once and the stack stays as it was.
    f.router.go(QStringLiteral("/nowhere"));
    QCOMPARE(failed.count(), 1);
    QCOMPARE(f.router.location(), QStringLiteral("/team"));
}

void TestRouter::mapLocationLastsAsLongAsTheShell_data()
{
    QTest::addColumn<bool>("signOut");
    QTest::newRow("sign-out") << true;
    QTest::newRow("a page outside the shell") << false;
}

// Sets a map location, shows what leaves it alone, then ends the shell in one of two ways and
// checks that it has been cleared.
void TestRouter::mapLocationLastsAsLongAsTheShell()
{
    QFETCH(bool, signOut);
    Fixture f;
    f.auth.signIn(QStringLiteral("u1"));
    f.router.start();
    QVERIFY(f.router.mapLocation().isEmpty());
    const QString kept = QStringLiteral("/?c=cat-7&v=list");
    // The shell reaches the router as a plain object: the declared property is what it writes.
    QVERIFY(f.router.setProperty("mapLocation", kept));
    // On an undeclared name setProperty() would create a dynamic property and never reach the
    // router; an empty list shows that did not happen.
    QVERIFY(f.router.dynamicPropertyNames().isEmpty());
    // Created after the first write, so the count below starts at zero.
    QSignalSpy changed(&f.router, &AppRouter::mapLocationChanged);

    // Tabs, pages above the shell, a token refresh and a new query of the map all keep it.
    f.router.go(QStringLiteral("/settings"));
    f.router.push(QStringLiteral("/alerts"));
    QVERIFY(f.router.pop());
    emit f.auth.authEvent();
    f.router.go(QStringLiteral("/?b=17"));
    // Writing the value it already has must not emit the signal, which is why the count stays at
    // zero.
    f.router.setMapLocation(kept);
    QCOMPARE(f.router.property("mapLocation").toString(), kept);
    QCOMPARE(changed.count(), 0);

    if (signOut) {
        f.auth.signOut();
        QCOMPARE(f.router.location(), QStringLiteral("/login"));
    } else {
        f.router.go(QStringLiteral("/import"));
        QVERIFY(!f.router.shellActive());
    }
    QVERIFY(f.router.mapLocation().isEmpty());
    // Cleared once, with one signal, whichever way the shell ended.
    QCOMPARE(changed.count(), 1);

    // The next signed-in interface starts from its own filters.
    if (signOut)
        f.auth.signIn(QStringLiteral("u2"));
    else
        f.router.go(QStringLiteral("/team"));
    // The shell is back, for another user or after the page outside it, and it does not bring the
    // old location with it.
    QVERIFY(f.router.shellActive());
    QVERIFY(f.router.mapLocation().isEmpty());
}

QTEST_GUILESS_MAIN(TestRouter)
#include "tst_router.moc"
