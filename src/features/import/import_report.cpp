#include "import_report.h"

#include <QJsonArray>
#include <QJsonValue>

#include <algorithm>
#include <cmath>

namespace {

// Counts arrive as numbers or numeric texts; anything else counts 0.
int count(const QJsonValue &value)
{
    if (value.isDouble())
        return int(std::lround(value.toDouble()));
    if (value.isString()) {
        bool ok = false;
        const double number = value.toString().toDouble(&ok);
        return ok ? int(std::lround(number)) : 0;
    }
    return 0;
}

} // namespace

void ImportReport::addAnswer(const QJsonObject &answer, int offset, int size)
{
    inserted += count(answer.value(QStringLiteral("inserted")));
    updated += count(answer.value(QStringLiteral("updated")));
    unchanged += count(answer.value(QStringLiteral("unchanged")));
    skipped += count(answer.value(QStringLiteral("skipped")));
    const QJsonArray errors = answer.value(QStringLiteral("errors")).toArray();
    for (const QJsonValue &entry : errors) {
        const QJsonObject error = entry.toObject();
        refused.append({count(error.value(QStringLiteral("row"))) + offset + 1,
                        error.value(QStringLiteral("reason")).toVariant().toString()});
    }
    answered = offset + size;
}

void ImportReport::stopAt(Stop why, int offset, int size, const QString &message)
{
    stop = why;
    answered = offset;
    failedBatchEnd = offset + size;
    failure = message;
}

QList<int> ImportReport::unimportedRecords() const
{
    QList<int> records;
    for (const ImportRefusal &refusal : refused) {
        const int index = refusal.row - 1;
        if (index >= 0 && index < answered)
            records.append(index);
    }
    std::sort(records.begin(), records.end());
    records.resize(std::unique(records.begin(), records.end()) - records.begin());
    for (int index = answered; index < total; ++index)
        records.append(index);
    return records;
}
