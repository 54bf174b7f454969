#include "freed_memory.h"

#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QProcessEnvironment>
#include <QThreadPool>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {
Q_LOGGING_CATEGORY(lcMemory, "brontavela.memory", QtWarningMsg)
} // namespace

namespace FreedMemory {

bool heapsSetByEnvironment(const QProcessEnvironment &environment)
{
    static const char *const variables[] = {"MALLOC_ARENA_MAX",      "MALLOC_ARENA_TEST",     "MALLOC_MMAP_THRESHOLD_",
                                            "MALLOC_MMAP_MAX_",      "MALLOC_TRIM_THRESHOLD_", "MALLOC_TOP_PAD_"};
    for (const char *name : variables) {
        if (environment.contains(QLatin1String(name)))
            return true;
    }
    return environment.value(QStringLiteral("GLIBC_TUNABLES")).contains(QLatin1String("glibc.malloc."));
}

void configureHeaps()
{
#if defined(__GLIBC__)
    if (heapsSetByEnvironment(QProcessEnvironment::systemEnvironment()))
        return;
    mallopt(M_ARENA_MAX, 2);
    mallopt(M_MMAP_THRESHOLD, 1024 * 1024);
#endif
}

void release()
{
#if defined(__GLIBC__)
    QThreadPool::globalInstance()->start([] {
        QElapsedTimer timer;
        timer.start();
        malloc_trim(0);
        qCDebug(lcMemory, "heaps trimmed in %.1f ms", double(timer.nsecsElapsed()) / 1e6);
    });
#endif
}

} // namespace FreedMemory
