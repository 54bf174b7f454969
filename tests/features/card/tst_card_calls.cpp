// The card's call flow, next steps, deal, tags, notes, history and calendar file over a recording
// record of actions, on the fake clock in Athens time (DST and midnight included). The calendar
// file is read back by a real iCalendar reader.
#include "backend_errors.h"
#include "business_card_model.h"
#include "calendar_file.h"
#include "card_calls.h"
#include "connection.h"
#include "deal_value.h"
#include "fake_clock.h"
#include "fake_file_saving.h"
#include "i18n.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <ctime>

namespace {

const QString kScope = QStringLiteral("user-1:team-1");

/** The record's calls as "member(arguments)"; members in failing throw a refused database call. */
struct Log
{
    QStringList calls;
    QSet<QString> failing;
    bool team = true;
    bool dialable = true;
};

QString rowText(const OrderedRow &row)
{
    QStringList parts;
    for (const auto &[k, v] : row)
        parts << k + QLatin1Char('=') + (v.isNull() ? QStringLiteral("null") : v.toVariant().toString());
    return parts.join(QLatin1Char(','));
}

QCoro::Task<void> record(Log *log, QString member, QString call)
{
    log->calls << call;
    if (log->failing.contains(member))
        throw DatabaseError(QStringLiteral("42501"), QStringLiteral("permission denied"));
    co_return;
}

BusinessCardActions actionsFor(Log *log, QList<HistoryEntry> history = {})
{
    BusinessCardActions a;
    a.setStatus = [log](LeadStatus s) { return record(log, QStringLiteral("setStatus"), QStringLiteral("setStatus(%1)").arg(LeadStatuses::key(s))); };
    a.updateStatus = [log](StatusEdit e) { return record(log, QStringLiteral("updateStatus"), QStringLiteral("updateStatus(%1)").arg(rowText(e.changes))); };
    a.logCall = [log]() -> QCoro::Task<std::optional<QString>> {
        co_await record(log, QStringLiteral("logCall"), QStringLiteral("logCall()"));
        co_return log->team ? std::optional<QString>(QStringLiteral("log-1")) : std::nullopt;
    };
    a.setCallOutcome = [log](QString id, CallOutcome o, std::optional<QString> note) {
        return record(log, QStringLiteral("setCallOutcome"),
                      QStringLiteral("setCallOutcome(%1,%2,%3)").arg(id, CallOutcomes::key(o), note.value_or(QStringLiteral("none"))));
    };
    a.history = [log, history]() -> QCoro::Task<QList<HistoryEntry>> {
        co_await record(log, QStringLiteral("history"), QStringLiteral("history()"));
        co_return history;
    };
    a.toggleTag = [log](QString id) { return record(log, QStringLiteral("toggleTag"), QStringLiteral("toggleTag(%1)").arg(id)); };
    a.createTag = [log](QString name, QString color) {
        return record(log, QStringLiteral("createTag"), QStringLiteral("createTag(%1,%2)").arg(name, color));
    };
    return a;
}

Business cafe()
{
    Business b;
    b.id = QStringLiteral("b-1");
    b.name = QStringLiteral("Καφέ Ένα");
    b.address = QStringLiteral("Ερμού 1");
    b.phone = QStringLiteral("210 1000001");
    return b;
}

/** Records tel links and answers as told. */
class Dialer : public LinkLauncher
{
public:
    bool answer = true;
    QList<QUrl> opened;
    bool open(const QUrl &link) override
    {
        opened << link;
        return answer;
    }
};

void settle()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

QDateTime utc(int y, int m, int d, int h, int min)
{
    return QDateTime(QDate(y, m, d), QTime(h, min), Qt::UTC);
}

DateTime athens(int y, int m, int d, int h, int min)
{
    return DateTime::local(QDate(y, m, d), QTime(h, min));
}

} // namespace

class TestCardCalls : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void outcomeNextStep_data();
    void outcomeNextStep();
    void callFailures_data();
    void callFailures();
    void dealValue_data();
    void dealValue();
    void dealValueField_data();
    void dealValueField();
    void dealEditor_data();
    void dealEditor();
    void nextStepEdits();
    void tags();
    void notesDrafts();
    void history_data();
    void history();
    void icsReadBack_data();
    void icsReadBack();
    void icsLines();
    void icsNoControlCharacters_data();
    void icsNoControlCharacters();
    void icsSave_data();
    void icsSave();

private:
    /** A card over log for business b (with a team's tags). */
    void show(const Business &b, std::optional<QString> scope = kScope, QList<HistoryEntry> history = {});

    FakeClock m_clock;
    Log m_log;
    Dialer m_dialer;
    std::unique_ptr<BusinessCardModel> m_card;
    std::unique_ptr<QSignalSpy> m_toasts;
};

