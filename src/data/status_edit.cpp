#include "status_edit.h"

#include "backend_errors.h"

#include <QJsonArray>
#include <QJsonDocument>

const QStringList StatusEdit::kWholeValueColumns = {
    QStringLiteral("notes"),        QStringLiteral("corrected_phone"), QStringLiteral("contact_name"),
    QStringLiteral("contact_phone"), QStringLiteral("contact_role"),   QStringLiteral("appointment_note"),
    QStringLiteral("deal_value"),
};

std::optional<StatusConflict> StatusConflict::of(const std::exception_ptr &failure)
{
    if (!failure)
        return std::nullopt;
    try {
        std::rethrow_exception(failure);
    } catch (const DatabaseError &error) {
        if (error.code() != QLatin1String("PT409"))
            return std::nullopt;
        // The refusal names the changed columns and the stored row in its details.
        const QJsonObject details = QJsonDocument::fromJson(error.details().toUtf8()).object();
        StatusConflict conflict;
        const QJsonArray columns = details.value(QStringLiteral("columns")).toArray();
        for (const QJsonValue &column : columns)
            if (column.isString())
                conflict.columns << column.toString();
        conflict.row = details.value(QStringLiteral("row")).toObject();
        if (conflict.columns.isEmpty())
            return std::nullopt;
        return conflict;
    } catch (...) {
    }
    return std::nullopt;
}
