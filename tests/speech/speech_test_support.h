#pragma once

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <exception>
#include <stdexcept>

// Shared by the speech tests: spoken and silent test audio, files and failure texts.

inline QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

/** The failure's what() text, empty for none. */
inline QString failureText(std::exception_ptr failure)
{
    try {
        if (failure)
            std::rethrow_exception(failure);
    } catch (const std::exception &error) {
        return QString::fromUtf8(error.what());
    }
    return {};
}

/** Spoken test audio: espeak-ng's voice, made 16 kHz mono s16le by sox. */
inline QByteArray spokenPcm(const QString &voice, const QString &text)
{
    QTemporaryDir scratch;
    const QString wave = scratch.filePath(QStringLiteral("spoken.wav"));
    const QString raw = scratch.filePath(QStringLiteral("spoken.raw"));
    if (QProcess::execute(QStringLiteral("espeak-ng"), {QStringLiteral("-v"), voice, QStringLiteral("-w"), wave, text}) != 0)
        throw std::runtime_error("espeak-ng failed");
    if (QProcess::execute(QStringLiteral("sox"), {wave, QStringLiteral("-r"), QStringLiteral("16000"), QStringLiteral("-c"),
                                                  QStringLiteral("1"), QStringLiteral("-b"), QStringLiteral("16"),
                                                  QStringLiteral("-e"), QStringLiteral("signed-integer"),
                                                  QStringLiteral("-t"), QStringLiteral("raw"), raw})
        != 0)
        throw std::runtime_error("sox failed");
    QFile file(raw);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("no converted audio");
    return file.readAll();
}

/** seconds of silence in the same format. */
inline QByteArray silencePcm(double seconds)
{
    return QByteArray(qsizetype(seconds * 16000) * 2, '\0');
}
