#include "email_verification.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>

std::optional<EmailCodeRequest> EmailCodeRequest::fromExtra(const QVariant &extra)
{
    if (extra.metaType() != QMetaType::fromType<EmailCodeRequest>())
        return std::nullopt;
    return extra.value<EmailCodeRequest>();
}

bool needsRegistrationEmailCode(const std::optional<QString> &accessToken)
{
    if (!accessToken)
        return false;
    const QStringList parts = accessToken->split(u'.');
    if (parts.size() != 3)
        return true;
    QByteArray middle = parts[1].toLatin1();
    // Tokens drop the base64 padding; put it back before a strict decode.
    while (middle.size() % 4 != 0)
        middle.append('=');
    const auto decoded = QByteArray::fromBase64Encoding(
        middle, QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || parts[1].toLatin1() != parts[1].toUtf8())
        return true;
    const QString text = QString::fromUtf8(*decoded);
    if (text.toUtf8() != *decoded) // not valid UTF-8
        return true;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(*decoded, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return true;
    return doc.object().value(QLatin1String("role")) != QJsonValue(QStringLiteral("authenticated"));
}
