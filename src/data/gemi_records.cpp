#include "gemi_records.h"

#include "i18n.h"
#include "json_read.h"
#include "record_read.h"

#include <QJsonArray>

namespace {

std::optional<QString> textOrNull(const QJsonObject &row, const char *key)
{
    return JsonRead::textOrNull(row, QLatin1String(key));
}

QString separator() { return QStringLiteral(" · "); }

} // namespace

namespace GemiLeadStatuses {

QList<GemiLeadStatus> all()
{
    return {GemiLeadStatus::newLead, GemiLeadStatus::contacted, GemiLeadStatus::interested, GemiLeadStatus::client,
            GemiLeadStatus::rejected};
}

QString wire(GemiLeadStatus status)
{
    switch (status) {
    case GemiLeadStatus::newLead:
        return QStringLiteral("new");
    case GemiLeadStatus::contacted:
        return QStringLiteral("contacted");
    case GemiLeadStatus::interested:
        return QStringLiteral("interested");
    case GemiLeadStatus::client:
        return QStringLiteral("client");
    case GemiLeadStatus::rejected:
        return QStringLiteral("rejected");
    }
    return QStringLiteral("new");
}

GemiLeadStatus parse(const std::optional<QString> &text)
{
    if (text) {
        for (GemiLeadStatus status : all()) {
            if (wire(status) == *text)
                return status;
        }
    }
    return GemiLeadStatus::newLead;
}

QString label(GemiLeadStatus status)
{
    switch (status) {
    case GemiLeadStatus::newLead:
        return I18n::tr(QStringLiteral("Νέα"));
    case GemiLeadStatus::contacted:
        return I18n::tr(QStringLiteral("Σε επαφή"));
    case GemiLeadStatus::interested:
        return I18n::tr(QStringLiteral("Ενδιαφέρεται"));
    case GemiLeadStatus::client:
        return I18n::tr(QStringLiteral("Πελάτης"));
    case GemiLeadStatus::rejected:
        return I18n::tr(QStringLiteral("Απόρριψη"));
    }
    return {};
}

} // namespace GemiLeadStatuses

bool GemiActivity::main() const
{
    return type.value_or(QString()).toLower().startsWith(QStringLiteral("κύρ"));
}

GemiActivity GemiActivity::fromRow(const QJsonObject &row)
{
    GemiActivity a;
    a.kad = RecordRead::textFormOr(row, QStringLiteral("kad"), QStringLiteral("null"));
    a.descr = textOrNull(row, "descr");
    a.type = textOrNull(row, "type");
    a.from = RecordRead::date(row, QStringLiteral("from"));
    a.to = RecordRead::date(row, QStringLiteral("to"));
    return a;
}

GemiBranch GemiBranch::fromRow(const QJsonObject &row)
{
    const auto part = [&row](const char *key) {
        const QJsonValue v = row.value(QLatin1String(key));
        return v.isUndefined() || v.isNull() ? QString() : RecordRead::textForm(v);
    };
    GemiBranch b;
    b.arGemi = RecordRead::requiredWhole(row, QStringLiteral("ar_gemi"));
    const QString street = RecordRead::joinPresent({part("street"), part("street_number")}, QStringLiteral(" "));
    const bool hasCity = !row.value(QLatin1String("city")).isUndefined() && !row.value(QLatin1String("city")).isNull();
    b.address = RecordRead::joinPresent({street, hasCity ? part("city") : part("municipality")}, QStringLiteral(", "));
    b.isActive = RecordRead::boolOrNull(row, QStringLiteral("is_active"));
    return b;
}

GemiDecision GemiDecision::fromRow(const QJsonObject &row)
{
    GemiDecision d;
    d.subject = RecordRead::textFormOr(row, QStringLiteral("subject"), QString());
    d.date = RecordRead::date(row, QStringLiteral("date"));
    d.financial = RecordRead::isTrue(row, QStringLiteral("financial"));
    d.url = textOrNull(row, "url");
    (void)textOrNull(row, "status"); // must be text when present; not kept
    return d;
}

GemiStock GemiStock::fromRow(const QJsonObject &row)
{
    GemiStock s;
    s.type = textOrNull(row, "type");
    s.amount = JsonRead::numberOrNull(row, QStringLiteral("amount"));
    s.nominal = JsonRead::numberOrNull(row, QStringLiteral("nominal"));
    return s;
}

