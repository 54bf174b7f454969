// The rule reader of dictated notes on a clock that stands still: which outcome and which follow-up
// the typical Greek phrases give, and where phrases that look alike part ways.
#include "dictation_rules.h"
#include "fake_clock.h"

#include <QTest>

namespace {

// Monday, 2 March 2026.
QDateTime at(int mo, int d, int h = 0, int mi = 0, int y = 2026) { return QDateTime(QDate(y, mo, d), QTime(h, mi)); }

// With the clock at 10:00 on a Monday, 17:00 is still ahead today and 3 March is Tuesday; the
// expected dates below are counted from here.
const QDateTime kMondayMorning = at(3, 2, 10, 0);
// Null date and time: the expected value when the reader gives no follow-up at all, since
// reading() turns an empty optional into the same null value.
const QDateTime kNone;

} // namespace

// Qt Test pairs each slot with the _data slot of the same stem and runs it once per row, with
// init() before and cleanup() after every row.
class TestDictationRules : public QObject
{
    Q_OBJECT

private slots:
    // The reader takes no "now" argument, so the fake clock must be the shared one before parse()
    // runs.
    void init() { Clock::setInstance(&clock); }
    // Runs even when a comparison has ended the row early, so no later code meets a pointer to
    // this object's clock.
    void cleanup() { Clock::setInstance(nullptr); }

