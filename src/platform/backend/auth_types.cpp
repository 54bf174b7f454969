#include "auth_types.h"

#include <QByteArray>
#include <QJsonDocument>

QJsonObject decodeJwtClaims(const QString &token)
{
    const QStringList parts = token.split(u'.');
    if (parts.size() != 3)
        return {};
    const auto decoded = QByteArray::fromBase64Encoding(
        parts[1].toLatin1(), QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return {};
    return QJsonDocument::fromJson(*decoded).object();
}

AuthFactor AuthFactor::fromJson(const QJsonObject &o)
{
    return {o.value(u"id").toString(), o.value(u"factor_type").toString(),
            o.value(u"status").toString(), o.value(u"friendly_name").toString()};
}

std::optional<QJsonArray> AuthUser::identities() const
{
    const QJsonValue v = json.value(u"identities");
    if (!v.isArray())
        return std::nullopt;
    return v.toArray();
}

QList<AuthFactor> AuthUser::factors() const
{
    QList<AuthFactor> out;
    const QJsonArray listed = json.value(u"factors").toArray();
    for (const QJsonValue &f : listed)
        out << AuthFactor::fromJson(f.toObject());
    return out;
}

QString AuthSession::toStoredText() const
{
    return QString::fromUtf8(QJsonDocument(json).toJson(QJsonDocument::Compact));
}

std::optional<AuthSession> AuthSession::fromStoredText(const QString &text)
{
    const QJsonObject o = QJsonDocument::fromJson(text.toUtf8()).object();
    if (!o.value(u"access_token").isString() || !o.value(u"refresh_token").isString()
        || !o.value(u"expires_at").isDouble())
        return std::nullopt;
    return AuthSession{o};
}

std::optional<AuthSession> AuthSession::fromServer(const QJsonObject &answer, qint64 nowSecs)
{
    if (!answer.value(u"access_token").isString() || !answer.value(u"refresh_token").isString()
        || !answer.value(u"expires_in").isDouble())
        return std::nullopt;
    QJsonObject o = answer;
    if (!o.value(u"expires_at").isDouble())
        o.insert(u"expires_at", nowSecs + o.value(u"expires_in").toInteger());
    return AuthSession{o};
}

QString otpTypeKey(OtpType type)
{
    switch (type) {
    case OtpType::Signup: return QStringLiteral("signup");
    case OtpType::Email: return QStringLiteral("email");
    case OtpType::Magiclink: return QStringLiteral("magiclink");
    case OtpType::Recovery: return QStringLiteral("recovery");
    case OtpType::Invite: return QStringLiteral("invite");
    case OtpType::EmailChange: return QStringLiteral("email_change");
    }
    return {};
}
