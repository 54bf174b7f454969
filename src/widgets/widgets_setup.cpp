#include "widgets_setup.h"

#include "icons.h"
#include "theme.h"

#include <QFontDatabase>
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
 */
class ElevationInterceptor final : public QQmlAbstractUrlInterceptor
{
public:
    QUrl intercept(const QUrl &url, DataType type) override
    {
        if (type == QmlFile && url.path().endsWith(QLatin1String("/Controls/Material/impl/ElevationEffect.qml")))
            return QUrl(QStringLiteral("qrc:/Brontavela/Widgets/FlatElevation.qml"));
        return url;
    }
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
    static ElevationInterceptor interceptor;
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
