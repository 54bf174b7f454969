#pragma once

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

/** An unsigned JWT-shaped token with the given claims; the client never checks signatures. */
inline QString makeJwt(const QJsonObject &claims)
{
    const auto part = [](const QByteArray &b) {
        return b.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    };
    return QString::fromLatin1(part(R"({"alg":"HS256","typ":"JWT"})") + '.'
                               + part(QJsonDocument(claims).toJson(QJsonDocument::Compact)) + ".c2ln");
}

/** A session answer of the auth server for user u1 expiring at expiresAt (Unix seconds). */
inline QJsonObject sessionAnswer(const QString &tag, qint64 expiresAt, const QString &aal = QStringLiteral("aal1"),
                                 const QJsonArray &factors = {})
{
    QJsonObject user{{QStringLiteral("id"), QStringLiteral("u1")},
                     {QStringLiteral("email"), QStringLiteral("a@b.gr")},
                     {QStringLiteral("role"), QStringLiteral("authenticated")}};
    if (!factors.isEmpty())
        user.insert(QStringLiteral("factors"), factors);
    return {{QStringLiteral("access_token"),
             makeJwt({{QStringLiteral("sub"), QStringLiteral("u1")},
                      {QStringLiteral("role"), QStringLiteral("authenticated")},
                      {QStringLiteral("aal"), aal},
                      {QStringLiteral("tag"), tag},
                      {QStringLiteral("exp"), expiresAt}})},
            {QStringLiteral("token_type"), QStringLiteral("bearer")},
            {QStringLiteral("expires_in"), 3600},
            {QStringLiteral("expires_at"), expiresAt},
            {QStringLiteral("refresh_token"), QStringLiteral("rt-") + tag},
            {QStringLiteral("user"), user}};
}

inline QByteArray compact(const QJsonObject &o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}
