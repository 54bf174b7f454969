/*
 * Builds the registry box, which shows either the linked record as labelled rows or a list of
 * candidate companies to confirm or reject. load() asks for the record first and for candidates
 * only when there is none, and mode() derives what to show from m_record and m_candidates.
 * decide() sends the user's answer, drops the candidate and, after a confirmation, runs load()
 * again to fetch the record. m_busy lets only one decision run at a time.
 */
#include "gemi_section.h"

#include "company_numbers.h"
#include "format.h"
#include "i18n.h"

#include <QPointer>

#include <algorithm>

namespace {

QVariantMap row(const QString &label, const QString &value)
{
    return {{QStringLiteral("label"), label}, {QStringLiteral("value"), value}};
}

// Absent and blank values get no row, so record() can pass its fields without checking them first.
// Trimming serves only the test; the row shows the value as received.
void addRow(QVariantList &rows, const QString &label, const std::optional<QString> &value)
{
    if (value && !value->trimmed().isEmpty())
        rows.append(row(label, *value));
}

// Without a description the code stands alone, with no trailing space.
QString activityLine(const GemiActivity &a)
{
    const QString descr = a.descr.value_or(QString()).trimmed();
    return descr.isEmpty() ? a.kad : a.kad + QLatin1Char(' ') + descr;
}

// A missing or invalid date becomes an empty text, which addRow() then leaves out.
QString dateText(const std::optional<DateTime> &date)
{
    return date && date->isValid() ? formatDate(*date) : QString();
}

QVariantMap decisionLine(const GemiDecision &d)
{
    return {{QStringLiteral("date"), dateText(d.date)},
            {QStringLiteral("text"), d.subject},
            {QStringLiteral("url"), d.url.value_or(QString())}};
}

} // namespace

QString GemiCardSection::attribution() const
{
    return gemiAttribution();
}

void GemiCardSection::begin()
{
    load();
}

void GemiCardSection::load()
{
    if (!actions().gemiForBusiness)
        return;
    const auto loading = [](QPointer<GemiCardSection> self, CompanyActions a) -> QCoro::Task<void> {
        const auto record = co_await quietly(a.gemiForBusiness());
        // An empty outer optional is a failed load; an empty inner one is an answer that no record
        // is linked, and that answer is stored.
        if (!record || !self)
            co_return; // a failed load leaves the box as it is
        self->m_record = *record;
        emit self->changed();
        // Candidates are requested only when no record is linked, so a linked company ends here
        // after one request.
        if (*record || !a.gemiSuggestions)
            co_return;
        const auto candidates = co_await quietly(a.gemiSuggestions());
        if (!candidates || !self)
            co_return;
        self->m_candidates = *candidates;
        emit self->changed();
    };
    loading(QPointer<GemiCardSection>(this), actions());
}

QString GemiCardSection::mode() const
{
    if (m_record)
        return QStringLiteral("record");
    return m_candidates.isEmpty() ? QString() : QStringLiteral("candidates");
}

QString GemiCardSection::activityText(const BusinessGemi &record)
{
    QList<GemiActivity> current;
    // An activity is current while it has no valid end date. A valid one excludes it, even if it
    // lies in the future.
    for (const GemiActivity &a : record.activities)
        if (!a.to || !a.to->isValid())
            current.append(a);
    if (current.isEmpty())
        return record.kad.join(QLatin1Char('\n'));
    // The sort has to be stable so that the received order survives within each group: A, B
    // (main), C becomes B, A, C.
    std::stable_sort(current.begin(), current.end(),
                     [](const GemiActivity &a, const GemiActivity &b) { return a.main() && !b.main(); });
    QStringList lines;
    for (const GemiActivity &a : current)
        lines.append(a.main() ? activityLine(a) + QStringLiteral(" · ") + I18n::tr(QStringLiteral("κύρια")) : activityLine(a));
    return lines.join(QLatin1Char('\n'));
}

QVariantList GemiCardSection::history(const BusinessGemi &record)
{
    struct Event
    {
        DateTime date;
        QString text;
        QString url;
    };
    QList<Event> events;
    // Events without a valid date are dropped here, so the sort and formatDate() below can use
    // every date unchecked.
    const auto add = [&events](const std::optional<DateTime> &date, const QString &text, const QString &url = {}) {
        if (date && date->isValid())
            events.append({*date, text, url});
    };
    add(record.incorporationDate, I18n::tr(QStringLiteral("Σύσταση")));
    add(record.lastStatusChange, I18n::tr(QStringLiteral("Αλλαγή κατάστασης")) + QStringLiteral(": ") + record.status.value_or(QString()));
    // One activity can give two lines, one for its start and one for its end.
    for (const GemiActivity &a : record.activities) {
        add(a.from, I18n::tr(QStringLiteral("Έναρξη ΚΑΔ")) + QLatin1Char(' ') + activityLine(a));
        add(a.to, I18n::tr(QStringLiteral("Λήξη ΚΑΔ")) + QLatin1Char(' ') + activityLine(a));
    }
    for (const GemiDecision &d : record.decisions)
        add(d.date, d.subject, d.url.value_or(QString()));
    // Events with equal dates keep the order they were added in: incorporation, status change,
    // activities, then decisions. The sort must come before the cut to kHistoryShown, or recent
    // decisions, which are added last, could be lost.
    std::stable_sort(events.begin(), events.end(), [](const Event &a, const Event &b) { return a.date > b.date; });
    QVariantList out;
    for (const Event &e : events.mid(0, kHistoryShown))
        out.append(QVariantMap{{QStringLiteral("date"), formatDate(e.date)},
                               {QStringLiteral("text"), e.text},
                               {QStringLiteral("url"), e.url}});
    return out;
}

