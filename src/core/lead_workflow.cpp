#include "lead_workflow.h"

#include "i18n.h"

namespace {

template <typename E>
struct Entry
{
    E value;
    const char *key;
    const char16_t *label;
};

constexpr Entry<DealStage> kStages[] = {
    {DealStage::lead, "lead", u"Ενδιαφέρον"},
    {DealStage::offer, "offer", u"Προσφορά"},
    {DealStage::negotiation, "negotiation", u"Διαπραγμάτευση"},
    {DealStage::won, "won", u"Κλείσιμο (κερδήθηκε)"},
    {DealStage::lost, "lost", u"Χάθηκε"},
};

constexpr Entry<CallOutcome> kOutcomes[] = {
    {CallOutcome::noAnswer, "no_answer", u"Δεν απάντησε"},
    {CallOutcome::callback, "callback", u"Να ξαναπάρω"},
    {CallOutcome::interested, "interested", u"Ενδιαφέρεται"},
    {CallOutcome::appointment, "appointment", u"Ραντεβού"},
    {CallOutcome::notInterested, "not_interested", u"Δεν ενδιαφέρεται"},
};

constexpr Entry<ReportKind> kKinds[] = {
    {ReportKind::closed, "closed", u"Έκλεισε"},
    {ReportKind::wrongPhone, "wrong_phone", u"Λάθος τηλέφωνο"},
    {ReportKind::duplicate, "duplicate", u"Διπλή εγγραφή"},
    {ReportKind::wrongLocation, "wrong_location", u"Λάθος θέση στον χάρτη"},
    {ReportKind::other, "other", u"Άλλο"},
};

template <typename E, size_t N>
std::optional<E> parseIn(const Entry<E> (&table)[N], const QString &text)
{
    if (text.isNull())
        return std::nullopt;
    for (const auto &entry : table) {
        if (text == QLatin1String(entry.key))
            return entry.value;
    }
    return std::nullopt;
}

template <typename E, size_t N>
const Entry<E> &entryOf(const Entry<E> (&table)[N], E value)
{
    return table[size_t(value)];
}

template <typename E, size_t N>
QList<E> valuesOf(const Entry<E> (&table)[N])
{
    QList<E> values;
    for (const auto &entry : table)
        values.append(entry.value);
    return values;
}

} // namespace

namespace DealStages {
std::optional<DealStage> parse(const QString &text) { return parseIn(kStages, text); }
QString key(DealStage stage) { return QLatin1String(entryOf(kStages, stage).key); }
QString labelText(DealStage stage) { return QString::fromUtf16(entryOf(kStages, stage).label); }
QString label(DealStage stage) { return I18n::tr(labelText(stage)); }
QList<DealStage> all() { return valuesOf(kStages); }
} // namespace DealStages

namespace CallOutcomes {
std::optional<CallOutcome> parse(const QString &text) { return parseIn(kOutcomes, text); }
QString key(CallOutcome outcome) { return QLatin1String(entryOf(kOutcomes, outcome).key); }
QString labelText(CallOutcome outcome) { return QString::fromUtf16(entryOf(kOutcomes, outcome).label); }
QString label(CallOutcome outcome) { return I18n::tr(labelText(outcome)); }
QList<CallOutcome> all() { return valuesOf(kOutcomes); }

QString labelOf(const QString &key)
{
    if (const auto outcome = parse(key))
        return label(*outcome);
    if (key == QLatin1String(kDialedKey))
        return I18n::tr(QStringLiteral("Κλήση"));
    if (key.isNull())
        return QStringLiteral("");
    return key;
}
} // namespace CallOutcomes

namespace ReportKinds {
std::optional<ReportKind> parse(const QString &text) { return parseIn(kKinds, text); }
QString key(ReportKind kind) { return QLatin1String(entryOf(kKinds, kind).key); }
QString labelText(ReportKind kind) { return QString::fromUtf16(entryOf(kKinds, kind).label); }
QString label(ReportKind kind) { return I18n::tr(labelText(kind)); }
QList<ReportKind> all() { return valuesOf(kKinds); }

QString labelOf(const QString &key)
{
    if (const auto kind = parse(key))
        return label(*kind);
    return key;
}
} // namespace ReportKinds
