#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

/** Query items in order; keys may repeat. Values are raw text, encoded only when joined. */
using QueryItems = QList<QPair<QString, QString>>;

/**
 * Joins the items into an encoded query: every byte outside A–Z a–z 0–9 - . _ ~ is
 * percent-encoded, so "+" travels as %2B and a blank as %20 (servers that read "+" as a blank
 * still see the value as given).
 */
[[nodiscard]] QByteArray encodeQuery(const QueryItems &items);
/** The URL with its query replaced by the encoded items. */
[[nodiscard]] QUrl urlWithQuery(QUrl url, const QueryItems &items);
