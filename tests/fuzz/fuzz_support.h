#pragma once

// What every fuzz target shares: the input as Qt values, a Qt application for the parsers that
// want one, and the way an oracle reports a wrong answer (an abort, so libFuzzer keeps the input).

#include <QByteArray>
#include <QCoreApplication>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace fuzz {

inline QByteArray bytes(const std::uint8_t *data, std::size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));
}

inline QString text(const std::uint8_t *data, std::size_t size)
{
    return QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
}

/** Stops the run on a wrong answer; the message says which rule broke and on what. */
[[noreturn]] inline void fail(const char *rule, const QString &detail = {})
{
    std::fprintf(stderr, "\n==oracle== %s\n%s\n", rule, detail.toUtf8().constData());
    std::fflush(stderr);
    std::abort();
}

inline void check(bool holds, const char *rule, const QString &detail = {})
{
    if (!holds)
        fail(rule, detail);
}

/** One Qt application for the whole run; the parsers' warnings are silenced, fatal messages kept. */
inline void startQt()
{
    static bool started = false;
    if (started)
        return;
    started = true;
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &message) {
        if (type == QtFatalMsg) {
            std::fprintf(stderr, "%s\n", message.toUtf8().constData());
            std::abort();
        }
    });
    static int argc = 1;
    static char name[] = "fuzz";
    static char *argv[] = {name, nullptr};
    new QCoreApplication(argc, argv); // lives as long as the process
}

} // namespace fuzz
