// Cutting a recording into pieces the recogniser takes: where the cuts fall, which pieces are left
// out, and the samples read from the recorder's bytes.
#include "speech_audio.h"

#include <QTest>
#include <QtEndian>


namespace {

constexpr qsizetype second = 16000;

/** A steady signal loud enough to count as speech; every window of it weighs exactly the same. */
std::vector<float> tone(qsizetype count, float level = 0.3f)
{
    return std::vector<float>(static_cast<size_t>(count), level);
}

struct Piece
{
    qsizetype begin;
    qsizetype end;
    bool operator==(const Piece &) const = default;
};

QList<Piece> piecesOf(const std::vector<float> &samples)
{
    QList<Piece> pieces;
    for (const auto &piece : SpeechAudio::speechChunks(samples))
        pieces.append({qsizetype(piece.data() - samples.data()), qsizetype(piece.data() - samples.data() + piece.size())});
    return pieces;
}

char *toString(const Piece &piece)
{
    return QTest::toString(QByteArray::number(piece.begin) + ".." + QByteArray::number(piece.end));
}

} // namespace

Q_DECLARE_METATYPE(Piece)

class TestSpeechChunks : public QObject
{
    Q_OBJECT

private slots:
    void cuts_data()
    {
        QTest::addColumn<qsizetype>("length");
        QTest::addColumn<QList<qsizetype>>("quiet"); // starts of 0.1 s stretches of silence
        QTest::addColumn<QList<Piece>>("expected");

        QTest::newRow("exactly 28 s is one piece") << qsizetype(448000) << QList<qsizetype>{} << QList<Piece>{{0, 448000}};
        // Steady sound: every window weighs the same, so the earliest one wins.
        QTest::newRow("one sample more is cut in the first window after 25 s")
            << qsizetype(448001) << QList<qsizetype>{} << QList<Piece>{{0, 400800}, {400800, 448001}};
        QTest::newRow("the cut goes to the middle of the quietest window")
            << qsizetype(30 * second) << QList<qsizetype>{427200} << QList<Piece>{{0, 428000}, {428000, 480000}};
        QTest::newRow("60 s gives three pieces, each cut after its 25th second")
            << qsizetype(60 * second) << QList<qsizetype>{412800, 845600}
            << QList<Piece>{{0, 413600}, {413600, 846400}, {846400, 960000}};
        QTest::newRow("a last piece under 0.2 s is dropped although it is sound")
            << qsizetype(447200 + 3199) << QList<qsizetype>{446400} << QList<Piece>{{0, 447200}};
        QTest::newRow("a last piece of 0.2 s is kept")
            << qsizetype(447200 + 3200) << QList<qsizetype>{446400} << QList<Piece>{{0, 447200}, {447200, 450400}};
        QTest::newRow("a short recording is one piece") << qsizetype(second) << QList<qsizetype>{} << QList<Piece>{{0, second}};
        QTest::newRow("under 0.2 s gives nothing") << qsizetype(3199) << QList<qsizetype>{} << QList<Piece>{};
        QTest::newRow("no samples give nothing") << qsizetype(0) << QList<qsizetype>{} << QList<Piece>{};
    }
    void cuts()
    {
        QFETCH(qsizetype, length);
        QFETCH(QList<qsizetype>, quiet);
        QFETCH(QList<Piece>, expected);
        std::vector<float> samples = tone(length);
        for (const qsizetype start : quiet)
            std::fill_n(samples.begin() + start, 1600, 0.0f);
        QCOMPARE(piecesOf(samples), expected);
    }

    void silentPiecesAreLeftOut_data()
    {
        QTest::addColumn<float>("level");
        QTest::addColumn<int>("pieces");
        // The mean square must be at least 0.00001.
        QTest::newRow("silence") << 0.0f << 0;
        QTest::newRow("hiss just under the threshold") << 0.0031f << 0;
        QTest::newRow("quiet speech just over it") << 0.0032f << 1;
    }
    void silentPiecesAreLeftOut()
    {
        QFETCH(float, level);
        QFETCH(int, pieces);
        const auto samples = tone(2 * second, level);
        QCOMPARE(int(SpeechAudio::speechChunks(samples).size()), pieces);
    }

    void silenceBetweenSpeechKeepsTheSpeech()
    {
        // 60 s: speech, 50 s of silence, speech; the silent middle piece goes, the others stay.
        std::vector<float> samples = tone(60 * second);
        std::fill(samples.begin() + 5 * second, samples.begin() + 55 * second, 0.0f);
        QCOMPARE(piecesOf(samples), (QList<Piece>{{0, 400800}, {801600, 960000}}));
    }

    void samplesFromBytes()
    {
        QByteArray pcm(7, '\0'); // three samples and an odd byte
        qToLittleEndian<int16_t>(-32768, pcm.data());
        qToLittleEndian<int16_t>(16384, pcm.data() + 2);
        qToLittleEndian<int16_t>(32767, pcm.data() + 4);
        pcm[6] = char(0x7f);
        const std::vector<float> samples = SpeechAudio::samplesFromPcm(pcm);
        QCOMPARE(samples.size(), size_t(3));
        QCOMPARE(samples[0], -1.0f);
        QCOMPARE(samples[1], 0.5f);
        QCOMPARE(samples[2], 32767.0f / 32768.0f);
    }
};

QTEST_GUILESS_MAIN(TestSpeechChunks)
#include "tst_speech_chunks.moc"
