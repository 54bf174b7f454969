#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace gateway {

QByteArray base64UrlEncode(const QByteArray &data);
std::optional<QByteArray> base64UrlDecode(const QByteArray &text);

// Signs the given payload bytes exactly as they are, so keys with a fixed claim order can be
// reproduced byte for byte.
QByteArray signHs256(const QByteArray &payloadJson, const QByteArray &secret);
QByteArray signHs256(const QJsonObject &claims, const QByteArray &secret);

struct JwtCheck {
    enum class Status { Valid, Malformed, BadSignature, Expired, NotYetValid };
    Status status = Status::Malformed;
    QJsonObject claims;
    QString message; // safe to show: never contains the token
};

// Verifies an HS256 token; `nowSecs` is the current Unix time.
JwtCheck verifyHs256(const QByteArray &token, const QByteArray &secret, qint64 nowSecs);

// The platform's fixed-form API keys for a project reference.
QByteArray apiKey(const QByteArray &secret, const QString &role, const QString &ref = QStringLiteral("brontavelalocal00000"),
                  qint64 iat = 1765843200, qint64 exp = 2081203200);

} // namespace gateway
