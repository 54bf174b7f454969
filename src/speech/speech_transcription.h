#pragma once

#include <QByteArray>
#include <QString>

/** What one transcription gave: the text, or the reason it failed. */
struct SpeechTranscript
{
    QString text;
    QString error;
    [[nodiscard]] bool ok() const { return error.isEmpty(); }
};

/**
 * Turns one recording into text with the Whisper model in modelFolder and the recogniser library
 * in libraryFolder. Runs wherever it is called (a background worker in the application); takes
 * its inputs as plain values, keeps nothing, and never throws.
 * language: "el" or "en"; audio: 16 kHz mono s16le PCM.
 */
[[nodiscard]] SpeechTranscript transcribeSpeech(const QString &modelFolder, const QByteArray &audio,
                                                const QString &language, const QString &libraryFolder);

namespace SpeechModelFiles {
inline constexpr const char *encoder = "tiny-encoder.int8.onnx";
inline constexpr const char *decoder = "tiny-decoder.int8.onnx";
inline constexpr const char *tokens = "tiny-tokens.txt";
} // namespace SpeechModelFiles
