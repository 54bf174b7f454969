// The card's "Υπαγόρευση" and "Μήνυμα" tiles pressed in the card itself: a typed dictation comes
// back through the card's save path as note, outcome and follow-up, and a drafted e-mail goes to
// the mail program as a mailto link; the local endpoint is a loopback stand-in model server.
#include "app_settings.h"
#include "ai_config.h"
#include "ai_test_double.h"
#include "await_task.h"
#include "business_card_model.h"
#include "external_link.h"
#include "fake_clock.h"
#include "memory_ai_storage.h"
#include "message_dialog_model.h"
#include "quick_find.h"
#include "quick_grab.h"
#include "recording_launcher.h"
#include "widgets_setup.h"

#include <QQuickView>
#include <QScopeGuard>
#include <QTest>

#include <optional>

class TestCardAssistantView : public QObject
{
    Q_OBJECT
    FakeClock clock{QDateTime(QDate(2026, 3, 5), QTime(10, 0))};
    ScriptedHttpServer server;
    MemoryAiStorage storage;
    RecordingLauncher launcher;
    BusinessCardModel card;
    QStringList calls;
    QQuickView view;

    QQuickItem *find(const QString &name) const { return findItem(view.contentItem(), name); }
    void click(const QString &name)
    {
        QQuickItem *item = find(name);
        QVERIFY2(item, qPrintable(name));
        QTRY_VERIFY(item->isVisible() && item->isEnabled());
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    }
    void type(const QString &text)
    {
        for (const QChar c : text) {
            QTest::sendKeyEvent(QTest::Press, &view, Qt::Key_unknown, QString(c), Qt::NoModifier);
            QTest::sendKeyEvent(QTest::Release, &view, Qt::Key_unknown, QString(c), Qt::NoModifier);
        }
    }

private slots:
    void initTestCase()
    {
        Clock::setInstance(&clock);
        server.setHandler([](const RecordedRequest &request) {
            // A draft asks for a subject; a dictation gets nothing useful, so the rules' reading stands.
            if (request.body.contains("\"subject\""))
                return ProviderReplies::chat(QStringLiteral(R"({"subject":"Προσφορά","body":"Καλησπέρα {υπεύθυνος},\nη προσφορά μας.\n{το_όνομά_μου}"})"));
            return ProviderReplies::chat(QStringLiteral("{}"));
        });
        const AiEndpoint local{AiPreset::ollama, server.baseUrl().toString(QUrl::StripTrailingSlash) + QStringLiteral("/v1"),
                               QStringLiteral("llama3"), {}};
        awaitTask(AiConfig::instance().saveLocal(local, storage));

        BusinessCardInputs in;
        in.business.id = QStringLiteral("b-1");
        in.business.name = QStringLiteral("Καφέ Ένα");
        in.business.phone = QStringLiteral("2101000001");
        in.business.email = QStringLiteral("info@kafe.gr");
        in.business.contactName = QStringLiteral("Μαρία");
        in.myName = QStringLiteral("Νίκος");
        BusinessCardActions actions;
        actions.updateStatus = [this](StatusEdit edit) -> QCoro::Task<void> {
            QStringList parts;
            if (edit.notesLine)
                parts << QStringLiteral("notes+=") + *edit.notesLine;
            for (const auto &[k, v] : edit.changes)
                parts << k + u'=' + v.toVariant().toString();
            calls << parts.join(u',');
            co_return;
        };
        actions.setStatus = [](LeadStatus) -> QCoro::Task<void> { co_return; };
        card.setCard(in, actions);

        WidgetsSetup::selectStyle();
        WidgetsSetup::installFonts();
        WidgetsSetup::prepareEngine(view.engine());
        view.setInitialProperties({{QStringLiteral("cardModel"), QVariant::fromValue(&card)}});
        view.setSource(QUrl::fromLocalFile(QStringLiteral(CARD_SCENE)));
        QVERIFY2(view.status() == QQuickView::Ready,
                 qPrintable(view.errors().isEmpty() ? QString() : view.errors().first().toString()));
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
    }
    void cleanupTestCase()
    {
        awaitTask(AiConfig::instance().saveLocal(AiEndpoint{}, storage));
        Clock::setInstance(nullptr);
    }

