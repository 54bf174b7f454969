// The dictation sheet over a fake recorder and the dictation rules: capture (record, append,
// failures, the limit, the application going to the background), organising, review (chips, the
// date and time choice, back, save) and what the sheet says about where the text goes; then the
// sheet driven through its controls and grabbed.
#include "ai_config.h"
#include "await_task.h"
#include "dictation_sheet_model.h"
#include "fake_clock.h"
#include "fake_speech_recorder.h"
#include "i18n.h"
#include "memory_ai_storage.h"
#include "quick_find.h"
#include "quick_grab.h"
#include "widgets_setup.h"

#include <QQuickView>
#include <QSignalSpy>
#include <QTest>

namespace {

// Monday, 2 March 2026, 10:00 local time.
const QDateTime kNow(QDate(2026, 3, 2), QTime(10, 0));

// Puts a throwing function in one of the fake's failure slots; init() empties both slots again.
void fail(std::function<void()> &slot, std::function<void()> thrower) { slot = std::move(thrower); }

} // namespace

// Most tests drive a sheet model made by openSheet(), without any screen; throughItsControls()
// uses the model inside its own scene instead. The clock, the fake recorder and the configuration
// are shared, so init() resets the first two. The fake logs its calls, returns text as what was
// recognised, and with holdStop keeps a stop pending until release(), which lets a test look at
// the busy state.
class TestDictationSheet : public QObject
{
    Q_OBJECT
    FakeClock clock;
    FakeSpeech speech;
    // Nothing is loaded into it here, and giving it to the sheet keeps the tests independent of
    // AiConfig::instance().
    AiConfig noAssistant;
    std::unique_ptr<DictationSheetModel> sheet;

    // The recorder factory has to be in place, or removed, before this call, since the checks on
    // available() follow directly after opening.
    void openSheet()
    {
        sheet = std::make_unique<DictationSheetModel>();
        sheet->setConfig(&noAssistant);
        sheet->open(QStringLiteral("Καφέ Ένα"));
    }
    // Presses the microphone and returns when the start or stop has finished, also when it failed.
    // A press that is ignored, or a stop that is held, must call sheet->toggle() directly, as this
    // helper would wait in vain for settled.
    void toggle()
    {
        // The spy exists before the press, so a signal sent during the call is counted and the
        // wait is skipped.
        QSignalSpy settled(sheet.get(), &DictationSheetModel::settled);
        sheet->toggle();
        if (settled.isEmpty())
            QVERIFY(settled.wait(2000));
    }
    // Waits for the review step, because organising may first have to stop a running recording and
    // take in its text.
    void organise()
    {
        sheet->organise();
        QTRY_VERIFY(sheet->reviewing());
    }

private slots:
    void initTestCase()
    {
        Clock::setInstance(&clock);
        clock.set(kNow);
    }
    // The clock is a member of this object, so the global pointer to it is dropped before the
    // object goes.
    void cleanupTestCase() { Clock::setInstance(nullptr); }

    void init()
    {
        I18n::setLang(AppLang::el);
        clock.set(kNow);
        speech.calls.clear();
        speech.text.clear();
        speech.failStart = {};
        speech.failStop = {};
        speech.holdStop = false;
        speech.disposed = 0;
        // Needed before every test, as cleanup() removes the factory.
        speech.install();
    }
    // Also runs after a failed test. The sheet goes first, while the fake recorder it may still
    // hold is in use by nobody else, and the shared download progress is cleared so that it does
    // not show in the next test.
    void cleanup()
    {
        sheet.reset();
        SpeechRecorders::setFactory({});
        SpeechDownload::instance().setProgress(std::nullopt);
    }

