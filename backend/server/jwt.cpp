#include "jwt.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QMessageAuthenticationCode>

#include <cmath>

namespace gateway {

namespace {

const QByteArray kHeader = QByteArrayLiteral(R"({"alg":"HS256","typ":"JWT"})");

QByteArray mac(const QByteArray &data, const QByteArray &secret)
{
    return QMessageAuthenticationCode::hash(data, secret, QCryptographicHash::Sha256);
}

// Compares in time independent of where the first difference is.
bool sameBytes(const QByteArray &a, const QByteArray &b)
{
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

} // namespace

QByteArray base64UrlEncode(const QByteArray &data)
{
    return data.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

std::optional<QByteArray> base64UrlDecode(const QByteArray &text)
{
    auto result = QByteArray::fromBase64Encoding(
        text, QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!result)
        return std::nullopt;
    return *result;
}

QByteArray signHs256(const QByteArray &payloadJson, const QByteArray &secret)
{
    const QByteArray signingInput = base64UrlEncode(kHeader) + '.' + base64UrlEncode(payloadJson);
    return signingInput + '.' + base64UrlEncode(mac(signingInput, secret));
}

QByteArray signHs256(const QJsonObject &claims, const QByteArray &secret)
{
    return signHs256(QJsonDocument(claims).toJson(QJsonDocument::Compact), secret);
}

JwtCheck verifyHs256(const QByteArray &token, const QByteArray &secret, qint64 nowSecs)
{
    JwtCheck check;
    const QList<QByteArray> parts = token.split('.');
    if (parts.size() != 3) {
        check.message = QStringLiteral("Expected 3 parts in JWT; got %1").arg(parts.size());
        return check;
    }
    const auto header = base64UrlDecode(parts[0]);
    const auto payload = base64UrlDecode(parts[1]);
    const auto signature = base64UrlDecode(parts[2]);
    if (!header || !payload || !signature) {
        check.message = QStringLiteral("JWT cryptographic operation failed");
        return check;
    }
    QJsonParseError error;
    const QJsonDocument headerDoc = QJsonDocument::fromJson(*header, &error);
    if (error.error != QJsonParseError::NoError || !headerDoc.isObject()
        || headerDoc.object().value(QLatin1String("alg")).toString() != QLatin1String("HS256")) {
        // Only the shared-secret algorithm is accepted; "none" and others never verify.
        check.message = QStringLiteral("No suitable key or wrong key type");
        return check;
    }
    // No extension of the header is understood here, so a token that marks one as critical is
    // refused (RFC 7515 §4.1.11).
    if (headerDoc.object().contains(QLatin1String("crit"))) {
        check.message = QStringLiteral("The JWT 'crit' header names extensions that are not supported");
        return check;
    }
    if (!sameBytes(mac(parts[0] + '.' + parts[1], secret), *signature)) {
        check.status = JwtCheck::Status::BadSignature;
        check.message = QStringLiteral("JWT cryptographic operation failed");
        return check;
    }
    const QJsonDocument payloadDoc = QJsonDocument::fromJson(*payload, &error);
    if (error.error != QJsonParseError::NoError || !payloadDoc.isObject()) {
        check.message = QStringLiteral("JWT cryptographic operation failed");
        return check;
    }
    check.claims = payloadDoc.object();
    // Times are compared as whole seconds in floating point: a claim past the integer range (any
    // JSON number may stand there) must not wrap around into the past.
    const QJsonValue exp = check.claims.value(QLatin1String("exp"));
    if (!exp.isUndefined() && !exp.isNull()) {
        if (!exp.isDouble()) {
            check.message = QStringLiteral("The JWT 'exp' claim must be a number");
            return check;
        }
        if (double(nowSecs) >= std::trunc(exp.toDouble())) {
            check.status = JwtCheck::Status::Expired;
            check.message = QStringLiteral("JWT expired");
            return check;
        }
    }
    const QJsonValue nbf = check.claims.value(QLatin1String("nbf"));
    if (!nbf.isUndefined() && !nbf.isNull() && !nbf.isDouble()) {
        check.message = QStringLiteral("The JWT 'nbf' claim must be a number");
        return check;
    }
    if (nbf.isDouble() && double(nowSecs) < std::trunc(nbf.toDouble())) {
        check.status = JwtCheck::Status::NotYetValid;
        check.message = QStringLiteral("JWT not yet valid");
        return check;
    }
    check.status = JwtCheck::Status::Valid;
    return check;
}

QByteArray apiKey(const QByteArray &secret, const QString &role, const QString &ref, qint64 iat, qint64 exp)
{
    // Compact JSON in the platform's key order; QJsonDocument would sort the keys.
    const QByteArray payload = QStringLiteral(R"({"iss":"supabase","ref":"%1","role":"%2","iat":%3,"exp":%4})")
                                   .arg(ref, role)
                                   .arg(iat)
                                   .arg(exp)
                                   .toUtf8();
    return signHs256(payload, secret);
}

} // namespace gateway
