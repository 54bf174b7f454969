#include "admin_support.h"

#include "auth_services.h"
#include "backend_errors.h"

#include <QJsonValue>

namespace AdminPages {

BackendClient *client() { return AuthServices::client(); }

QString text(const QJsonObject &row, const QString &key) { return text(row.value(key)); }

QString text(const QJsonValue &value)
{
    if (value.isString())
        return value.toString();
    if (value.isDouble())
        return QString::number(value.toDouble());
    if (value.isBool())
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    return {};
}

QStringList texts(const QJsonObject &row, const QStringList &keys)
{
    QStringList values;
    for (const QString &key : keys) {
        const QJsonValue value = row.value(key);
        if (value.isString() && !value.toString().isEmpty())
            values << value.toString();
    }
    return values;
}

std::optional<QString> databaseMessage(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const DatabaseError &error) {
        return error.message();
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace AdminPages
