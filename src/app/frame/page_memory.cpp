#include "page_memory.h"

#include "freed_memory.h"

#include <QQmlEngine>
#include <QTimer>

void PageMemory::release()
{
    if (QQmlEngine *engine = qmlEngine(this))
        engine->collectGarbage();
    // The collection deletes the objects it freed later, from the event loop.
    QTimer::singleShot(100, this, [] { FreedMemory::release(); });
}
