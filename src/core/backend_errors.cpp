#include "backend_errors.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

QString textOf(const QJsonValue &value)
{
    if (value.isString())
        return value.toString();
    if (value.isDouble())
        return QString::number(value.toInteger());
    return {};
}

} // namespace

BackendError::BackendError(QString message)
    : m_message(std::move(message)), m_what(m_message.toUtf8())
{
}

NetworkError::NetworkError(QString message, int qtCode)
    : BackendError(std::move(message)), m_qtCode(qtCode)
{
}

DatabaseError::DatabaseError(QString code, QString message, QString details, QString hint,
                             int httpStatus)
    : BackendError(std::move(message)),
      m_code(std::move(code)),
      m_details(std::move(details)),
      m_hint(std::move(hint)),
      m_httpStatus(httpStatus)
{
}

DatabaseError DatabaseError::fromResponse(int httpStatus, const QByteArray &body)
{
    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error == QJsonParseError::NoError && doc.isObject()) {
        const QJsonObject o = doc.object();
        const QString code = textOf(o.value(u"code"));
        if (!code.isEmpty() || o.contains(u"message"))
            return DatabaseError(code.isEmpty() ? QString::number(httpStatus) : code,
                                 o.value(u"message").toString(), o.value(u"details").toString(),
                                 o.value(u"hint").toString(), httpStatus);
    }
    // Gateways and proxies answer with HTML or plain text; the status is all that is known.
    return DatabaseError(QString::number(httpStatus), QString::fromUtf8(body).trimmed(), {}, {},
                         httpStatus);
}

AuthError::AuthError(Kind kind, QString message, std::optional<int> status, QString code,
                     QStringList reasons)
    : BackendError(std::move(message)),
      m_kind(kind),
      m_status(status),
      m_code(std::move(code)),
      m_reasons(std::move(reasons))
{
}

QString AuthError::statusText() const
{
    return m_status ? QString::number(*m_status) : QString();
}

bool AuthError::isRetryable() const noexcept
{
    if (!m_status)
        return false;
    const int s = *m_status;
    return (s >= 500 && s <= 504) || (s >= 520 && s <= 530);
}

AuthError AuthError::fromResponse(int httpStatus, const QByteArray &body,
                                  const QByteArray &errorCodeHeader)
{
    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError || !doc.isObject()) {
        const QString text = QString::fromUtf8(body).trimmed();
        return AuthError(Kind::Unknown, text.isEmpty() ? QStringLiteral("HTTP %1").arg(httpStatus) : text,
                         httpStatus, QString::fromUtf8(errorCodeHeader));
    }
    const QJsonObject o = doc.object();
    QString message;
    for (const auto key : {u"msg", u"message", u"error_description", u"error"}) {
        message = o.value(key).toString();
        if (!message.isEmpty())
            break;
    }
    // The versioned shape carries the code as text under "code"; the legacy one carries the
    // status there and the code under "error_code".
    QString code = o.value(u"code").isString() ? o.value(u"code").toString()
                                                : o.value(u"error_code").toString();
    if (code.isEmpty())
        code = QString::fromUtf8(errorCodeHeader);
    if (code.isEmpty() && o.value(u"error").isString() && o.contains(u"error_description"))
        code = o.value(u"error").toString();

    const QJsonValue weak = o.value(u"weak_password");
    if (weak.isObject() || code == u"weak_password") {
        QStringList reasons;
        const QJsonArray given = weak.toObject().value(u"reasons").toArray();
        for (const QJsonValue &r : given)
            reasons << r.toString();
        return AuthError(Kind::WeakPassword, message, httpStatus, code, reasons);
    }
    return AuthError(Kind::Api, message, httpStatus, code);
}

AuthRetryableError::AuthRetryableError(QString message)
    : AuthError(Kind::Api, std::move(message))
{
}