    // The column names and types must match the QFETCH lines in reading(), and each row must fill
    // the columns in this order.
    void reading_data()
    {
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<QDateTime>("followUp");

        // Outcomes: the first list with a phrase decides.
        QTest::newRow("refusal wins over the interest it contains")
            << kMondayMorning << "Δεν ενδιαφέρεται, μην ξαναπάρεις" << "not_interested" << kNone;
        QTest::newRow("appointment, day after tomorrow, half past")
            << kMondayMorning << "Κανονίσαμε ραντεβού μεθαύριο στις 10 και μισή" << "appointment" << at(3, 4, 10, 30);
        // Fourteen days after 2 March is 16 March; without a spoken time the follow-up is at 00:00
        // and does not take over the clock's 10:00.
        QTest::newRow("callback in two weeks, at midnight")
            << kMondayMorning << "πάρε τηλέφωνο σε δυο εβδομάδες" << "callback" << at(3, 16);
        // The outcome and the date are read independently: the answering machine decides the
        // outcome, while "αύριο" still sets 3 March.
        QTest::newRow("no answer comes before callback")
            << kMondayMorning << "τηλεφωνητής, ξαναπάρε αύριο" << "no_answer" << at(3, 3);
        // The order of the phrase lists counts, not the order in the sentence: two interest
        // phrases come first here and callback still wins.
        QTest::newRow("callback phrase after interest phrases")
            << kMondayMorning << "ενδιαφέρεται, θέλει προσφορά, πάρε τηλέφωνο την Πέμπτη στις 11" << "callback"
            << at(3, 5, 11, 0);
        QTest::newRow("interested alone") << kMondayMorning << "Θέλει τιμοκατάλογο" << "interested" << kNone;
        QTest::newRow("polite no") << kMondayMorning << "Όχι, ευχαριστώ!" << "not_interested" << kNone;
        QTest::newRow("closed shop") << kMondayMorning << "Κλειστό." << "no_answer" << kNone;
        QTest::newRow("nothing recognised") << kMondayMorning << "καλή κουβέντα" << "" << kNone;
        QTest::newRow("empty") << kMondayMorning << "   " << "" << kNone;

        // Days.
        QTest::newRow("today as a word, morning mark keeps 7")
            << kMondayMorning << "σήμερα στις 7 το πρωί" << "" << at(3, 2, 7, 0);
        // The working text of "σήμερα" is "σημερα", with which this word begins; a plain search
        // for the letters would wrongly find a day.
        QTest::newRow("today inside another word is no day")
            << kMondayMorning << "σημεραση" << "" << kNone;
        QTest::newRow("in three days, number word") << kMondayMorning << "σε τρεις μέρες" << "" << at(3, 5);
        // 31 January plus one month has no 31st to land on, so it falls back to 28 February in
        // 2026.
        QTest::newRow("a month after 31 January is the end of February")
            << at(1, 31, 10, 0) << "σε 1 μήνα" << "" << at(2, 28);
        // Twenty digits overflow even a 64-bit integer, so the conversion of the number itself
        // must fail without harm.
        QTest::newRow("a count no calendar holds gives no day")
            << kMondayMorning << "σε 99999999999999999999 μέρες" << "" << kNone;
        // This count fits an int, unlike the one above, but 35,000,000 days lead some 95,000 years
        // ahead, so the resulting date has to be checked too.
        QTest::newRow("a count beyond the calendar's years gives no day")
            << kMondayMorning << "σε 5000000 εβδομάδες" << "" << kNone;
        QTest::newRow("day of this month") << kMondayMorning << "στις 5 του μήνα" << "" << at(3, 5);
        QTest::newRow("day of this month, passed: next month") << at(3, 10, 9, 0) << "στις 5 του μήνα" << "" << at(4, 5);
        // "στις 3" alone could be three o'clock; the month after it claims the number, so the time
        // stays at midnight.
        QTest::newRow("named month is a date, not a time") << kMondayMorning << "στις 3 Μαΐου" << "" << at(5, 3);
        // 3 February lies before 2 March 2026, hence 2027.
        QTest::newRow("named month passed: next year") << kMondayMorning << "3 Φεβρουαρίου" << "" << at(2, 3, 0, 0, 2027);
        QTest::newRow("named month clamped") << kMondayMorning << "31 Απριλίου" << "" << at(4, 30);
        QTest::newRow("spoken date and month") << kMondayMorning << "στις είκοσι πέντε Μαρτίου" << "" << at(3, 25);
        QTest::newRow("day/month") << kMondayMorning << "έλα 20/4" << "" << at(4, 20);
        QTest::newRow("month out of range is no date") << kMondayMorning << "15/14" << "" << kNone;
        // 10.05 is read twice, as 10 May and as five past ten, and both readings end up in one
        // follow-up.
        QTest::newRow("a written time is also a date") << kMondayMorning << "στις 10.05" << "" << at(5, 10, 10, 5);
        QTest::newRow("Tuesday on a Monday is tomorrow") << kMondayMorning << "την Τρίτη" << "" << at(3, 3);
        // The coming Tuesday is 3 March; "άλλη" adds seven days.
        QTest::newRow("the other Tuesday is next week's") << kMondayMorning << "την άλλη Τρίτη" << "" << at(3, 10);
        QTest::newRow("Tuesday of next week") << kMondayMorning << "Τρίτη της επόμενης" << "" << at(3, 10);
        // The clock stands on a Monday, so the same weekday moves a full week, from 2 to 9 March.
        QTest::newRow("a weekday never means today") << kMondayMorning << "τη Δευτέρα" << "" << at(3, 9);
        QTest::newRow("next week is next Monday") << at(3, 4, 9, 0) << "την άλλη εβδομάδα" << "" << at(3, 9);
        QTest::newRow("next month is its first day") << kMondayMorning << "τον επόμενο μήνα" << "" << at(4, 1);

        // Times.
        QTest::newRow("5 alone after it passed: tomorrow at 17") << at(3, 2, 18, 0) << "στις 5" << "" << at(3, 3, 17, 0);
        QTest::newRow("5 alone before it: today at 17") << kMondayMorning << "στις 5" << "" << at(3, 2, 17, 0);
        // Unlike a bare 5, which becomes 17, a bare 9 is not moved to the evening; the next row
        // needs "μ.μ." to reach 21.
        QTest::newRow("9 stays morning") << kMondayMorning << "αύριο στις 9" << "" << at(3, 3, 9, 0);
        QTest::newRow("evening mark") << kMondayMorning << "αύριο στις 9 μ.μ." << "" << at(3, 3, 21, 0);
        QTest::newRow("afternoon word") << kMondayMorning << "αύριο στις 11 το απόγευμα" << "" << at(3, 3, 23, 0);
        // A quarter taken off 11:00 also lowers the hour, giving 10:45.
        QTest::newRow("quarter to") << kMondayMorning << "αύριο στις 11 παρά τέταρτο" << "" << at(3, 3, 10, 45);
        QTest::newRow("quarter past replaces written minutes")
            << kMondayMorning << "αύριο στις δέκα και τέταρτο" << "" << at(3, 3, 10, 15);
        QTest::newRow("colon minutes") << kMondayMorning << "αύριο στις 14:20" << "" << at(3, 3, 14, 20);
        // "μεσημέρι" alone would give 12:00, as the noon row shows, but a spoken hour that fails
        // ends the search for a time.
        QTest::newRow("hour out of range: no time at all, noon not tried")
            << kMondayMorning << "στις 25 το μεσημέρι" << "" << kNone;
        // Hour 0 less a quarter would be hour -1, so the time is dropped while tomorrow's date
        // stays.
        QTest::newRow("quarter to midnight's hour is out of range") << kMondayMorning << "αύριο στις 0 παρά τέταρτο" << ""
                                                                    << at(3, 3);
        QTest::newRow("noon") << kMondayMorning << "το μεσημέρι" << "" << at(3, 2, 12, 0);
        // The first "στις" belongs to the day of the month, so the search goes on to the second,
        // where 4 becomes 16:00.
        QTest::newRow("a date candidate is skipped for a later time")
            << kMondayMorning << "στις 3 του μήνα στις 4" << "" << at(3, 3, 16, 0);
    }

