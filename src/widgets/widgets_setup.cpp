#include "widgets_setup.h"

#include "icons.h"
#include "theme.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QHash>
#include <QMutex>
#include <QTemporaryDir>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlAbstractUrlInterceptor>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QResource>
#include <QSaveFile>
#include <QStandardPaths>
#include <QtDebug>

#include <memory>

namespace {

/**
 * Sends the style's elevation effect to FlatElevation.qml. The style paints a button's, menu's,
 * drawer's or dialog's ground through a shader inside that effect, and the software renderer,
 * which draws the window on machines without a GPU, leaves shaders out: the ground vanished and
 * white button text lay on the page.
 *
 * Sends each of the style's controls that draws a press ripple to a copy whose ripple is
 * ClippedRipple.qml: under the software renderer the style's own ripple spread its waves unclipped
 * and shifted over the page (see that file). The copies are kept in the cache folder
 * (WidgetsSetup::clippedRippleCopy), so that a later start finds them, and the engine's compiled
 * form of them, instead of writing and compiling them again.
 */
class StyleInterceptor final : public QQmlAbstractUrlInterceptor
{
public:
    QUrl intercept(const QUrl &url, DataType type) override
    {
        if (type != QmlFile)
            return url;
        const QString path = url.path();
        if (path.endsWith(QLatin1String("/Controls/Material/impl/ElevationEffect.qml")))
            return QUrl(QStringLiteral("qrc:/Brontavela/Widgets/FlatElevation.qml"));
        if (path.contains(QLatin1String("/Controls/Material/")))
            return withClippedRipple(url);
        return url;
    }

private:
    QUrl withClippedRipple(const QUrl &url)
    {
        const QMutexLocker lock(&m_mutex);
        const auto known = m_copies.constFind(url);
        if (known != m_copies.cend())
            return *known;
        const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
        QUrl result = cache.isEmpty() ? QUrl() : WidgetsSetup::clippedRippleCopy(url, cache + QLatin1String("/style"));
        if (result.isEmpty()) {
            // No cache folder, or it cannot be written: a folder of this process's own.
            if (!m_temporary)
                m_temporary = std::make_unique<QTemporaryDir>();
            if (m_temporary->isValid())
                result = WidgetsSetup::clippedRippleCopy(url, m_temporary->path());
        }
        if (result.isEmpty()) {
            qWarning() << "widgets: the style's ripple stays as it is in" << url.fileName();
            result = url;
        }
        m_copies.insert(url, result);
        return result;
    }

    QMutex m_mutex;
    std::unique_ptr<QTemporaryDir> m_temporary;
    QHash<QUrl, QUrl> m_copies;
};

} // namespace

namespace WidgetsSetup {

void selectStyle() { QQuickStyle::setStyle(QStringLiteral("Material")); }

QUrl clippedRippleCopy(const QUrl &original, const QString &base)
{
    // The style's files are usually compiled into its plugin's resources, else beside it.
    QFile source(original.scheme() == QLatin1String("qrc") ? u':' + original.path() : original.toLocalFile());
    if (!source.open(QIODevice::ReadOnly))
        return original;
    QByteArray text = source.readAll();
    static const QByteArray ripple("Ripple {");
    if (!text.contains(ripple))
        return original;
    text.replace(ripple, QByteArrayLiteral("BrontavelaWidgets.ClippedRipple {"));
    // The import goes after the file's own imports.
    const qsizetype lastImport = text.lastIndexOf("\nimport ");
    const qsizetype lineEnd = lastImport >= 0 ? text.indexOf('\n', lastImport + 1) : -1;
    if (lineEnd < 0)
        return QUrl();
    text.insert(lineEnd + 1, QByteArrayLiteral("import Brontavela.Widgets as BrontavelaWidgets\n"));

    // One folder per copy, so that no copy sees another as a local type; named after the copy's
    // name and text, so that a changed style gets a copy of its own.
    QCryptographicHash hash(QCryptographicHash::Sha1);
    hash.addData(original.fileName().toUtf8());
    hash.addData(QByteArrayView("\n", 1));
    hash.addData(text);
    const QString folder = base + u'/' + QString::fromLatin1(hash.result().toHex());
    const QString path = folder + u'/' + original.fileName();
    QFile existing(path);
    if (existing.open(QIODevice::ReadOnly) && existing.size() == text.size() && existing.readAll() == text)
        return QUrl::fromLocalFile(path);
    existing.close();
    // Written whole or not at all: another instance may be starting at the same moment.
    QSaveFile copy(path);
    if (QDir().mkpath(folder) && copy.open(QIODevice::WriteOnly) && copy.write(text) == text.size() && copy.commit())
        return QUrl::fromLocalFile(path);
    return QUrl();
}

void installFonts()
{
    static bool done = false;
    if (done || !QGuiApplication::instance())
        return;
    done = true;
    for (const char *file : {":/Brontavela/Fonts/DejaVuSans.ttf", ":/Brontavela/Fonts/DejaVuSans-Bold.ttf",
                             ":/Brontavela/Fonts/MaterialIcons-Regular.ttf"}) {
        // The fonts are stored unpacked in the library: the font database reads them where they
        // lie. By name it would copy each file whole, and copy it again whenever a face opens.
        const QResource resource(QString::fromLatin1(file));
        const int id = resource.isValid() && resource.compressionAlgorithm() == QResource::NoCompression
            ? QFontDatabase::addApplicationFontFromData(QByteArray::fromRawData(
                  reinterpret_cast<const char *>(resource.data()), qsizetype(resource.size())))
            : QFontDatabase::addApplicationFont(QString::fromLatin1(file));
        if (id < 0)
            qWarning() << "widgets: cannot load the bundled font" << file;
    }
    QFont font(fontFamily());
    font.setPixelSize(14);
    QGuiApplication::setFont(font);
}

void prepareImports(QQmlEngine *engine)
{
    installFonts();
    engine->addImportPath(QStringLiteral("qrc:/"));
    static StyleInterceptor interceptor;
    if (!engine->urlInterceptors().contains(&interceptor))
        engine->addUrlInterceptor(&interceptor);
}

void prepareEngine(QQmlEngine *engine)
{
    prepareImports(engine);
    plainSharedToolTip(engine);
}

void plainSharedToolTip(QQmlEngine *engine)
{
    // Only once the style is chosen: the first import of the controls fixes it for the process.
    if (QQuickStyle::name().isEmpty() || !QGuiApplication::instance())
        return;
    // Every ToolTip.text in the engine is drawn by this one shared tooltip, and names from the
    // catalogue reach it (pins, related companies, area groups): it draws them as plain text.
    QQmlComponent component(engine);
    component.setData("import QtQuick\nimport QtQuick.Controls\n"
                      "Item { Component.onCompleted: { const tip = ToolTip.toolTip;"
                      " if (tip && tip.contentItem && tip.contentItem.textFormat !== undefined)"
                      " tip.contentItem.textFormat = Text.PlainText } }\n",
                      QUrl());
    std::unique_ptr<QObject> probe(component.create());
    if (!probe)
        qWarning() << "widgets: the shared tooltip stays as it is:" << component.errorString();
}

QString fontFamily()
{
    static const QString family = QFontDatabase::hasFamily(QString::fromLatin1(kThemeFontFamily))
        ? QString::fromLatin1(kThemeFontFamily)
        : QString::fromLatin1(kFallbackFontFamily);
    return family;
}

} // namespace WidgetsSetup