    void withoutSpeechTypingStillWorks()
    {
        SpeechRecorders::setFactory({});
        openSheet();
        QCOMPARE(sheet->title(), QStringLiteral("Υπαγόρευση · Καφέ Ένα"));
        QVERIFY(!sheet->available());
        QVERIFY(!sheet->micEnabled());
        QCOMPARE(sheet->statusLine(), QStringLiteral("Η αναγνώριση ομιλίας δεν είναι διαθέσιμη εδώ· γράψε το κείμενο."));
        // An empty transcript cannot be organised, and typing alone is enough to change that.
        QVERIFY(!sheet->canOrganise());
        sheet->setTranscript(QStringLiteral("  ενδιαφέρεται, πάρε τηλέφωνο την Πέμπτη στις 11 "));
        QVERIFY(sheet->canOrganise());
        organise();
        // The outer spaces are gone and the first letter is a capital.
        QCOMPARE(sheet->note(), QStringLiteral("Ενδιαφέρεται, πάρε τηλέφωνο την Πέμπτη στις 11"));
        QCOMPARE(sheet->outcome(), QStringLiteral("callback"));
        // Today is Monday 2 March, so Thursday at 11 gives 5 March, 11:00.
        QCOMPARE(sheet->followUp(), std::optional(QDateTime(QDate(2026, 3, 5), QTime(11, 0))));
        // A callback's label shows the day alone, even though the follow-up above holds 11:00.
        QCOMPARE(sheet->followUpLabel(), QStringLiteral("Επανάκληση: 5/3/2026"));
    }

    void recordingAppendsToWhatWasThere()
    {
        openSheet();
        QVERIFY(sheet->available());
        QCOMPARE(sheet->statusLine(), QStringLiteral("Πάτα το μικρόφωνο και πες τι έγινε στην κλήση."));
        sheet->setTranscript(QStringLiteral(" Μίλησα με τον ιδιοκτήτη "));
        toggle();
        QVERIFY(sheet->listening());
        QVERIFY(sheet->statusLine().startsWith(QStringLiteral("Ακούω… μίλα ελεύθερα")));
        speech.text = QStringLiteral("θέλει προσφορά");
        // Keeps the stop pending so that the busy state can be checked before the text arrives.
        speech.holdStop = true;
        // Not the helper, which would wait for a settled signal that comes after release().
        sheet->toggle();
        QVERIFY(sheet->busy());
        QVERIFY(!sheet->listening());
        QVERIFY(!sheet->micEnabled());
        QCOMPARE(sheet->statusLine(), QStringLiteral("Επεξεργασία στη συσκευή…"));
        sheet->toggle(); // pressed again while busy: nothing
        QSignalSpy settled(sheet.get(), &DictationSheetModel::settled);
        speech.release();
        QVERIFY(settled.wait(2000));
        // The typed text loses its outer spaces and the recognised text follows after a single
        // space.
        QCOMPARE(sheet->transcript(), QStringLiteral("Μίλησα με τον ιδιοκτήτη θέλει προσφορά"));
        // One stop in the log shows that the press made while busy did not reach the recorder.
        QCOMPARE(speech.calls, (QStringList{"start", "stop(el)"}));

        // An empty recognition (a too short recording) changes nothing and is no error.
        speech.holdStop = false;
        speech.text.clear();
        I18n::setLang(AppLang::en);
        toggle();
        toggle();
        QCOMPARE(sheet->transcript(), QStringLiteral("Μίλησα με τον ιδιοκτήτη θέλει προσφορά"));
        QCOMPARE(sheet->errorText(), QString());
        // The recogniser gets the language that is current now, not the one the sheet was opened
        // in.
        QCOMPARE(speech.calls.last(), QStringLiteral("stop(en)"));
    }

    void organiseWhileRecordingStopsFirst()
    {
        openSheet();
        sheet->setTranscript(QStringLiteral("Κανονίσαμε"));
        toggle();
        speech.text = QStringLiteral("ραντεβού μεθαύριο στις 10 και μισή");
        // Called while still listening: the recording is stopped, its text appended, and then the
        // whole transcript is read.
        organise();
        QCOMPARE(speech.calls, (QStringList{"start", "stop(el)"}));
        QCOMPARE(sheet->transcript(), QStringLiteral("Κανονίσαμε ραντεβού μεθαύριο στις 10 και μισή"));
        QCOMPARE(sheet->outcome(), QStringLiteral("appointment"));
        // Two days after 2 March is 4 March, and half past ten gives 10:30. Unlike a callback, an
        // appointment shows its time.
        QCOMPARE(sheet->followUpLabel(), QStringLiteral("Ραντεβού: 4/3/2026 10:30"));
    }

