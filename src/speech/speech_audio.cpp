#include "speech_audio.h"

#include <QtEndian>

#include <cstdint>

namespace SpeechAudio {
namespace {
constexpr qsizetype longestPiece = 448000;
constexpr qsizetype cutSearchStart = 400000;
constexpr qsizetype searchWindow = 1600;
constexpr qsizetype cutWithinWindow = 800;
constexpr qsizetype shortestPiece = 3200;
constexpr double lowestMeanSquare = 0.00001;

double energy(std::span<const float> samples)
{
    double sum = 0.0;
    for (const float sample : samples)
        sum += double(sample) * double(sample);
    return sum;
}
} // namespace

std::vector<float> samplesFromPcm(const QByteArray &pcm)
{
    const qsizetype count = pcm.size() / bytesPerSample;
    std::vector<float> samples(static_cast<size_t>(count));
    const auto *bytes = reinterpret_cast<const uchar *>(pcm.constData());
    for (qsizetype i = 0; i < count; ++i)
        samples[size_t(i)] = float(qFromLittleEndian<int16_t>(bytes + i * bytesPerSample)) / 32768.0f;
    return samples;
}

double meanSquare(std::span<const float> samples)
{
    return samples.empty() ? 0.0 : energy(samples) / double(samples.size());
}

std::vector<std::span<const float>> speechChunks(std::span<const float> samples)
{
    std::vector<std::span<const float>> pieces;
    const auto n = qsizetype(samples.size());
    qsizetype start = 0;
    while (start < n) {
        qsizetype end = n;
        if (start + longestPiece < n) {
            qsizetype quietest = start + cutSearchStart;
            double lowest = -1.0;
            for (qsizetype window = start + cutSearchStart; window + searchWindow <= start + longestPiece;
                 window += searchWindow) {
                const double e = energy(samples.subspan(size_t(window), size_t(searchWindow)));
                if (lowest < 0.0 || e < lowest) {
                    lowest = e;
                    quietest = window;
                }
            }
            end = quietest + cutWithinWindow;
        }
        const auto piece = samples.subspan(size_t(start), size_t(end - start));
        if (qsizetype(piece.size()) >= shortestPiece && meanSquare(piece) >= lowestMeanSquare)
            pieces.push_back(piece);
        start = end;
    }
    return pieces;
}
} // namespace SpeechAudio
