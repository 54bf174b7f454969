#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

/**
 * What a replaced page held, given back. A tab change destroys the page that was shown; its script
 * objects stay in the engine's heap until a collection, and what the C library freed stays with it
 * until trimmed, so each visit of a page would leave the process larger than the one before.
 */
class PageMemory : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    /** Collects the engine's garbage, then trims the C library's heaps once what it freed is deleted. */
    Q_INVOKABLE void release();
};
