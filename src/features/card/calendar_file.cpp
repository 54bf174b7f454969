#include "calendar_file.h"

#include "file_saver.h"
#include "i18n.h"

#include <QStringList>

namespace CalendarFile {

namespace {

QString key(const char *text)
{
    return QString::fromUtf8(text);
}

// Characters that end a line in Unicode text besides LF and CR: their text goes on on a new
// line, and none of them reaches the file raw.
bool breaksLine(QChar c)
{
    switch (c.unicode()) {
    case 0x000B: // vertical tab
    case 0x000C: // form feed
    case 0x0085: // next line
    case 0x2028: // line separator
    case 0x2029: // paragraph separator
        return true;
    default:
        return false;
    }
}

} // namespace

QString uid(const QString &businessId, const DateTime &start)
{
    return businessId + QLatin1Char('-') + QString::number(start.microsSinceEpoch() / 1000);
}

QString escapeText(const QString &text)
{
    QString out;
    out.reserve(text.size() + 8);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\\'))
            out += key("\\\\");
        else if (c == QLatin1Char(';'))
            out += key("\\;");
        else if (c == QLatin1Char(','))
            out += key("\\,");
        else if (c == QLatin1Char('\r')) {
            // CR LF is one break; a lone CR counts as one too, so no raw CR ever reaches the file.
            if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n'))
                ++i;
            out += key("\\n");
        } else if (c == QLatin1Char('\n') || breaksLine(c))
            out += key("\\n");
        else if (c.category() == QChar::Other_Control && c != QLatin1Char('\t'))
            continue; // NUL, ESC, DEL, C1 controls: a calendar's text has no room for them
        else
            out += c;
    }
    return out;
}

QString utcStamp(const DateTime &value)
{
    const QDateTime utc = value.toUtc().toQDateTime();
    const QDate d = utc.date();
    const QTime t = utc.time();
    return QString::number(d.year()) + QStringLiteral("%1%2T%3%4%5Z")
                                           .arg(d.month(), 2, 10, QLatin1Char('0'))
                                           .arg(d.day(), 2, 10, QLatin1Char('0'))
                                           .arg(t.hour(), 2, 10, QLatin1Char('0'))
                                           .arg(t.minute(), 2, 10, QLatin1Char('0'))
                                           .arg(t.second(), 2, 10, QLatin1Char('0'));
}

QByteArray fold(const QString &line)
{
    QByteArray out;
    int count = 0;
    const QList<uint> codePoints = line.toUcs4();
    for (const uint cp : codePoints) {
        const char32_t c = char32_t(cp);
        const QByteArray octets = QString::fromUcs4(&c, 1).toUtf8();
        if (count + octets.size() > 75) {
            out += "\r\n ";
            count = 1;
        }
        out += octets;
        count += int(octets.size());
    }
    return out;
}

QByteArray buildIcs(const QString &uidText, const QString &summary, const DateTime &start,
                    const std::optional<QString> &location, const QString &description, const DateTime &stamp)
{
    const QString escapedSummary = escapeText(summary);
    QStringList lines{key("BEGIN:VCALENDAR"),
                      key("VERSION:2.0"),
                      key("PRODID:-//Brontavela//Ραντεβού//EL"),
                      key("CALSCALE:GREGORIAN"),
                      key("METHOD:PUBLISH"),
                      key("BEGIN:VEVENT"),
                      key("UID:") + uidText + QLatin1Char('@') + key(kUidDomain),
                      key("DTSTAMP:") + utcStamp(stamp),
                      key("DTSTART:") + utcStamp(start),
                      key("DTEND:") + utcStamp(start.addMicros(qint64(30) * 60 * 1000 * 1000)),
                      key("SUMMARY:") + escapedSummary};
    if (location && !location->isEmpty())
        lines << key("LOCATION:") + escapeText(*location);
    if (!description.isEmpty())
        lines << key("DESCRIPTION:") + escapeText(description);
    lines << key("BEGIN:VALARM") << key("ACTION:DISPLAY") << key("DESCRIPTION:") + escapedSummary
          << key("TRIGGER:-PT30M") << key("END:VALARM") << key("END:VEVENT") << key("END:VCALENDAR");
    QByteArray out;
    for (const QString &line : lines)
        out += fold(line) + "\r\n";
    return out;
}

QCoro::Task<std::optional<QString>> saveAndOpenIcs(FileSaver &saver, QString name, QByteArray text)
{
    return saver.saveOrShareFile(std::move(text), key("ics"), std::move(name), key("text/calendar"),
                                 I18n::tr(key("Ημερολόγιο")));
}

} // namespace CalendarFile