void TestCardCalls::initTestCase()
{
    qputenv("TZ", "Europe/Athens");
    tzset();
    Clock::setInstance(&m_clock);
}

void TestCardCalls::init()
{
    m_log = {};
    m_dialer.answer = true;
    m_dialer.opened.clear();
    m_clock.set(utc(2026, 1, 15, 9, 0));
    m_card.reset();
}

void TestCardCalls::show(const Business &b, std::optional<QString> scope, QList<HistoryEntry> history)
{
    if (!m_card) {
        m_card = std::make_unique<BusinessCardModel>();
        m_card->calls()->setLauncher(&m_dialer);
        m_toasts = std::make_unique<QSignalSpy>(m_card.get(), &BusinessCardModel::toast);
    }
    BusinessCardInputs in;
    in.business = b;
    in.draftScope = std::move(scope);
    in.teamTags = {TeamTag{QStringLiteral("t-1"), QStringLiteral("Ταμειακή"), QStringLiteral("#2FBF71")},
                   TeamTag{QStringLiteral("t-2"), QStringLiteral("Κακό χρώμα"), QStringLiteral("πράσινο")}};
    in.script = QStringLiteral("Καλημέρα, από την Brontavela.");
    m_card->setCard(std::move(in), actionsFor(&m_log, std::move(history)));
}

// ---- Call flow ----

void TestCardCalls::outcomeNextStep_data()
{
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<QString>("dealStage");
    QTest::addColumn<DateTime>("appointment");
    QTest::addColumn<QStringList>("picker");  // the date picker's initial, first, last; then hour and minute
    QTest::addColumn<QDate>("chosenDay");
    QTest::addColumn<QTime>("chosenTime");
    QTest::addColumn<QString>("saved");       // the edit after the outcome, or the setStatus call
    QTest::addColumn<QString>("message");

    const DateTime none;
    QTest::newRow("no answer") << utc(2026, 1, 15, 9, 0) << "no_answer" << "" << none << QStringList{} << QDate() << QTime()
                               << "" << "Καταγράφηκε: δεν απάντησε";
    QTest::newRow("callback from tomorrow") << utc(2026, 1, 15, 9, 0) << "callback" << "" << none
                                            << QStringList{"2026-01-16", "2025-01-15", "2028-01-15"} << QDate(2026, 1, 20) << QTime()
                                            << "updateStatus(callback_date=2026-01-20)" << "Επανάκληση: 20/1/2026";
    // 22:30 UTC is already the next day in Athens: "today" and "tomorrow" are Athens days.
    QTest::newRow("callback after Athens midnight") << utc(2026, 1, 15, 22, 30) << "callback" << "" << none
                                                    << QStringList{"2026-01-17", "2025-01-16", "2028-01-16"} << QDate(2026, 1, 17)
                                                    << QTime() << "updateStatus(callback_date=2026-01-17)" << "Επανάκληση: 17/1/2026";
    QTest::newRow("interested opens a deal") << utc(2026, 1, 15, 9, 0) << "interested" << "" << none << QStringList{} << QDate()
                                             << QTime() << "updateStatus(deal_stage=lead)" << "Σημειώθηκε ως ευκαιρία";
    QTest::newRow("interested keeps an offer") << utc(2026, 1, 15, 9, 0) << "interested" << "offer" << none << QStringList{}
                                               << QDate() << QTime() << "" << "";
    // 29 March 2026 the clocks go forward in Athens: 10:00 there is 07:00 UTC, the day before 08:00.
    QTest::newRow("appointment on the DST day") << utc(2026, 3, 27, 9, 0) << "appointment" << "" << none
                                                << QStringList{"2026-03-28", "2026-02-25", "2028-03-26", "10", "0"}
                                                << QDate(2026, 3, 29) << QTime(10, 0)
                                                << "updateStatus(appointment_at=2026-03-29T07:00:00.000Z,appointment_note=null)"
                                                << "Ραντεβού: 29/3/2026 10:00";
    QTest::newRow("appointment before DST") << utc(2026, 3, 27, 9, 0) << "appointment" << "" << none
                                            << QStringList{"2026-03-28", "2026-02-25", "2028-03-26", "10", "0"}
                                            << QDate(2026, 3, 28) << QTime(10, 0)
                                            << "updateStatus(appointment_at=2026-03-28T08:00:00.000Z,appointment_note=null)"
                                            << "Ραντεβού: 28/3/2026 10:00";
    QTest::newRow("appointment kept at 15:30") << utc(2026, 1, 15, 9, 0) << "appointment" << "" << athens(2026, 1, 18, 15, 30)
                                               << QStringList{"2026-01-18", "2025-12-16", "2028-01-15", "15", "30"}
                                               << QDate(2026, 1, 19) << QTime(15, 30)
                                               << "updateStatus(appointment_at=2026-01-19T13:30:00.000Z,appointment_note=null)"
                                               << "Ραντεβού: 19/1/2026 15:30";
    QTest::newRow("not interested") << utc(2026, 1, 15, 9, 0) << "not_interested" << "" << none << QStringList{} << QDate()
                                    << QTime() << "setStatus(rejected)" << "";
}

