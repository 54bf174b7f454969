// The map page's Google base maps in the running page: a build with a maps key (here a dummy key
// pointed at a loopback stand-in of the tile session service and the maps script) gets a tile
// client, the base-map menu offers the road map and the satellite, the satellite web page lies
// under the map, and a refused key lowers the base map satellite -> road map -> OpenStreetMap.
#include "app_cache.h"
#include "browse_scene.h"
#include "app_settings.h"
#include "backend/backend_client.h"
#include "browse_controller.h"
#include "browse_shell_controller.h"
#include "config.h"
#include "frame_scene.h"
#include "google_satellite_layer.h"
#include "i18n.h"
#include "repository_clients.h"
#include "scripted_http_server.h"
#include "shell_controller.h"
#include "test_backend.h"
#include "web_view_controller.h"

#include <QBuffer>
#include <algorithm>
#include <QDateTime>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QNetworkProxy>
#include <QTest>

namespace {

const QString kSeller = QStringLiteral("a0000000-0000-0000-0000-000000000002");
const QString kKey = QStringLiteral("AIzaTestKey-0123456789_abcdefghijklmnop");
const QString kSatelliteFailure =
    QStringLiteral("Δεν ήταν δυνατή η φόρτωση του δορυφορικού χάρτη Google. Δοκιμάστε ξανά ή χρησιμοποιήστε τον απλό χάρτη.");

void useLook(AppLang lang, bool light)
{
    AppSettings::instance()->update({.palette = std::nullopt, .light = light, .lang = lang});
}

QByteArray tilePicture()
{
    QImage image(256, 256, QImage::Format_RGB32);
    image.fill(QColor(0xd8, 0x6b, 0x2a));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

} // namespace

class TestBrowseMaps : public QObject
{
    Q_OBJECT

    struct Scene : FrameScene
    {
        QQuickItem *page() const { return find(QStringLiteral("page:BrowsePage")); }
        [[nodiscard]] QString baseMap() const { return page() ? page()->property("baseMap").toString() : QString(); }
        [[nodiscard]] QObject *tileLayer() const { return find(QStringLiteral("baseTiles")); }
        [[nodiscard]] GoogleSatelliteLayerModel *satellite() const
        {
            QQuickItem *layer = find(QStringLiteral("satelliteLayer"));
            return layer ? qobject_cast<GoogleSatelliteLayerModel *>(layer->property("satelliteModel").value<QObject *>())
                         : nullptr;
        }
        [[nodiscard]] bool settled() const
        {
            QQuickItem *p = page();
            auto *c = p ? qobject_cast<BrowseController *>(p->property("controller").value<QObject *>()) : nullptr;
            return c && c->loaded() && !c->loading() && !c->mapPins().isEmpty();
        }
        /** Chooses a base map through the menu, with real clicks. */
        bool choose(const QString &name)
        {
            if (!click(QStringLiteral("baseMapButton")))
                return false;
            if (!QTest::qWaitFor([&] { return shown(QStringLiteral("baseMap_") + name); }, 3000))
                return false;
            return click(QStringLiteral("baseMap_") + name);
        }
        [[nodiscard]] QString snack() const
        {
            QQuickItem *text = find(QStringLiteral("snackText"));
            return text && text->isVisible() ? text->property("text").toString() : QString();
        }
    };

    TestBackend m_backend;
    std::unique_ptr<FrameTestSettings> m_settings;
    RepositoryClients m_signIns{m_backend};
    std::unique_ptr<BackendClient> m_client;
    ScriptedHttpServer m_maps;
    QByteArray m_script;
    QByteArray m_tile = tilePicture();
    // What the stand-ins answer: the session status, the maps script's mode and its status.
    int m_sessionStatus = 200;
    QString m_scriptMode = QStringLiteral("ok");
    int m_scriptStatus = 200;
    int m_sessions = 0;

    bool openSettled(Scene &scene, QSize size = {1280, 760})
    {
        return scene.openSignedIn(size) && QTest::qWaitFor([&] { return scene.settled(); }, 15000);
    }

    ScriptedReply answer(const RecordedRequest &r)
    {
        if (r.path == u"/v1/createSession") {
            if (m_sessionStatus != 200)
                return ScriptedReply::json(m_sessionStatus, R"({"error":{"status":"PERMISSION_DENIED"}})");
            const qint64 expiry = QDateTime::currentSecsSinceEpoch() + 3600;
            return ScriptedReply::json(200, QStringLiteral(R"({"session":"tok-%1","expiry":"%2"})")
                                                .arg(++m_sessions).arg(expiry).toUtf8());
        }
        if (r.path.startsWith(u"/v1/2dtiles/"))
            return {200, {{"Content-Type", "image/png"}}, m_tile, ScriptedReply::Action::Answer};
        if (r.path == u"/tile/v1/viewport")
            return ScriptedReply::json(200, R"({"copyright":"Map data ©2026 Stand-in"})");
        if (r.path == u"/maps/api/js" && m_scriptStatus == 200)
            return {200, {{"Content-Type", "application/javascript"}}, QByteArray(m_script).replace("%MODE%", m_scriptMode.toUtf8()),
                    ScriptedReply::Action::Answer};
        return ScriptedReply::json(404, "{}");
    }

