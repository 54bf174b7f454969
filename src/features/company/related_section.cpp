/*
 * Fills two company lists independently and turns them into plain maps for the interface. begin()
 * starts one coroutine for each loader that is set; each stores its result in its own optional
 * member and emits changed(), after which the getters work everything out again from those
 * members. A list that has not arrived, or whose load failed, reads as empty. Tiles keep the order
 * of the full list and are a prefix of it, which is why open() can take a tile's index straight
 * into that list.
 */
#include "related_section.h"

#include "company_numbers.h"
#include "config.h"
#include "i18n.h"

#include <QPointer>
#include <QTextBoundaryFinder>
#include <QUrl>

namespace {

// Cutting at a grapheme boundary keeps a letter together with its combining marks, and a surrogate
// pair whole. An empty word has no next boundary, so it comes back as it is.
QString firstGrapheme(const QString &word)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, word);
    const qsizetype end = finder.toNextBoundary();
    return end > 0 ? word.left(end) : word;
}

} // namespace

void RelatedCompaniesSection::begin()
{
    using Load = std::function<QCoro::Task<QList<RelatedCompany>>()>;
    using Slot = std::optional<QList<RelatedCompany>> RelatedCompaniesSection::*;
    // The lambda captures nothing on purpose: a coroutine's parameters are copied into its frame,
    // while captures would stay in the closure, which is gone once begin() returns.
    const auto loading = [](QPointer<RelatedCompaniesSection> self, Load load, Slot slot) -> QCoro::Task<void> {
        const auto list = co_await quietly(load());
        // The section may be destroyed during the wait; the QPointer is then null and the result
        // is dropped before a member is touched.
        if (!list || !self)
            co_return; // a failed load leaves its group out
        (*self).*slot = *list;
        emit self->changed();
    };
    const QPointer<RelatedCompaniesSection> self(this);
    if (actions().sameAddress)
        loading(self, actions().sameAddress, &RelatedCompaniesSection::m_sameAddress);
    if (actions().similar)
        loading(self, actions().similar, &RelatedCompaniesSection::m_similar);
}

bool RelatedCompaniesSection::shown() const
{
    return !m_sameAddress.value_or(QList<RelatedCompany>()).isEmpty() || !m_similar.value_or(QList<RelatedCompany>()).isEmpty();
}

QString RelatedCompaniesSection::sameAddressHeading() const
{
    // Counts the whole list, not the tiles: with 14 companies the heading says 14 above ten tiles.
    return I18n::trf(QStringLiteral("Στην ίδια διεύθυνση ({0})"), {QString::number(m_sameAddress.value_or(QList<RelatedCompany>()).size())});
}

QString RelatedCompaniesSection::initials(const QString &name)
{
    QString cleaned;
    cleaned.reserve(name.size());
    // Punctuation becomes a space and so splits words: "A&B Foods" gives A, B, Foods and the
    // initials "AB". Marks and surrogates stay, or accented and rarer letters would be broken
    // before firstGrapheme() sees them.
    for (const QChar c : name)
        cleaned.append(c.isLetterOrNumber() || c == QLatin1Char(' ') || c.isMark() || c.isSurrogate() ? c : QLatin1Char(' '));
    const QStringList words = cleaned.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    QString out;
    for (const QString &word : words.mid(0, 2))
        out += firstGrapheme(word);
    return out.toUpper();
}

QString RelatedCompaniesSection::siteDomain()
{
    // fromUserInput() also takes an address without a scheme, which strict parsing would leave
    // without a host. If there is still no host, the configured text is shown as it stands.
    const QUrl site = QUrl::fromUserInput(AppConfig::website());
    return site.host().isEmpty() ? AppConfig::website() : site.host();
}

QString RelatedCompaniesSection::pageLegend() const
{
    return I18n::tr(QStringLiteral("σελίδα της εταιρείας στο")) + QLatin1Char(' ') + siteDomain();
}

QVariantList RelatedCompaniesSection::tiles(const QList<RelatedCompany> &companies, int count)
{
    QVariantList out;
    for (const RelatedCompany &c : companies.mid(0, count)) {
        QStringList meta;
        for (const auto &part : {c.legalType, c.city})
            if (part && !part->isEmpty())
                meta << *part;
        // The same order of choice as in open(): a business id wins over a public page, and with
        // neither the action is empty. Change both together, or a tile will promise something its
        // click does not do.
        const bool catalogue = c.businessId && !c.businessId->isEmpty();
        const QString action = catalogue ? QStringLiteral("map") : c.pageUri() ? QStringLiteral("page") : QString();
        out.append(QVariantMap{
            {QStringLiteral("name"), c.name},
            {QStringLiteral("meta"), meta.join(QStringLiteral(" · "))},
            {QStringLiteral("turnover"), c.turnover ? CompanyNumbers::money(*c.turnover) : QString()},
            {QStringLiteral("similarity"), c.similarity ? QString::number(*c.similarity) + QLatin1Char('%') : QString()},
            {QStringLiteral("similarityHigh"), c.similarity && *c.similarity >= 90},
            {QStringLiteral("initials"), initials(c.name)},
            {QStringLiteral("action"), action},
            {QStringLiteral("tip"), catalogue ? I18n::tr(QStringLiteral("Άνοιγμα στον χάρτη"))
                                              : I18n::tr(QStringLiteral("Σελίδα της εταιρείας στο")) + QLatin1Char(' ') + siteDomain()}});
    }
    return out;
}

QVariantList RelatedCompaniesSection::sameAddress() const
{
    return tiles(m_sameAddress.value_or(QList<RelatedCompany>()), kSameAddressShown);
}

QVariantList RelatedCompaniesSection::similar() const
{
    const QList<RelatedCompany> all = m_similar.value_or(QList<RelatedCompany>());
    // Passing the full size as the count lifts the limit of five.
    return tiles(all, m_showAll ? int(all.size()) : kSimilarShown);
}

QString RelatedCompaniesSection::similarToggle() const
{
    const qsizetype n = m_similar.value_or(QList<RelatedCompany>()).size();
    // Five companies need no button; six give one that shows the number 6.
    if (n <= kSimilarShown)
        return {};
    return m_showAll ? I18n::tr(QStringLiteral("Λιγότερες")) : I18n::trf(QStringLiteral("Εμφάνιση όλων ({0})"), {QString::number(n)});
}

void RelatedCompaniesSection::toggleSimilar()
{
    m_showAll = !m_showAll;
    emit changed();
}

void RelatedCompaniesSection::open(const QString &group, int index)
{
    // Any group name other than "same" selects the similar list.
    const QList<RelatedCompany> list =
        (group == QLatin1String("same") ? m_sameAddress : m_similar).value_or(QList<RelatedCompany>());
    if (index < 0 || index >= list.size())
        return;
    const RelatedCompany &c = list.at(index);
    // A company with a business id never falls through to its page, even when no select action is
    // set; the click then does nothing.
    if (c.businessId && !c.businessId->isEmpty()) {
        if (actions().select)
            actions().select(*c.businessId);
        return;
    }
    if (const std::optional<QUrl> page = c.pageUri())
        emit openLink(page->toString());
}
