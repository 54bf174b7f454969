#include "google_satellite_layer.h"

#include "config.h"
#include "google_satellite_document.h"
#include "http/http_client.h"
#include "i18n.h"
#include "map_view.h"
#include "web_view_controller.h"

namespace {
// Where the page starts when the map has no camera yet: central Athens.
constexpr double kDefaultLat = 37.975;
constexpr double kDefaultLng = 23.735;
constexpr double kDefaultZoom = 12;
} // namespace

GoogleSatelliteLayerModel::GoogleSatelliteLayerModel(QObject *parent)
    : QObject(parent), m_scriptBase(AppConfig::maps().script)
{
}

GoogleSatelliteLayerModel::~GoogleSatelliteLayerModel() { dispose(); }

QString GoogleSatelliteLayerModel::builtInKey() { return AppConfig::mapsKey(); }

void GoogleSatelliteLayerModel::setApiKey(const QString &key)
{
    if (m_apiKey == key)
        return;
    m_apiKey = key;
    emit configChanged();
}

void GoogleSatelliteLayerModel::setCamera(MapView *camera)
{
    if (m_camera == camera)
        return;
    if (m_camera)
        disconnect(m_camera, nullptr, this, nullptr);
    m_camera = camera;
    if (m_camera)
        connect(m_camera, &MapView::cameraChanged, this, &GoogleSatelliteLayerModel::cameraChanged);
    emit cameraSourceChanged();
    cameraChanged();
}

void GoogleSatelliteLayerModel::setController(WebViewController *controller)
{
    if (m_controller == controller)
        return;
    m_controller = controller;
    emit configChanged();
}

void GoogleSatelliteLayerModel::setScriptBase(const QUrl &given)
{
    const QUrl url = given.isEmpty() ? AppConfig::maps().script : given;
    if (m_scriptBase == url)
        return;
    m_scriptBase = url;
    emit configChanged();
}

void GoogleSatelliteLayerModel::setPageBaseUrl(const QUrl &url)
{
    if (m_pageBaseUrl == url)
        return;
    m_pageBaseUrl = url;
    emit configChanged();
}

void GoogleSatelliteLayerModel::componentComplete() { start(); }

void GoogleSatelliteLayerModel::start()
{
    if (m_started || m_disposed)
        return;
    m_started = true;
    initialize();
}

void GoogleSatelliteLayerModel::dispose()
{
    if (m_disposed)
        return;
    m_disposed = true;
    if (m_camera)
        disconnect(m_camera, nullptr, this, nullptr);
    if (m_deadline)
        Scheduler::instance().cancel(std::exchange(m_deadline, 0));
    if (m_controller) {
        disconnect(m_controller, nullptr, this, nullptr);
        if (m_initialized)
            m_controller->release();
    }
}

QCoro::Task<void> GoogleSatelliteLayerModel::initialize()
{
    QPointer<GoogleSatelliteLayerModel> self(this);
    QPointer<WebViewController> controller = m_controller;
    try {
        // The page carries the key: it may only load the maps script over https (or from this machine).
        if (!WebViewRuntime::prepared() || !controller || m_apiKey.isEmpty() || !HttpClient::isSafeForSecrets(m_scriptBase)) {
            fail();
            co_return;
        }
        co_await controller->initialize();
        if (!self || m_disposed) {
            if (controller)
                controller->release();
            co_return;
        }
        m_initialized = true;
        connect(controller, &WebViewController::messageReceived, this, &GoogleSatelliteLayerModel::onMessage);
        connect(controller, &WebViewController::permissionRequested, this,
                [controller](const QUrl &origin, int feature) {
                    if (controller)
                        controller->answerPermission(origin, feature, false);
                });
        emit stateChanged();

        const bool hasCamera = m_camera;
        const QString page = googleSatelliteDocument(I18n::isEnglish(), hasCamera ? m_camera->centerLat() : kDefaultLat,
                                                     hasCamera ? m_camera->centerLng() : kDefaultLng,
                                                     hasCamera ? m_camera->zoom() : kDefaultZoom, m_apiKey, m_scriptBase);
        co_await controller->loadPage(page, m_pageBaseUrl);
        if (!self || m_disposed || m_failed)
            co_return;
        if (!m_ready) {
            m_deadline = Scheduler::instance().singleShot(kReadyDeadline, [this] {
                m_deadline = 0;
                if (!m_ready)
                    fail();
            }, this);
        }
    } catch (const std::exception &) {
        if (self)
            fail();
    }
}

void GoogleSatelliteLayerModel::onMessage(const QVariant &message)
{
    if (message.typeId() != QMetaType::QVariantMap)
        return;
    const QString type = message.toMap().value(QStringLiteral("type")).toString();
    if (type == u"error") {
        fail();
    } else if (type == u"ready") {
        if (m_disposed || m_failed || m_ready)
            return;
        if (m_deadline)
            Scheduler::instance().cancel(std::exchange(m_deadline, 0));
        m_ready = true;
        emit stateChanged();
        cameraChanged();
    }
}

void GoogleSatelliteLayerModel::cameraChanged()
{
    m_cameraDirty = true;
    if (m_ready && !m_sending && !m_failed && !m_disposed)
        sendCamera();
}

QCoro::Task<void> GoogleSatelliteLayerModel::sendCamera()
{
    QPointer<GoogleSatelliteLayerModel> self(this);
    m_sending = true;
    while (!m_disposed && m_cameraDirty && !m_failed) {
        m_cameraDirty = false;
        if (!m_camera || !m_controller)
            continue;
        const QString script = GoogleSatellite::cameraScript(m_camera->centerLat(), m_camera->centerLng(), m_camera->zoom());
        ++m_camerasSent;
        bool scriptFailed = false;
        try {
            co_await m_controller->runScript(script);
        } catch (const std::exception &) {
            scriptFailed = true;
        }
        if (!self)
            co_return;
        if (scriptFailed) {
            fail();
            break;
        }
    }
    m_sending = false;
}

void GoogleSatelliteLayerModel::fail()
{
    if (m_disposed || m_failed)
        return;
    m_failed = true;
    if (m_deadline)
        Scheduler::instance().cancel(std::exchange(m_deadline, 0));
    emit stateChanged();
    emit failed();
}

SatelliteGestureSurface::SatelliteGestureSurface(QQuickItem *parent) : QQuickItem(parent)
{
    // Clipping makes the delivery skip every child where contains() says no.
    setFlag(ItemClipsChildrenToShape, true);
}

void SatelliteGestureSurface::setPassBottomStrip(bool pass)
{
    if (m_passBottomStrip == pass)
        return;
    m_passBottomStrip = pass;
    emit passBottomStripChanged();
}

bool SatelliteGestureSurface::contains(const QPointF &point) const
{
    if (m_passBottomStrip && point.y() >= height() - kStripHeight)
        return false;
    return QQuickItem::contains(point);
}
