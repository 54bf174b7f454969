#pragma once

#include <QByteArray>
#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QString>

// RFC 6238 (SHA-1, 6 digits, 30 s), written out here independently of the server's code.
inline QString totp(const QString &base32Secret, qint64 unixSecs)
{
    const QByteArray alphabet("ABCDEFGHIJKLMNOPQRSTUVWXYZ234567");
    QByteArray key;
    int buffer = 0, bits = 0;
    for (const QChar c : base32Secret) {
        buffer = (buffer << 5) | int(alphabet.indexOf(c.toLatin1()));
        bits += 5;
        if (bits >= 8) {
            key += char((buffer >> (bits - 8)) & 0xff);
            bits -= 8;
        }
    }
    quint64 counter = quint64(unixSecs / 30);
    QByteArray message(8, '\0');
    for (int i = 7; i >= 0; --i, counter >>= 8)
        message[i] = char(counter & 0xff);
    const QByteArray mac = QMessageAuthenticationCode::hash(message, key, QCryptographicHash::Sha1);
    const int offset = mac[19] & 0x0f;
    const quint32 value = ((quint32(quint8(mac[offset])) & 0x7f) << 24) | (quint32(quint8(mac[offset + 1])) << 16)
                          | (quint32(quint8(mac[offset + 2])) << 8) | quint32(quint8(mac[offset + 3]));
    return QString::number(value % 1000000).rightJustified(6, QLatin1Char('0'));
}