void TestCardCalls::outcomeNextStep()
{
    QFETCH(QDateTime, now);
    QFETCH(QString, outcome);
    QFETCH(QString, dealStage);
    QFETCH(DateTime, appointment);
    QFETCH(QStringList, picker);
    QFETCH(QDate, chosenDay);
    QFETCH(QTime, chosenTime);
    QFETCH(QString, saved);
    QFETCH(QString, message);

    m_clock.set(now);
    Business b = cafe();
    if (!dealStage.isEmpty())
        b.dealStage = dealStage;
    if (appointment.isValid())
        b.appointmentAt = appointment.toUtc();
    show(b);
    CardCalls *calls = m_card->calls();
    QSignalSpy asked(calls, &CardCalls::outcomeRequested);
    QSignalSpy dates(calls, &CardCalls::dateRequested);
    QSignalSpy times(calls, &CardCalls::timeRequested);

    calls->call();
    settle();
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("210 1000001"));
    QCOMPARE(m_dialer.opened, QList<QUrl>{QUrl(QStringLiteral("tel:2101000001"))});
    QCOMPARE(asked.count(), 1);
    QCOMPARE(asked.at(0).at(0).toString(), b.name);
    QCOMPARE(m_toasts->takeFirst().at(0).toString(), QStringLiteral("Κλήση στο 210 1000001 (ο αριθμός αντιγράφηκε)"));

    calls->answerOutcome(outcome, QStringLiteral("  μίλησα με τον ιδιοκτήτη "));
    settle();
    QStringList expected{QStringLiteral("logCall()"), QStringLiteral("setCallOutcome(log-1,%1,μίλησα με τον ιδιοκτήτη)").arg(outcome)};
    if (!picker.isEmpty()) {
        QCOMPARE(dates.count(), 1);
        QCOMPARE(QStringList({dates.at(0).at(0).toString(), dates.at(0).at(1).toString(), dates.at(0).at(2).toString()}),
                 picker.mid(0, 3));
        calls->chooseDate(chosenDay);
        settle();
        if (picker.size() > 3) {
            QCOMPARE(times.count(), 1);
            QCOMPARE(QStringList({times.at(0).at(0).toString(), times.at(0).at(1).toString()}), picker.mid(3));
            calls->chooseTime(chosenTime.hour(), chosenTime.minute());
            settle();
        }
    } else {
        QCOMPARE(dates.count(), 0);
    }
    if (!saved.isEmpty())
        expected << saved;
    QCOMPARE(m_log.calls, expected);
    QStringList shown;
    for (const auto &toast : *m_toasts)
        shown << toast.at(0).toString();
    QCOMPARE(shown, message.isEmpty() ? QStringList{} : QStringList{message});
}

void TestCardCalls::callFailures_data()
{
    QTest::addColumn<QString>("failing");
    QTest::addColumn<bool>("team");
    QTest::addColumn<bool>("dialable");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<QStringList>("toasts");

    const QString copied = QStringLiteral("Ο αριθμός 210 1000001 αντιγράφηκε· η κλήση καταγράφηκε");
    QTest::newRow("no telephony handler") << "" << true << false << true << QStringList{copied};
    QTest::newRow("no team: no outcome asked") << "" << false << true << false
                                               << QStringList{QStringLiteral("Κλήση στο 210 1000001 (ο αριθμός αντιγράφηκε)")};
    QTest::newRow("logging fails") << "logCall" << true << true << false << QStringList{QStringLiteral("Η κλήση δεν καταγράφηκε")};
    QTest::newRow("outcome not saved") << "setCallOutcome" << true << false << true
                                       << QStringList{copied, QStringLiteral("Το αποτέλεσμα δεν αποθηκεύτηκε")};
}

void TestCardCalls::callFailures()
{
    QFETCH(QString, failing);
    QFETCH(bool, team);
    QFETCH(bool, dialable);
    QFETCH(bool, asked);
    QFETCH(QStringList, toasts);

    m_log.team = team;
    if (!failing.isEmpty())
        m_log.failing << failing;
    m_dialer.answer = dialable;
    show(cafe());
    QSignalSpy requests(m_card->calls(), &CardCalls::outcomeRequested);
    QSignalSpy dates(m_card->calls(), &CardCalls::dateRequested);
    m_card->calls()->call();
    settle();
    QCOMPARE(requests.count(), asked ? 1 : 0);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("210 1000001"));
    if (asked) {
        m_card->calls()->answerOutcome(QStringLiteral("callback"), QString());
        settle();
    }
    QStringList shown;
    for (const auto &toast : *m_toasts)
        shown << toast.at(0).toString();
    QCOMPARE(shown, toasts);
    // A refused outcome asks for no next step.
    if (failing == QLatin1String("setCallOutcome"))
        QCOMPARE(dates.count(), 0);
}