QVariantMap GemiCardSection::record() const
{
    if (!m_record)
        return {};
    const BusinessGemi &g = *m_record;
    QVariantMap out;
    // Only an explicit false marks the company as closed; an unknown state does not.
    out.insert(QStringLiteral("closed"), g.isActive.has_value() && !*g.isActive);

    QVariantList identity;
    addRow(identity, I18n::tr(QStringLiteral("ΑΦΜ")), g.afm);
    addRow(identity, I18n::tr(QStringLiteral("Αρ. ΓΕΜΗ")), QString::number(g.arGemi));
    addRow(identity, I18n::tr(QStringLiteral("Νομική μορφή")), g.legalType);
    addRow(identity, I18n::tr(QStringLiteral("Κατάσταση")), g.status);
    addRow(identity, I18n::tr(QStringLiteral("Ημ. ίδρυσης")), dateText(g.incorporationDate));
    addRow(identity, I18n::tr(QStringLiteral("Επιμελητήριο")), g.gemiOffice);
    addRow(identity, I18n::tr(QStringLiteral("ΚΑΔ")), activityText(g));
    out.insert(QStringLiteral("identity"), identity);

    const QString objective = g.objective.value_or(QString());
    // The length is in UTF-16 units, as QString counts them. An objective of exactly 220 is shown
    // whole; one of 221 is cut to 220 and gets an ellipsis until it is expanded.
    const bool longObjective = objective.size() > kObjectiveLimit;
    out.insert(QStringLiteral("objective"), longObjective && !m_objectiveExpanded
                                                ? objective.left(kObjectiveLimit) + QStringLiteral("…")
                                                : objective);
    out.insert(QStringLiteral("objectiveToggle"),
               !longObjective            ? QString()
               : m_objectiveExpanded ? I18n::tr(QStringLiteral("Λιγότερα"))
                                     : I18n::tr(QStringLiteral("Περισσότερα")));

    const QList<GemiDecision> statements = g.financialStatements();
    // Capital is tested for presence, so a capital of 0 still counts here. The two further amounts
    // below do not switch this flag on, and they get a row only when above zero.
    const bool finances = g.capital || !g.stocks.isEmpty() || !statements.isEmpty();
    out.insert(QStringLiteral("finances"), finances);
    QVariantList financeRows;
    if (g.capital)
        financeRows.append(row(I18n::tr(QStringLiteral("Κεφάλαιο")), CompanyNumbers::amount(g.capitalCurrency, *g.capital)));
    if (g.capitalExtra && *g.capitalExtra > 0)
        financeRows.append(row(I18n::tr(QStringLiteral("Εξωλογιστικά")), CompanyNumbers::amount(g.capitalCurrency, *g.capitalExtra)));
    if (g.capitalGuarantee && *g.capitalGuarantee > 0)
        financeRows.append(row(I18n::tr(QStringLiteral("Εγγυητικά")), CompanyNumbers::amount(g.capitalCurrency, *g.capitalGuarantee)));
    // An amount of 1000 with a nominal of 10 in euros and type X reads "1.000 × 10 € (X)" in
    // Greek. Missing parts are skipped, and addRow() drops a stock that has none of them.
    for (const GemiStock &s : g.stocks) {
        QStringList parts;
        if (s.amount)
            parts << CompanyNumbers::decimal(*s.amount);
        if (s.nominal)
            parts << QStringLiteral("× ") + CompanyNumbers::amount(g.capitalCurrency, *s.nominal);
        if (s.type && !s.type->isEmpty())
            parts << QLatin1Char('(') + *s.type + QLatin1Char(')');
        addRow(financeRows, I18n::tr(QStringLiteral("Μετοχές")), parts.join(QLatin1Char(' ')));
    }
    out.insert(QStringLiteral("financeRows"), financeRows);
    QVariantList statementLines;
    for (const GemiDecision &d : statements.mid(0, kStatementsShown))
        statementLines.append(decisionLine(d));
    out.insert(QStringLiteral("statements"), statementLines);

    out.insert(QStringLiteral("branchTitle"), g.branchCount > 0 ? I18n::tr(QStringLiteral("Υποκαταστήματα")) +
                                                                      QStringLiteral(" (%1)").arg(g.branchCount)
                                                                : QString());
    QVariantList branches;
    for (const GemiBranch &b : g.branches) {
        const bool closed = b.isActive.has_value() && !*b.isActive;
        // A branch without an address is named by its registry number, so its title is not blank.
        branches.append(QVariantMap{
            {QStringLiteral("title"), b.address.isEmpty() ? I18n::tr(QStringLiteral("Αρ. ΓΕΜΗ")) + QLatin1Char(' ') + QString::number(b.arGemi) : b.address},
            {QStringLiteral("closed"), closed}});
    }
    out.insert(QStringLiteral("branches"), branches);
    // The stated count can exceed the branches received: with a count of 12 and 10 in the list,
    // this is true.
    out.insert(QStringLiteral("branchesMissing"), g.branches.size() < g.branchCount);
    out.insert(QStringLiteral("history"), history(g));
    return out;
}