    void useStandIn()
    {
        AppConfig::replaceMaps(AppConfig::Maps{kKey, m_maps.baseUrl(), m_maps.baseUrl(), m_maps.baseUrl()});
    }

private slots:
    void initTestCase()
    {
        QVERIFY(WebViewRuntime::prepared());
        const QString failed = startMapPageBackend(m_backend, m_settings, QStringLiteral(CONTROLLER_FIXTURE));
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        m_client = m_signIns.clientFor(kSeller);
        ShellServices::setControllerFactory([this] { return std::make_unique<BrowseShellController>(m_client.get()); });
        QFile script(QStringLiteral(FAKE_MAPS_SCRIPT));
        QVERIFY(script.open(QIODevice::ReadOnly));
        m_script = script.readAll();
        m_maps.setHandler([this](const RecordedRequest &r) { return answer(r); });
    }
    void cleanupTestCase()
    {
        AppConfig::replaceMaps(std::nullopt);
        ShellServices::setControllerFactory({});
        m_client.reset();
        m_backend.stop();
        AppCache::reset();
    }
    void init()
    {
        m_maps.clear();
        m_sessions = 0;
        m_sessionStatus = 200;
        m_scriptMode = QStringLiteral("ok");
        m_scriptStatus = 200;
        useStandIn();
    }
    void cleanup() { useLook(AppLang::el, false); }

    void withoutAKeyOnlyOpenStreetMap()
    {
        AppConfig::replaceMaps(AppConfig::Maps{QString(), m_maps.baseUrl(), m_maps.baseUrl(), m_maps.baseUrl()});
        Scene scene;
        QVERIFY(openSettled(scene));
        QVERIFY(scene.page()->property("tiles").value<QObject *>() == nullptr);
        QCOMPARE(scene.baseMap(), QStringLiteral("osm"));
        QVERIFY(scene.tileLayer()->property("urlTemplate").toString().endsWith(QStringLiteral("/{z}/{x}/{y}.png")));
        QVERIFY(scene.click(QStringLiteral("baseMapButton")));
        QTRY_VERIFY(scene.shown(QStringLiteral("baseMap_google")));
        QVERIFY(!scene.find(QStringLiteral("baseMap_google"))->isEnabled());
        QVERIFY(!scene.find(QStringLiteral("baseMap_satellite"))->isEnabled());
        QCOMPARE(scene.text(QStringLiteral("baseMap_satellite")), QStringLiteral("Δορυφόρος (Google) — χρειάζεται κλειδί Google"));
        QTest::qWait(300);
        QVERIFY(m_maps.requests().isEmpty());
    }

    void roadMapFromTheTileSession_data()
    {
        QTest::addColumn<bool>("english");
        QTest::addColumn<bool>("light");
        QTest::newRow("Greek, dark") << false << false;
        QTest::newRow("English, light") << true << true;
    }
    void roadMapFromTheTileSession()
    {
        QFETCH(bool, english);
        QFETCH(bool, light);
        useLook(english ? AppLang::en : AppLang::el, light);
        Scene scene;
        QVERIFY(openSettled(scene));
        QVERIFY(scene.page()->property("tiles").value<QObject *>() != nullptr);
        QCOMPARE(scene.baseMap(), QStringLiteral("google"));
        // One session for the road map, asked with the key in the interface's language.
        QTRY_COMPARE(m_maps.requestsTo(QStringLiteral("/v1/createSession")).size(), 1);
        const RecordedRequest create = m_maps.requestsTo(QStringLiteral("/v1/createSession")).first();
        QCOMPARE(create.queryValue(QStringLiteral("key")), kKey);
        QCOMPARE(create.json().value(QStringLiteral("mapType")).toString(), QStringLiteral("roadmap"));
        QCOMPARE(create.json().value(QStringLiteral("language")).toString(), english ? QStringLiteral("en-US") : QStringLiteral("el-GR"));
        // The map draws the session's tiles, and the attribution comes from the service.
        QTRY_VERIFY(scene.tileLayer()->property("urlTemplate").toString().startsWith(m_maps.baseUrl().toString()));
        QTRY_VERIFY(std::any_of(m_maps.requests().begin(), m_maps.requests().end(), [](const RecordedRequest &r) {
            return r.path.startsWith(u"/v1/2dtiles/") && r.queryValue(QStringLiteral("session")) == u"tok-1";
        }));
        QTRY_VERIFY(!m_maps.requestsTo(QStringLiteral("/tile/v1/viewport")).isEmpty());
        QTRY_VERIFY(scene.find(QStringLiteral("mapAttribution")) &&
                    scene.find(QStringLiteral("mapAttribution"))->property("sources").toList().value(0).toMap()
                        .value(QStringLiteral("text")).toString() == QStringLiteral("Map data ©2026 Stand-in"));

        // The menu offers all three, the road map marked.
        QVERIFY(scene.click(QStringLiteral("baseMapButton")));
        QTRY_VERIFY(scene.shown(QStringLiteral("baseMap_google")));
        for (const QString &name : {QStringLiteral("google"), QStringLiteral("satellite"), QStringLiteral("osm")})
            QVERIFY2(scene.find(QStringLiteral("baseMap_") + name)->isEnabled(), qPrintable(name));
        QVERIFY(scene.find(QStringLiteral("baseMap_google"))->property("checked").toBool());
        QCOMPARE(scene.text(QStringLiteral("baseMap_satellite")), english ? QStringLiteral("Satellite (Google)") : QStringLiteral("Δορυφόρος (Google)"));
        QTest::qWait(200);
        scene.grab(QStringLiteral("browse_maps_menu_%1_%2").arg(english ? "en" : "el", light ? "light" : "dark"));
        QTest::keyClick(&scene.view, Qt::Key_Escape);

        // OpenStreetMap sends nothing more to the stand-in.
        QVERIFY(scene.choose(QStringLiteral("osm")));
        QCOMPARE(scene.baseMap(), QStringLiteral("osm"));
        QTRY_VERIFY(scene.tileLayer()->property("urlTemplate").toString().endsWith(QStringLiteral("/{z}/{x}/{y}.png")));
    }