// ---- Deal ----

void TestCardCalls::dealValue_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("kind");
    QTest::addColumn<double>("amount");

    const int empty = int(DealValueInput::Kind::empty), amount = int(DealValueInput::Kind::amount),
              invalid = int(DealValueInput::Kind::invalid);
    QTest::newRow("blank") << "   " << empty << 0.0;
    QTest::newRow("euro sign only") << " € " << empty << 0.0;
    QTest::newRow("greek grouped decimal") << "1.234,56" << amount << 1234.56;
    QTest::newRow("decimal comma") << "1234,5" << amount << 1234.5;
    QTest::newRow("grouped by blank") << "1 234" << amount << 1234.0;
    QTest::newRow("grouped by no-break blank") << QStringLiteral("12\u00a0500 €") << amount << 12500.0;
    QTest::newRow("thousands dot") << "1.500" << amount << 1500.0;
    QTest::newRow("millions") << "1.234.567" << amount << 1234567.0;
    QTest::newRow("comma with euro and blank") << "1500,50 €" << amount << 1500.5;
    QTest::newRow("decimal point") << "12.5" << amount << 12.5;
    QTest::newRow("zero point") << "0.500" << amount << 0.5;
    QTest::newRow("leading comma") << ",75" << amount << 0.75;
    QTest::newRow("letters") << "χίλια" << invalid << 0.0;
    QTest::newRow("digits and letters") << "12abc" << invalid << 0.0;
    QTest::newRow("negative") << "-200" << invalid << 0.0;
    QTest::newRow("bad grouping") << "1.23,5" << invalid << 0.0;
    QTest::newRow("two commas") << "1,2,3" << invalid << 0.0;
    QTest::newRow("trailing comma") << "15," << invalid << 0.0;
    QTest::newRow("exponent") << "1e5" << invalid << 0.0;
}

void TestCardCalls::dealValue()
{
    QFETCH(QString, text);
    QFETCH(int, kind);
    QFETCH(double, amount);
    const DealValueInput value = DealValueInput::parse(text);
    QCOMPARE(int(value.kind), kind);
    QCOMPARE(value.amount, amount);
}

void TestCardCalls::dealValueField_data()
{
    QTest::addColumn<double>("stored");
    QTest::addColumn<QString>("field");
    QTest::newRow("grouped with decimals") << 1234.56 << "1.234,56";
    QTest::newRow("small whole") << 800.0 << "800";
    QTest::newRow("whole thousands") << 1500.0 << "1.500";
    QTest::newRow("millions") << 1234567.0 << "1.234.567";
    QTest::newRow("below one") << 0.5 << "0,50";
    QTest::newRow("three digits with decimals") << 999.9 << "999,90";
}

// The field shows a stored amount as it was typed, and reading it back gives the same amount.
void TestCardCalls::dealValueField()
{
    QFETCH(double, stored);
    QFETCH(QString, field);
    QCOMPARE(DealValueInput::fieldText(stored), field);
    const DealValueInput again = DealValueInput::parse(field);
    QCOMPARE(int(again.kind), int(DealValueInput::Kind::amount));
    QCOMPARE(again.amount, stored);
}

void TestCardCalls::dealEditor_data()
{
    QTest::addColumn<int>("stage");   // -1: the value field is saved instead
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("saved");
    QTest::addColumn<QString>("message");

    QTest::newRow("won makes a client") << 4 << "" << "updateStatus(status=client,deal_stage=won)" << "Στάδιο: Κλείσιμο (κερδήθηκε)";
    QTest::newRow("lost rejects") << 5 << "" << "updateStatus(status=rejected,deal_stage=lost)" << "Στάδιο: Χάθηκε";
    QTest::newRow("offer") << 2 << "" << "updateStatus(deal_stage=offer)" << "Στάδιο: Προσφορά";
    QTest::newRow("no stage") << 0 << "" << "updateStatus(deal_stage=null)" << "Η ευκαιρία αφαιρέθηκε";
    QTest::newRow("value rounded in the message") << -1 << "1500,50 €" << "updateStatus(deal_value=1500.5)" << "Αξία: 1501 €";
    QTest::newRow("value cleared") << -1 << "" << "updateStatus(deal_value=null)" << "Η αξία αφαιρέθηκε";
    QTest::newRow("junk refused") << -1 << "πολλά" << "" << "Η αξία «πολλά» δεν είναι ποσό. Γράψε π.χ. 1.234,56";
}

