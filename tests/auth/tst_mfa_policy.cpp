// The second-factor policy procedures over the REST data API, for each kind of caller.
#include "http_probe.h"
#include "test_backend.h"

#include <QJsonObject>
#include <QtTest>

// The slots share one backend and run in the order declared. policy() expects no roll-out row yet,
// activation() adds one for the first administrator, and rowsOfOthersStayHidden() counts on that
// row being there.
class MfaPolicyTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void policy_data();
    void policy();
    void activation_data();
    void activation();
    void rowsOfOthersStayHidden();

private:
    HttpAnswer call(const QString &who, const QString &aal, const QString &function);

    TestBackend m_backend;
    QString m_admin;
    QString m_admin2;
    QString m_seller;
};

void MfaPolicyTest::initTestCase()
{
    QVERIFY2(m_backend.start(), qPrintable(m_backend.errorString()));
    m_admin = m_backend.createUser(QStringLiteral("admin@example.com"));
    m_admin2 = m_backend.createUser(QStringLiteral("admin2@example.com"));
    m_seller = m_backend.createUser(QStringLiteral("seller@example.com"));
    QString error;
    // Being listed in this table is what makes the two users administrators; the seller is left
    // out and so serves as the ordinary caller.
    QVERIFY2(m_backend.exec(QStringLiteral("insert into public.app_admins (user_id) values ('%1'), ('%2')")
                                .arg(m_admin, m_admin2), &error), qPrintable(error));
}

// Calls a database function as the named caller, with the assurance level written into the token
// as its aal claim, so no real second factor is needed.
HttpAnswer MfaPolicyTest::call(const QString &who, const QString &aal, const QString &function)
{
    // Other names fall through to the seller. For "anon" that id is not used, since the anonymous
    // key itself becomes the bearer token.
    const QString id = who == u"admin" ? m_admin : who == u"admin2" ? m_admin2 : m_seller;
    const QByteArray token = who == u"anon" ? m_backend.anonKey()
                                            : m_backend.userToken(id, 3600, QJsonObject{{"aal", aal}});
    const HeaderPairs headers{{"apikey", m_backend.anonKey()}, {"Authorization", "Bearer " + token},
                              {"Content-Type", "application/json"}};
    // The functions take no arguments, which the data API expects as an empty JSON object.
    return httpRequest("POST", m_backend.restUrl(QStringLiteral("rpc/") + function), headers, "{}");
}

void MfaPolicyTest::policy_data()
{
    QTest::addColumn<QString>("who");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("answer");
    QTest::newRow("seller") << "seller" << 200
                            << QByteArray(R"({"admin":false,"required":false,"rollout_pending":false})");
    QTest::newRow("admin before the roll-out") << "admin" << 200
                                               << QByteArray(R"({"admin":true,"required":true,"rollout_pending":true})");
    QTest::newRow("anonymous caller") << "anon" << 401 << QByteArray();
}

void MfaPolicyTest::policy()
{
    QFETCH(QString, who);
    QFETCH(int, status);
    QFETCH(QByteArray, answer);
    const HttpAnswer reply = call(who, QStringLiteral("aal1"), QStringLiteral("mfa_policy"));
    // Either refusal will do for the anonymous caller, and the body is not compared, hence the
    // empty answer in its row.
    if (status == 401) {
        QVERIFY2(reply.status == 401 || reply.status == 403, reply.body.constData());
        return;
    }
    QCOMPARE(reply.status, status);
    // Comparing parsed objects keeps key order and spacing out of the test.
    QCOMPARE(QJsonDocument::fromJson(reply.body).object(), QJsonDocument::fromJson(answer).object());
}

// The order of the rows matters: the refusals come before the first success, and the last row
// repeats that success to show a second call is accepted.
void MfaPolicyTest::activation_data()
{
    QTest::addColumn<QString>("who");
    QTest::addColumn<QString>("aal");
    QTest::addColumn<bool>("accepted");
    // A second factor alone is not enough: the seller has aal2 and is still refused.
    QTest::newRow("seller") << "seller" << "aal2" << false;
    QTest::newRow("admin without the second factor") << "admin" << "aal1" << false;
    QTest::newRow("admin after the second factor") << "admin" << "aal2" << true;
    QTest::newRow("again: no harm") << "admin" << "aal2" << true;
}

void MfaPolicyTest::activation()
{
    QFETCH(QString, who);
    QFETCH(QString, aal);
    QFETCH(bool, accepted);
    const HttpAnswer reply = call(who, aal, QStringLiteral("activate_admin_mfa"));
    if (!accepted) {
        QCOMPARE(reply.status, 403);
        // PostgreSQL's code for insufficient privilege, which shows that the database refused the
        // call.
        QCOMPARE(reply.json().object().value("code").toString(), QStringLiteral("42501"));
    } else {
        // 204 is the answer of a function that returns nothing.
        QVERIFY2(reply.status == 200 || reply.status == 204, reply.body.constData());
    }
    const HttpAnswer policy = call(QStringLiteral("admin"), QStringLiteral("aal1"), QStringLiteral("mfa_policy"));
    // Exactly one row counts as activated. With 0 rows the policy must still say pending, with 1
    // it must not; a duplicate from the repeated call would make the count 2 and fail the
    // comparison below.
    const bool activated = m_backend.value(QStringLiteral("select count(*) from public.admin_mfa_rollout where user_id = '%1'").arg(m_admin)) == "1";
    QCOMPARE(policy.json().object().value("rollout_pending").toBool(), !activated);
    // The duty to use a second factor holds before and after the activation.
    QCOMPARE(policy.json().object().value("required").toBool(), true);
}

void MfaPolicyTest::rowsOfOthersStayHidden()
{
    // Together with the row left by activation() the table now holds two rows, so the single row
    // read below proves that the other is hidden and not just absent.
    QVERIFY(call(QStringLiteral("admin2"), QStringLiteral("aal2"), QStringLiteral("activate_admin_mfa")).status < 300);
    const HeaderPairs headers{{"apikey", m_backend.anonKey()},
                              {"Authorization", "Bearer " + m_backend.userToken(m_admin, 3600)}};
    const HttpAnswer rows = httpRequest("GET", m_backend.restUrl(QStringLiteral("admin_mfa_rollout?select=user_id")), headers);
    QCOMPARE(rows.status, 200);
    QCOMPARE(rows.json().array().size(), 1);
    QCOMPARE(rows.json().array().at(0).toObject().value("user_id").toString(), m_admin);
    // Nobody writes the table directly.
    const HeaderPairs writer{{"apikey", m_backend.anonKey()},
                             {"Authorization", "Bearer " + m_backend.userToken(m_seller, 3600)},
                             {"Content-Type", "application/json"}};
    // The seller tries to add a row for itself, so the refusal cannot be put down to naming
    // another user.
    const HttpAnswer insert = httpRequest("POST", m_backend.restUrl(QStringLiteral("admin_mfa_rollout")), writer,
                                          QByteArray("{\"user_id\":\"") + m_seller.toUtf8() + "\"}");
    QVERIFY2(insert.status == 401 || insert.status == 403, insert.body.constData());
}

QTEST_MAIN(MfaPolicyTest)
#include "tst_mfa_policy.moc"
