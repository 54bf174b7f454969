#pragma once

#include "lead_workflow.h"

#include <QDateTime>
#include <QString>

#include <functional>
#include <optional>

/** The reading of a dictated call note. */
struct DictationResult
{
    QString note;
    std::optional<CallOutcome> outcome;
    /** Local time; a date without a time is midnight of that day. */
    std::optional<QDateTime> followUp;

    friend bool operator==(const DictationResult &, const DictationResult &) = default;
};

/** The rule-based reading of a dictation, without any AI; never fails. */
using DictationReader = std::function<DictationResult(const QString &text)>;