    void satelliteUnderTheMap()
    {
        Scene scene;
        QVERIFY(openSettled(scene));
        QVERIFY(scene.choose(QStringLiteral("satellite")));
        QCOMPARE(scene.baseMap(), QStringLiteral("satellite"));
        QTRY_VERIFY(scene.satellite());
        QTRY_VERIFY_WITH_TIMEOUT(scene.satellite()->ready(), 20000);
        // The page loaded the stand-in's script with the key; the map on top draws no tiles.
        const QList<RecordedRequest> loads = m_maps.requestsTo(QStringLiteral("/maps/api/js"));
        QCOMPARE(loads.size(), 1);
        QCOMPARE(loads.first().queryValue(QStringLiteral("key")), kKey);
        QVERIFY(!scene.tileLayer()->property("visible").toBool());
        QTRY_VERIFY(scene.satellite()->camerasSent() >= 1);
        QTest::qWait(300);
        scene.grab(QStringLiteral("browse_maps_satellite"));
        QCOMPARE(scene.snack(), QString());
    }

    void fallBack_data()
    {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<int>("sessionStatus");
        QTest::addColumn<QString>("scriptMode");
        QTest::addColumn<int>("scriptStatus");
        QTest::addColumn<QString>("lowered");
        QTest::addColumn<QString>("message");
        QTest::newRow("satellite key refused after ready")
            << "satellite" << 200 << "authFailure" << 200 << "google" << kSatelliteFailure + QStringLiteral(" · Χάρτης Google");
        QTest::newRow("satellite script not served")
            << "satellite" << 200 << "ok" << 403 << "google" << kSatelliteFailure + QStringLiteral(" · Χάρτης Google");
        QTest::newRow("road map key refused")
            << "google" << 403 << "ok" << 200 << "osm"
            << QStringLiteral("Δεν ήταν δυνατή η σύνδεση στον χάρτη Google (403). · OpenStreetMap");
    }
    void fallBack()
    {
        QFETCH(QString, chosen);
        QFETCH(int, sessionStatus);
        QFETCH(QString, scriptMode);
        QFETCH(int, scriptStatus);
        QFETCH(QString, lowered);
        QFETCH(QString, message);
        m_scriptMode = scriptMode;
        m_scriptStatus = scriptStatus;
        Scene scene;
        QVERIFY(openSettled(scene));
        // The road map's session is made at start; a refusal is set before the choice.
        QTRY_COMPARE(m_maps.requestsTo(QStringLiteral("/v1/createSession")).size(), 1);
        m_sessionStatus = sessionStatus;
        if (chosen == u"google") {
            // A new page state asks again, and this time is refused.
            scene.router()->go(QStringLiteral("/today"));
            QTRY_VERIFY(!scene.page());
            scene.router()->go(QStringLiteral("/"));
            QTRY_VERIFY(scene.page());
        } else {
            QVERIFY(scene.choose(chosen));
        }
        QTRY_VERIFY_WITH_TIMEOUT(scene.baseMap() == lowered, 20000);
        QTRY_COMPARE(scene.snack(), message);
        // The lowered base map draws: the road map from its (cached) session, or OpenStreetMap.
        if (lowered == u"google")
            QTRY_VERIFY(scene.tileLayer()->property("urlTemplate").toString().startsWith(m_maps.baseUrl().toString()));
        else
            QTRY_VERIFY(scene.tileLayer()->property("urlTemplate").toString().endsWith(QStringLiteral("/{z}/{x}/{y}.png")));
        QVERIFY(scene.tileLayer()->property("visible").toBool());
        // It stays lowered: a failed satellite sends nothing more.
        QTest::qWait(500);
        QCOMPARE(scene.baseMap(), lowered);
        scene.grab(QStringLiteral("browse_maps_fallback_") + lowered);
    }
};

int main(int argc, char **argv)
{
    WebViewRuntime::prepare();
    QGuiApplication app(argc, argv);
    TestBrowseMaps test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_browse_maps.moc"
