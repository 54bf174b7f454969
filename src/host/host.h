#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class QQuickView;

namespace Host {

inline constexpr const char *windowTitle = "Brontavela";
inline constexpr int windowX = 10;
inline constexpr int windowY = 10;
inline constexpr int windowWidth = 1280;
inline constexpr int windowHeight = 720;

/** The folder of the running executable, found without an application object. */
[[nodiscard]] QString executableDir();
/** The application library inside a data folder. */
[[nodiscard]] QString appLibraryPath(const QString &dataDir);

struct Options
{
    /** The folder holding the application library; empty means data/ beside the executable. */
    QString dataDir;
    /** Runs once after the window's first frame; lets an embedding test inspect the window. */
    std::function<void(QQuickView &)> onFirstFrame;
};

/**
 * Loads the application library, opens the main window, hands the arguments (argv without the
 * program name) to the application's entry point and runs the event loop. Answers the exit code:
 * 0 after the window was closed, 1 when the library or the window cannot be made.
 */
int run(int argc, char **argv, const Options &options = {});

} // namespace Host