QList<GemiDecision> BusinessGemi::financialStatements() const
{
    QList<GemiDecision> out;
    for (const GemiDecision &d : decisions) {
        if (d.financial)
            out.append(d);
    }
    return out;
}

BusinessGemi BusinessGemi::fromRow(const QJsonObject &row)
{
    BusinessGemi g;
    g.arGemi = RecordRead::requiredWhole(row, QStringLiteral("ar_gemi"));
    g.afm = textOrNull(row, "afm");
    g.legalType = textOrNull(row, "legal_type");
    g.status = textOrNull(row, "status");
    g.isActive = RecordRead::boolOrNull(row, QStringLiteral("is_active"));
    g.incorporationDate = RecordRead::date(row, QStringLiteral("incorporation_date"));
    g.lastStatusChange = RecordRead::date(row, QStringLiteral("last_status_change"));
    g.kad = RecordRead::activityLabels(RecordRead::texts(row, QStringLiteral("kad")),
                                       RecordRead::texts(row, QStringLiteral("kad_descr")));
    g.objective = textOrNull(row, "objective");
    g.gemiOffice = textOrNull(row, "gemi_office");
    for (const QJsonObject &o : RecordRead::objects(row, QStringLiteral("activity_history")))
        g.activities.append(GemiActivity::fromRow(o));
    for (const QJsonObject &o : RecordRead::objects(row, QStringLiteral("branch_list")))
        g.branches.append(GemiBranch::fromRow(o));
    g.branchCount = int(RecordRead::wholeOrNull(row, QStringLiteral("branch_count")).value_or(0));
    for (const QJsonObject &o : RecordRead::objects(row, QStringLiteral("decisions")))
        g.decisions.append(GemiDecision::fromRow(o));
    g.capital = JsonRead::numberOrNull(row, QStringLiteral("capital"));
    g.capitalCurrency = textOrNull(row, "capital_currency");
    g.capitalExtra = JsonRead::numberOrNull(row, QStringLiteral("capital_extra"));
    g.capitalGuarantee = JsonRead::numberOrNull(row, QStringLiteral("capital_guarantee"));
    for (const QJsonObject &o : RecordRead::objects(row, QStringLiteral("stocks")))
        g.stocks.append(GemiStock::fromRow(o));
    return g;
}

QString GemiSuggestion::why() const
{
    QStringList parts;
    const QJsonValue name = reasons.value(QLatin1String("name"));
    if (name.isDouble() && name.toDouble() >= 0.4)
        parts.append(I18n::tr(QStringLiteral("παρόμοιο όνομα")));
    const auto flag = [this](const char *key) {
        const QJsonValue v = reasons.value(QLatin1String(key));
        return v.isBool() && v.toBool();
    };
    if (flag("street"))
        parts.append(I18n::tr(QStringLiteral("ίδια οδός")));
    if (flag("place"))
        parts.append(I18n::tr(QStringLiteral("ίδια πόλη")));
    if (flag("website"))
        parts.append(I18n::tr(QStringLiteral("ίδιο site")));
    if (flag("email"))
        parts.append(I18n::tr(QStringLiteral("ίδιο email")));
    return parts.join(separator());
}

GemiSuggestion GemiSuggestion::fromRow(const QJsonObject &row)
{
    GemiSuggestion s;
    s.arGemi = RecordRead::requiredWhole(row, QStringLiteral("ar_gemi"));
    s.name = RecordRead::textFormOr(row, QStringLiteral("name"), QString());
    s.afm = textOrNull(row, "afm");
    s.titles = RecordRead::texts(row, QStringLiteral("titles"));
    s.legalType = textOrNull(row, "legal_type");
    s.address = textOrNull(row, "address");
    s.city = textOrNull(row, "city");
    s.isActive = RecordRead::boolOrNull(row, QStringLiteral("is_active"));
    s.reasons = RecordRead::objectOrEmpty(row, QStringLiteral("reasons"));
    (void)JsonRead::numberOrNull(row, QStringLiteral("score")); // must be a number when present; not kept
    return s;
}

