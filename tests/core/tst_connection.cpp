/*
 * Checks how a caught exception becomes a ConnectionFailure and then a sentence for the user, and
 * how unsaved drafts are stored. Each row throws a real exception, which is caught as an
 * exception_ptr and handed to both classifyConnectionError and connectionMessage. The language
 * setting and the draft store are process-wide, so the tests reset the first and use separate keys
 * in the second.
 */
#include "backend_errors.h"
#include "connection.h"
#include "i18n.h"

#include <QTest>

#include <functional>
#include <stdexcept>

// Qt Test stores column values in QVariant, which needs both types declared as metatypes. The
// macro has to stand at global scope, before the first use in addColumn or QFETCH.
Q_DECLARE_METATYPE(std::function<void()>)
Q_DECLARE_METATYPE(ConnectionFailure)

namespace {

// Runs the thrower and returns whatever it threw, or null if it returned normally. The
// exception_ptr keeps the exception alive after the catch block ends, so it can be examined
// several times.
std::exception_ptr caught(const std::function<void()> &thrower)
{
    try {
        thrower();
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

} // namespace

class TestConnection : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls this after each test function and each data row, even a failed one. Without it
    // a row that ended in English would leave that language to the next.
    void cleanup() { I18n::setLang(AppLang::el); }

    void classifiesAndWordsEveryFailure_data()
    {
        QTest::addColumn<std::function<void()>>("thrower");
        QTest::addColumn<ConnectionFailure>("kind");
        using F = std::function<void()>;
        // Builds a thrower for a given code. The code is captured by value because the throw
        // happens much later, when the row runs, and the parameter is gone by then.
        const auto db = [](QString code) { return F([code] { throw DatabaseError(code, QStringLiteral("x")); }); };
        const auto auth = [](std::optional<int> status) {
            return F([status] { throw AuthError(AuthError::Kind::Api, QStringLiteral("x"), status); });
        };

        QTest::newRow("time-out") << F([] { throw TimeoutError(QStringLiteral("slow")); }) << ConnectionFailure::timeout;
        QTest::newRow("socket error") << F([] { throw NetworkError(QStringLiteral("refused"), 1); }) << ConnectionFailure::network;
        // This type counts as a network failure, while a plain AuthError with status 500 below
        // counts as a server failure.
        QTest::newRow("auth retryable fetch") << F([] { throw AuthRetryableError(QStringLiteral("down")); }) << ConnectionFailure::network;
        QTest::newRow("auth 400") << auth(400) << ConnectionFailure::session;
        // Auth errors below 500 ask the user to sign in again, and a rate limit is no exception.
        // An AuthError without a status is handled the same way.
        QTest::newRow("auth 429") << auth(429) << ConnectionFailure::session;
        QTest::newRow("auth without status") << auth(std::nullopt) << ConnectionFailure::session;
        // From the tested values, 500 and 502 turn an auth error from a session failure into a
        // server failure.
        QTest::newRow("auth 500") << auth(500) << ConnectionFailure::server;
        QTest::newRow("auth 502") << auth(502) << ConnectionFailure::server;
        QTest::newRow("auth session missing")
            << F([] { throw AuthError(AuthError::Kind::SessionMissing, QStringLiteral("none")); })
            << ConnectionFailure::session;
        QTest::newRow("auth pkce")
            << F([] { throw AuthError(AuthError::Kind::Pkce, QStringLiteral("no verifier")); })
            << ConnectionFailure::session;
        // 42501 is PostgreSQL's code for insufficient privilege. "403" is the code a DatabaseError
        // gets from an answer without a code of its own, so both must lead to the same kind.
        QTest::newRow("db 42501") << db(QStringLiteral("42501")) << ConnectionFailure::permission;
        QTest::newRow("db 403") << db(QStringLiteral("403")) << ConnectionFailure::permission;
        // PostgREST's token errors and a bare "401" all mean that the session has to be renewed.
        QTest::newRow("db PGRST301") << db(QStringLiteral("PGRST301")) << ConnectionFailure::session;
        QTest::newRow("db PGRST303") << db(QStringLiteral("PGRST303")) << ConnectionFailure::session;
        QTest::newRow("db 401") << db(QStringLiteral("401")) << ConnectionFailure::session;
        QTest::newRow("db 500") << db(QStringLiteral("500")) << ConnectionFailure::server;
        QTest::newRow("db 503") << db(QStringLiteral("503")) << ConnectionFailure::server;
        // 599 and 600 fix the upper edge of the server range: the first is inside it, the second
        // is not.
        QTest::newRow("db 599") << db(QStringLiteral("599")) << ConnectionFailure::server;
        QTest::newRow("db 600") << db(QStringLiteral("600")) << ConnectionFailure::unknown;
        // A duplicate key stays unknown although the check and not-null violations after it are
        // refused. All three codes begin with 23, so the classification cannot go by that prefix.
        QTest::newRow("db 23505") << db(QStringLiteral("23505")) << ConnectionFailure::unknown;
        QTest::newRow("db 23514 check") << db(QStringLiteral("23514")) << ConnectionFailure::refused;
        QTest::newRow("db 23502 not null") << db(QStringLiteral("23502")) << ConnectionFailure::refused;
        QTest::newRow("db 22001 too long") << db(QStringLiteral("22001")) << ConnectionFailure::refused;
        QTest::newRow("db 22P02 malformed") << db(QStringLiteral("22P02")) << ConnectionFailure::refused;
        QTest::newRow("db PGRST116") << db(QStringLiteral("PGRST116")) << ConnectionFailure::unknown;
        // Looks like a server status but is not a number, so it must not be matched by its first
        // digits.
        QTest::newRow("db 50x text") << db(QStringLiteral("50x")) << ConnectionFailure::unknown;
        // These rows go through fromResponse instead of setting the code by hand. The HTML body
        // has no code, so the error carries "401" and lands where the "db 401" row does.
        QTest::newRow("html 401 answer")
            << F([] { throw DatabaseError::fromResponse(401, "<html>Unauthorized</html>"); })
            << ConnectionFailure::session;
        QTest::newRow("html 403 answer")
            << F([] { throw DatabaseError::fromResponse(403, "Forbidden"); })
            << ConnectionFailure::permission;
        QTest::newRow("html 502 answer")
            << F([] { throw DatabaseError::fromResponse(502, "<html>Bad gateway</html>"); })
            << ConnectionFailure::server;
        // The code in the JSON replaces the status here, so the error carries "PGRST303" and not
        // "401".
        QTest::newRow("json expired token")
            << F([] { throw DatabaseError::fromResponse(401, R"({"code":"PGRST303","message":"JWT expired","details":null,"hint":null})"); })
            << ConnectionFailure::session;
        QTest::newRow("secure store") << F([] { throw SecureStoreError(QStringLiteral("locked")); }) << ConnectionFailure::unknown;
        QTest::newRow("other exception") << F([] { throw std::runtime_error("boom"); }) << ConnectionFailure::unknown;
        // Not derived from std::exception, so classification has to survive a thrown value of any
        // type.
        QTest::newRow("not an exception") << F([] { throw 42; }) << ConnectionFailure::unknown;
        // Yields a null exception_ptr, which must be classified too; rethrowing a null pointer is
        // undefined behaviour.
        QTest::newRow("nothing thrown") << F([] {}) << ConnectionFailure::unknown;
    }
    void classifiesAndWordsEveryFailure()
    {
        QFETCH(std::function<void()>, thrower);
        QFETCH(ConnectionFailure, kind);
        const std::exception_ptr error = caught(thrower);
        QCOMPARE(classifyConnectionError(error), kind);

        // Spells out the exact Greek sentence for each kind. A kind missing from this table would
        // look up as an empty string and fail the comparison, so a new kind used in a row needs an
        // entry here.
        static const QHash<ConnectionFailure, QString> greek{
            {ConnectionFailure::network, QStringLiteral("Δεν ήταν δυνατή η επικοινωνία με τον διακομιστή. Έλεγξε τη σύνδεση και τη διεύθυνση διακομιστή. Μπορεί να μην είναι διαθέσιμος προσωρινά.")},
            {ConnectionFailure::timeout, QStringLiteral("Ο διακομιστής άργησε να απαντήσει. Έλεγξε τη σύνδεση και δοκίμασε ξανά.")},
            {ConnectionFailure::session, QStringLiteral("Η σύνδεση λογαριασμού δεν ολοκληρώθηκε ή έληξε. Έλεγξε τα στοιχεία σου και συνδέσου ξανά.")},
            {ConnectionFailure::permission, QStringLiteral("Δεν έχεις δικαίωμα για αυτή την ενέργεια. Επικοινώνησε με τον υπεύθυνο της ομάδας.")},
            {ConnectionFailure::server, QStringLiteral("Ο διακομιστής δεν μπορεί να ολοκληρώσει το αίτημα τώρα. Δοκίμασε ξανά αργότερα.")},
            {ConnectionFailure::refused, QStringLiteral("Τα στοιχεία δεν έγιναν δεκτά: κάποιο πεδίο είναι πολύ μεγάλο ή δεν έχει έγκυρη τιμή. Διόρθωσέ το και αποθήκευσε ξανά.")},
            {ConnectionFailure::unknown, QStringLiteral("Η ενέργεια δεν ολοκληρώθηκε. Δοκίμασε ξανά ή επικοινώνησε με τον υπεύθυνο.")},
        };
        I18n::setLang(AppLang::el);
        QCOMPARE(connectionMessage(error), greek.value(kind));
        // Asks for the same error again after the switch, so the wording must be chosen at the
        // time of the call and not stored with the error.
        I18n::setLang(AppLang::en);
        const QString english = connectionMessage(error);
        QVERIFY(!english.isEmpty());
        // A sentence that comes back in Greek despite the English setting equals the table entry
        // and fails here.
        QVERIFY2(english != greek.value(kind), "every sentence has an English row");
    }

    void draftsSurviveUntilTheirTextIsSaved()
    {
        // Drafts stay in the static store between tests. This scope and "b1" are not used by the
        // other draft test, so the first read can expect nothing.
        const QString scope = QStringLiteral("user-1:team-1");
        QCOMPARE(ConnectionDrafts::read(scope, QStringLiteral("b1")), std::nullopt);
        // put() returns the stored text; a second put() for the same scope and business replaces
        // it.
        QCOMPARE(ConnectionDrafts::put(scope, QStringLiteral("b1"), QStringLiteral("first")), QStringLiteral("first"));
        ConnectionDrafts::put(scope, QStringLiteral("b1"), QStringLiteral("first and more"));
        // The save of "first" comes back after the user typed on: the newer draft stays.
        ConnectionDrafts::acknowledge(scope, QStringLiteral("b1"), QStringLiteral("first"));
        // acknowledge() removes a draft only if its text equals the saved one: "first" differs
        // from "first and more", so the draft is kept. The next call passes the full text and
        // clears it.
        QCOMPARE(ConnectionDrafts::read(scope, QStringLiteral("b1")), QStringLiteral("first and more"));
        ConnectionDrafts::acknowledge(scope, QStringLiteral("b1"), QStringLiteral("first and more"));
        QCOMPARE(ConnectionDrafts::read(scope, QStringLiteral("b1")), std::nullopt);
    }

    void draftsAreKeptApartByScopeAndBusiness()
    {
        ConnectionDrafts::put(QStringLiteral("u1:t1"), QStringLiteral("b2"), QStringLiteral("notes"));
        // This scope begins with the other one, yet both drafts must stay separate. Scopes are
        // compared whole, so a phone draft cannot overwrite the notes of the same business.
        ConnectionDrafts::put(QStringLiteral("u1:t1:phone"), QStringLiteral("b2"), QStringLiteral("2101234567"));
        QCOMPARE(ConnectionDrafts::read(QStringLiteral("u1:t1"), QStringLiteral("b2")), QStringLiteral("notes"));
        QCOMPARE(ConnectionDrafts::read(QStringLiteral("u1:t1:phone"), QStringLiteral("b2")), QStringLiteral("2101234567"));
        // Each of these three reads changes one part of the key, first the user, then the team,
        // then the business, and each must find nothing.
        QCOMPARE(ConnectionDrafts::read(QStringLiteral("u2:t1"), QStringLiteral("b2")), std::nullopt);
        QCOMPARE(ConnectionDrafts::read(QStringLiteral("u1:t2"), QStringLiteral("b2")), std::nullopt);
        QCOMPARE(ConnectionDrafts::read(QStringLiteral("u1:t1"), QStringLiteral("b3")), std::nullopt);
    }
};

// The test needs no window system, since sentences and drafts are checked as plain strings.
QTEST_GUILESS_MAIN(TestConnection)
#include "tst_connection.moc"
