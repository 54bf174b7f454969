// Transcription of 30 s of spoken audio on the generated model through the real recogniser, as
// the recorder runs it (on a background worker): wall time and real-time factor per round, and
// what the GUI thread spends meanwhile, measured per 16 ms frame of a timer on that thread (its
// own processor time in each frame, and how late each frame's tick came).
//
//   bench_speech <model folder> <library folder> [rounds]
#include "speech_transcription.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFutureWatcher>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

constexpr int frameMs = 16;
constexpr double audioSeconds = 30.0;

// Processor time of the calling thread alone, so time spent waiting or used by the worker does not
// count. It has to be called on the thread being measured, as the timer's slot in runRound does.
double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1000.0 + double(now.tv_nsec) / 1e6;
}

// Signed 16-bit mono samples at 16 kHz, without a header. The exit codes of the two programs are
// not looked at: a failure shows as a missing or empty raw file, and the empty result makes main
// stop with status 2.
QByteArray spoken30s()
{
    QTemporaryDir scratch;
    const QString wave = scratch.filePath(QStringLiteral("said.wav"));
    const QString raw = scratch.filePath(QStringLiteral("said.raw"));
    QProcess::execute(QStringLiteral("espeak-ng"),
                      {QStringLiteral("-v"), QStringLiteral("el"), QStringLiteral("-w"), wave,
                       QStringLiteral("Καλημέρα σας. Θα σας καλέσω ξανά την Τρίτη για την προσφορά.")});
    QProcess::execute(QStringLiteral("sox"), {wave, QStringLiteral("-r"), QStringLiteral("16000"), QStringLiteral("-c"),
                                              QStringLiteral("1"), QStringLiteral("-b"), QStringLiteral("16"),
                                              QStringLiteral("-e"), QStringLiteral("signed-integer"), QStringLiteral("-t"),
                                              QStringLiteral("raw"), raw});
    QFile file(raw);
    if (!file.open(QIODevice::ReadOnly) || file.size() == 0)
        return {};
    const QByteArray sentence = file.readAll();
    // The sentence over and over with short pauses, as dictation sounds, to exactly 30 s.
    QByteArray audio;
    // 16,000 zero bytes are 8,000 samples of two bytes, so half a second of silence.
    const QByteArray pause(16000, '\0');
    // 30 s x 16,000 samples x 2 bytes = 960,000 bytes.
    const qsizetype total = qsizetype(audioSeconds * 16000) * 2;
    while (audio.size() < total)
        audio += sentence + pause;
    // The last repetition usually runs past the end. The total is even, so the cut never splits a
    // sample.
    audio.truncate(total);
    return audio;
}

struct Round
{
    double wallMs = 0;
    double worstFrameCpuMs = 0;
    double medianFrameCpuMs = 0;
    // How far the longest gap between two ticks went beyond frameMs; stays 0 when no gap did.
    double worstLatenessMs = 0;
    QString text;
    QString error;
};

// Runs one transcription on a pool thread while a local event loop keeps this thread's timer
// ticking. The slot writes to locals by reference, which is sound because the loop ends before
// they go out of scope.
Round runRound(const QString &models, const QString &libraries, const QByteArray &audio)
{
    Round round;
    std::vector<double> frameCpu;
    // Taken before the timer starts, so that the first frame is not charged with the thread's
    // earlier work.
    double lastCpu = threadCpuMs();
    QElapsedTimer sinceTick;
    sinceTick.start();
    QTimer frames;
    frames.setTimerType(Qt::PreciseTimer);
    QObject::connect(&frames, &QTimer::timeout, [&] {
        const double cpu = threadCpuMs();
        frameCpu.push_back(cpu - lastCpu);
        lastCpu = cpu;
        // Lateness counts from the previous tick, not from a fixed schedule: a gap of 21 ms is 5
        // ms late. An early tick gives a negative value, which the maximum drops.
        round.worstLatenessMs = std::max(round.worstLatenessMs, double(sinceTick.nsecsElapsed()) / 1e6 - frameMs);
        sinceTick.restart();
    });
    frames.start(frameMs);

    QElapsedTimer wall;
    wall.start();
    QFutureWatcher<SpeechTranscript> watcher;
    QEventLoop loop;
    // Connected before setFuture, so that the end of even a very short run is not missed.
    QObject::connect(&watcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
    watcher.setFuture(QtConcurrent::run(transcribeSpeech, models, audio, QStringLiteral("el"), libraries));
    loop.exec();
    round.wallMs = double(wall.nsecsElapsed()) / 1e6;
    frames.stop();

    const SpeechTranscript result = watcher.result();
    round.text = result.text;
    round.error = result.error;
    // A run that ended before the first tick has no frames, and its figures stay 0.
    if (!frameCpu.empty()) {
        std::sort(frameCpu.begin(), frameCpu.end());
        round.worstFrameCpuMs = frameCpu.back();
        round.medianFrameCpuMs = frameCpu[frameCpu.size() / 2];
    }
    return round;
}

// Takes a copy, so the caller's order is kept. For an even count it gives the upper of the two
// middle values: the third of four.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_speech <model folder> <library folder> [rounds]\n");
        return 2;
    }
    const QString models = QString::fromLocal8Bit(argv[1]);
    const QString libraries = QString::fromLocal8Bit(argv[2]);
    // Text that is not a number reads as 0 and becomes one round.
    const int rounds = argc > 3 ? std::max(1, atoi(argv[3])) : 5;
    const QByteArray audio = spoken30s();
    if (audio.isEmpty()) {
        std::fprintf(stderr, "bench_speech: espeak-ng and sox are needed for the test audio\n");
        return 2;
    }

    std::vector<double> walls;
    double worstFrame = 0;
    double worstLateness = 0;
    std::printf("round  wall ms   RTF     GUI ms/frame (median / worst)  tick lateness worst ms\n");
    // Runs one round more than asked for, so walls holds at least one value after round 0 is left
    // out.
    for (int i = 0; i <= rounds; ++i) {
        const Round round = runRound(models, libraries, audio);
        if (!round.error.isEmpty()) {
            std::fprintf(stderr, "bench_speech: %s\n", qPrintable(round.error));
            return 1;
        }
        // Round 0 loads the library and warms the caches; it is shown, not counted.
        std::printf("%s%-5d %8.1f  %.4f  %8.3f / %-8.3f             %8.2f\n", i == 0 ? "*" : " ", i, round.wallMs,
                    round.wallMs / 1000.0 / audioSeconds, round.medianFrameCpuMs, round.worstFrameCpuMs,
                    round.worstLatenessMs);
        if (i == 0) {
            std::printf("       text: %s\n", qPrintable(round.text));
            continue;
        }
        walls.push_back(round.wallMs);
        worstFrame = std::max(worstFrame, round.worstFrameCpuMs);
        worstLateness = std::max(worstLateness, round.worstLatenessMs);
    }
    const double wall = median(walls);
    std::printf("\nmedian wall %.1f ms for %.0f s of audio, real-time factor %.4f\n", wall, audioSeconds,
                wall / 1000.0 / audioSeconds);
    std::printf("GUI thread: worst %.3f ms of its own time in a %d ms frame (goal: at most 8 ms), worst tick %.2f ms late\n",
                worstFrame, frameMs, worstLateness);
    // Only the frame's processor time decides between 0 and 3; the lateness is just reported.
    return worstFrame <= 8.0 ? 0 : 3;
}
