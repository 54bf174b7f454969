#include "help_engine.h"

#include "build_config.h"
#include "text_fold.h"

#include <QRegularExpression>

#include <algorithm>

#include "help_entries_table.inc"

namespace {

const QSet<QString> &stopWords()
{
    static const QSet<QString> words = {
        QStringLiteral("και"), QStringLiteral("στο"), QStringLiteral("στη"), QStringLiteral("στην"), QStringLiteral("στον"), QStringLiteral("στα"), QStringLiteral("στις"), QStringLiteral("στους"),
        QStringLiteral("απο"), QStringLiteral("για"), QStringLiteral("μια"), QStringLiteral("ενα"), QStringLiteral("ενας"), QStringLiteral("μου"), QStringLiteral("σου"), QStringLiteral("την"),
        QStringLiteral("τον"), QStringLiteral("του"), QStringLiteral("της"), QStringLiteral("των"), QStringLiteral("τις"), QStringLiteral("τους"), QStringLiteral("που"), QStringLiteral("πως"),
        QStringLiteral("οταν"), QStringLiteral("δεν"), QStringLiteral("μην"), QStringLiteral("ειναι"), QStringLiteral("εχει"), QStringLiteral("θελω"), QStringLiteral("κανω"),
        QStringLiteral("μπορω"), QStringLiteral("with"), QStringLiteral("the"), QStringLiteral("and"), QStringLiteral("for"), QStringLiteral("your"), QStringLiteral("from"),
        QStringLiteral("how"), QStringLiteral("what"), QStringLiteral("when"), QStringLiteral("does"), QStringLiteral("can"), QStringLiteral("into"),
    };
    return words;
}

QString fillContacts(QString body)
{
    const QString phone = QString::fromUtf8(BuildConfig::supportPhone);
    body.replace(QStringLiteral("{email}"), QString::fromUtf8(BuildConfig::contactEmail));
    body.replace(QStringLiteral("{phoneIntl}"), QString::fromUtf8(BuildConfig::supportPhoneIntl));
    body.replace(QStringLiteral("{phone}"), phone);
    body.replace(QStringLiteral("{website}"), QString::fromUtf8(BuildConfig::website));
    body.replace(QStringLiteral("{webApp}"), QString::fromUtf8(BuildConfig::webAppUrl));
    return body;
}

QSet<QString> titleStems(const HelpEntry &entry)
{
    QSet<QString> stems;
    const QString joined = helpNorm(entry.el.title) + u' ' + helpNorm(entry.en.title);
    for (const QString &word : joined.split(u' ', Qt::SkipEmptyParts)) {
        if (word.size() < 4 || stopWords().contains(word))
            continue;
        stems.insert(word.left(5));
    }
    return stems;
}

} // namespace

QString helpNorm(const QString &text)
{
    static const QRegularExpression others(QStringLiteral("[^0-9a-zα-ω]+"));
    QString folded = foldGreek(text);
    folded.replace(others, QStringLiteral(" "));
    return folded.trimmed();
}

const QList<HelpEntry> &helpEntries()
{
    static const QList<HelpEntry> entries = [] {
        QList<HelpEntry> list;
        for (const RawEntry &raw : kEntries) {
            HelpEntry entry;
            entry.id = QString::fromUtf16(raw.id);
            entry.el = {QString::fromUtf16(raw.titleEl), fillContacts(QString::fromUtf16(raw.bodyEl))};
            entry.en = {QString::fromUtf16(raw.titleEn), fillContacts(QString::fromUtf16(raw.bodyEn))};
            entry.keywords = QString::fromUtf16(raw.keywords).split(u'|');
            if (raw.route)
                entry.route = QString::fromUtf16(raw.route);
            list.append(entry);
        }
        return list;
    }();
    return entries;
}

HelpEngine::HelpEngine(QStringList starterIds, QList<HelpEntry> entries)
    : m_entries(std::move(entries)), m_starterIds(std::move(starterIds))
{
    m_keywords.reserve(m_entries.size());
    m_stems.reserve(m_entries.size());
    for (const HelpEntry &entry : std::as_const(m_entries)) {
        QStringList keywords;
        keywords.reserve(entry.keywords.size());
        for (const QString &keyword : entry.keywords)
            keywords.append(helpNorm(keyword));
        m_keywords.append(keywords);
        m_stems.append(titleStems(entry));
    }
}

QList<HelpEntry> HelpEngine::starterEntries() const
{
    QList<HelpEntry> starters;
    for (const QString &id : m_starterIds) {
        for (const HelpEntry &entry : m_entries) {
            if (entry.id == id)
                starters.append(entry);
        }
    }
    return starters;
}

int HelpEngine::score(qsizetype index, const QString &padded, const QStringList &words) const
{
    int sum = 0;
    for (const QString &keyword : m_keywords.at(index)) {
        if (keyword.isEmpty())
            continue;
        if (keyword.contains(u' ')) {
            if (padded.contains(u' ' + keyword + u' '))
                sum += 4;
        } else if (keyword.size() >= 4) {
            if (std::any_of(words.begin(), words.end(), [&](const QString &w) { return w.startsWith(keyword); }))
                sum += 2;
        } else if (words.contains(keyword)) {
            sum += 2;
        }
    }
    for (const QString &stem : m_stems.at(index)) {
        const bool hit = std::any_of(words.begin(), words.end(), [&](const QString &w) {
            return w.size() >= 4 && (w.startsWith(stem) || stem.startsWith(w));
        });
        if (hit)
            ++sum;
    }
    return sum * m_entries.at(index).weight;
}

HelpResult HelpEngine::ask(const QString &question) const
{
    const QString padded = u' ' + helpNorm(question) + u' ';
    const QStringList words = padded.trimmed().split(u' ', Qt::SkipEmptyParts);
    if (words.isEmpty())
        return {std::nullopt, starterEntries()};

    QList<std::pair<int, qsizetype>> kept; // score, table position
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        const int s = score(i, padded, words);
        if (s > 1)
            kept.append({s, i});
    }
    if (kept.isEmpty())
        return {std::nullopt, starterEntries()};
    std::stable_sort(kept.begin(), kept.end(), [](const auto &a, const auto &b) { return a.first > b.first; });

    HelpResult result{m_entries.at(kept.first().second), {}};
    const int best = kept.first().first;
    for (qsizetype i = 1; i < std::min<qsizetype>(kept.size(), 4); ++i) {
        if (kept.at(i).first * 3 >= best)
            result.related.append(m_entries.at(kept.at(i).second));
    }
    return result;
}

const HelpEngine &brontavelaHelp()
{
    static const HelpEngine engine({QStringLiteral("map"), QStringLiteral("card"), QStringLiteral("callback"), QStringLiteral("today"), QStringLiteral("route")});
    return engine;
}