    // The part before the colon picks the exception type, the rest is its text. A StateError about
    // the download or integrity of the model gives the model message and the other StateErrors
    // give the start message; an exception of another type gives the model message, at the stop as
    // well.
    void failures_data()
    {
        QTest::addColumn<bool>("atStart");
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("shown");
        const QString model = QStringLiteral("Δεν κατέβηκε το μοντέλο φωνής. Την πρώτη φορά χρειάζεται internet· δοκίμασε ξανά.");
        const QString start = QStringLiteral("Δεν ξεκίνησε η τοπική υπαγόρευση. Έλεγξε την άδεια μικροφώνου και δοκίμασε ξανά.");
        QTest::newRow("download failed") << true << "state:Model download failed" << model;
        QTest::newRow("tampered model") << true << "state:Model integrity check failed" << model;
        QTest::newRow("no network") << true << "other:connection refused" << model;
        QTest::newRow("no microphone") << true << "state:Microphone permission required" << start;
        QTest::newRow("bad manifest") << true << "state:Invalid model manifest" << start;
        QTest::newRow("recogniser failed at stop") << false << "other:decoder" << model;
    }

    void failures()
    {
        QFETCH(bool, atStart);
        QFETCH(QString, failure);
        QFETCH(QString, shown);
        // Takes everything after the first colon, so "state:Model download failed" becomes "Model
        // download failed".
        const QString text = failure.section(u':', 1);
        const bool state = failure.startsWith(u"state:");
        // Captures by value, because the copy kept in the fake's slot outlives this test function.
        const auto thrower = [state, text] {
            if (state)
                throw StateError(text.toStdString());
            throw std::runtime_error(text.toStdString());
        };
        openSheet();
        sheet->setTranscript(QStringLiteral("γραμμένο"));
        // A start failure needs one press. For a stop failure the first press must succeed, and
        // the shared press below then ends the recording.
        if (atStart) {
            fail(speech.failStart, thrower);
        } else {
            toggle();
            fail(speech.failStop, thrower);
        }
        toggle();
        QCOMPARE(sheet->errorText(),
                 QStringLiteral("Η αναγνώριση ομιλίας σταμάτησε (%1). Δοκίμασε ξανά ή γράψε το κείμενο.").arg(shown));
        QVERIFY(!sheet->listening());
        QVERIFY(!sheet->busy());
        // Typed text survives a failure at either point.
        QCOMPARE(sheet->transcript(), QStringLiteral("γραμμένο"));
        // The next press tries again and clears the message.
        toggle();
        // The failure slot is not cleared by the test, so the fake fails once and then works.
        QVERIFY(sheet->listening());
        QCOMPARE(sheet->errorText(), QString());
        // Two in both cases: a failed start is logged too, and after a failed stop the second
        // start is the retry.
        QCOMPARE(speech.calls.count(QStringLiteral("start")), 2);
    }

    void limitStopsAndTranscribes()
    {
        openSheet();
        toggle();
        // Starting must have given the recorder a callback for the limit; calling it below plays
        // the part of a recording that ran too long.
        QVERIFY(speech.onLimit);
        speech.text = QStringLiteral("δεν σήκωσε");
        speech.onLimit();
        QTRY_VERIFY(!sheet->busy());
        QVERIFY(!sheet->listening());
        QCOMPARE(sheet->transcript(), QStringLiteral("δεν σήκωσε"));
    }

    void backgroundEndsSpeechForThisSheet()
    {
        openSheet();
        toggle();
        QVERIFY(sheet->listening());
        sheet->suspend();
        // Suspending disposes of the recorder without a stop, so the words spoken so far are not
        // transcribed.
        QCOMPARE(speech.disposed, 1);
        QVERIFY(!sheet->listening());
        QVERIFY(!sheet->available());
        QVERIFY(!sheet->micEnabled());
        QCOMPARE(sheet->statusLine(), QStringLiteral("Η αναγνώριση ομιλίας δεν είναι διαθέσιμη εδώ· γράψε το κείμενο."));
        // Called directly, since this press has to do nothing: the log below has no second start.
        sheet->toggle();
        QCOMPARE(speech.calls, (QStringList{"start", "dispose"}));
        sheet->setTranscript(QStringLiteral("τηλεφωνητής"));
        organise();
        QCOMPARE(sheet->outcome(), QStringLiteral("no_answer"));
    }

