#pragma once

#include <QQuickItem>
#include <QString>

/** The first item of that name at or below the item, over the visual tree: Repeater's items have no object parent. */
inline QQuickItem *findItem(QQuickItem *item, const QString &name)
{
    if (!item)
        return nullptr;
    if (item->objectName() == name)
        return item;
    for (QQuickItem *child : item->childItems()) {
        if (QQuickItem *found = findItem(child, name))
            return found;
    }
    return nullptr;
}
