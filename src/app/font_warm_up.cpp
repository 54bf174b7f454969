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

// The system's copies of the bundled icon font are left out of the process's configuration: the
// bundled copy is a plain TrueType file in the application's resources, while the system may hold
// the same font as web fonts (WOFF2, WOFF) as well, and the font database took one of those,
// which is unpacked (Brotli) whenever its face is opened, with the database locked meanwhile.
constexpr char kConfiguration[] = R"(<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  <selectfont>
    <rejectfont>
      <pattern><patelt name="family"><string>Material Icons</string></patelt></pattern>
    </rejectfont>
  </selectfont>
</fontconfig>
)";

void readConfiguration()
{
    // As FcInit() does it, with the rule above added before the fonts are listed.
    FcConfig *config = FcInitLoadConfig();
    if (!config) {
        FcInit();
        return;
    }
    if (!FcConfigParseAndLoadFromMemory(config, reinterpret_cast<const FcChar8 *>(kConfiguration), FcTrue)
        || !FcConfigBuildFonts(config) || !FcConfigSetCurrent(config)) {
        FcConfigDestroy(config);
        FcInit();
        return;
    }
    // The current configuration holds its own reference.
    FcConfigDestroy(config);
}
} // namespace

void start()
{
    if (reading().valid())
        return;
    // The first caller makes the process's configuration; Qt's font database then takes it as it is.
    reading() = std::async(std::launch::async, [] { readConfiguration(); });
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
