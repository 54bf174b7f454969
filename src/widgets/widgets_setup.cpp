#include "widgets_setup.h"

#include "icons.h"
#include "theme.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QtDebug>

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
}

QString fontFamily()
{
    static const QString family = QFontDatabase::hasFamily(QString::fromLatin1(kThemeFontFamily))
        ? QString::fromLatin1(kThemeFontFamily)
        : QString::fromLatin1(kFallbackFontFamily);
    return family;
}

} // namespace WidgetsSetup
