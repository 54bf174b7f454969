/*
 * Binds the audio capture library at run time and makes captures through it. load passes a loader
 * to the per-folder registry; that loader opens the file, resolves both entry points and compares
 * ABI numbers. Only after these steps is the create pointer stored in the object that create later
 * calls.
 */
#include "audio_capture_library.h"

#include "loaded_per_folder.h"

#include <QDir>
#include <QFileInfo>
#include <QLibrary>

#include <stdexcept>
#include <string>

namespace {

LoadedPerFolder<AudioCaptureLibrary> &loadedFolders()
{
    static LoadedPerFolder<AudioCaptureLibrary> folders;
    return folders;
}

} // namespace

QString AudioCaptureLibrary::fileName()
{
#ifdef Q_OS_WIN
    return QStringLiteral("brontavela-audio-capture.dll");
#else
    return QStringLiteral("libbrontavela-audio-capture.so");
#endif
}

const AudioCaptureLibrary &AudioCaptureLibrary::load(const QString &folder)
{
    return loadedFolders().load(folder, [](const QString &key) {
        // By its full path: never one found through the loader's search.
        const QString path = QDir(key).filePath(fileName());
        if (!QFileInfo(path).isFile())
            throw std::runtime_error("There is no audio capture library at " + path.toStdString());
        QLibrary file(path);
        if (!file.load())
            throw std::runtime_error("The audio capture library cannot be loaded: " + file.errorString().toStdString());
        // resolve() gives null for a missing symbol, so both pointers are tested before either is
        // called.
        const auto abi = reinterpret_cast<BrontavelaAudioCaptureAbiFn>(file.resolve(BRONTAVELA_AUDIO_CAPTURE_ABI_SYMBOL));
        const auto create = reinterpret_cast<BrontavelaAudioCaptureCreateFn>(file.resolve(BRONTAVELA_AUDIO_CAPTURE_CREATE_SYMBOL));
        if (!abi || !create)
            throw std::runtime_error("The audio capture library lacks its entry points");
        // AudioCapture is used through its virtual functions, so a differing layout would
        // misdirect calls. This build needs 1; a library answering 2 is refused.
        if (const int found = abi(); found != BRONTAVELA_AUDIO_CAPTURE_ABI)
            throw std::runtime_error("The audio capture library has ABI " + std::to_string(found) + ", this build needs "
                                     + std::to_string(BRONTAVELA_AUDIO_CAPTURE_ABI));
        auto library = std::unique_ptr<AudioCaptureLibrary>(new AudioCaptureLibrary);
        library->m_create = create;
        // A QLibrary going out of scope does not unload: the library stays for the process.
        return library;
    });
}

std::unique_ptr<AudioCapture> AudioCaptureLibrary::create(int sampleRate) const
{
    // Takes ownership at once and turns a null result into an exception, so callers never receive
    // an empty pointer.
    std::unique_ptr<AudioCapture> capture(m_create(sampleRate));
    if (!capture)
        throw std::runtime_error("The audio capture library made no capture");
    return capture;
}
