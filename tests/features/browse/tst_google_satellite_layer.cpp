#include "fake_clock.h"
#include "google_satellite_layer.h"
#include "google_tiles.h"
#include "i18n.h"
#include "map_view.h"
#include "scripted_http_server.h"
#include "web_view_controller.h"
#include "widgets_setup.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

const QString kKey = QStringLiteral("AIzaTestKey-0123456789_abcdefghijklmnop");
const QString kFailure =
    QStringLiteral("Δεν ήταν δυνατή η φόρτωση του δορυφορικού χάρτη Google. Δοκιμάστε ξανά ή χρησιμοποιήστε τον απλό χάρτη.");

const char *kScene = R"(
import QtQuick
import Brontavela.Browse
Item {
    width: 800
    height: 600
    BusinessMap {
        objectName: "businessMap"
        anchors.fill: parent
        baseMap: "satellite"
        tiles: testTiles
        osmBaseUrl: testServer
        initialLat: 37.975
        initialLng: 23.735
        initialZoom: 14
        pins: [{id: "a", lat: 37.975, lng: 23.735, status: "open", categoryId: "c1", name: "A", isNew: false},
               {id: "b", lat: 37.979, lng: 23.745, status: "client", categoryId: "c1", name: "B", isNew: true}]
        iconFor: function (categoryId) { return "\ue56c" }
        satelliteLayer: Component {
            GoogleSatelliteLayer {
                objectName: "satelliteLayer"
                apiKey: testKey
                scriptBase: testServer
                pageBaseUrl: testServer
            }
        }
    }
}
)";

// Everything the program logs, to check that the key never shows in it.
QStringList g_log;
QtMessageHandler g_previousHandler = nullptr;
void recordMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    g_log << message;
    if (g_previousHandler)
        g_previousHandler(type, context, message);
}

} // namespace

class TestGoogleSatelliteLayer : public QObject
{
    Q_OBJECT

    ScriptedHttpServer m_server;
    QString m_mode = QStringLiteral("ok");
    int m_loaderStatus = 200;
    QByteArray m_script;
    std::unique_ptr<QQuickView> m_view;
    std::unique_ptr<GoogleTiles> m_tiles;
    QObject *m_map = nullptr;
    MapView *m_mapView = nullptr;
    QQuickItem *m_surface = nullptr;
    int m_probe = 0;

    GoogleSatelliteLayerModel *layer() const
    {
        QObject *item = m_map->findChild<QObject *>(QStringLiteral("satelliteLayer"));
        return item ? qobject_cast<GoogleSatelliteLayerModel *>(item->property("satelliteModel").value<QObject *>()) : nullptr;
    }

    void makeScene()
    {
        m_view = std::make_unique<QQuickView>();
        m_tiles = std::make_unique<GoogleTiles>(kKey, m_server.baseUrl());
        WidgetsSetup::prepareEngine(m_view->engine());
        m_view->rootContext()->setContextProperty(QStringLiteral("testTiles"), m_tiles.get());
        m_view->rootContext()->setContextProperty(QStringLiteral("testServer"), m_server.baseUrl());
        m_view->rootContext()->setContextProperty(QStringLiteral("testKey"), kKey);
        QQmlComponent component(m_view->engine());
        component.setData(kScene, QUrl::fromLocalFile(QDir::temp().absoluteFilePath(QStringLiteral("SatelliteScene.qml"))));
        QObject *root = component.create(m_view->rootContext());
        QVERIFY2(root, qPrintable(component.errorString()));
        m_view->setContent(QUrl(), nullptr, root);
        m_map = root->findChild<QObject *>(QStringLiteral("businessMap"));
        m_mapView = m_map->findChild<MapView *>(QStringLiteral("mapView"));
        QVERIFY(m_map && m_mapView);
        m_view->resize(800, 600);
        m_view->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
        QTRY_VERIFY(layer());
        m_surface = m_map->findChild<QQuickItem *>(QStringLiteral("satelliteWebView"));
        QVERIFY(m_surface);
    }

    void dropScene()
    {
        m_view.reset();
        m_tiles.reset();
        m_map = nullptr;
        m_mapView = nullptr;
        m_surface = nullptr;
    }

    /** Evaluates an expression in the page and answers its value (carried as JSON text). */
    QVariant inPage(const QString &expression)
    {
        // Negative ids are the test's own; the layer's controller numbers its scripts from 1.
        const int id = --m_probe;
        QSignalSpy finished(m_surface, SIGNAL(scriptFinished(int, QVariant)));
        QMetaObject::invokeMethod(m_surface, "runScript", Q_ARG(QVariant, id),
                                  Q_ARG(QVariant, QStringLiteral("JSON.stringify([%1])").arg(expression)));
        for (int i = 0;; ++i) {
            if (i >= finished.size() && !finished.wait(10000))
                return {};
            if (finished.at(i).at(0).toInt() == id)
                return QJsonDocument::fromJson(finished.at(i).at(1).toString().toUtf8()).array().first().toVariant();
        }
    }

