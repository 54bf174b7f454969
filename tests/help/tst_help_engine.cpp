/*
 * Checks the help search at three levels: the text normaliser, the shipped table of entries, and
 * the engine that scores a question against them. The tests on shipped content go through
 * brontavelaHelp(), while the scoring rules run on small engines built here, so a change to the
 * table's wording cannot disturb them. A question yields a best entry plus related ones, or no
 * best entry and the starters in the related list. Both lists are compared with their order,
 * because order is part of the result.
 */
#include "help/help_engine.h"

#include <QTest>

namespace {

// Reduces entries to their ids in the order given, so one comparison covers both which entries
// came back and how they were ranked.
QStringList ids(const QList<HelpEntry> &entries)
{
    QStringList out;
    for (const HelpEntry &entry : entries)
        out.append(entry.id);
    return out;
}

// Both languages get the same title and the bodies stay empty, so in the small engines a score can
// come only from the title and the keywords.
HelpEntry entry(const QString &id, const QString &title, const QStringList &keywords)
{
    HelpEntry e;
    e.id = id;
    e.el = {title, QString()};
    e.en = {title, QString()};
    e.keywords = keywords;
    return e;
}

// What the shipped engine puts in related when it finds no answer. The order counts, since it is
// compared as a list.
const QStringList kStarters{QStringLiteral("map"), QStringLiteral("card"), QStringLiteral("callback"),
                            QStringLiteral("today"), QStringLiteral("route")};

} // namespace