void TestCardCalls::dealEditor()
{
    QFETCH(int, stage);
    QFETCH(QString, value);
    QFETCH(QString, saved);
    QFETCH(QString, message);

    Business b = cafe();
    b.dealValue = 800;
    show(b);
    CardCalls *calls = m_card->calls();
    QCOMPARE(calls->dealValueText(), QStringLiteral("800"));
    if (stage >= 0) {
        calls->chooseStage(stage);
    } else {
        calls->setDealValueText(value);
        calls->saveValue();
    }
    settle();
    QCOMPARE(m_log.calls, saved.isEmpty() ? QStringList{} : QStringList{saved});
    QCOMPARE(m_toasts->count(), 1);
    QCOMPARE(m_toasts->at(0).at(0).toString(), message);
}

void TestCardCalls::nextStepEdits()
{
    Business b = cafe();
    b.callbackDate = DateTime::localDate(QDate(2026, 1, 20));
    b.appointmentAt = athens(2026, 1, 22, 11, 0).toUtc();
    b.appointmentNote = QStringLiteral("παρουσίαση");
    b.dealStage = QStringLiteral("κάτι άγνωστο");
    b.dealValue = 1500.75;
    show(b);
    CardCalls *calls = m_card->calls();
    QCOMPARE(calls->callbackLabel(), QStringLiteral("20/1/2026"));
    QCOMPARE(calls->appointmentLabel(), QStringLiteral("22/1/2026 11:00"));
    QCOMPARE(calls->dealTitle(), QStringLiteral("Ευκαιρία · 1501 €"));
    QCOMPARE(calls->dealValueText(), QStringLiteral("1.500,75"));
    // Unknown stage text: no stage in the dropdown and an empty progress bar.
    QCOMPARE(calls->stageIndex(), 0);
    QCOMPARE(calls->stageStep(), -1);

    calls->removeCallback();
    calls->submitAppointmentNote(QStringLiteral("  ταμειακή  "));
    calls->cancelAppointment();
    settle();
    QCOMPARE(m_log.calls, QStringList({QStringLiteral("updateStatus(callback_date=null)"),
                                       QStringLiteral("updateStatus(appointment_note=ταμειακή)"),
                                       QStringLiteral("updateStatus(appointment_at=null,appointment_note=null)")}));

    // Without an appointment the note waits for the picker; nothing to remove or cancel.
    m_log.calls.clear();
    show(cafe());
    QCOMPARE(calls->callbackLabel(), QStringLiteral("Ορισμός ημερομηνίας"));
    QCOMPARE(calls->appointmentLabel(), QStringLiteral("Κλείσιμο ραντεβού"));
    QCOMPARE(calls->dealTitle(), QStringLiteral("Ευκαιρία"));
    calls->submitAppointmentNote(QStringLiteral("θα φέρω κατάλογο"));
    calls->removeCallback();
    calls->cancelAppointment();
    settle();
    QVERIFY(m_log.calls.isEmpty());
    m_card->setAppointmentNote(QStringLiteral("θα φέρω κατάλογο"));
    calls->pickAppointment();
    calls->chooseDate(QDate(2026, 1, 16));
    calls->chooseTime(9, 45);
    settle();
    QCOMPARE(m_log.calls, QStringList{QStringLiteral("updateStatus(appointment_at=2026-01-16T07:45:00.000Z,appointment_note=θα φέρω κατάλογο)")});

    // A cancelled picker saves nothing, and a stray answer afterwards neither.
    m_log.calls.clear();
    calls->pickCallback();
    calls->cancelPicker();
    calls->chooseDate(QDate(2026, 1, 30));
    settle();
    QVERIFY(m_log.calls.isEmpty());
}

void TestCardCalls::tags()
{
    Business b = cafe();
    b.tagIds = {QStringLiteral("t-2")};
    show(b);
    CardCalls *calls = m_card->calls();
    const QVariantList tags = calls->tags();
    QCOMPARE(tags.size(), 2);
    QCOMPARE(tags.at(0).toMap().value(QStringLiteral("selected")).toBool(), false);
    QCOMPARE(tags.at(1).toMap().value(QStringLiteral("selected")).toBool(), true);
    QCOMPARE(tags.at(1).toMap().value(QStringLiteral("color")).toString(), QStringLiteral("#5b8def"));

    calls->toggleTag(QStringLiteral("t-1"));
    calls->createTag(QStringLiteral("   "), QStringLiteral("#E5484D"));
    calls->createTag(QStringLiteral("  θέλει ταμειακή "), QStringLiteral("#E5484D"));
    settle();
    QCOMPARE(m_log.calls, QStringList({QStringLiteral("toggleTag(t-1)"), QStringLiteral("createTag(θέλει ταμειακή,#E5484D)")}));
    QCOMPARE(m_toasts->count(), 0);

    // A refused creation says why instead of passing in silence.
    m_log.failing << QStringLiteral("createTag");
    calls->createTag(QStringLiteral("VIP"), QStringLiteral("#5B8DEF"));
    settle();
    QCOMPARE(m_toasts->count(), 1);
    QCOMPARE(m_toasts->at(0).at(0).toString(), connectionMessage(std::make_exception_ptr(DatabaseError(QStringLiteral("42501"), QString()))));
}