    QVariantList cameras() { return inPage(QStringLiteral("window.__cameras")).toList(); }

    void grab(const QString &name)
    {
        const QString dir = qEnvironmentVariable("BRONTAVELA_TEST_OUTPUT");
        if (dir.isEmpty())
            return;
        QDir().mkpath(dir);
        m_view->grabWindow().save(dir + QStringLiteral("/satellite-") + name + QStringLiteral(".png"));
    }

private slots:
    void initTestCase()
    {
        QFile file(QStringLiteral(FAKE_MAPS_SCRIPT));
        QVERIFY(file.open(QIODevice::ReadOnly));
        m_script = file.readAll();
        m_server.setHandler([this](const RecordedRequest &r) {
            if (r.path != u"/maps/api/js" || m_loaderStatus != 200)
                return ScriptedReply::json(m_loaderStatus == 200 ? 404 : m_loaderStatus, "{}");
            ScriptedReply reply{200, {{"Content-Type", "application/javascript"}}, QByteArray(m_script).replace("%MODE%", m_mode.toUtf8()), ScriptedReply::Action::Answer};
            return reply;
        });
        WidgetsSetup::selectStyle();
        QVERIFY(WebViewRuntime::prepared());
        g_previousHandler = qInstallMessageHandler(recordMessage);
    }
    void init()
    {
        m_server.clear();
        m_mode = QStringLiteral("ok");
        m_loaderStatus = 200;
        I18n::setLang(AppLang::el);
    }
    void cleanup() { dropScene(); }

    void showsUnderThePinsAndFollowsTheCamera()
    {
        makeScene();
        QVERIFY(m_surface);
        QSignalSpy errors(m_map, SIGNAL(mapError(QString)));
        GoogleSatelliteLayerModel *model = layer();
        QTRY_VERIFY_WITH_TIMEOUT(model->ready(), 20000);
        QVERIFY(!model->hasFailed());

        // The page asked for the script once, with the key and the Greek language.
        const QList<RecordedRequest> loads = m_server.requestsTo(QStringLiteral("/maps/api/js"));
        QCOMPARE(loads.size(), 1);
        QCOMPARE(loads.first().queryValue(QStringLiteral("key")), kKey);
        QCOMPARE(loads.first().queryValue(QStringLiteral("language")), QStringLiteral("el"));
        const QVariantMap options = inPage(QStringLiteral("window.__options")).toMap();
        QCOMPARE(options.value(QStringLiteral("mapTypeId")).toString(), QStringLiteral("hybrid"));
        QCOMPARE(options.value(QStringLiteral("zoom")).toDouble(), 14.0);

        // On ready the current camera is sent once.
        QTRY_COMPARE(cameras().size(), 1);
        m_mapView->jumpTo(37.98, 23.74, 15.5);
        QTRY_COMPARE(cameras().size(), 2);
        const QVariantMap last = cameras().last().toMap();
        QCOMPARE(last.value(QStringLiteral("zoom")).toDouble(), 15.5);
        QCOMPARE(last.value(QStringLiteral("center")).toMap().value(QStringLiteral("lat")).toDouble(), 37.98);
        QCOMPARE(last.value(QStringLiteral("heading")).toInt(), 0);
        QCOMPARE(last.value(QStringLiteral("tilt")).toInt(), 0);

        // The map on top draws no tiles: the page's green shows through around the pins.
        m_mapView->jumpTo(37.975, 23.735, 14);
        QTRY_COMPARE(cameras().last().toMap().value(QStringLiteral("zoom")).toDouble(), 14.0);
        QTest::qWait(200);
        const QImage shot = m_view->grabWindow();
        grab(QStringLiteral("ready"));
        const QColor corner = shot.pixelColor(200, 450);
        QVERIFY2(qAbs(corner.red() - 30) < 8 && qAbs(corner.green() - 140) < 8 && qAbs(corner.blue() - 60) < 8,
                 qPrintable(corner.name()));
        const QPointF pin = m_mapView->toScreen(37.975, 23.735);
        QVERIFY(shot.pixelColor(pin.toPoint()) != corner);
        QCOMPARE(errors.size(), 0);
        // The page's console names the script's address; the key in it is blanked.
        QVERIFY(g_log.join(u'\n').contains(QStringLiteral("page: loaded from")));
        QVERIFY(!g_log.join(u'\n').contains(kKey));
    }

