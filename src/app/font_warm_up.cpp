#include "font_warm_up.h"

#include "icons.h"

#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>

#if defined(BRONTAVELA_FONTCONFIG)
#include <fontconfig/fontconfig.h>

#include <future>
#endif

namespace FontWarmUp {

#if defined(BRONTAVELA_FONTCONFIG)
namespace {
// Waited for at the latest when the library is unloaded.
std::future<void> &reading()
{
    static std::future<void> pending;
    return pending;
}
} // namespace

void start()
{
    if (reading().valid())
        return;
    // The first caller makes the process's configuration; Qt's font database then takes it as it is.
    reading() = std::async(std::launch::async, [] { FcInit(); });
}

void finish()
{
    if (reading().valid())
        reading().wait();
}
#else
void start() {}
void finish() {}
#endif

void openFaces()
{
    QFont bold = QGuiApplication::font();
    bold.setBold(true);
    // Asking for a metric loads the font's face (reading and parsing its file, unpacking it when
    // the system's copy is a compressed one).
    for (const QFont &font : {QGuiApplication::font(), bold, QFont(QString::fromLatin1(kIconFontFamily))})
        QFontMetricsF(font).height();
}

} // namespace FontWarmUp