    void tileLabelsReadable_data()
    {
        QTest::addColumn<bool>("english");
        QTest::newRow("Greek") << false;
        QTest::newRow("English") << true;
    }
    // The six quick actions are equal tiles; a long label is scaled down to fit its tile on one line.
    void tileLabelsReadable()
    {
        QFETCH(bool, english);
        AppSettings::instance()->update({.lang = english ? AppLang::en : AppLang::el});
        const auto greek = qScopeGuard([] { AppSettings::instance()->update({.lang = AppLang::el}); });
        std::optional<qreal> width;
        for (const char *tile : {"tileEmail", "tileWeb", "tileGoogle", "tileDirections", "tileMessage", "tileDictation"}) {
            QQuickItem *label = find(QString::fromLatin1(tile) + QStringLiteral("Label"));
            QVERIFY2(label, tile);
            QTRY_VERIFY2(label->property("contentWidth").toReal() <= label->width() + 0.5, tile);
            QVERIFY2(!label->property("truncated").toBool(), tile);
            QCOMPARE(label->property("lineCount").toInt(), 1);
            const qreal tileWidth = find(QString::fromLatin1(tile))->width();
            if (!width)
                width = tileWidth;
            // Equal up to the pixel the layout rounds to.
            QVERIFY2(qAbs(tileWidth - *width) <= 1, qPrintable(QStringLiteral("%1: %2 against %3").arg(QLatin1String(tile)).arg(tileWidth).arg(*width)));
        }
    }

    void dictationTile()
    {
        click(QStringLiteral("tileDictation"));
        click(QStringLiteral("dictationTranscript"));
        type(QStringLiteral("Κανονίσαμε ραντεβού μεθαύριο στις 10 και μισή"));
        click(QStringLiteral("dictationOrganise"));
        QTRY_VERIFY(find(QStringLiteral("dictationNote")) && find(QStringLiteral("dictationNote"))->isVisible());
        grabToOutput(view, QStringLiteral("card-dictation-review"));
        click(QStringLiteral("dictationSave"));
        const QString at = QDateTime(QDate(2026, 3, 7), QTime(10, 30)).toUTC().toString(Qt::ISODateWithMs);
        QTRY_COMPARE(calls, QStringList{"notes+=5/3/2026: Κανονίσαμε ραντεβού μεθαύριο στις 10 και μισή,appointment_at=" + at});
    }

    void messageTile()
    {
        click(QStringLiteral("tileMessage"));
        QObject *dialog = view.rootObject()->findChild<QObject *>(QStringLiteral("aiMessageDialog"));
        QVERIFY(dialog);
        auto *model = dialog->property("model").value<MessageDialogModel *>();
        QVERIFY(model);
        model->setLauncher(&launcher);
        QTRY_VERIFY(dialog->property("opened").toBool());
        QCOMPARE(model->title(), QStringLiteral("Μήνυμα με AI · Καφέ Ένα"));
        click(QStringLiteral("aiMessageDraft"));
        click(QStringLiteral("aiMessageOpenMail"));
        QTRY_COMPARE(launcher.opened.size(), 1);
        const QString link = QUrl::fromPercentEncoding(launcher.opened.first().toEncoded());
        QVERIFY2(link.startsWith(u"mailto:info@kafe.gr?"), qPrintable(link));
        QVERIFY2(link.contains(u"Καλησπέρα Μαρία") && link.contains(u"Νίκος"), qPrintable(link));
        QTRY_VERIFY(!dialog->property("visible").toBool());
    }
};

QTEST_MAIN(TestCardAssistantView)
#include "tst_card_assistant_view.moc"
