// The card's assistant actions over a recording record of actions: a saved dictation becomes the
// card's changes (notes line, callback or appointment, deal stage) and the rejection it may mean,
// whether it comes straight or through the dictation sheet; and the message tile's two ways.
#include "ai_config.h"
#include "await_task.h"
#include "business_card_model.h"
#include "dictation_sheet_model.h"
#include "fake_clock.h"
#include "memory_ai_storage.h"
#include "message_dialog_model.h"

#include <QSignalSpy>
#include <QTest>

Q_DECLARE_METATYPE(DictationResult)

namespace {

// Thursday, 5 March 2026.
const QDateTime kNow(QDate(2026, 3, 5), QTime(10, 0));

QDateTime at(int d, int h = 0, int mi = 0) { return QDateTime(QDate(2026, 3, d), QTime(h, mi)); }

BusinessCardActions recording(QStringList *calls)
{
    BusinessCardActions a;
    a.updateStatus = [calls](StatusEdit edit) -> QCoro::Task<void> {
        QStringList parts;
        // A dictated line alone is added to the stored notes, not saved over them.
        if (edit.notesLine)
            parts << QStringLiteral("notes+=") + *edit.notesLine;
        for (const auto &[k, v] : edit.changes)
            parts << k + u'=' + v.toVariant().toString();
        *calls << QStringLiteral("updateStatus(%1)").arg(parts.join(u','));
        co_return;
    };
    a.setStatus = [calls](LeadStatus s) -> QCoro::Task<void> {
        *calls << QStringLiteral("setStatus(%1)").arg(LeadStatuses::key(s));
        co_return;
    };
    return a;
}

BusinessCardInputs inputs(const QString &id = QStringLiteral("b-1"), std::optional<QString> dealStage = {})
{
    BusinessCardInputs in;
    in.business.id = id;
    in.business.name = QStringLiteral("Καφέ Ένα");
    in.business.phone = QStringLiteral("2101000001");
    in.business.email = QStringLiteral("info@kafe.gr");
    in.business.dealStage = std::move(dealStage);
    in.categoryLabel = QStringLiteral("Καφετέρια");
    in.areaName = QStringLiteral("Αθήνα");
    in.myName = QStringLiteral("Νίκος");
    return in;
}

} // namespace

class TestCardAssistant : public QObject
{
    Q_OBJECT
    FakeClock clock;
    QStringList calls;
    MemoryAiStorage storage;

    /** A sheet opened, given a text, organised by the rules and saved. */
    void dictateThroughSheet(DictationSheetModel &sheet, const QString &text, bool save = true)
    {
        sheet.open(QStringLiteral("Καφέ Ένα"));
        sheet.setTranscript(text);
        sheet.organise();
        QTRY_VERIFY(sheet.reviewing());
        if (save)
            sheet.save();
        sheet.close();
    }

private slots:
    void initTestCase()
    {
        Clock::setInstance(&clock);
        clock.set(kNow);
    }
    void cleanupTestCase() { Clock::setInstance(nullptr); }
    void init() { calls.clear(); }

    void dictation_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("dealStage");
        QTest::addColumn<DictationResult>("result");
        QTest::addColumn<QStringList>("expected");

