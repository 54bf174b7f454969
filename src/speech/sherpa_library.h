#pragma once

#include "sherpa_api.h"

#include <QString>

/**
 * The offline recogniser's native library, loaded once per process from one folder together with
 * the ONNX Runtime beside it, and kept for the rest of the run. A library of another version than
 * the layouts of sherpa_api.h is refused before any structure is passed to it.
 */
class SherpaLibrary final
{
public:
    /** The loaded library, or an exception with the reason; thread-safe. */
    [[nodiscard]] static const SherpaLibrary &load(const QString &folder);
    /** Whether both libraries lie in folder; nothing is loaded. */
    [[nodiscard]] static bool present(const QString &folder);
    /** The folder the application's native libraries lie in: that of the running program. */
    [[nodiscard]] static QString defaultFolder();

    sherpa::CreateOfflineRecognizer createRecognizer = nullptr;
    sherpa::DestroyOfflineRecognizer destroyRecognizer = nullptr;
    sherpa::CreateOfflineStream createStream = nullptr;
    sherpa::DestroyOfflineStream destroyStream = nullptr;
    sherpa::AcceptWaveformOffline acceptWaveform = nullptr;
    sherpa::DecodeOfflineStream decode = nullptr;
    sherpa::GetOfflineStreamResult result = nullptr;
    sherpa::DestroyOfflineRecognizerResult destroyResult = nullptr;

private:
    SherpaLibrary() = default;
};
