/*
 * Shows a company's public contracts, decisions and projects as expandable lists, and asks again
 * while the answer is still marked as pending. begin() settles which scheduler to use and calls
 * load(), whose answer may set a timer that calls load() once more, within the limit of kMaxPolls.
 * lists() builds its rows from m_money and the flags in m_expanded, which expand() sets.
 */
#include "public_money_section.h"

#include "company_numbers.h"
#include "format.h"
#include "i18n.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>

PublicMoneySection::PublicMoneySection(QObject *parent) : InsightSection(parent) {}

PublicMoneySection::~PublicMoneySection()
{
    // Cancels a poll that is still waiting when the box goes. The scheduler is null if begin()
    // never ran.
    if (m_timer && m_scheduler)
        m_scheduler->cancel(*m_timer);
}

void PublicMoneySection::setPollInterval(int milliseconds)
{
    // Zero and negative intervals are ignored. A new value is used when the next timer is set;
    // nothing here restarts one that is already waiting.
    if (milliseconds <= 0 || milliseconds == m_interval.count())
        return;
    m_interval = std::chrono::milliseconds(milliseconds);
    emit pollIntervalChanged();
}

void PublicMoneySection::begin()
{
    // A scheduler set beforehand is kept; the shared instance is only the default.
    if (!m_scheduler)
        m_scheduler = &Scheduler::instance();
    load();
}

void PublicMoneySection::load()
{
    // When the timer itself calls this, its handle is spent, so it is forgotten and the destructor
    // does not cancel it.
    m_timer.reset();
    if (!actions().publicMoney)
        return;
    const auto loading = [](QPointer<PublicMoneySection> self, CompanyActions a) -> QCoro::Task<void> {
        const auto answer = co_await quietly(a.publicMoney());
        if (!answer || !self)
            co_return; // a failed load shows nothing new and stops polling
        const std::optional<PublicMoney> &money = *answer;
        self->m_money = money;
        emit self->changed();
        // Only repeats are counted. With a limit of 3 and a count starting at 0, there are at most
        // four requests: the first and three repeats.
        if (money && money->pending && self->m_polls < kMaxPolls) {
            ++self->m_polls;
            // The callback runs later, outside this coroutine, so it holds its own guarded pointer
            // and does nothing once the box has gone.
            QPointer<PublicMoneySection> box = self;
            self->m_timer = self->m_scheduler->singleShot(
                self->m_interval, [box] {
                    if (box)
                        box->load();
                },
                self);
        }
    };
    loading(QPointer<PublicMoneySection>(this), actions());
}

QString PublicMoneySection::amountText(double euros)
{
    return CompanyNumbers::euros(euros);
}

QVariantList PublicMoneySection::lists() const
{
    QVariantList out;
    // A pending answer gives no lists at all, whatever it already contains.
    if (!m_money || m_money->pending)
        return out;
    struct List
    {
        QString title;
        int count;
        QString label;
        QList<PublicMoneyItem> items;
        // The list's fixed place in m_expanded, also handed to the view as the value for expand().
        // It must not depend on which lists are shown.
        int index;
    };
    QList<List> shown{{I18n::tr(QStringLiteral("Δημόσιες συμβάσεις")), m_money->contractCount, I18n::tr(QStringLiteral("3 έτη")),
                       m_money->contracts(), 0},
                      {I18n::tr(QStringLiteral("Πράξεις στη Διαύγεια")), m_money->decisionCount, I18n::tr(QStringLiteral("2 έτη")),
                       m_money->decisions(), 1}};
    // The two lists above appear even with a count of 0; this one needs a count or at least one
    // item.
    if (m_money->espaCount > 0 || !m_money->espa().isEmpty())
        shown.append({I18n::tr(QStringLiteral("Έργα ΕΣΠΑ ως ανάδοχος")), m_money->espaCount, QString::fromLatin1(kEspaPortal),
                      m_money->espa(), 2});
    for (const List &list : shown) {
        const bool expanded = m_expanded.at(list.index);
        const QList<PublicMoneyItem> visible = expanded ? list.items : list.items.mid(0, kRowsShown);
        QVariantList rows;
        for (const PublicMoneyItem &item : visible) {
            // The title falls back to the kind and then to the reference.
            const QString title = item.title && !item.title->isEmpty() ? *item.title
                                  : item.kind && !item.kind->isEmpty() ? *item.kind
                                                                       : item.ref;
            QStringList detail;
            if (item.organization && !item.organization->isEmpty())
                detail << *item.organization;
            if (item.kind && !item.kind->isEmpty() && !item.isContract())
                detail << *item.kind;
            if (item.source == QLatin1String("espa"))
                detail << QStringLiteral("MIS ") + item.ref;
            rows.append(QVariantMap{
                {QStringLiteral("date"), item.itemDate && item.itemDate->isValid() ? formatDate(*item.itemDate) : QString()},
                {QStringLiteral("title"), title},
                {QStringLiteral("detail"), detail.join(QStringLiteral(" · "))},
                {QStringLiteral("amount"), item.amount ? amountText(*item.amount) : QString()},
                {QStringLiteral("url"), item.url.value_or(QString())},
                {QStringLiteral("tip"), item.isContract() ? I18n::tr(QStringLiteral("Σύμβαση (PDF)"))
                                                          : I18n::tr(QStringLiteral("Πράξη στη Διαύγεια"))}});
        }
        const int received = int(list.items.size());
        // The count can exceed the items received. With a count of 120 and 50 received, a
        // shortened list reports more rows; once all 50 are visible, the note says that only the
        // latest 50 are shown.
        const bool allOnScreen = visible.size() == list.items.size();
        out.append(QVariantMap{
            {QStringLiteral("title"), QStringLiteral("%1 · %2 (%3)").arg(list.title).arg(list.count).arg(list.label)},
            {QStringLiteral("rows"), rows},
            {QStringLiteral("more"), !allOnScreen},
            {QStringLiteral("note"), received < list.count && allOnScreen
                                         ? I18n::trf(QStringLiteral("Εμφανίζονται οι πιο πρόσφατες {0}."), {QString::number(received)})
                                         : QString()},
            {QStringLiteral("index"), list.index}});
    }
    return out;
}

QString PublicMoneySection::attribution() const
{
    return publicMoneyAttribution();
}

void PublicMoneySection::expand(int list)
{
    // Expanding is one-way: a list already open, or an unknown index, changes nothing and sends no
    // signal.
    if (list < 0 || list >= int(m_expanded.size()) || m_expanded.at(list))
        return;
    m_expanded.at(list) = true;
    emit changed();
}

void PublicMoneySection::stateAid(const QString &which)
{
    if (!m_money)
        return;
    // Any value other than "eu" leads to the sorefsis search.
    const QUrl link = which == QLatin1String("eu") ? euStateAidSearch() : sorefsisSearch();
    const QString afm = m_money->afm;
    // Copied before the link is opened, as the toast tells the user to paste the number into the
    // search.
    if (auto *clipboard = QGuiApplication::clipboard())
        clipboard->setText(afm);
    emit toast(I18n::trf(QStringLiteral("Το ΑΦΜ {0} αντιγράφηκε· επικόλλησέ το στην αναζήτηση."), {afm}));
    emit openLink(link.toString());
}