void TestCardCalls::notesDrafts()
{
    const QString scope = QStringLiteral("user-9:team-9");
    show(cafe(), scope);
    m_card->setNotes(QStringLiteral("να ζητήσω τον Νίκο"));
    Business other = cafe();
    other.id = QStringLiteral("b-2");
    show(other, scope);
    QCOMPARE(m_card->notes(), QString());
    show(cafe(), scope);
    QCOMPARE(m_card->notes(), QStringLiteral("να ζητήσω τον Νίκο"));
    QVERIFY(m_card->notesDirty());

    // A refused save keeps the draft; a saved one lets it go.
    m_log.failing << QStringLiteral("updateStatus");
    m_card->calls()->saveNotes();
    settle();
    QCOMPARE(ConnectionDrafts::read(scope, QStringLiteral("b-1")), std::optional<QString>(QStringLiteral("να ζητήσω τον Νίκο")));
    m_log.failing.clear();
    m_card->calls()->saveNotes();
    settle();
    QCOMPARE(ConnectionDrafts::read(scope, QStringLiteral("b-1")), std::nullopt);
    QVERIFY(!m_card->notesDirty());
    QCOMPARE(m_log.calls.last(), QStringLiteral("updateStatus(notes=να ζητήσω τον Νίκο)"));

    m_card->setPhone(QStringLiteral(" 2109999999 "));
    m_card->calls()->savePhone();
    settle();
    QCOMPARE(m_log.calls.last(), QStringLiteral("updateStatus(corrected_phone=2109999999)"));
}

// ---- History ----

void TestCardCalls::history_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<QString>("oldStatus");
    QTest::addColumn<QString>("newStatus");
    QTest::addColumn<QString>("title");

    QTest::newRow("dialed call") << "call" << "dialed" << "" << "" << "Κλήση";
    QTest::newRow("callback call") << "call" << "callback" << "" << "" << "Να ξαναπάρω";
    QTest::newRow("unknown outcome as it is") << "call" << "voicemail" << "" << "" << "voicemail";
    QTest::newRow("status change") << "status" << "" << "open" << "client" << "Ανοιχτό → Πελάτης";
    QTest::newRow("unknown old status") << "status" << "" << "???" << "rejected" << "Ανοιχτό → Απόρριψη";
}

void TestCardCalls::history()
{
    QFETCH(QString, kind);
    QFETCH(QString, outcome);
    QFETCH(QString, oldStatus);
    QFETCH(QString, newStatus);
    QFETCH(QString, title);

    HistoryEntry entry;
    entry.at = DateTime(utc(2026, 1, 14, 8, 5));
    entry.kind = kind;
    entry.who = QStringLiteral("Μαρία");
    if (!outcome.isEmpty())
        entry.outcome = outcome;
    if (!oldStatus.isEmpty())
        entry.oldStatus = oldStatus;
    if (!newStatus.isEmpty())
        entry.newStatus = newStatus;
    entry.note = QStringLiteral("ξανά την Τρίτη");
    show(cafe(), kScope, {entry});
    CardCalls *calls = m_card->calls();
    calls->loadHistory();
    settle();
    QVERIFY(!calls->historyLoading());
    QCOMPARE(calls->history().size(), 1);
    const QVariantMap row = calls->history().at(0).toMap();
    QCOMPARE(row.value(QStringLiteral("title")).toString(), title);
    QCOMPARE(row.value(QStringLiteral("line")).toString(), QStringLiteral("14/1/2026 10:05 · Μαρία"));
    QCOMPARE(row.value(QStringLiteral("call")).toBool(), kind == QLatin1String("call"));
    QCOMPARE(row.value(QStringLiteral("note")).toString(), QStringLiteral("ξανά την Τρίτη"));
}

// ---- Calendar file ----

