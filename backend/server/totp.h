#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace gateway {

// RFC 4648 base32 without padding, as authenticator apps expect secrets.
QString base32Encode(const QByteArray &data);
std::optional<QByteArray> base32Decode(const QString &text);

// RFC 6238 with SHA-1, six digits, 30-second steps.
QString totpCode(const QByteArray &secret, qint64 unixSecs);
// Accepts the code of the current step and of one step on either side.
bool totpMatches(const QByteArray &secret, const QString &code, qint64 unixSecs);
// The time step (unix time / 30) whose code `code` is, among the same three; none when it is none.
std::optional<qint64> totpMatchingStep(const QByteArray &secret, const QString &code, qint64 unixSecs);

// The otpauth:// address authenticator apps scan.
QString otpauthUri(const QString &issuer, const QString &account, const QString &base32Secret);
// A QR code of `text` as standalone SVG markup; empty when the text does not fit.
QByteArray qrCodeSvg(const QByteArray &text);

} // namespace gateway