class TestHelpEngine : public QObject
{
    Q_OBJECT
private slots:
    void normalises_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        // Accents go, capitals become small letters, and the final sigma ς turns into σ, so "Πώς"
        // ends up as "πωσ". The Greek question mark is dropped as punctuation.
        QTest::newRow("question") << QStringLiteral("Πώς βάζω φίλτρα;") << QStringLiteral("πωσ βαζω φιλτρα");
        QTest::newRow("capitals and final sigma") << QStringLiteral("ΕΠΑΝΆΚΛΗΣΗ Πελάτης") << QStringLiteral("επανακληση πελατησ");
        QTest::newRow("dialytika") << QStringLiteral("Ϊ ΐ ϋ ΰ") << QStringLiteral("ι ι υ υ");
        // A run of punctuation and spaces becomes one space between words and nothing at either
        // end.
        QTest::newRow("punctuation runs") << QStringLiteral("  --Excel!!  (CSV)... ") << QStringLiteral("excel csv");
        QTest::newRow("digits stay, other scripts go") << QStringLiteral("2FA в порядке") << QStringLiteral("2fa");
        QTest::newRow("only punctuation") << QStringLiteral("?!;.,") << QString();
    }
    void normalises()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(helpNorm(text), expected);
    }

    void tableIsComplete()
    {
        const QList<HelpEntry> &entries = helpEntries();
        QCOMPARE(entries.first().id, QStringLiteral("hello"));
        QCOMPARE(entries.last().id, QStringLiteral("support"));
        // Ids must be unique, because the tests and the help page refer to an entry by its id
        // alone.
        QSet<QString> seen;
        for (const HelpEntry &e : entries) {
            QVERIFY2(!seen.contains(e.id), qPrintable(e.id));
            seen.insert(e.id);
            QVERIFY2(!e.el.title.isEmpty() && !e.en.title.isEmpty(), qPrintable(e.id));
            QVERIFY2(!e.el.body.isEmpty() && !e.en.body.isEmpty(), qPrintable(e.id));
            QVERIFY2(!e.el.body.contains(u'{') && !e.en.body.contains(u'{'), qPrintable(e.id));
        }
        // The iterator is dereferenced without a test against end(): the comparison of the last id
        // above has already left the slot unless a support entry exists.
        const auto support = std::find_if(entries.begin(), entries.end(), [](const HelpEntry &e) { return e.id == QStringLiteral("support"); });
        QVERIFY(support->en.body.contains(QStringLiteral("@")) && support->en.body.contains(QStringLiteral("+")));
        // The two languages differ on purpose here: the English support text must hold a plus sign
        // and the Greek one must not.
        QVERIFY(!support->el.body.contains(QStringLiteral("+")));
    }

    void answers_data()
    {
        QTest::addColumn<QString>("question");
        QTest::addColumn<QString>("best"); // empty: no answer, starters
        QTest::newRow("greek with accents") << QStringLiteral("Πώς βάζω φίλτρα;") << QStringLiteral("filters");
        QTest::newRow("greek without accents, capitals") << QStringLiteral("ΠΩΣ ΒΑΖΩ ΦΙΛΤΡΑ") << QStringLiteral("filters");
        QTest::newRow("password change") << QStringLiteral("πώς αλλάζω κωδικό") << QStringLiteral("login");
        QTest::newRow("english") << QStringLiteral("How do I export to Excel?") << QStringLiteral("list_excel");
        QTest::newRow("phrase") << QStringLiteral("I want to zoom in on the map") << QStringLiteral("map");
        QTest::newRow("prefix keyword covers inflection") << QStringLiteral("θέλω επανάκληση αύριο") << QStringLiteral("callback");
        // "history" begins with "hi", which the next row shows to be a word that answers with
        // hello. Matching such a short keyword as a prefix would greet the user here instead of
        // finding nothing.
        QTest::newRow("short keyword only whole word") << QStringLiteral("history") << QString();
        QTest::newRow("hi is a word") << QStringLiteral("hi") << QStringLiteral("hello");
        // The same rule for a three-letter word: "map" must not match the start of "maps", unlike
        // the longer keywords that cover inflected forms.
        QTest::newRow("maps is not map") << QStringLiteral("maps") << QString();
        QTest::newRow("nonsense") << QStringLiteral("ξψζ qwv") << QString();
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("punctuation only") << QStringLiteral(" ;;; ?") << QString();
    }
    void answers()
    {
        QFETCH(QString, question);
        QFETCH(QString, best);
        const HelpResult result = brontavelaHelp().ask(question);
        // An empty expected id stands for no answer, and then the related list must be the
        // starters rather than empty.
        if (best.isEmpty()) {
            QVERIFY(!result.best);
            QCOMPARE(ids(result.related), kStarters);
        } else {
            QVERIFY2(result.best, qPrintable(question));
            QCOMPARE(result.best->id, best);
        }
    }

    // Asks each shipped title twice, once normalised and once in capitals with its accents kept,
    // and expects the same outcome. Whether there is a best entry is compared first, so the ids
    // are read only when both results have one.
    void accentsNeverChangeAResult()
    {
        const HelpEngine &engine = brontavelaHelp();
        for (const HelpEntry &e : engine.entries()) {
            const HelpResult plain = engine.ask(helpNorm(e.el.title));
            const HelpResult shown = engine.ask(e.el.title.toUpper());
            QCOMPARE(plain.best.has_value(), shown.best.has_value());
            if (plain.best)
                QCOMPARE(plain.best->id, shown.best->id);
            QCOMPARE(ids(plain.related), ids(shown.related));
        }
    }

    void keywordsAreNormalised()
    {
        // The table's keywords are compared in normal form, whatever form they were written in.
        const HelpEngine engine({}, {entry(QStringLiteral("a"), QStringLiteral("x"), {QStringLiteral("Λάθος Στοιχεία")})});
        const HelpResult result = engine.ask(QStringLiteral("λαθοσ στοιχεια"));
        QVERIFY(result.best);
        QCOMPARE(result.best->id, QStringLiteral("a"));
    }

    void titleStems()
    {
        // Words under four letters and stop words give no stem; four letters stay whole, longer ones are cut to five.
        const HelpEngine engine({}, {entry(QStringLiteral("a"), QStringLiteral("Ο χάρτης και τα φίλτρα μου, Maps"), {})});
        // Traced: "χάρτης" becomes "χαρτησ" and is cut to "χαρτη", "φίλτρα" becomes "φιλτρ", and
        // "Maps" has four letters and stays whole. "και" and "μου" are too short. The argument is
        // the entry's position in the table.
        QCOMPARE(engine.stems(0), (QSet<QString>{QStringLiteral("χαρτη"), QStringLiteral("φιλτρ"), QStringLiteral("maps")}));
    }

    void scoringRules_data()
    {
        QTest::addColumn<QString>("question");
        QTest::addColumn<QString>("best");
        QTest::addColumn<QStringList>("related");
        // a: keyword "alpha" (2) and title stem "alpha" (1); b, c and d score through keywords only.
        QTest::newRow("keyword and stem") << QStringLiteral("alphabet") << QStringLiteral("a") << QStringList{};
        QTest::newRow("one stem alone is not enough") << QStringLiteral("alph") << QString() << QStringList{};
        // b, c and d each match both keywords and score 4. The order of the keywords inside an
        // entry does not matter, as c lists them the other way round; only the order of the
        // entries breaks the tie.
        QTest::newRow("ties keep table order; a third of the best is related")
            << QStringLiteral("beta gamma") << QStringLiteral("b") << QStringList{QStringLiteral("c"), QStringLiteral("d")};
        // "two words" is a piece of this question's text but not a run of whole words. If it
        // counted, d would reach 4 + 2 = 6 and beat b, which has 2.
        QTest::newRow("a phrase needs the whole phrase")
            << QStringLiteral("two wordsmith beta") << QStringLiteral("b") << QStringList{QStringLiteral("c"), QStringLiteral("d")};
        // Only d scores, so nothing is related: entries without points are not used to fill the
        // list.
        QTest::newRow("a phrase scores four") << QStringLiteral("say two words") << QStringLiteral("d") << QStringList{};
    }
    void scoringRules()
    {
        QFETCH(QString, question);
        QFETCH(QString, best);
        QFETCH(QStringList, related);
        // The single starter a makes the no-answer case visible, since related then holds exactly
        // that id. The title "x" is too short to give a stem, which keeps b, c and d on keyword
        // points alone.
        const HelpEngine engine({QStringLiteral("a")}, {
            entry(QStringLiteral("a"), QStringLiteral("Alpha"), {QStringLiteral("alpha")}),
            entry(QStringLiteral("b"), QStringLiteral("x"), {QStringLiteral("beta"), QStringLiteral("gamma")}),
            entry(QStringLiteral("c"), QStringLiteral("x"), {QStringLiteral("gamma"), QStringLiteral("beta")}),
            entry(QStringLiteral("d"), QStringLiteral("x"), {QStringLiteral("delta"), QStringLiteral("omega"), QStringLiteral("beta"), QStringLiteral("gamma"), QStringLiteral("two words")}),
        });
        const HelpResult result = engine.ask(question);
        if (best.isEmpty()) {
            QVERIFY(!result.best);
            QCOMPARE(ids(result.related), QStringList{QStringLiteral("a")});
            return;
        }
        QVERIFY(result.best);
        QCOMPARE(result.best->id, best);
        QCOMPARE(ids(result.related), related);
    }

    void relatedThresholdAndFifthPlace()
    {
        // Best 6 with one at 2: related (2 × 3 = 6). Best 7 with one at 2: not. Fifth place never.
        const auto kw = [](int n, const QString &prefix) {
            // Yields "kaxxx", "kbxxx" and so on for the prefix "k". A list of three matches all of
            // q3 and scores 6; a list of one matches only "kaxxx" and scores 2.
            QStringList list;
            for (int i = 0; i < n; ++i)
                list.append(prefix + QString(QChar(u'a' + i)) + QStringLiteral("xxx"));
            return list;
        };
        const QString q3 = QStringLiteral("kaxxx kbxxx kcxxx");
        HelpEngine six({}, {entry(QStringLiteral("top"), QStringLiteral("x"), kw(3, QStringLiteral("k"))), entry(QStringLiteral("low"), QStringLiteral("x"), kw(1, QStringLiteral("k")))});
        QCOMPARE(ids(six.ask(q3).related), QStringList{QStringLiteral("low")});

        // The title repeats a keyword, which lifts the best score by one point without touching
        // the other entry: 2 × 3 = 6 now falls short of 7.
        HelpEntry seven = entry(QStringLiteral("top"), QStringLiteral("Kaxxx"), kw(3, QStringLiteral("k"))); // 3 keywords + 1 stem = 7
        HelpEngine sevenEngine({}, {seven, entry(QStringLiteral("low"), QStringLiteral("x"), kw(1, QStringLiteral("k")))});
        const HelpResult r7 = sevenEngine.ask(q3);
        QCOMPARE(r7.best->id, QStringLiteral("top"));
        QVERIFY(r7.related.isEmpty());

        QList<HelpEntry> five;
        // All five entries tie at 2, so the threshold lets each of them through and only the cap
        // of three related entries keeps "4" out.
        for (int i = 0; i < 5; ++i)
            five.append(entry(QString::number(i), QStringLiteral("x"), kw(1, QStringLiteral("k"))));
        // The engine is a temporary that is gone after this statement, so the result has to hold
        // its own entries and not refer into the engine.
        const HelpResult r5 = HelpEngine({}, five).ask(q3);
        QCOMPARE(r5.best->id, QStringLiteral("0"));
        QCOMPARE(ids(r5.related), (QStringList{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")}));
    }
};

// No application object is created; the slots work on plain values and need no event loop.
QTEST_APPLESS_MAIN(TestHelpEngine)
#include "tst_help_engine.moc"