    void closingThrowsTheRecordingAway()
    {
        openSheet();
        toggle();
        sheet->close();
        QCOMPARE(speech.disposed, 1);
        // No stop in the log: closing drops the recording without recognising it.
        QCOMPARE(speech.calls, (QStringList{"start", "dispose"}));
        QVERIFY(!sheet->result());
        // A new opening starts clean with a fresh recorder.
        sheet->open(QStringLiteral("Άλλη"));
        // The same model object can listen again, because opening asks for a recorder anew.
        QVERIFY(sheet->available());
        QCOMPARE(sheet->transcript(), QString());
        QVERIFY(!sheet->reviewing());
    }

    void review()
    {
        openSheet();
        sheet->setTranscript(QStringLiteral("θέλει προσφορά"));
        organise();
        QCOMPARE(sheet->outcome(), QStringLiteral("interested"));
        QVERIFY(!sheet->hasFollowUp());
        QCOMPARE(sheet->followUpLabel(), QStringLiteral("Χωρίς επανάκληση/ραντεβού"));
        // Without a follow-up the picker starts on tomorrow, and its range runs from today to the
        // same day next year.
        QCOMPARE(sheet->pickerDay(), QDate(2026, 3, 3));
        QCOMPARE(sheet->firstDay(), QDate(2026, 3, 2));
        QCOMPARE(sheet->lastDay(), QDate(2027, 3, 2));

        // Chips: choosing, and deselecting the chosen one.
        sheet->chooseOutcome(QStringLiteral("interested"));
        // No outcome is an empty string here.
        QCOMPARE(sheet->outcome(), QString());
        sheet->chooseOutcome(QStringLiteral("callback"));
        QCOMPARE(sheet->outcome(), QStringLiteral("callback"));
        // A callback's day carries no time.
        QVERIFY(!sheet->pickDay(QDate(2026, 3, 9)));
        QCOMPARE(sheet->followUp(), std::optional(QDateTime(QDate(2026, 3, 9), QTime(0, 0))));
        // An appointment asks for the time; a cancelled time picker leaves midnight.
        sheet->chooseOutcome(QStringLiteral("appointment"));
        // True means that a time is still wanted. The picked day waits, and the follow-up remains
        // 9 March until pickTime() or skipTime() completes it.
        QVERIFY(sheet->pickDay(QDate(2026, 3, 10)));
        QCOMPARE(sheet->followUp(), std::optional(QDateTime(QDate(2026, 3, 9), QTime(0, 0))));
        sheet->skipTime();
        QCOMPARE(sheet->followUp(), std::optional(QDateTime(QDate(2026, 3, 10), QTime(0, 0))));
        QVERIFY(sheet->pickDay(QDate(2026, 3, 11)));
        // Joins the waiting day, 11 March, with 11:00.
        sheet->pickTime(11, 0);
        QCOMPARE(sheet->followUpLabel(), QStringLiteral("Ραντεβού: 11/3/2026 11:00"));
        sheet->clearFollowUp();
        QVERIFY(!sheet->hasFollowUp());

        // Back and organise again: the reading overwrites the edits.
        sheet->setNote(QStringLiteral("αλλαγμένο"));
        sheet->back();
        QVERIFY(!sheet->reviewing());
        // Going back keeps the transcript, which is why organising again gives the same reading as
        // before.
        QCOMPARE(sheet->transcript(), QStringLiteral("θέλει προσφορά"));
        organise();
        QCOMPARE(sheet->note(), QStringLiteral("Θέλει προσφορά"));
        QCOMPARE(sheet->outcome(), QStringLiteral("interested"));

        // Save: the note trimmed, the chosen values.
        sheet->setNote(QStringLiteral("  Θέλει προσφορά για POS  "));
        QSignalSpy saved(sheet.get(), &DictationSheetModel::saved);
        sheet->save();
        QCOMPARE(saved.count(), 1);
        // The cleared follow-up is saved as no value, not as midnight of some day.
        QCOMPARE(sheet->result(),
                 std::optional(DictationResult{QStringLiteral("Θέλει προσφορά για POS"), CallOutcome::interested, std::nullopt}));
    }

