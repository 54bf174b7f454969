#pragma once

#include "models.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <exception>
#include <optional>

/**
 * One save of a team's status row. A field saved as a whole value names in base the value the
 * user started from; the backend applies the save only while that value is still stored. A
 * dictated line goes in notesLine and is added under the notes as they are stored then.
 */
struct StatusEdit
{
    OrderedRow changes;
    OrderedRow base;
    std::optional<QString> notesLine;

    /** The columns saved as whole values, whose saves carry the value they started from. */
    static const QStringList kWholeValueColumns;
};

/** A save the backend refused because a teammate saved one of its fields meanwhile. */
struct StatusConflict
{
    /** The columns whose stored value was not the one the save started from. */
    QStringList columns;
    /** The status row as it is stored now (the teammate's version). */
    QJsonObject row;

    /** The conflict a failure carries; none for every other failure. */
    [[nodiscard]] static std::optional<StatusConflict> of(const std::exception_ptr &failure);
};
