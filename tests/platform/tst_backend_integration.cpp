#include "await_task.h"
#include "backend/backend_client.h"
#include "backend/memory_storage.h"
#include "backend_errors.h"
#include "connection.h"
#include "test_backend.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QNetworkProxy>
#include <QTest>

namespace {

const char *const fixture = R"SQL(
create table public.notes (
  id bigint generated always as identity primary key,
  owner uuid not null default auth.uid(),
  body text not null,
  tag text,
  at timestamptz);
alter table public.notes enable row level security;
create policy own_notes on public.notes for all to authenticated
  using (owner = auth.uid()) with check (owner = auth.uid());
grant select, insert, update, delete on public.notes to anon, authenticated;
create table public.kv (a text, b text, v int, primary key (a, b));
grant select, insert, update, delete on public.kv to authenticated;
create function public.count_notes() returns int language sql stable as $$ select count(*)::int from public.notes $$;
create function public.list_notes() returns setof public.notes language sql stable as $$
  select * from public.notes order by id $$;
create function public.touch_nothing() returns void language plpgsql as $$ begin end $$;
create function public.refuse() returns void language plpgsql as $$
  begin raise exception 'Submission limit reached'; end $$;
)SQL";

} // namespace

/** The client against the local backend: a fresh database and gateway per test run. */
class TestBackendIntegration : public QObject
{
    Q_OBJECT

    TestBackend backend;
    QString userId;
    std::unique_ptr<MemorySessionStorage> storage;

    std::unique_ptr<BackendClient> clientWithToken(const QByteArray &token)
    {
        storage = std::make_unique<MemorySessionStorage>();
        if (!token.isEmpty()) {
            const qint64 now = QDateTime::currentSecsSinceEpoch();
            const QJsonObject session{{QStringLiteral("access_token"), QString::fromLatin1(token)},
                                      {QStringLiteral("token_type"), QStringLiteral("bearer")},
                                      {QStringLiteral("expires_in"), 3600},
                                      {QStringLiteral("expires_at"), now + 3600},
                                      {QStringLiteral("refresh_token"), QStringLiteral("not-used")},
                                      {QStringLiteral("user"), QJsonObject{{QStringLiteral("id"), userId}}}};
            awaitTask(storage->persistSession(QString::fromUtf8(QJsonDocument(session).toJson(QJsonDocument::Compact))));
        }
        BackendClient::Config config;
        config.baseUrl = backend.baseUrl();
        config.anonKey = QString::fromLatin1(backend.anonKey());
        config.sessionStorage = storage.get();
        config.autoRefresh = false;
        auto client = std::make_unique<BackendClient>(config);
        awaitTask(client->initialize());
        return client;
    }

private slots:
    void initTestCase()
    {
        QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
        QVERIFY2(backend.start(QString::fromUtf8(fixture)), qPrintable(backend.errorString()));
        userId = backend.createUser(QStringLiteral("seller@brontavela.gr"));
        QVERIFY(!userId.isEmpty());
    }

