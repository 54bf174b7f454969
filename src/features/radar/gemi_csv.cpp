#include "gemi_csv.h"

#include "csv_guard.h"
#include "format.h"
#include "i18n.h"
#include "record_read.h"

#include <QHash>
#include <QStringList>

namespace {

QString dateText(const std::optional<DateTime> &date) { return date ? formatDate(*date) : QString(); }

QString radarOf(const GemiLead &lead, const QHash<QString, QString> &radarNames)
{
    if (lead.radarId) {
        const auto found = radarNames.constFind(*lead.radarId);
        if (found != radarNames.constEnd())
            return *found;
    }
    const QJsonValue kept = lead.reason.value(QLatin1String("radar"));
    return kept.isUndefined() || kept.isNull() ? QString() : RecordRead::textForm(kept);
}

QString line(const QStringList &cells)
{
    QStringList written;
    written.reserve(cells.size());
    for (const QString &cell : cells)
        written.append(gemiCsvCell(cell));
    return written.join(QLatin1Char(';'));
}

} // namespace

QString gemiCsvCell(const QString &value)
{
    QString text = value;
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    // Inside the quotes when it is quoted: a spreadsheet strips the quotes before it looks. The
    // file's separator is ";", but a reader that guesses "," or tab splits elsewhere, so every
    // place a field might start is guarded, not only the cell's own start.
    text = CsvGuard::formulaSafe(text);
    if (text.contains(QLatin1Char(';')) || text.contains(QLatin1Char('"'))) {
        text.replace(QStringLiteral("\""), QStringLiteral("\"\""));
        return QLatin1Char('"') + text + QLatin1Char('"');
    }
    return text;
}

QByteArray gemiCsv(const QList<GemiLead> &leads, const QList<GemiRadar> &radars)
{
    QHash<QString, QString> radarNames;
    for (const GemiRadar &radar : radars)
        radarNames.insert(radar.id, radar.name);

    QStringList lines;
    lines.append(line({I18n::tr(QStringLiteral("Επωνυμία")), I18n::tr(QStringLiteral("Διακριτικός τίτλος")),
                       I18n::tr(QStringLiteral("ΑΦΜ")), I18n::tr(QStringLiteral("Αρ. ΓΕΜΗ")),
                       I18n::tr(QStringLiteral("Νομική μορφή")), I18n::tr(QStringLiteral("Ημ. ίδρυσης")),
                       I18n::tr(QStringLiteral("Διεύθυνση")), I18n::tr(QStringLiteral("Δήμος")),
                       I18n::tr(QStringLiteral("Νομός")), QStringLiteral("Email"),
                       I18n::tr(QStringLiteral("Ιστοσελίδα")), I18n::tr(QStringLiteral("ΚΑΔ")),
                       I18n::tr(QStringLiteral("Ραντάρ")), I18n::tr(QStringLiteral("Αιτία")),
                       I18n::tr(QStringLiteral("Κατάσταση")), I18n::tr(QStringLiteral("Αγαπημένο")),
                       I18n::tr(QStringLiteral("Σημείωση"))}));
    const QString yes = I18n::tr(QStringLiteral("Ναι"));
    for (const GemiLead &lead : leads) {
        lines.append(line({lead.name, lead.titles.join(QStringLiteral(", ")), lead.afm.value_or(QString()),
                           QString::number(lead.arGemi), lead.legalType.value_or(QString()),
                           dateText(lead.incorporationDate), lead.address(), lead.municipality.value_or(QString()),
                           lead.prefecture.value_or(QString()), lead.email.value_or(QString()),
                           lead.website.value_or(QString()), lead.activities().join(QStringLiteral(" | ")),
                           radarOf(lead, radarNames), lead.matchReason(), GemiLeadStatuses::label(lead.status),
                           lead.favorite ? yes : QString(), lead.note.value_or(QString())}));
    }
    lines.append(QString());
    lines.append(gemiCsvCell(gemiAttribution()));
    return QByteArray("\xEF\xBB\xBF") + lines.join(QStringLiteral("\r\n")).toUtf8();
}

QString gemiCsvFileName(QDate day)
{
    return I18n::trf(QStringLiteral("Νέες εταιρείες ΓΕΜΗ {0}"),
                     {formatDate(DateTime::localDate(day)).replace(QLatin1Char('/'), QLatin1Char('-'))});
}
