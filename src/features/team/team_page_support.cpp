/*
 * Gives the team pages their backend client, reads counts out of JSON and words caught exceptions.
 */
#include "team_page_support.h"

#include "auth_services.h"
#include "backend_errors.h"

#include <cmath>

namespace TeamPages {

BackendClient *client() { return AuthServices::client(); }

qint64 count(const QJsonValue &value)
{
    double number = 0;
    // 12.9 and " 12.9 " both give 12, and -3.7 gives -3; null, booleans and text that is not a
    // number give 0.
    if (value.isDouble()) {
        number = value.toDouble();
    } else if (value.isString()) {
        bool ok = false;
        number = value.toString().trimmed().toDouble(&ok);
        if (!ok)
            return 0;
    } else {
        return 0;
    }
    // Text such as "inf" parses as a number, but has no integer value.
    return std::isfinite(number) ? qint64(std::trunc(number)) : 0;
}

QString errorText(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const BackendError &error) {
        return error.message();
    } catch (const std::exception &error) {
        return QString::fromUtf8(error.what());
    } catch (...) {
        return QStringLiteral("?");
    }
}

} // namespace TeamPages
