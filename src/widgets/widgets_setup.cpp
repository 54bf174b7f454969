#include "widgets_setup.h"

#include "icons.h"
#include "theme.h"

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
 * and shifted over the page (see that file). The copies are made once per process, each in a
 * folder of its own so that no copy sees another as a local type.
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
        QUrl result = url;
        // The style's files are usually compiled into its plugin's resources, else beside it.
        QFile original(url.scheme() == QLatin1String("qrc") ? u':' + url.path() : url.toLocalFile());
        if (original.open(QIODevice::ReadOnly)) {
            QByteArray text = original.readAll();
            static const QByteArray ripple("Ripple {");
            if (text.contains(ripple) && m_folder.isValid()) {
                text.replace(ripple, QByteArrayLiteral("BrontavelaWidgets.ClippedRipple {"));
                // The import goes after the file's own imports.
                const qsizetype lastImport = text.lastIndexOf("\nimport ");
                const qsizetype lineEnd = lastImport >= 0 ? text.indexOf('\n', lastImport + 1) : -1;
                if (lineEnd >= 0) {
                    text.insert(lineEnd + 1, QByteArrayLiteral("import Brontavela.Widgets as BrontavelaWidgets\n"));
                    const QString folder = m_folder.filePath(QString::number(m_copies.size()));
                    QFile copy(folder + u'/' + url.fileName());
                    if (QDir().mkpath(folder) && copy.open(QIODevice::WriteOnly) && copy.write(text) == text.size())
                        result = QUrl::fromLocalFile(copy.fileName());
                    else
                        qWarning() << "widgets: the style's ripple stays as it is in" << url.fileName();
                }
            }
        }
        m_copies.insert(url, result);
        return result;
    }

    QMutex m_mutex;
    QTemporaryDir m_folder;
    QHash<QUrl, QUrl> m_copies;
};

} // namespace

namespace WidgetsSetup {

void selectStyle() { QQuickStyle::setStyle(QStringLiteral("Material")); }

void installFonts()
{
    static bool done = false;
    if (done || !QGuiApplication::instance())
        return;
    done = true;
    for (const char *file : {":/Brontavela/Fonts/DejaVuSans.ttf", ":/Brontavela/Fonts/DejaVuSans-Bold.ttf",
                             ":/Brontavela/Fonts/MaterialIcons-Regular.ttf"}) {
        if (QFontDatabase::addApplicationFont(QString::fromLatin1(file)) < 0)
            qWarning() << "widgets: cannot load the bundled font" << file;
    }
    QFont font(fontFamily());
    font.setPixelSize(14);
    QGuiApplication::setFont(font);
}

void prepareEngine(QQmlEngine *engine)
{
    installFonts();
    engine->addImportPath(QStringLiteral("qrc:/"));
    static StyleInterceptor interceptor;
    if (!engine->urlInterceptors().contains(&interceptor))
        engine->addUrlInterceptor(&interceptor);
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
