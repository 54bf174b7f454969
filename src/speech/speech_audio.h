#pragma once

#include <QByteArray>

#include <span>
#include <vector>

/** The recorder's audio: signed 16-bit little-endian PCM, 16,000 samples per second, one channel. */
namespace SpeechAudio {
inline constexpr int sampleRate = 16000;
inline constexpr int bytesPerSample = 2;

/** Each sample divided by 32,768; a trailing odd byte is ignored. */
[[nodiscard]] std::vector<float> samplesFromPcm(const QByteArray &pcm);

/**
 * The pieces the recogniser takes, in order, as views into samples: at most 28 s each, every cut
 * in the quietest 0.1 s after the piece's 25th second; pieces shorter than 0.2 s or silent are
 * left out.
 */
[[nodiscard]] std::vector<std::span<const float>> speechChunks(std::span<const float> samples);

/** The mean of the squared samples, 0 for none. */
[[nodiscard]] double meanSquare(std::span<const float> samples);
} // namespace SpeechAudio