    void tablesRoundTrip()
    {
        auto client = clientWithToken(backend.userToken(userId));
        const QJsonObject inserted = awaitTask(
            client->from(QStringLiteral("notes"))
                .insert(QJsonObject{{QStringLiteral("body"), QStringLiteral("Κλήση: a+b & c=d")},
                                    {QStringLiteral("tag"), QStringLiteral("x,y")},
                                    {QStringLiteral("at"), QStringLiteral("2026-01-15T09:00:00+02:00")}})
                .select(QStringLiteral("id, body"))
                .single());
        QVERIFY(inserted.value(u"id").toInteger() > 0);
        QCOMPARE(inserted.value(u"body").toString(), QStringLiteral("Κλήση: a+b & c=d"));
        awaitTask(client->from(QStringLiteral("notes"))
                      .insert(QJsonArray{QJsonObject{{QStringLiteral("body"), QStringLiteral("second")}, {QStringLiteral("tag"), QStringLiteral("quo\"te")}},
                                         QJsonObject{{QStringLiteral("body"), QStringLiteral("third")}}})
                      .execute());

        // Values with reserved characters come back exactly through each filter form.
        QCOMPARE(awaitTask(client->from(QStringLiteral("notes")).eq(QStringLiteral("body"), QStringLiteral("Κλήση: a+b & c=d")).rows()).size(), 1);
        QCOMPARE(awaitTask(client->from(QStringLiteral("notes")).eq(QStringLiteral("at"), QStringLiteral("2026-01-15T07:00:00+00:00")).rows()).size(), 1);
        QCOMPARE(awaitTask(client->from(QStringLiteral("notes")).in(QStringLiteral("tag"), QStringList{QStringLiteral("x,y"), QStringLiteral("quo\"te")}).rows()).size(), 2);
        QCOMPARE(awaitTask(client->from(QStringLiteral("notes")).isNull(QStringLiteral("tag")).rows()).size(), 1);
        const QJsonArray ordered = awaitTask(client->from(QStringLiteral("notes")).select(QStringLiteral("body,tag"))
                                                 .order(QStringLiteral("tag")).limit(2).rows());
        QCOMPARE(ordered.size(), 2);
        QCOMPARE(ordered.at(0).toObject().value(u"tag").toString(), QStringLiteral("x,y"));

        awaitTask(client->from(QStringLiteral("notes")).update(QJsonObject{{QStringLiteral("tag"), QStringLiteral("done")}})
                      .eq(QStringLiteral("body"), QStringLiteral("third")).execute());
        QCOMPARE(awaitTask(client->from(QStringLiteral("notes")).select(QStringLiteral("tag")).eq(QStringLiteral("body"), QStringLiteral("third")).maybeSingle())
                     ->value(u"tag").toString(), QStringLiteral("done"));
        awaitTask(client->from(QStringLiteral("notes")).remove().eq(QStringLiteral("body"), QStringLiteral("third")).execute());
        QCOMPARE(awaitTask(client->from(QStringLiteral("notes")).eq(QStringLiteral("body"), QStringLiteral("third")).maybeSingle()), std::nullopt);

        for (int v : {1, 2})
            awaitTask(client->from(QStringLiteral("kv"))
                          .upsert(QJsonObject{{QStringLiteral("a"), QStringLiteral("k")}, {QStringLiteral("b"), QStringLiteral("l")}, {QStringLiteral("v"), v}},
                                  UpsertOptions{QStringLiteral("a,b"), false})
                          .execute());
        const QJsonArray kv = awaitTask(client->from(QStringLiteral("kv")).rows());
        QCOMPARE(kv.size(), 1);
        QCOMPARE(kv.first().toObject().value(u"v").toInt(), 2);
    }

    void proceduresRoundTrip()
    {
        auto client = clientWithToken(backend.userToken(userId));
        const int count = awaitTask(client->rpc(QStringLiteral("count_notes"))).toInt(-1);
        QVERIFY(count >= 2);
        const QJsonValue page = awaitTask(client->rpc(QStringLiteral("list_notes"), {}, RpcOptions{1, 1, std::nullopt}));
        QCOMPARE(page.toArray().size(), 1);
        const QJsonValue none = awaitTask(client->rpc(QStringLiteral("touch_nothing")));
        QVERIFY(none.isNull() || none.isUndefined());
        try {
            awaitTask(client->rpc(QStringLiteral("refuse")));
            QFAIL("expected a DatabaseError");
        } catch (const DatabaseError &e) {
            QCOMPARE(e.code(), QStringLiteral("P0001"));
            QCOMPARE(e.message(), QStringLiteral("Submission limit reached"));
        }
    }

    void rowSecurityAndTokensClassify()
    {
        auto anonymous = clientWithToken({});
        QCOMPARE(awaitTask(anonymous->from(QStringLiteral("notes")).rows()).size(), 0);
        const std::exception_ptr denied = failureOf(
            anonymous->from(QStringLiteral("kv")).insert(QJsonObject{{QStringLiteral("a"), QStringLiteral("x")}, {QStringLiteral("b"), QStringLiteral("y")}}).execute());
        QCOMPARE(classifyConnectionError(denied), ConnectionFailure::permission);

        auto expired = clientWithToken(backend.userToken(userId, -120));
        const std::exception_ptr stale = failureOf(expired->from(QStringLiteral("notes")).rows());
        QCOMPARE(classifyConnectionError(stale), ConnectionFailure::session);
    }
};

QTEST_GUILESS_MAIN(TestBackendIntegration)
#include "tst_backend_integration.moc"