    void pickerStartsInsideItsRange_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDate>("shown");
        QTest::newRow("a day in the range") << "αύριο" << QDate(2026, 3, 3);
        // 500 days after 2 March 2026 is 15 July 2027, past the last day, so the picker shows 2
        // March 2027.
        QTest::newRow("beyond the last day: the last day") << "σε 500 μέρες" << QDate(2027, 3, 2);
    }

    void pickerStartsInsideItsRange()
    {
        QFETCH(QString, text);
        QFETCH(QDate, shown);
        openSheet();
        sheet->setTranscript(text);
        organise();
        QCOMPARE(sheet->pickerDay(), shown);
    }

    // The promise shown to the user has to match the route the text takes: the local AI is named
    // for a loopback address, and otherwise the rules inside the application are.
    void whereTheTextGoes_data()
    {
        QTest::addColumn<QString>("preset");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("line");
        const QString local = QStringLiteral("Το κείμενο οργανώνεται από την τοπική AI· δεν φεύγει από τη συσκευή.");
        const QString inApp = QStringLiteral("Το κείμενο οργανώνεται μέσα στην εφαρμογή· δεν φεύγει από τη συσκευή.");
        QTest::newRow("no local endpoint: the rules") << "" << "" << inApp;
        QTest::newRow("local model server on loopback") << "ollama" << "http://127.0.0.1:11434/v1" << local;
        QTest::newRow("localhost") << "lmStudio" << "http://localhost:1234/v1" << local;
        // Stored before addresses were checked: it is never called, so the rules organise.
        QTest::newRow("a stored local endpoint elsewhere") << "ollama" << "http://192.168.1.20:11434/v1" << inApp;
    }

    void whereTheTextGoes()
    {
        QFETCH(QString, preset);
        QFETCH(QString, url);
        QFETCH(QString, line);
        MemoryAiStorage storage;
        if (!preset.isEmpty()) {
            // Written straight into the storage and not through saveLocal(), so that load() meets
            // an address as an earlier save could have left it.
            storage.values.insert(QStringLiteral("ai.local.preset"), preset);
            storage.values.insert(QStringLiteral("ai.local.url"), url);
            storage.values.insert(QStringLiteral("ai.local.model"), QStringLiteral("llama3"));
        }
        AiConfig config;
        awaitTask(config.load(storage));
        QCOMPARE(DictationSheetModel::privacyLine(config), line);
    }

    void downloadProgress()
    {
        openSheet();
        QCOMPARE(sheet->downloadLine(), QString());
        QSignalSpy changed(sheet.get(), &DictationSheetModel::downloadChanged);
        // 0.425 is 42.5 percent and shows as 43, so the figure is rounded and not cut off. The
        // progress is shared by the whole process, and an empty value means that no download is
        // running.
        SpeechDownload::instance().setProgress(0.425);
        QCOMPARE(changed.count(), 1);
        QVERIFY(sheet->downloading());
        QCOMPARE(sheet->downloadLine(), QStringLiteral("Πρώτη φορά: κατέβασμα μοντέλου φωνής (43%)…"));
        SpeechDownload::instance().setProgress(std::nullopt);
        QVERIFY(!sheet->downloading());
        QCOMPARE(sheet->downloadLine(), QString());
    }

    void throughItsControls()
    {
        // Local to the test, so the scene and its model are gone before cleanup() removes the
        // recorder factory.
        QQuickView view;
        WidgetsSetup::selectStyle();
        WidgetsSetup::installFonts();
        WidgetsSetup::prepareEngine(view.engine());
        view.setSource(QUrl::fromLocalFile(QStringLiteral(DICTATION_SCENE)));
        QVERIFY2(view.status() == QQuickView::Ready,
                 qPrintable(view.errors().isEmpty() ? QString() : view.errors().first().toString()));
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QObject *popup = view.rootObject()->findChild<QObject *>(QStringLiteral("dictationSheet"));
        QVERIFY(popup);
        auto *model = popup->property("model").value<DictationSheetModel *>();
        QVERIFY(model);
        // Set before openFor(), as in openSheet().
        model->setConfig(&noAssistant);
        QMetaObject::invokeMethod(popup, "openFor", Q_ARG(QVariant, QStringLiteral("Φούρνος Η Γωνιά")));
        QTRY_VERIFY(popup->property("opened").toBool());

        const auto find = [&](const QString &name) { return findItem(view.contentItem(), name); };
        // A failed check leaves the lambda and not the test. The click goes to the item's centre
        // in window coordinates, so the item has to be visible first.
        const auto click = [&](const QString &name) {
            QQuickItem *item = find(name);
            QVERIFY2(item, qPrintable(name));
            QTRY_VERIFY(item->isVisible());
            const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
            QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
        };

        // Speak, then type after it.
        speech.text = QStringLiteral("ενδιαφέρεται, θέλει προσφορά");
        click(QStringLiteral("dictationMic"));
        QTRY_VERIFY(model->listening());
        grabToOutput(view, QStringLiteral("dictation-listening"));
        click(QStringLiteral("dictationMic"));
        QTRY_COMPARE(model->transcript(), QStringLiteral("ενδιαφέρεται, θέλει προσφορά"));
        click(QStringLiteral("dictationTranscript"));
        // The click above puts the cursor wherever it lands in the text; the typing has to begin
        // at the end.
        QTest::keyClick(&view, Qt::Key_End, Qt::ControlModifier);
        for (const QChar c : QStringLiteral(", πάρε τηλέφωνο την Πέμπτη στις 11")) {
            // Greek letters are outside what QTest's plain key helpers accept, so each character
            // is sent as the text of an event with no known key.
            QTest::sendKeyEvent(QTest::Press, &view, Qt::Key_unknown, QString(c), Qt::NoModifier);
            QTest::sendKeyEvent(QTest::Release, &view, Qt::Key_unknown, QString(c), Qt::NoModifier);
        }
        QTRY_COMPARE(model->transcript(), QStringLiteral("ενδιαφέρεται, θέλει προσφορά, πάρε τηλέφωνο την Πέμπτη στις 11"));
        grabToOutput(view, QStringLiteral("dictation-capture"));

        click(QStringLiteral("dictationOrganise"));
        QTRY_VERIFY(model->reviewing());
        QTRY_VERIFY(find(QStringLiteral("dictationNote"))->isVisible());
        // The text also says that the shop is interested and wants an offer; the request to call
        // outranks that.
        QCOMPARE(model->outcome(), QStringLiteral("callback"));
        grabToOutput(view, QStringLiteral("dictation-review"));

        // The appointment chip, then the date button: a day, then a time starting at 11:00.
        click(QStringLiteral("dictationOutcome_appointment"));
        QTRY_COMPARE(model->outcome(), QStringLiteral("appointment"));
        click(QStringLiteral("dictationDate"));
        grabToOutput(view, QStringLiteral("dictation-date"));
        // The day's name has no padding: 2026-3-6 for 6 March.
        click(QStringLiteral("pickerDay_2026-3-6"));
        QQuickItem *hour = find(QStringLiteral("pickerHour"));
        QTRY_VERIFY(hour && hour->isVisible());
        QCOMPARE(hour->property("value").toInt(), 11);
        QCOMPARE(find(QStringLiteral("pickerMinute"))->property("value").toInt(), 0);
        click(QStringLiteral("pickerTimeOk"));
        // The day moved from the dictated Thursday, 5 March, to Friday the 6th.
        QTRY_COMPARE(model->followUp(), std::optional(QDateTime(QDate(2026, 3, 6), QTime(11, 0))));
        QObject *picker = view.rootObject()->findChild<QObject *>(QStringLiteral("followUpPicker"));
        QTRY_VERIFY(picker && !picker->property("visible").toBool());

        // This signal belongs to a QML object and has no C++ member to point at, so it is
        // connected by its text.
        QSignalSpy saved(popup, SIGNAL(saved()));
        click(QStringLiteral("dictationSave"));
        QTRY_COMPARE(saved.count(), 1);
        QTRY_VERIFY(!popup->property("visible").toBool());
        // The result stays readable after the popup has closed, and it carries the chip and date
        // chosen by hand over the reading of the text.
        QCOMPARE(model->result(),
                 std::optional(DictationResult{QStringLiteral("Ενδιαφέρεται, θέλει προσφορά, πάρε τηλέφωνο την Πέμπτη στις 11"),
                                               CallOutcome::appointment, QDateTime(QDate(2026, 3, 6), QTime(11, 0))}));
        // Saving releases the recorder exactly once, though the recording itself ended long
        // before.
        QCOMPARE(speech.disposed, 1);
    }

};

QTEST_MAIN(TestDictationSheet)
#include "tst_dictation_sheet.moc"
