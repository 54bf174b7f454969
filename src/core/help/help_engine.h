#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

/** Title and body of a help entry in one language. */
struct HelpText
{
    QString title;
    QString body;
};

/** One entry of the built-in help: texts in both languages, normalised keywords, the route it opens. */
struct HelpEntry
{
    QString id;
    HelpText el;
    HelpText en;
    QStringList keywords;
    std::optional<QString> route;
    int weight = 1;

    [[nodiscard]] const HelpText &text(bool english) const { return english ? en : el; }
};

/** An answer: the best entry (none when nothing scored) and the related entries, or the starters. */
struct HelpResult
{
    std::optional<HelpEntry> best;
    QList<HelpEntry> related;
};

/** Lower case, Greek accents and final sigma folded, runs of other characters as one space, trimmed. */
[[nodiscard]] QString helpNorm(const QString &text);

/** The help entries in table order, with the contact values of the build filled into the bodies. */
[[nodiscard]] const QList<HelpEntry> &helpEntries();

/** Offline question answering over a table of help entries by keywords and title stems. */
class HelpEngine
{
public:
    explicit HelpEngine(QStringList starterIds, QList<HelpEntry> entries = helpEntries());

    /** Never fails: a question that scores nothing gives the starter entries. */
    [[nodiscard]] HelpResult ask(const QString &question) const;
    [[nodiscard]] QList<HelpEntry> starterEntries() const;
    [[nodiscard]] const QList<HelpEntry> &entries() const { return m_entries; }
    /** The title stems of the entry at a table position (for tests and diagnostics). */
    [[nodiscard]] const QSet<QString> &stems(qsizetype index) const { return m_stems.at(index); }

private:
    [[nodiscard]] int score(qsizetype index, const QString &padded, const QStringList &words) const;

    QList<HelpEntry> m_entries;
    QStringList m_starterIds;
    QList<QStringList> m_keywords;
    QList<QSet<QString>> m_stems;
};

/** The application's one help engine. */
[[nodiscard]] const HelpEngine &brontavelaHelp();
