/*
 * Builds three-part tokens for tests from a fixed header, a given payload and a constant word
 * where the signature goes, so only code that leaves the signature unchecked can use them.
 */
#pragma once

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

namespace TestJwt {

/** An unsigned-looking token around a payload; the router only reads the middle part. */
inline QString withPayload(const QByteArray &payload)
{
    const auto part = [](const QByteArray &bytes) {
        return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    };
    return QString::fromLatin1(part(R"({"alg":"HS256","typ":"JWT"})") + '.' + part(payload) + '.'
                               + part("signature"));
}

inline QString withRole(const QString &role)
{
    QJsonObject payload{{QStringLiteral("sub"), QStringLiteral("user-1")}};
    // An empty role leaves the claim out, not present as an empty string.
    if (!role.isEmpty())
        payload.insert(QStringLiteral("role"), role);
    return withPayload(QJsonDocument(payload).toJson(QJsonDocument::Compact));
}

} // namespace TestJwt