QString GemiLead::matchReason() const
{
    QStringList parts;
    const QJsonValue radar = reason.value(QLatin1String("radar"));
    if (radar.isString())
        parts.append(QStringLiteral("«%1»").arg(radar.toString()));
    const QJsonValue kadValue = reason.value(QLatin1String("kad"));
    if (kadValue.isArray() && !kadValue.toArray().isEmpty())
        parts.append(I18n::trf(QStringLiteral("ΚΑΔ {0}"),
                               {RecordRead::texts(reason, QStringLiteral("kad")).join(QStringLiteral(", "))}));
    const QJsonValue prefectureValue = reason.value(QLatin1String("prefecture"));
    if (!prefectureValue.isUndefined() && !prefectureValue.isNull())
        parts.append(I18n::trf(QStringLiteral("Νομός {0}"), {RecordRead::textForm(prefectureValue)}));
    const QJsonValue legalValue = reason.value(QLatin1String("legal_type"));
    if (!legalValue.isUndefined() && !legalValue.isNull())
        parts.append(I18n::trf(QStringLiteral("Μορφή {0}"), {RecordRead::textForm(legalValue)}));
    return parts.join(separator());
}

QString GemiLead::place() const
{
    return RecordRead::joinPresent({municipality.value_or(QString()), prefecture.value_or(QString())},
                                   QStringLiteral(", "));
}

QStringList GemiLead::activities() const
{
    return RecordRead::activityLabels(kad, kadDescr);
}

QString GemiLead::address() const
{
    const QString first =
        RecordRead::joinPresent({street.value_or(QString()), streetNumber.value_or(QString())}, QStringLiteral(" "));
    const QString second =
        RecordRead::joinPresent({zipCode.value_or(QString()), city.value_or(QString())}, QStringLiteral(" "));
    return RecordRead::joinPresent({first, second}, QStringLiteral(", "));
}

GemiLead GemiLead::fromRow(const QJsonObject &row)
{
    GemiLead l;
    l.arGemi = RecordRead::requiredWhole(row, QStringLiteral("ar_gemi"));
    l.name = JsonRead::requiredText(row, QStringLiteral("name"));
    l.afm = textOrNull(row, "afm");
    l.titles = RecordRead::texts(row, QStringLiteral("titles"));
    l.legalType = textOrNull(row, "legal_type");
    l.street = textOrNull(row, "street");
    l.streetNumber = textOrNull(row, "street_number");
    l.zipCode = textOrNull(row, "zip_code");
    l.city = textOrNull(row, "city");
    l.municipality = textOrNull(row, "municipality");
    l.prefecture = textOrNull(row, "prefecture");
    l.email = textOrNull(row, "email");
    l.website = textOrNull(row, "website");
    l.kad = RecordRead::texts(row, QStringLiteral("kad"));
    l.kadDescr = RecordRead::texts(row, QStringLiteral("kad_descr"));
    l.incorporationDate = RecordRead::date(row, QStringLiteral("incorporation_date"));
    l.radarId = textOrNull(row, "radar_id");
    l.reason = RecordRead::objectOrEmpty(row, QStringLiteral("reason"));
    l.status = GemiLeadStatuses::parse(JsonRead::lenientText(row, QStringLiteral("status")));
    l.favorite = RecordRead::boolOrNull(row, QStringLiteral("favorite")).value_or(false);
    l.note = textOrNull(row, "note");
    (void)textOrNull(row, "business_id"); // must be text when present; not kept
    return l;
}

GemiRadar GemiRadar::fromRow(const QJsonObject &row)
{
    GemiRadar r;
    r.id = JsonRead::requiredText(row, QStringLiteral("id"));
    r.name = JsonRead::requiredText(row, QStringLiteral("name"));
    r.kad = RecordRead::texts(row, QStringLiteral("kad"));
    r.prefectures = RecordRead::texts(row, QStringLiteral("prefectures"));
    r.legalTypes = RecordRead::texts(row, QStringLiteral("legal_types"));
    r.active = RecordRead::boolOrNull(row, QStringLiteral("active")).value_or(true);
    return r;
}

QString gemiAttribution()
{
    return I18n::tr(QStringLiteral("Πηγή: ΓΕΜΗ – ΚΕΕΕ, ανοιχτά δεδομένα (ODC-BY-1.0)"));
}
