#include "page_memory.h"

#include "freed_memory.h"

#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QQmlEngine>
#include <QTimer>

namespace {
Q_LOGGING_CATEGORY(lcPageMemory, "brontavela.memory", QtWarningMsg)
} // namespace

void PageMemory::release()
{
    if (QQmlEngine *engine = qmlEngine(this)) {
        QElapsedTimer timer;
        timer.start();
        engine->collectGarbage();
        qCDebug(lcPageMemory, "script garbage collected in %.1f ms", double(timer.nsecsElapsed()) / 1e6);
    }
    // The collection deletes the objects it freed later, from the event loop.
    QTimer::singleShot(100, this, [] { FreedMemory::release(); });
}
