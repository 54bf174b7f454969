#include "dictation_rules.h"

#include "clock.h"
#include "text_fold.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

namespace {

using namespace Qt::Literals::StringLiterals;

struct NumberWord
{
    QStringView word;
    int value;
};

// The spoken numbers a note may hold, in folded form.
constexpr std::array kNumberWords{
    NumberWord{u"ενα", 1},         NumberWord{u"μια", 1},         NumberWord{u"μιαν", 1},
    NumberWord{u"ενασ", 1},        NumberWord{u"δυο", 2},         NumberWord{u"τρια", 3},
    NumberWord{u"τρεισ", 3},       NumberWord{u"τεσσερα", 4},     NumberWord{u"τεσσερισ", 4},
    NumberWord{u"πεντε", 5},       NumberWord{u"εξι", 6},         NumberWord{u"επτα", 7},
    NumberWord{u"εφτα", 7},        NumberWord{u"οκτω", 8},        NumberWord{u"οχτω", 8},
    NumberWord{u"εννια", 9},       NumberWord{u"εννεα", 9},       NumberWord{u"δεκα", 10},
    NumberWord{u"εντεκα", 11},     NumberWord{u"δωδεκα", 12},     NumberWord{u"δεκατρια", 13},
    NumberWord{u"δεκατρεισ", 13},  NumberWord{u"δεκατεσσερα", 14}, NumberWord{u"δεκατεσσερισ", 14},
    NumberWord{u"δεκαπεντε", 15},  NumberWord{u"δεκαεξι", 16},    NumberWord{u"δεκαεφτα", 17},
    NumberWord{u"δεκαεπτα", 17},   NumberWord{u"δεκαοχτω", 18},   NumberWord{u"δεκαοκτω", 18},
    NumberWord{u"δεκαεννια", 19},  NumberWord{u"δεκαεννεα", 19},  NumberWord{u"εικοσι", 20},
    NumberWord{u"τριαντα", 30},
};

std::optional<int> numberWord(QStringView word)
{
    for (const NumberWord &entry : kNumberWords)
        if (entry.word == word)
            return entry.value;
    return std::nullopt;
}

QString numbersAsDigits(const QString &text)
{
    QStringList out;
    constexpr int kNone = -1;
    int pending = kNone;
    const auto flush = [&] {
        if (pending != kNone)
            out << QString::number(pending);
        pending = kNone;
    };
    for (const QString &word : text.split(u' ')) {
        const std::optional<int> value = numberWord(word);
        if (!value) {
            flush();
            out << word;
        } else if (pending >= 20 && pending % 10 == 0 && *value <= 9) {
            pending += *value;
        } else {
            flush();
            pending = *value;
        }
    }
    flush();
    return out.join(u' ');
}

struct PhraseList
{
    CallOutcome outcome;
    std::initializer_list<QStringView> phrases;
};

// Tested in this order: the first list with a phrase anywhere in the text decides, so a refusal
// ("δεν ενδιαφερ…") wins over the interest phrase it contains.
const std::array<PhraseList, 5> &outcomeLists()
{
    static const std::array<PhraseList, 5> lists{{
        {CallOutcome::notInterested,
         {u"δεν ενδιαφερ", u"δεν θελει", u"δε θελει", u"δεν θελουν", u"δε θελουν", u"οχι ευχαριστω",
          u"να μην ξαναπαρ", u"αρνηθηκε", u"δεν χρειαζ", u"δε χρειαζ", u"εχουν ηδη προμηθευτ",
          u"εχει ηδη προμηθευτ", u"δουλευουν με αλλ", u"δεν μασ θελ", u"μην ξαναπαρ", u"να μη ξαναπαρ"}},
        {CallOutcome::appointment,
         {u"ραντεβου", u"συναντηση", u"να περασω", u"να παω απο", u"θα περασω", u"θα παω απο",
          u"θα τουσ επισκεφ", u"επισκεψη", u"κανονισαμε να", u"θα με δει", u"θα μασ δει"}},
        {CallOutcome::noAnswer,
         {u"δεν απαντησε", u"δεν απαντουσε", u"δεν σηκωσε", u"δε σηκωσε", u"δεν το σηκωσε", u"δε το σηκωσε",
          u"κλειστο", u"τηλεφωνητη", u"κατειλημμενο", u"κατηλειμμενο", u"εκτοσ δικτυου", u"απενεργοποιημενο",
          u"δεν ηταν διαθεσιμ", u"δεν ηταν εκει", u"λειπει", u"δεν βρηκα κανεν", u"δε βρηκα κανεν"}},
        {CallOutcome::callback,
         {u"να ξαναπαρ", u"ξαναπαρε", u"να τον παρω", u"να την παρω", u"επανακληση", u"παρε τηλεφωνο",
          u"να παρω", u"παρε ξανα", u"ξανα τηλεφωνο", u"να ξανατηλεφωνησ", u"να επικοινωνησ", u"θα με παρει",
          u"θα μασ παρει", u"θα με ξαναπαρει", u"να τουσ ξαναπαρ", u"πεσ μου αργοτερα", u"να ξαναμιλησ"}},
        {CallOutcome::interested,
         {u"ενδιαφερ", u"θελει προσφορα", u"στειλε προσφορα", u"θελει τιμ", u"να του στειλω", u"να τησ στειλω",
          u"να τουσ στειλω", u"στειλε τιμοκαταλογο", u"θελει καταλογο", u"θελει τιμοκαταλογο",
          u"θελουν προσφορα", u"ζητησε προσφορα", u"ζητησε τιμ"}},
    }};
    return lists;
}

std::optional<CallOutcome> outcomeOf(const QString &text)
{
    for (const PhraseList &list : outcomeLists())
        for (QStringView phrase : list.phrases)
            if (text.contains(phrase))
                return list.outcome;
    return std::nullopt;
}

struct Stem
{
    QStringView stem;
    int month;
};

// "μαΐ" cannot survive the folding; it stays so that the list reads as the months are written.
constexpr std::array kMonthStems{
    Stem{u"ιανουαρ", 1}, Stem{u"φεβρουαρ", 2}, Stem{u"μαρτ", 3},     Stem{u"απριλ", 4},  Stem{u"μαι", 5},
    Stem{u"μαΐ", 5},     Stem{u"ιουν", 6},     Stem{u"ιουλ", 7},     Stem{u"αυγουστ", 8}, Stem{u"σεπτεμβρ", 9},
    Stem{u"οκτωβρ", 10}, Stem{u"νοεμβρ", 11},  Stem{u"δεκεμβρ", 12},
};

constexpr std::array<QStringView, 7> kWeekdays{u"δευτερα", u"τριτη",    u"τεταρτη", u"πεμπτη",
                                               u"παρασκευη", u"σαββατο", u"κυριακη"};

/** Counts of days, weeks or months beyond this give no day: no follow-up lies 10,000 years ahead. */
constexpr qint64 kMaxCount = 4'000'000;

QDate clamped(int year, int month, int day)
{
    const QDate first(year, month, 1);
    return QDate(year, month, std::min(day, first.daysInMonth()));
}

/** Day d of a month, this year, or next year when that has passed. */
QDate nextDayOfMonth(const QDate &today, int month, int day)
{
    const QDate date = clamped(today.year(), month, day);
    return date < today ? clamped(today.year() + 1, month, day) : date;
}

QDate nextMonday(const QDate &today) { return today.addDays(8 - today.dayOfWeek()); }

/** A digit run as a count, or none when it is too large to mean a date. */
std::optional<qint64> count(const QString &digits)
{
    bool ok = false;
    const qint64 value = digits.toLongLong(&ok);
    if (!ok || value > kMaxCount)
        return std::nullopt;
    return value;
}

bool sensible(const QDate &date) { return date.isValid() && date.year() <= 9999; }

/** "σε N μέρες/εβδομάδες/μήνες"; a count too large for a calendar date leaves it to the next rule. */
std::optional<QDate> relativeDay(const QString &text, const QDate &today)
{
    static const QRegularExpression days(u"σε ([0-9]+) (μερεσ|ημερεσ|μερα|ημερα)"_s);
    static const QRegularExpression weeks(u"σε ([0-9]+) (εβδομαδεσ|εβδομαδα)"_s);
    static const QRegularExpression months(u"σε ([0-9]+) (μηνεσ|μηνα)"_s);
    if (const auto m = days.match(text); m.hasMatch()) {
        if (const auto n = count(m.captured(1)); n && sensible(today.addDays(*n)))
            return today.addDays(*n);
    }
    if (const auto m = weeks.match(text); m.hasMatch()) {
        if (const auto n = count(m.captured(1)); n && sensible(today.addDays(7 * *n)))
            return today.addDays(7 * *n);
    }
    if (const auto m = months.match(text); m.hasMatch()) {
        if (const auto n = count(m.captured(1)); n && *n <= 12 * 10000 && sensible(today.addMonths(int(*n))))
            return today.addMonths(int(*n));
    }
    return std::nullopt;
}

std::optional<QDate> calendarDay(const QString &text, const QDate &today)
{
    static const std::vector<QRegularExpression> named = [] {
        std::vector<QRegularExpression> out;
        for (const Stem &stem : kMonthStems)
            out.emplace_back(u"([0-9]{1,2}) "_s + stem.stem.toString());
        return out;
    }();
    for (std::size_t i = 0; i < kMonthStems.size(); ++i) {
        if (const auto m = named[i].match(text); m.hasMatch()) {
            const int day = m.captured(1).toInt();
            if (day >= 1 && day <= 31)
                return nextDayOfMonth(today, kMonthStems[i].month, day);
        }
    }
    static const QRegularExpression numeric(u"([0-9]{1,2})[/.-]([0-9]{1,2})"_s);
    if (const auto m = numeric.match(text); m.hasMatch()) {
        const int day = m.captured(1).toInt();
        const int month = m.captured(2).toInt();
        if (month >= 1 && month <= 12 && day >= 1 && day <= 31)
            return nextDayOfMonth(today, month, day);
    }
    static const QRegularExpression ofMonth(u"([0-9]{1,2}) του μηνα"_s);
    if (const auto m = ofMonth.match(text); m.hasMatch()) {
        const int day = m.captured(1).toInt();
        if (day >= 1 && day <= 31) {
            const QDate date = clamped(today.year(), today.month(), day);
            if (date >= today)
                return date;
            const QDate next = today.addMonths(1);
            return clamped(next.year(), next.month(), day);
        }
    }
    return std::nullopt;
}

std::optional<QDate> weekday(const QString &text, const QDate &today)
{
    static const std::vector<QRegularExpression> nextWeek = [] {
        std::vector<QRegularExpression> out;
        for (QStringView name : kWeekdays)
            out.emplace_back(u"(αλλη|επομενη) "_s + name.toString() + u"|"_s + name.toString()
                             + u" (τησ αλλησ|τησ επομενησ)"_s);
        return out;
    }();
    for (std::size_t index = 0; index < kWeekdays.size(); ++index) {
        if (!text.contains(kWeekdays[index]))
            continue;
        const int wanted = int(index) + 1;
        if (nextWeek[index].match(text).hasMatch())
            return nextMonday(today).addDays(wanted - 1);
        const int ahead = ((wanted - today.dayOfWeek()) % 7 + 7) % 7;
        return today.addDays(ahead == 0 ? 7 : ahead);
    }
    return std::nullopt;
}

std::optional<QDate> dayOf(const QString &text, const QDate &today)
{
    static const QRegularExpression todayWord(u"(^| )σημερα( |$)"_s);
    static const QRegularExpression nextWeek(u"(αλλη|επομενη) εβδομαδα"_s);
    static const QRegularExpression nextMonth(u"(αλλο|επομενο) μηνα"_s);
    if (text.contains(u"μεθαυριο"))
        return today.addDays(2);
    if (text.contains(u"αυριο"))
        return today.addDays(1);
    if (todayWord.match(text).hasMatch())
        return today;
    if (const auto day = relativeDay(text, today))
        return day;
    if (const auto day = calendarDay(text, today))
        return day;
    if (const auto day = weekday(text, today))
        return day;
    if (nextWeek.match(text).hasMatch())
        return nextMonday(today);
    if (nextMonth.match(text).hasMatch()) {
        const QDate next = today.addMonths(1);
        return QDate(next.year(), next.month(), 1);
    }
    return std::nullopt;
}

bool followedByDate(const QString &text, qsizetype end)
{
    const QStringView rest = QStringView(text).mid(end).trimmed();
    if (rest.startsWith(u"του μηνα"))
        return true;
    for (const Stem &stem : kMonthStems)
        if (rest.startsWith(stem.stem))
            return true;
    return false;
}

std::optional<QTime> timeOf(const QString &text)
{
    static const QRegularExpression afternoon(u"απογευμα|βραδυ|μ\\.?μ\\.?(?![α-ω])"_s);
    static const QRegularExpression morning(u"πρωι|π\\.?μ\\.?(?![α-ω])"_s);
    static const QRegularExpression candidate(
        u"στισ ([0-9]{1,2})(?:[:.]([0-9]{2}))?(?![0-9/-])( και μιση| και τεταρτο| παρα τεταρτο)?"_s);
    auto matches = candidate.globalMatch(text);
    while (matches.hasNext()) {
        const QRegularExpressionMatch m = matches.next();
        if (followedByDate(text, m.capturedEnd()))
            continue;
        int hour = m.captured(1).toInt();
        int minutes = m.captured(2).isEmpty() ? 0 : m.captured(2).toInt();
        const QString suffix = m.captured(3);
        if (suffix == u" παρα τεταρτο") {
            hour -= 1;
            minutes = 45;
        } else if (suffix == u" και τεταρτο") {
            minutes = 15;
        } else if (suffix == u" και μιση") {
            minutes = 30;
        }
        if (hour < 0 || hour > 23 || minutes >= 60)
            return std::nullopt;
        const bool pm = afternoon.match(text).hasMatch();
        const bool am = morning.match(text).hasMatch();
        if (hour < 12 && pm)
            hour += 12;
        else if (hour >= 1 && hour <= 7 && !am)
            hour += 12;
        return QTime(hour, minutes);
    }
    if (text.contains(u"μεσημερι"))
        return QTime(12, 0);
    return std::nullopt;
}

} // namespace

QString DictationRules::workingText(const QString &text)
{
    QString working = foldGreek(text.toLower());
    for (QChar &c : working)
        if (c == u',' || c == u';' || c == u'!' || c == u'?')
            c = u' ';
    return numbersAsDigits(working.simplified());
}

DictationResult DictationRules::parse(const QString &text)
{
    return parse(text, Clock::instance().now().toLocalTime());
}

DictationResult DictationRules::parse(const QString &text, const QDateTime &now)
{
    DictationResult result;
    result.note = text.trimmed();
    if (!result.note.isEmpty())
        result.note[0] = result.note.at(0).toUpper();

    const QString working = workingText(text);
    result.outcome = outcomeOf(working);

    const QDateTime local = now.toLocalTime();
    const QDate today = local.date();
    const std::optional<QDate> day = dayOf(working, today);
    const std::optional<QTime> time = timeOf(working);
    if (day && time)
        result.followUp = QDateTime(*day, *time);
    else if (day)
        result.followUp = QDateTime(*day, QTime(0, 0));
    else if (time) {
        const QDateTime at(today, *time);
        result.followUp = at > local ? at : QDateTime(today.addDays(1), *time);
    }
    return result;
}
