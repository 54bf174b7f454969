#include "host.h"

#include "app_abi.h"
#include "renderer_choice.h"

#include <QDir>
#include <QGuiApplication>
#include <QLibrary>
#include <QQuickView>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

namespace Host {

QString executableDir()
{
    std::error_code error;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return QDir::currentPath();
    return QString::fromStdString(exe.parent_path().string());
}

QString appLibraryPath(const QString &dataDir)
{
#if defined(_WIN32)
    return QDir(dataDir).absoluteFilePath(QStringLiteral("app.dll"));
#else
    return QDir(dataDir).absoluteFilePath(QStringLiteral("app.so"));
#endif
}

namespace {

void fail(const QString &message)
{
    std::fprintf(stderr, "brontavela: %s\n", message.toLocal8Bit().constData());
}

} // namespace

int run(int argc, char **argv, const Options &options)
{
    const QString dataDir = options.dataDir.isEmpty()
                                ? QDir(executableDir()).absoluteFilePath(QStringLiteral("data"))
                                : options.dataDir;
    const QString libraryPath = appLibraryPath(dataDir);

    // Bound by absolute path, so nothing on the library search path can stand in for it.
    QLibrary library(libraryPath);
    if (!QFileInfo::exists(libraryPath)) {
        fail(QStringLiteral("the application library is missing: %1").arg(libraryPath));
        return 1;
    }
    if (!library.load()) {
        fail(QStringLiteral("the application library cannot be loaded: %1").arg(library.errorString()));
        return 1;
    }
    const auto prepare = reinterpret_cast<BrontavelaAppPrepareFn>(library.resolve(BRONTAVELA_APP_PREPARE_SYMBOL));
    const auto appMain = reinterpret_cast<BrontavelaAppMainFn>(library.resolve(BRONTAVELA_APP_MAIN_SYMBOL));
    if (!prepare || !appMain) {
        fail(QStringLiteral("%1 has no application entry point").arg(libraryPath));
        return 1;
    }

    // The arguments go on unchanged: on Linux they are the bytes the program was given (UTF-8).
    std::vector<const char *> arguments;
    for (int i = 1; i < argc; ++i)
        arguments.push_back(argv[i]);

    // A CPU-drawn OpenGL (virtual machines, virtual screens) is slower and heavier than Qt's own
    // software scene graph; the choice has to be made before the first window exists, and before
    // the application prepares itself where no driver has to be asked (it sets OpenGL up only
    // for a scene graph that draws with it).
    const bool chosen = applyRendererChoiceWithoutDriver();
    prepare();
    QGuiApplication application(argc, argv);
    QGuiApplication::setApplicationName(QString::fromLatin1(windowTitle));
    if (!chosen)
        applyRendererChoice();

    auto view = std::make_unique<QQuickView>();
    view->setTitle(QString::fromLatin1(windowTitle));
    view->setGeometry(windowX, windowY, windowWidth, windowHeight);
    view->setResizeMode(QQuickView::SizeRootObjectToView);

    if (appMain(view.get(), int(arguments.size()), arguments.data()) != 0) {
        fail(QStringLiteral("the application cannot start its main window"));
        return 1;
    }

    if (options.onFirstFrame) {
        auto connection = std::make_shared<QMetaObject::Connection>();
        *connection = QObject::connect(view.get(), &QQuickWindow::frameSwapped, view.get(),
                                       [&options, &view, connection] {
                                           QObject::disconnect(*connection);
                                           options.onFirstFrame(*view);
                                       }, Qt::QueuedConnection);
    }
    view->show();
    const int code = QGuiApplication::exec();
    view.reset();
    return code;
}

} // namespace Host
