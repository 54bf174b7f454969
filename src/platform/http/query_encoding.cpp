/*
 * Percent-encodes query items and puts them on a URL.
 */
#include "query_encoding.h"

QByteArray encodeQuery(const QueryItems &items)
{
    QByteArray out;
    for (const auto &[key, value] : items) {
        if (!out.isEmpty())
            out += '&';
        out += QUrl::toPercentEncoding(key);
        out += '=';
        out += QUrl::toPercentEncoding(value);
    }
    return out;
}

QUrl urlWithQuery(QUrl url, const QueryItems &items)
{
    // A null string removes the query entirely, leaving no trailing question mark.
    if (items.isEmpty())
        url.setQuery(QString());
    else
        url.setQuery(QString::fromLatin1(encodeQuery(items)), QUrl::StrictMode);
    return url;
}