void TestCardCalls::icsReadBack_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("contact");
    QTest::addColumn<QString>("note");
    QTest::addColumn<QString>("description");

    QTest::addColumn<QString>("summary"); // as a calendar program reads it: line breaks become LF

    QTest::newRow("plain") << "Καφέ Ένα" << "Ερμού 1" << "Νίκος" << "" << "Επαφή: Νίκος\nΤηλ.: 210 1000001"
                           << "Ραντεβού: Καφέ Ένα";
    QTest::newRow("hostile name and note")
        << "Α;Β,Γ\\Δ\r\nEND:VCALENDAR" << "Οδός 1, Αθήνα; 3ος"
        << "" << "γραμμή 1\nBEGIN:VEVENT\r\nUID:evil\\x"
        << "Τηλ.: 210 1000001\nγραμμή 1\nBEGIN:VEVENT\nUID:evil\\x" << "Ραντεβού: Α;Β,Γ\\Δ\nEND:VCALENDAR";
    QTest::newRow("long greek and emoji") << QString(60, QChar(0x03B1)) + QStringLiteral("😀☕") << "" << "" << ""
                                          << "Τηλ.: 210 1000001" << QStringLiteral("Ραντεβού: ") + QString(60, QChar(0x03B1)) + QStringLiteral("😀☕");
}

void TestCardCalls::icsReadBack()
{
    QFETCH(QString, name);
    QFETCH(QString, address);
    QFETCH(QString, contact);
    QFETCH(QString, note);
    QFETCH(QString, description);
    QFETCH(QString, summary);

    Business b = cafe();
    b.name = name;
    b.address = address.isEmpty() ? std::nullopt : std::optional<QString>(address);
    if (!contact.isEmpty())
        b.contactName = contact;
    if (!note.isEmpty())
        b.appointmentNote = note;
    b.appointmentAt = athens(2026, 3, 5, 10, 30).toUtc();
    const QByteArray text = CardCalls::icsFor(b);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.ics"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text);
    file.close();
    QProcess reader;
    reader.start(QStringLiteral(BRONTAVELA_SYSTEM_PYTHON), {QStringLiteral(BRONTAVELA_CARD_TEST_DIR "/ics_read.py"), path});
    QVERIFY(reader.waitForFinished(30000));
    QVERIFY2(reader.exitCode() == 0, reader.readAllStandardError().constData());
    const QJsonObject event = QJsonDocument::fromJson(reader.readAllStandardOutput()).object();
    QCOMPARE(event.value(QStringLiteral("events")).toInt(), 1);
    QCOMPARE(event.value(QStringLiteral("uid")).toString(),
             QStringLiteral("b-1-%1@%2").arg(b.appointmentAt->microsSinceEpoch() / 1000).arg(QString::fromLatin1(CalendarFile::kUidDomain)));
    QCOMPARE(event.value(QStringLiteral("summary")).toString(), summary);
    QCOMPARE(event.value(QStringLiteral("alarm")).toString(), summary);
    if (address.isEmpty())
        QVERIFY(event.value(QStringLiteral("location")).isNull());
    else
        QCOMPARE(event.value(QStringLiteral("location")).toString(), address);
    QCOMPARE(event.value(QStringLiteral("description")).toString(), description);
    QCOMPARE(event.value(QStringLiteral("start")).toString(), QStringLiteral("2026-03-05T08:30:00+00:00"));
    QCOMPARE(event.value(QStringLiteral("end")).toString(), QStringLiteral("2026-03-05T09:00:00+00:00"));
    QCOMPARE(event.value(QStringLiteral("trigger")).toString(), QStringLiteral("-1 day, 23:30:00"));
}

void TestCardCalls::icsLines()
{
    const DateTime start = athens(2026, 3, 5, 10, 30);
    const QByteArray text = CalendarFile::buildIcs(QStringLiteral("b-1-1"), QString(40, QChar(0x03B1)), start, std::nullopt,
                                                   QString(), DateTime(utc(2026, 3, 1, 12, 0)));
    QVERIFY(text.endsWith("END:VCALENDAR\r\n"));
    const QList<QByteArray> lines = text.chopped(1).split('\n');
    for (const QByteArray &line : lines) {
        QVERIFY2(line.endsWith('\r'), line.constData());
        QVERIFY2(line.size() - 1 <= 75, line.constData());
    }
    QVERIFY(text.contains("DTSTAMP:20260301T120000Z\r\nDTSTART:20260305T083000Z\r\nDTEND:20260305T090000Z\r\n"));
    // 40 two-octet letters after "SUMMARY:": 33 fit in the first 75 octets (74), the rest follows a blank.
    const QString first = QStringLiteral("SUMMARY:") + QString(33, QChar(0x03B1));
    QVERIFY(text.contains(first.toUtf8() + "\r\n " + QString(7, QChar(0x03B1)).toUtf8() + "\r\n"));
    // No address, no contact or note: no LOCATION and no event DESCRIPTION, the alarm's is there.
    QVERIFY(!text.contains("LOCATION:"));
    QCOMPARE(text.count("DESCRIPTION:"), 1);
    QVERIFY(text.contains("ACTION:DISPLAY\r\nDESCRIPTION:"));
    QCOMPARE(CalendarFile::escapeText(QStringLiteral("a\\b;c,d\r\ne\nf\rg")), QStringLiteral("a\\\\b\\;c\\,d\\ne\\nf\\ng"));
}

