#include "totp.h"

#include <QMessageAuthenticationCode>
#include <QUrl>

#include <qrencode.h>

#include <cstring>
#include <memory>

namespace gateway {

namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";

QString hotp(const QByteArray &secret, quint64 counter)
{
    QByteArray message(8, '\0');
    for (int i = 7; i >= 0; --i) {
        message[i] = static_cast<char>(counter & 0xff);
        counter >>= 8;
    }
    const QByteArray digest = QMessageAuthenticationCode::hash(message, secret, QCryptographicHash::Sha1);
    const int offset = digest.at(digest.size() - 1) & 0x0f;
    const quint32 binary = (quint32(quint8(digest[offset]) & 0x7f) << 24) | (quint32(quint8(digest[offset + 1])) << 16)
                           | (quint32(quint8(digest[offset + 2])) << 8) | quint32(quint8(digest[offset + 3]));
    return QStringLiteral("%1").arg(binary % 1000000, 6, 10, QLatin1Char('0'));
}

} // namespace

QString base32Encode(const QByteArray &data)
{
    QString out;
    quint32 buffer = 0;
    int bits = 0;
    for (const char c : data) {
        buffer = (buffer << 8) | quint8(c);
        bits += 8;
        while (bits >= 5) {
            out += QLatin1Char(kAlphabet[(buffer >> (bits - 5)) & 0x1f]);
            bits -= 5;
        }
    }
    if (bits > 0)
        out += QLatin1Char(kAlphabet[(buffer << (5 - bits)) & 0x1f]);
    return out;
}

std::optional<QByteArray> base32Decode(const QString &text)
{
    QByteArray out;
    quint32 buffer = 0;
    int bits = 0;
    for (const QChar ch : text) {
        if (ch == QLatin1Char('=') || ch == QLatin1Char(' '))
            continue;
        const char upper = ch.toUpper().toLatin1();
        const char *pos = upper ? std::strchr(kAlphabet, upper) : nullptr;
        if (!pos)
            return std::nullopt;
        buffer = (buffer << 5) | quint32(pos - kAlphabet);
        bits += 5;
        if (bits >= 8) {
            out += static_cast<char>((buffer >> (bits - 8)) & 0xff);
            bits -= 8;
        }
    }
    return out;
}

QString totpCode(const QByteArray &secret, qint64 unixSecs)
{
    return hotp(secret, static_cast<quint64>(unixSecs / 30));
}

bool totpMatches(const QByteArray &secret, const QString &code, qint64 unixSecs)
{
    return totpMatchingStep(secret, code, unixSecs).has_value();
}

std::optional<qint64> totpMatchingStep(const QByteArray &secret, const QString &code, qint64 unixSecs)
{
    if (code.size() != 6)
        return std::nullopt;
    const qint64 step = unixSecs / 30;
    std::optional<qint64> matched;
    // All three steps are always computed so the answer time does not tell which one matched.
    for (qint64 s = step - 1; s <= step + 1; ++s) {
        if (hotp(secret, static_cast<quint64>(s)) == code && !matched)
            matched = s;
    }
    return matched;
}

QString otpauthUri(const QString &issuer, const QString &account, const QString &base32Secret)
{
    const QString enc = QString::fromLatin1(QUrl::toPercentEncoding(issuer));
    return QStringLiteral("otpauth://totp/%1:%2?algorithm=SHA1&digits=6&issuer=%1&period=30&secret=%3")
        .arg(enc, QString::fromLatin1(QUrl::toPercentEncoding(account)), base32Secret);
}

QByteArray qrCodeSvg(const QByteArray &text)
{
    std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeString8bit(text.constData(), 0, QR_ECLEVEL_M), QRcode_free);
    if (!code)
        return {};
    const int width = code->width;
    const int quiet = 4;
    const int size = width + 2 * quiet;
    QByteArray path;
    for (int y = 0; y < width; ++y) {
        for (int x = 0; x < width; ++x) {
            if (code->data[y * width + x] & 1)
                path += "M" + QByteArray::number(x + quiet) + ' ' + QByteArray::number(y + quiet) + "h1v1h-1z";
        }
    }
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" viewBox=\"0 0 " + QByteArray::number(size) + ' '
           + QByteArray::number(size) + "\" width=\"" + QByteArray::number(size * 4) + "\" height=\""
           + QByteArray::number(size * 4) + "\" shape-rendering=\"crispEdges\"><rect width=\"100%\" height=\"100%\" "
           "fill=\"#ffffff\"/><path fill=\"#000000\" d=\"" + path + "\"/></svg>";
}

} // namespace gateway