        const QString appointmentUtc = at(11, 11, 0).toUTC().toString(Qt::ISODateWithMs);
        QTest::newRow("typed notes first, then the dated line")
            << "  Πελάτης από παλιά \n" << "" << DictationResult{"Θέλει προσφορά", std::nullopt, std::nullopt}
            << QStringList{"updateStatus(notes=Πελάτης από παλιά\n5/3/2026: Θέλει προσφορά)"};
        QTest::newRow("callback: the day alone, no appointment")
            << "" << "" << DictationResult{"Να ξαναπάρω", CallOutcome::callback, at(10, 9, 30)}
            << QStringList{"updateStatus(notes+=5/3/2026: Να ξαναπάρω,callback_date=2026-03-10)"};
        QTest::newRow("a follow-up without an outcome is a callback")
            << "" << "" << DictationResult{"", std::nullopt, at(12)}
            << QStringList{"updateStatus(callback_date=2026-03-12)"};
        QTest::newRow("appointment: the moment in UTC")
            << "" << "" << DictationResult{"Ραντεβού", CallOutcome::appointment, at(11, 11, 0)}
            << QStringList{"updateStatus(notes+=5/3/2026: Ραντεβού,appointment_at=" + appointmentUtc + ")"};
        QTest::newRow("interested without a stage: a lead")
            << "" << "" << DictationResult{"Ενδιαφέρεται", CallOutcome::interested, std::nullopt}
            << QStringList{"updateStatus(notes+=5/3/2026: Ενδιαφέρεται,deal_stage=lead)"};
        QTest::newRow("interested with a stage: the stage stays")
            << "" << "offer" << DictationResult{"Ενδιαφέρεται", CallOutcome::interested, std::nullopt}
            << QStringList{"updateStatus(notes+=5/3/2026: Ενδιαφέρεται)"};
        QTest::newRow("not interested: saved, then rejected")
            << "" << "" << DictationResult{"Δεν θέλει", CallOutcome::notInterested, std::nullopt}
            << QStringList{"updateStatus(notes+=5/3/2026: Δεν θέλει)", "setStatus(rejected)"};
        QTest::newRow("not interested with nothing to save: only rejected")
            << "κάτι" << "" << DictationResult{"", CallOutcome::notInterested, std::nullopt}
            << QStringList{"setStatus(rejected)"};
        QTest::newRow("no answer and nothing else: nothing sent")
            << "" << "" << DictationResult{"", CallOutcome::noAnswer, std::nullopt} << QStringList{};
    }

    void dictation()
    {
        QFETCH(QString, typed);
        QFETCH(QString, dealStage);
        QFETCH(DictationResult, result);
        QFETCH(QStringList, expected);
        BusinessCardModel card;
        card.setCard(inputs(QStringLiteral("b-1"), dealStage.isEmpty() ? std::nullopt : std::optional(dealStage)),
                     recording(&calls));
        card.setNotes(typed);
        QSignalSpy toasts(&card, &BusinessCardModel::toast);
        awaitTask(card.applyDictation(result));
        QTRY_COMPARE(calls, expected);
        const bool saved = !expected.isEmpty() && expected.first().startsWith(u"updateStatus");
        QCOMPARE(toasts.count(), saved ? 1 : 0);
        if (saved)
            QCOMPARE(toasts.first().first().toString(), QStringLiteral("Η υπαγόρευση αποθηκεύτηκε"));
    }

    void throughTheSheet()
    {
        BusinessCardModel card;
        card.setCard(inputs(), recording(&calls));
        QSignalSpy asked(&card, &BusinessCardModel::dictationRequested);
        card.dictate();
        QCOMPARE(asked.count(), 1);
        QCOMPARE(asked.first().first().toString(), QStringLiteral("Καφέ Ένα"));

        DictationSheetModel sheet;
        dictateThroughSheet(sheet, QStringLiteral("δεν ενδιαφέρεται, έχουν ήδη προμηθευτή"));
        card.finishDictation(&sheet);
        QTRY_COMPARE(calls, (QStringList{"updateStatus(notes+=5/3/2026: Δεν ενδιαφέρεται, έχουν ήδη προμηθευτή)",
                                         "setStatus(rejected)"}));
        QCOMPARE(card.notes(), QStringLiteral("5/3/2026: Δεν ενδιαφέρεται, έχουν ήδη προμηθευτή"));
    }

    void nothingWhenTheCardMovedOn_data()
    {
        QTest::addColumn<QString>("meanwhile");
        QTest::newRow("dismissed") << "dismiss";
        QTest::newRow("another business") << "other";
        QTest::newRow("card gone") << "clear";
        QTest::newRow("no dictation asked") << "unasked";
    }

    void nothingWhenTheCardMovedOn()
    {
        QFETCH(QString, meanwhile);
        BusinessCardModel card;
        card.setCard(inputs(), recording(&calls));
        if (meanwhile != u"unasked")
            card.dictate();
        DictationSheetModel sheet;
        dictateThroughSheet(sheet, QStringLiteral("πάρε τηλέφωνο αύριο"), meanwhile != u"dismiss");
        if (meanwhile == u"other")
            card.setCard(inputs(QStringLiteral("b-2")), recording(&calls));
        if (meanwhile == u"clear")
            card.clear();
        card.finishDictation(&sheet);
        QTest::qWait(20);
        QCOMPARE(calls, QStringList());
    }

    void messageTile()
    {
        BusinessCardModel card;
        card.setCard(inputs(), recording(&calls));
        QSignalSpy setup(&card, &BusinessCardModel::assistantSetupRequested);
        QSignalSpy dialog(&card, &BusinessCardModel::messageRequested);
        card.message();
        QCOMPARE(setup.count(), 1);
        QCOMPARE(dialog.count(), 0);

        const AiEndpoint local{AiPreset::ollama, QStringLiteral("http://127.0.0.1:11434/v1"), QStringLiteral("llama3"), {}};
        awaitTask(AiConfig::instance().saveLocal(local, storage));
        card.message();
        QCOMPARE(setup.count(), 1);
        QCOMPARE(dialog.count(), 1);
        MessageDialogModel model;
        card.fillMessage(&model);
        QCOMPARE(model.title(), QStringLiteral("Μήνυμα με AI · Καφέ Ένα"));
        QVERIFY(model.emailEnabled());
        QVERIFY(model.smsEnabled());
        QCOMPARE(model.placeholderValues().value(QStringLiteral("{το_όνομά_μου}")), std::optional<QString>(QStringLiteral("Νίκος")));

        // Without e-mail and phone the tile does nothing.
        BusinessCardInputs bare = inputs();
        bare.business.phone.reset();
        bare.business.email.reset();
        card.setCard(bare, recording(&calls));
        card.message();
        QCOMPARE(dialog.count(), 1);
        QCOMPARE(setup.count(), 1);
        awaitTask(AiConfig::instance().saveLocal(AiEndpoint{}, storage));
    }
};

QTEST_MAIN(TestCardAssistant)
#include "tst_card_assistant.moc"
