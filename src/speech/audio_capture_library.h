#pragma once

#include "audio_capture.h"

#include <QString>

#include <memory>

/**
 * The audio capture library, loaded once per process from one folder when the first recorder
 * needs it, and kept for the rest of the run. A library of another ABI number is refused before
 * anything of it is called but that number.
 */
class AudioCaptureLibrary final
{
public:
    /** The loaded library, or an exception with the reason; thread-safe. */
    [[nodiscard]] static const AudioCaptureLibrary &load(const QString &folder);
    /** The library's file name. */
    [[nodiscard]] static QString fileName();

    /** A capture of the default input, or an exception with the reason. */
    [[nodiscard]] std::unique_ptr<AudioCapture> create(int sampleRate) const;

private:
    AudioCaptureLibrary() = default;
    BrontavelaAudioCaptureCreateFn m_create = nullptr;
};