    void reading()
    {
        QFETCH(QDateTime, now);
        QFETCH(QString, text);
        QFETCH(QString, outcome);
        QFETCH(QDateTime, followUp);
        // Must come before parse(), which counts "tomorrow" and the like from this moment.
        clock.set(now);
        const DictationResult result = DictationRules::parse(text);
        // A missing outcome becomes a null string, which QString compares as equal to the empty
        // one in the rows.
        QCOMPARE(result.outcome ? CallOutcomes::key(*result.outcome) : QString(), outcome);
        QCOMPARE(result.followUp.value_or(QDateTime()), followUp);
    }

    void noteKeepsTheWords_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("note");
        // Only the first letter changes; the capitals inside the sentence stay.
        QTest::newRow("trimmed, first letter up, rest as said") << "  ενδιαφέρεται, ΘΕΛΕΙ προσφορά \n" << "Ενδιαφέρεται, ΘΕΛΕΙ προσφορά";
        QTest::newRow("digits kept as written") << "στις δέκα" << "Στις δέκα";
        QTest::newRow("empty stays empty") << " " << "";
    }

    void noteKeepsTheWords()
    {
        QFETCH(QString, text);
        QFETCH(QString, note);
        QCOMPARE(DictationRules::parse(text).note, note);
    }

    void workingText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("working");
        QTest::newRow("tens take one unit") << "Είκοσι πέντε, τριάντα ένα" << "25 31";
        // Only a ten such as twenty or thirty joins the unit after it: 20 and 5 make 25, but 10
        // and 5 do not make 15.
        QTest::newRow("ten and five stay apart") << "δέκα πέντε" << "10 5";
        QTest::newRow("a unit after a unit stays apart") << "δύο τρία" << "2 3";
        // Accents go, the final "ς" becomes a plain "σ", and a run of blanks or a tab becomes one
        // space.
        QTest::newRow("punctuation and blanks") << "Ναι;  όχι!\tίσως?" << "ναι οχι ισωσ";
        // A comma is dropped, but these three marks carry times and dates and have to survive for
        // the later reading.
        QTest::newRow("stops, colons and slashes stay") << "στις 10.30, 10:30 ή 5/6" << "στισ 10.30 10:30 η 5/6";
    }

    void workingText()
    {
        QFETCH(QString, text);
        QFETCH(QString, working);
        QCOMPARE(DictationRules::workingText(text), working);
    }

private:
    FakeClock clock;
};

// Runs with a core application only, so the test needs no display.
QTEST_GUILESS_MAIN(TestDictationRules)
#include "tst_dictation_rules.moc"
