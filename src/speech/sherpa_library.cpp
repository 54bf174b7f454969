#include "sherpa_library.h"

#include "loaded_per_folder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>

#include <memory>
#include <stdexcept>

namespace {

#ifdef Q_OS_WIN
QString runtimeName() { return QStringLiteral("onnxruntime.dll"); }
QString recogniserName() { return QStringLiteral("sherpa-onnx-c-api.dll"); }
#else
QString runtimeName() { return QStringLiteral("libonnxruntime.so"); }
QString recogniserName() { return QStringLiteral("libsherpa-onnx-c-api.so"); }
#endif

LoadedPerFolder<SherpaLibrary> &loadedFolders()
{
    static LoadedPerFolder<SherpaLibrary> folders;
    return folders;
}

template <typename Function>
Function resolve(QLibrary &library, const char *name)
{
    auto function = reinterpret_cast<Function>(library.resolve(name));
    if (!function)
        throw std::runtime_error(std::string("The speech library lacks ") + name);
    return function;
}

} // namespace


const SherpaLibrary &SherpaLibrary::load(const QString &folder)
{
    return loadedFolders().load(folder, [](const QString &key) {
        // The runtime first, by its full path, so that the recogniser binds to this one.
        QLibrary runtime(QDir(key).filePath(runtimeName()));
        if (!runtime.load())
            throw std::runtime_error("The speech runtime cannot be loaded: " + runtime.errorString().toStdString());
        QLibrary recogniser(QDir(key).filePath(recogniserName()));
        if (!recogniser.load())
            throw std::runtime_error("The speech library cannot be loaded: " + recogniser.errorString().toStdString());
        const auto version = resolve<sherpa::GetVersionStr>(recogniser, "SherpaOnnxGetVersionStr");
        const char *found = version();
        if (!found || std::string(found) != sherpa::kVersion)
            throw std::runtime_error(std::string("The speech library is version ") + (found ? found : "?")
                                     + ", this build needs " + sherpa::kVersion);
        auto library = std::unique_ptr<SherpaLibrary>(new SherpaLibrary);
        library->createRecognizer = resolve<sherpa::CreateOfflineRecognizer>(recogniser, "SherpaOnnxCreateOfflineRecognizer");
        library->destroyRecognizer = resolve<sherpa::DestroyOfflineRecognizer>(recogniser, "SherpaOnnxDestroyOfflineRecognizer");
        library->createStream = resolve<sherpa::CreateOfflineStream>(recogniser, "SherpaOnnxCreateOfflineStream");
        library->destroyStream = resolve<sherpa::DestroyOfflineStream>(recogniser, "SherpaOnnxDestroyOfflineStream");
        library->acceptWaveform = resolve<sherpa::AcceptWaveformOffline>(recogniser, "SherpaOnnxAcceptWaveformOffline");
        library->decode = resolve<sherpa::DecodeOfflineStream>(recogniser, "SherpaOnnxDecodeOfflineStream");
        library->result = resolve<sherpa::GetOfflineStreamResult>(recogniser, "SherpaOnnxGetOfflineStreamResult");
        library->destroyResult = resolve<sherpa::DestroyOfflineRecognizerResult>(recogniser, "SherpaOnnxDestroyOfflineRecognizerResult");
        // QLibrary objects going out of scope do not unload; both stay for the process.
        return library;
    });
}

bool SherpaLibrary::present(const QString &folder)
{
    const QDir dir(folder);
    return QFileInfo(dir.filePath(runtimeName())).isFile() && QFileInfo(dir.filePath(recogniserName())).isFile();
}

QString SherpaLibrary::defaultFolder()
{
    return QCoreApplication::applicationDirPath();
}