QString GemiCardSection::candidatesHeading() const
{
    // An empty list would also get the plural, but mode() is not "candidates" then.
    return m_candidates.size() == 1 ? I18n::tr(QStringLiteral("Πιθανή εταιρεία ΓΕΜΗ"))
                                    : I18n::tr(QStringLiteral("Πιθανές εταιρείες ΓΕΜΗ"));
}

QVariantList GemiCardSection::candidates() const
{
    QVariantList out;
    for (const GemiSuggestion &s : m_candidates) {
        QString title = s.name;
        if (!s.titles.isEmpty())
            title += QStringLiteral(" «") + s.titles.join(QStringLiteral(", ")) + QStringLiteral("»");
        QStringList meta;
        if (s.legalType && !s.legalType->isEmpty())
            meta << *s.legalType;
        if (s.afm && !s.afm->isEmpty())
            meta << I18n::tr(QStringLiteral("ΑΦΜ")) + QLatin1Char(' ') + *s.afm;
        QStringList place;
        // Parts are trimmed and blank ones skipped, so a city without an address has no leading
        // comma.
        for (const auto &part : {s.address, s.city})
            if (part && !part->trimmed().isEmpty())
                place << part->trimmed();
        if (!place.isEmpty())
            meta << place.join(QStringLiteral(", "));
        if (s.isActive.has_value() && !*s.isActive)
            meta << I18n::tr(QStringLiteral("Κλειστή (ΓΕΜΗ)"));
        out.append(QVariantMap{{QStringLiteral("arGemi"), s.arGemi},
                               {QStringLiteral("title"), title},
                               {QStringLiteral("meta"), meta.join(QStringLiteral(" · "))},
                               {QStringLiteral("why"), s.why()}});
    }
    return out;
}

void GemiCardSection::toggleObjective()
{
    // record() reads this flag, so changed() is needed for the view to fetch the short or full
    // text again.
    m_objectiveExpanded = !m_objectiveExpanded;
    emit changed();
}

void GemiCardSection::decide(int index, bool confirm)
{
    // The index is a position in the list that candidates() returned. A second press during a
    // running decision is ignored, as is an index outside the list.
    if (m_busy || index < 0 || index >= m_candidates.size() || !actions().gemiDecide)
        return;
    m_busy = true;
    emit changed();
    // The coroutine gets the registry number instead of the index, because positions in
    // m_candidates may shift while the request runs.
    const auto deciding = [](QPointer<GemiCardSection> self, CompanyActions a, qint64 arGemi, bool confirm) -> QCoro::Task<void> {
        bool done = false;
        // An exception only leaves done false; both outcomes are handled below, after the check
        // that the box still exists.
        try {
            co_await a.gemiDecide(arGemi, confirm);
            done = true;
        } catch (...) {
        }
        if (!self)
            co_return;
        if (done) {
            // A rejection removes this one candidate. A confirmation settles the question, so the
            // others are cleared as well.
            self->m_candidates.removeIf([arGemi](const GemiSuggestion &s) { return s.arGemi == arGemi; });
            if (confirm) {
                self->m_candidates.clear();
                // This does not wait for the record: the toast and the release of m_busy can come
                // before it arrives, and until then mode() is empty.
                self->load();
                emit self->toast(I18n::tr(QStringLiteral(
                    "Συνδέθηκε με το ΓΕΜΗ. Τα οικονομικά και οι έλεγχοι εμφανίζονται όταν ξανανοίξετε την καρτέλα.")));
            }
        } else {
            emit self->toast(I18n::tr(QStringLiteral("Δεν έγινε. Δοκιμάστε ξανά.")));
        }
        // Reached after success and failure alike. After a failure the candidates are still there,
        // so the user can try again.
        self->m_busy = false;
        emit self->changed();
    };
    deciding(QPointer<GemiCardSection>(this), actions(), m_candidates.at(index).arGemi, confirm);
}