void TestCardCalls::icsNoControlCharacters_data()
{
    QTest::addColumn<QString>("inner"); // between "a" and "b" in every text of the event
    QTest::addColumn<QString>("escaped"); // what the text becomes
    QTest::newRow("NUL") << QString(QChar(0x0000)) << "ab";
    QTest::newRow("escape") << QString(QChar(0x001B)) << "ab";
    QTest::newRow("delete") << QString(QChar(0x007F)) << "ab";
    QTest::newRow("C1 control") << QString(QChar(0x009B)) << "ab";
    QTest::newRow("vertical tab breaks the line") << QString(QChar(0x000B)) << "a\\nb";
    QTest::newRow("form feed breaks the line") << QString(QChar(0x000C)) << "a\\nb";
    QTest::newRow("next line") << QString(QChar(0x0085)) << "a\\nb";
    QTest::newRow("line separator") << QString(QChar(0x2028)) << "a\\nb";
    QTest::newRow("paragraph separator") << QString(QChar(0x2029)) << "a\\nb";
    QTest::newRow("tab stays") << QStringLiteral("\t") << "a\tb";
}

void TestCardCalls::icsNoControlCharacters()
{
    QFETCH(QString, inner);
    QFETCH(QString, escaped);
    const QString text = u'a' + inner + u'b';
    QCOMPARE(CalendarFile::escapeText(text), escaped);
    const QByteArray file = CalendarFile::buildIcs(QStringLiteral("b-1-1"), text, athens(2026, 3, 5, 10, 30), text, text,
                                                   DateTime(utc(2026, 3, 1, 12, 0)));
    // CR and LF only as the line ends, a tab only where the text had one.
    const QString written = QString::fromUtf8(file).remove(QStringLiteral("\r\n"));
    for (const QChar c : written) {
        const bool control = c.category() == QChar::Other_Control || c.category() == QChar::Separator_Line
                             || c.category() == QChar::Separator_Paragraph;
        QVERIFY2(!control || c == u'\t', qPrintable(QStringLiteral("U+%1").arg(c.unicode(), 4, 16, QLatin1Char('0'))));
    }
}

void TestCardCalls::icsSave_data()
{
    QTest::addColumn<QString>("answer"); // "" cancels; "missing/" a folder that is not there
    QTest::addColumn<QString>("toast");

    QTest::newRow("saved") << "appointment" << "Το αρχείο ημερολογίου αποθηκεύτηκε";
    QTest::newRow("cancelled") << "" << "";
    QTest::newRow("write fails") << "missing/appointment" << "Δεν αποθηκεύτηκε:";
}

void TestCardCalls::icsSave()
{
    QFETCH(QString, answer);
    QFETCH(QString, toast);

    QTemporaryDir dir;
    FakeChooser chooser;
    FakeLauncher opener;
    FileSaver saver;
    saver.setChooser(&chooser);
    saver.setLauncher(&opener);
    if (!answer.isEmpty())
        chooser.answer = dir.filePath(answer);
    Business b = cafe();
    b.name = QStringLiteral("Καφέ: \"Ένα\"");
    show(b);
    m_card->calls()->setSaver(&saver);
    m_card->calls()->saveIcs(); // no appointment: nothing asked
    settle();
    QCOMPARE(chooser.asked, 0);

    b.appointmentAt = athens(2026, 3, 5, 10, 30).toUtc();
    show(b);
    m_card->calls()->saveIcs();
    settle();
    QCOMPARE(chooser.asked, 1);
    QCOMPARE(chooser.askedName, FileSaver::suggestedFileName(QStringLiteral("Ραντεβού Καφέ: \"Ένα\""), QStringLiteral("ics")));
    QCOMPARE(chooser.askedExtension, QStringLiteral("ics"));
    QCOMPARE(chooser.askedLabel, QStringLiteral("Ημερολόγιο"));
    if (toast.isEmpty()) {
        QCOMPARE(m_toasts->count(), 0);
        return;
    }
    QCOMPARE(m_toasts->count(), 1);
    QVERIFY2(m_toasts->at(0).at(0).toString().startsWith(toast), qPrintable(m_toasts->at(0).at(0).toString()));
    if (answer == QLatin1String("appointment")) {
        QFile file(dir.filePath(QStringLiteral("appointment.ics")));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll().startsWith("BEGIN:VCALENDAR\r\n"));
        QCOMPARE(opener.opened.size(), 1);
    }
}

QTEST_MAIN(TestCardCalls)
#include "tst_card_calls.moc"