    void cameraUpdatesCoalesce()
    {
        makeScene();
        QVERIFY(m_surface);
        GoogleSatelliteLayerModel *model = layer();
        QTRY_VERIFY_WITH_TIMEOUT(model->ready(), 20000);
        QTRY_COMPARE(cameras().size(), 1);
        const int before = model->camerasSent();
        // One change goes out at once; twenty more while it is pending make exactly one more call.
        m_mapView->jumpTo(38.0, 23.7, 13);
        for (int i = 1; i <= 20; ++i)
            m_mapView->jumpTo(38.0 + i * 0.001, 23.7, 13 + i * 0.1);
        QTRY_COMPARE(cameras().size(), 3);
        QTest::qWait(300);
        QCOMPARE(model->camerasSent(), before + 2);
        QCOMPARE(cameras().size(), 3);
        const QVariantMap second = cameras().at(1).toMap();
        const QVariantMap third = cameras().at(2).toMap();
        QCOMPARE(second.value(QStringLiteral("zoom")).toDouble(), 13.0);
        QVERIFY(qAbs(third.value(QStringLiteral("zoom")).toDouble() - 15.0) < 1e-9);
        QVERIFY(qAbs(third.value(QStringLiteral("center")).toMap().value(QStringLiteral("lat")).toDouble() - 38.02) < 1e-9);
    }

    void failsOnce_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("loaderStatus");
        QTest::addColumn<bool>("readyFirst");
        QTest::newRow("script not found") << QStringLiteral("ok") << 404 << false;
        QTest::newRow("map cannot be made") << QStringLiteral("throw") << 200 << false;
        QTest::newRow("key refused after ready") << QStringLiteral("authFailure") << 200 << true;
        QTest::newRow("camera script throws") << QStringLiteral("cameraThrows") << 200 << true;
    }
    void failsOnce()
    {
        QFETCH(QString, mode);
        QFETCH(int, loaderStatus);
        QFETCH(bool, readyFirst);
        m_mode = mode;
        m_loaderStatus = loaderStatus;
        makeScene();
        QVERIFY(m_surface);
        QSignalSpy errors(m_map, SIGNAL(mapError(QString)));
        GoogleSatelliteLayerModel *model = layer();
        QSignalSpy failed(model, &GoogleSatelliteLayerModel::failed);
        QTRY_VERIFY_WITH_TIMEOUT(model->hasFailed(), 20000);
        QCOMPARE(model->ready(), readyFirst);
        // A second failure of the page changes nothing.
        inPage(QStringLiteral("window.gm_authFailure()"));
        QTest::qWait(300);
        QCOMPARE(failed.size(), 1);
        QCOMPARE(errors.size(), 1);
        QCOMPARE(errors.first().first().toString(), kFailure);
        // After the failure no camera is sent.
        const int sent = model->camerasSent();
        m_mapView->jumpTo(38.1, 23.6, 12);
        QTest::qWait(200);
        QCOMPARE(model->camerasSent(), sent);
        if (mode == u"ok")
            grab(QStringLiteral("failed"));
    }

    void readyDeadline()
    {
        FakeScheduler scheduler;
        Scheduler::setInstance(&scheduler);
        const auto restore = qScopeGuard([] { Scheduler::setInstance(nullptr); });
        m_mode = QStringLiteral("silent");
        makeScene();
        QVERIFY(m_surface);
        GoogleSatelliteLayerModel *model = layer();
        QSignalSpy failed(model, &GoogleSatelliteLayerModel::failed);
        // The deadline starts once the page has loaded.
        QTRY_VERIFY_WITH_TIMEOUT(inPage(QStringLiteral("typeof window.__fireTiles === 'function'")).toBool(), 20000);
        QTRY_VERIFY(scheduler.nextDue() >= 0);
        scheduler.advance(std::chrono::milliseconds(29999));
        QVERIFY(!model->hasFailed());
        scheduler.advance(std::chrono::milliseconds(1));
        QVERIFY(model->hasFailed());
        QCOMPARE(failed.size(), 1);
        // A 'ready' after the deadline is ignored.
        inPage(QStringLiteral("window.__fireTiles()"));
        QTest::qWait(300);
        QVERIFY(!model->ready());
        QCOMPARE(failed.size(), 1);
    }

    void permissionsDenied()
    {
        makeScene();
        QVERIFY(m_surface);
        QTRY_VERIFY_WITH_TIMEOUT(layer()->ready(), 20000);
        auto *controller = layer()->controller();
        QSignalSpy asked(controller, &WebViewController::permissionRequested);
        inPage(QStringLiteral("navigator.geolocation.getCurrentPosition(function () { window.__geo = 'granted'; },"
                              " function (e) { window.__geo = 'denied ' + e.code; })"));
        QTRY_VERIFY_WITH_TIMEOUT(!inPage(QStringLiteral("window.__geo || ''")).toString().isEmpty(), 10000);
        QCOMPARE(inPage(QStringLiteral("window.__geo")).toString(), QStringLiteral("denied 1"));
        QCOMPARE(asked.size(), 1);
    }

    void aNewPageForANewLanguage()
    {
        makeScene();
        QVERIFY(m_surface);
        QTRY_VERIFY_WITH_TIMEOUT(layer()->ready(), 20000);
        GoogleSatelliteLayerModel *greek = layer();
        QPointer<GoogleSatelliteLayerModel> old(greek);
        I18n::setLang(AppLang::en);
        QTRY_VERIFY(layer() && layer() != greek);
        m_surface = m_map->findChild<QQuickItem *>(QStringLiteral("satelliteWebView"));
        QTRY_VERIFY_WITH_TIMEOUT(layer()->ready(), 20000);
        const QList<RecordedRequest> loads = m_server.requestsTo(QStringLiteral("/maps/api/js"));
        QCOMPARE(loads.size(), 2);
        QCOMPARE(loads.last().queryValue(QStringLiteral("language")), QStringLiteral("en"));
    }

    void bottomStripReachesThePage()
    {
        makeScene();
        QVERIFY(m_surface);
        QTRY_VERIFY_WITH_TIMEOUT(layer()->ready(), 20000);
        QSignalSpy boxes(m_map, SIGNAL(bbox(QVariant)));
        // 10 px above the bottom edge: the web map's own links are there. A page that has just
        // drawn may still drop input before its renderer takes it, so the click is repeated
        // until one arrives.
        int clicks = 0;
        for (int attempt = 0; attempt < 20 && clicks == 0; ++attempt) {
            QTest::mouseClick(m_view.get(), Qt::LeftButton, {}, QPoint(300, 590));
            QTest::qWait(250);
            clicks = inPage(QStringLiteral("window.__clicks.length")).toInt();
        }
        QVERIFY(clicks > 0);
        QTest::qWait(300);
        clicks = inPage(QStringLiteral("window.__clicks.length")).toInt();
        // Higher up the map keeps the gesture: a drag moves it and the page sees nothing.
        QTest::mousePress(m_view.get(), Qt::LeftButton, {}, QPoint(300, 400));
        for (int i = 1; i <= 5; ++i)
            QTest::mouseMove(m_view.get(), QPoint(300 + i * 10, 400));
        QTest::mouseRelease(m_view.get(), Qt::LeftButton, {}, QPoint(350, 400));
        QVERIFY(boxes.size() > 0);
        QTest::qWait(200);
        QCOMPARE(inPage(QStringLiteral("window.__clicks.length")).toInt(), clicks);
    }

    void gestureSurfaceHitTest_data()
    {
        QTest::addColumn<bool>("pass");
        QTest::addColumn<int>("y");
        QTest::addColumn<QString>("receiver");
        QTest::newRow("strip passes, 10 px up") << true << 190 << QStringLiteral("below");
        QTest::newRow("strip passes, 28 px up") << true << 172 << QStringLiteral("below");
        QTest::newRow("strip passes, 29 px up") << true << 171 << QStringLiteral("map");
        QTest::newRow("no strip, 10 px up") << false << 190 << QStringLiteral("map");
    }
    void gestureSurfaceHitTest()
    {
        QFETCH(bool, pass);
        QFETCH(int, y);
        QFETCH(QString, receiver);
        QQuickView view;
        QQmlComponent component(view.engine());
        component.setData(R"(
import QtQuick
import Brontavela.Browse
Item {
    width: 200; height: 200
    property string hit: ""
    MouseArea { anchors.fill: parent; onPressed: parent.hit = "below" }
    SatelliteGestureSurface {
        objectName: "surface"
        anchors.fill: parent
        MouseArea { anchors.fill: parent; onPressed: parent.parent.hit = "map" }
    }
}
)", QUrl::fromLocalFile(QDir::temp().absoluteFilePath(QStringLiteral("Surface.qml"))));
        QObject *root = component.create();
        QVERIFY2(root, qPrintable(component.errorString()));
        view.setContent(QUrl(), nullptr, root);
        root->findChild<QObject *>(QStringLiteral("surface"))->setProperty("passBottomStrip", pass);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(100, y));
        QCOMPARE(root->property("hit").toString(), receiver);
    }

    void closingDuringStartReportsNothing()
    {
        makeScene();
        QVERIFY(m_surface);
        QSignalSpy errors(m_map, SIGNAL(mapError(QString)));
        QPointer<GoogleSatelliteLayerModel> model(layer());
        QVERIFY(!model->ready());
        m_map->setProperty("baseMap", QStringLiteral("osm"));
        QTRY_VERIFY(!model);
        QTest::qWait(500);
        QCOMPARE(errors.size(), 0);
    }
};

int main(int argc, char **argv)
{
    WebViewRuntime::prepare();
    QGuiApplication app(argc, argv);
    TestGoogleSatelliteLayer test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_google_satellite_layer.moc"
