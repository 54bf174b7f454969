// The message dialog and the setup prompt: the dialog's state and placeholders, and both
// screens driven through their controls, with a loopback model server as the local endpoint.
#include "ai_config.h"
#include "ai_test_double.h"
#include "await_task.h"
#include "external_link.h"
#include "i18n.h"
#include "memory_ai_storage.h"
#include "message_dialog_model.h"
#include "quick_find.h"
#include "quick_grab.h"
#include "recording_launcher.h"
#include "widgets_setup.h"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QQuickView>
#include <QSignalSpy>
#include <QTest>

namespace {

// A record with e-mail, phone and contact but null dates, so a test names just the fields that
// matter to it.
QVariantMap business(const QVariantMap &changes = {})
{
    QVariantMap b{{"id", "b1"}, {"name", "Φούρνος Η Γωνιά"}, {"phone", "2101234567"}, {"email", "info@gonia.gr"},
                  {"contactName", "Μαρία"}, {"appointmentAt", QVariant()}, {"callbackDate", QVariant()}};
    // Keys in changes replace the base values: {"email", QVariant()} leaves the key in the map
    // with a null value, it does not remove it.
    b.insert(changes);
    return b;
}

} // namespace

// Tests of the rules build a MessageDialogModel of their own, while the two on-screen tests drive
// the scene loaded once in initTestCase(). Both kinds share the server, the launcher and the
// AiConfig singleton. init() resets the language, the launcher and the recorded requests but not
// the server's handler, so a test that swaps the handler has to put the usual one back.
class TestAiDialogs : public QObject
{
    Q_OBJECT
    ScriptedHttpServer server;
    MemoryAiStorage storage;
    RecordingLauncher launcher;
    // Declared after launcher and so destroyed before it: the scene's dialog model holds a pointer
    // to that launcher.
    QQuickView view;
    // The string is raw, so \n stays two characters here and becomes a line break when the JSON is
    // parsed. The names in braces come back from the server unfilled; the model fills them from
    // the business, the user and the company.
    QString reply = QStringLiteral(R"({"subject":"Ραντεβού {ημερομηνία}","body":"Καλησπέρα {υπεύθυνος}, τα λέμε {ημερομηνία} στις {ώρα}.\n{το_όνομά_μου}, {εταιρεία_μου}"})");

    QQuickItem *find(const QString &name) const { return findItem(view.contentItem(), name); }
    // Gives null when the dialog is not found or its model property holds another type.
    MessageDialogModel *dialogModel() const
    {
        QObject *dialog = view.rootObject()->findChild<QObject *>(QStringLiteral("messageDialog"));
        return dialog ? dialog->property("model").value<MessageDialogModel *>() : nullptr;
    }
    // Goes through the QObject tree, because a Qt Quick Controls popup is not an item itself and a
    // walk over the visual items would not return it.
    QObject *popup(const QString &name) const { return view.rootObject()->findChild<QObject *>(name); }

    // A failed check here returns from click() and not from the calling test, which carries on
    // although it is already marked as failed.
    void click(QQuickItem *item)
    {
        QVERIFY(item);
        // The click below goes to a point in the window, not to the item, so a hidden or disabled
        // control would let it land on something else or be ignored.
        QTRY_VERIFY(item->isVisible() && item->isEnabled());
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    }

    void grab(const QString &name) { grabToOutput(view, QStringLiteral("ai-") + name); }

private slots:
    // The order matters: the server must answer before its address is saved, the configuration
    // must be saved before any draft, and style, fonts and engine must be ready before setSource()
    // loads the controls.
    void initTestCase()
    {
        // The lambda reads reply at request time and captures this, so the handler stays usable
        // for the whole run.
        server.setHandler([this](const RecordedRequest &) { return ProviderReplies::chat(reply); });
        // The trailing slash is stripped because a base ending in / would otherwise give //v1.
        const AiEndpoint local{AiPreset::ollama, server.baseUrl().toString(QUrl::StripTrailingSlash) + QStringLiteral("/v1"),
                               QStringLiteral("llama3"), {}};
        awaitTask(AiConfig::instance().saveLocal(local, storage));
        // Saved with outer spaces on purpose; placeholders() expects the name without them in the
        // filled text.
        awaitTask(AiConfig::instance().saveCompany(QStringLiteral(" Κ. Ταμειακές ΑΕ "), storage));

        WidgetsSetup::selectStyle();
        WidgetsSetup::installFonts();
        WidgetsSetup::prepareEngine(view.engine());
        view.setSource(QUrl::fromLocalFile(QStringLiteral(AI_SCENE)));
        // A successful load has an empty error list, on which first() must not be called.
        QVERIFY2(view.status() == QQuickView::Ready,
                 qPrintable(view.errors().isEmpty() ? QString() : view.errors().first().toString()));
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // Replaces the launcher in the scene's own model, so the mail button records its link
        // here.
        dialogModel()->setLauncher(&launcher);
    }

    // Runs before every test and every data row. A test that stopped halfway may have left English
    // on or the launcher refusing, and several checks read the last request or count the opened
    // links.
    void init()
    {
        I18n::setLang(AppLang::el);
        launcher.opened.clear();
        launcher.answer = true;
        server.clear();
    }

    // Null, empty and blank all count as a missing address. With neither address the dialog still
    // starts on e-mail, with both kinds disabled.
    void kind_data()
    {
        QTest::addColumn<QVariantMap>("changes");
        QTest::addColumn<bool>("sms");
        QTest::addColumn<bool>("emailEnabled");
        QTest::addColumn<bool>("smsEnabled");
        QTest::newRow("phone, no e-mail: SMS") << QVariantMap{{"email", QVariant()}} << true << false << true;
        QTest::newRow("blank e-mail counts as none") << QVariantMap{{"email", "  "}} << true << false << true;
        QTest::newRow("both: e-mail") << QVariantMap() << false << true << true;
        QTest::newRow("neither: e-mail, both off") << QVariantMap{{"email", ""}, {"phone", QVariant()}} << false << false << false;
    }

    void kind()
    {
        QFETCH(QVariantMap, changes);
        QFETCH(bool, sms);
        QFETCH(bool, emailEnabled);
        QFETCH(bool, smsEnabled);
        MessageDialogModel model;
        // The checks follow with no wait, so start() must settle the kind before it returns.
        model.start(business(changes), {}, {}, {});
        QCOMPARE(model.sms(), sms);
        QCOMPARE(model.emailEnabled(), emailEnabled);
        QCOMPARE(model.smsEnabled(), smsEnabled);
    }

    void placeholders_data()
    {
        QTest::addColumn<QVariantMap>("changes");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("body");
        // Stored in UTC but built from local 09:07, so the expected text holds in any time zone.
        // Two hours ahead of UTC the stored time is 07:07 and must read 09:07 again.
        const QString appointment = QDateTime(QDate(2026, 3, 5), QTime(9, 7)).toUTC().toString(Qt::ISODateWithMs);
        // Both dates are set and the appointment wins: 5/3/2026 and not 1/2/2026. The hour is
        // padded to two digits, the day and month are not.
        QTest::newRow("appointment: its local date and time")
            << QVariantMap{{"appointmentAt", appointment}, {"callbackDate", "2026-02-01"}} << "Νίκος"
            << "Καλησπέρα Μαρία, τα λέμε 5/3/2026 στις 09:07.\nΝίκος, Κ. Ταμειακές ΑΕ";
        QTest::newRow("callback only: date, no time")
            << QVariantMap{{"callbackDate", "2026-02-01"}} << "Νίκος"
            << "Καλησπέρα Μαρία, τα λέμε 1/2/2026 στις […].\nΝίκος, Κ. Ταμειακές ΑΕ";
        // An unknown value becomes […] instead of leaving the braces in the text. The company is
        // still filled, since it comes from AiConfig and not from the arguments of start().
        QTest::newRow("no contact, no dates, no name")
            << QVariantMap{{"contactName", QVariant()}} << ""
            << "Καλησπέρα […], τα λέμε […] στις […].\n[…], Κ. Ταμειακές ΑΕ";
    }

    void placeholders()
    {
        QFETCH(QVariantMap, changes);
        QFETCH(QString, user);
        QFETCH(QString, body);
        MessageDialogModel model;
        // The prompt checked below prints the fourth-from-last detail order reversed: the third
        // argument comes before the second inside the brackets.
        model.start(business(changes), QStringLiteral("Παγκράτι"), QStringLiteral("Φούρνοι"), user);
        model.draft();
        QTRY_VERIFY(model.drafted());
        QCOMPARE(model.property("body").toString(), body);
        QCOMPARE(model.error(), QString());
        const QJsonObject sent = server.requests().last().json();
        // The business details are in the second entry of the messages array.
        const QString prompt = sent.value(u"messages").toArray().at(1).toObject().value(u"content").toString();
        QVERIFY(prompt.contains(QStringLiteral("Επιχείρηση: Φούρνος Η Γωνιά (Φούρνοι, Παγκράτι)")));
        // What the placeholders stand for never reaches the model.
        QVERIFY(!QString::fromUtf8(server.requests().last().body).contains(QStringLiteral("Μαρία")));
        QVERIFY(!QString::fromUtf8(server.requests().last().body).contains(QStringLiteral("Ταμειακές")));
    }

    void draftFailuresKeepTheDraft()
    {
        MessageDialogModel model;
        model.start(business(), {}, {}, QStringLiteral("Νίκος"));
        model.draft();
        QTRY_VERIFY(model.drafted());
        model.setProperty("body", QStringLiteral("διορθωμένο"));
        // Switching to SMS keeps the texts; copying then takes the body alone.
        model.setSms(true);
        QCOMPARE(model.copyText(), QStringLiteral("διορθωμένο"));
        model.setSms(false);
        // An e-mail copies as subject, blank line, body. The subject's date is […] because
        // business() has no dates by default.
        QCOMPARE(model.copyText(), QStringLiteral("Ραντεβού […]\n\nδιορθωμένο"));

        // From here the server refuses, until the usual handler is set again further down; later
        // tests depend on that.
        server.setHandler([](const RecordedRequest &) { return ScriptedReply::json(401, R"({"error":{"message":"bad key"}})"); });
        model.draft();
        // drafted() is already true from the first answer, so the wait has to be on drafting().
        // That works because draft() raises it before returning.
        QTRY_VERIFY(!model.drafting());
        // The message joins a fixed opening, the translated reason for status 401 and the server's
        // own words in brackets.
        QCOMPARE(model.error(), QStringLiteral("Η AI δεν απάντησε: Λάθος ή ανενεργό κλειδί API (bad key)"));
        QCOMPARE(model.property("body").toString(), QStringLiteral("διορθωμένο"));

        // A second draft replaces edited texts without asking.
        server.setHandler([this](const RecordedRequest &) { return ProviderReplies::chat(reply); });
        model.draft();
        QTRY_VERIFY(!model.drafting());
        QCOMPARE(model.error(), QString());
        QVERIFY(model.property("body").toString().startsWith(QStringLiteral("Καλησπέρα Μαρία")));

        // An answer that arrives after the dialog closed changes nothing.
        model.setProperty("body", QStringLiteral("κρατιέται"));
        // The test gives the event loop no turn between draft() and close(), so the dialog closes
        // with the draft still in flight.
        model.draft();
        model.close();
        QTRY_VERIFY(!model.drafting());
        QCOMPARE(model.property("body").toString(), QStringLiteral("κρατιέται"));
    }

    // An empty error column stands for success, and mailLink() derives from it whether the dialog
    // asks to close.
    void mailLink_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<bool>("launcherTakesIt");
        QTest::addColumn<QString>("error");
        QTest::newRow("opened") << "info@gonia.gr" << true << "";
        QTest::newRow("no mail program") << "info@gonia.gr" << false
                                         << "Δεν βρέθηκε εφαρμογή για αποστολή· αντέγραψε το κείμενο.";
        // In a mailto link ? begins the header fields, so this address would bring a recipient of
        // its own. The launcher is willing in this row and the next, so the error can come from
        // the address check alone.
        QTest::newRow("stored address adding a recipient") << "info@gonia.gr?cc=spy@evil.test" << true
                                                           << "Η διεύθυνση email της επιχείρησης δεν είναι έγκυρη· αντέγραψε το κείμενο.";
        QTest::newRow("stored address with a line break") << "info@gonia.gr\r\nBcc: spy@evil.test" << true
                                                          << "Η διεύθυνση email της επιχείρησης δεν είναι έγκυρη· αντέγραψε το κείμενο.";
    }

    void mailLink()
    {
        QFETCH(QString, email);
        QFETCH(bool, launcherTakesIt);
        QFETCH(QString, error);
        MessageDialogModel model;
        model.setLauncher(&launcher);
        launcher.answer = launcherTakesIt;
        model.start(business({{"email", email}}), {}, {}, {});
        model.setProperty("subject", QStringLiteral("Α & Β?"));
        model.setProperty("body", QStringLiteral("Γεια σας,\nτιμή 10% & δώρο"));
        QSignalSpy closing(&model, &MessageDialogModel::closeRequested);
        model.openInMail();
        QCOMPARE(model.error(), error);
        // The dialog asks to close once the link was taken; after an error it stays open so that
        // the text can still be copied.
        QCOMPARE(closing.count(), error.isEmpty() ? 1 : 0);
        // A rejected address must fail before anything reaches the launcher.
        if (email.contains(u'?') || email.contains(u'\n')) {
            QVERIFY(launcher.opened.isEmpty());
            return;
        }
        // The row without a mail program gets here too: its link is offered once and refused.
        QCOMPARE(launcher.opened.size(), 1);
        const QUrl link = launcher.opened.first();
        // Compared in encoded form, as a decoded link would hide the escapes. The & in the subject
        // must be %26 or it would start a new field, the % in the body becomes %25, and the line
        // break becomes %0A.
        QCOMPARE(link.toEncoded(), QByteArray("mailto:info@gonia.gr?subject=%CE%91%20%26%20%CE%92%3F&body=%CE%93%CE%B5%CE%B9%CE%B1"
                                              "%20%CF%83%CE%B1%CF%82%2C%0A%CF%84%CE%B9%CE%BC%CE%AE%2010%25%20%26%20%CE%B4%CF%8E%CF%81%CE%BF"));
    }

    void messageDialogOnScreen()
    {
        MessageDialogModel *model = dialogModel();
        QVERIFY(model);
        const QString appointment = QDateTime(QDate(2026, 3, 5), QTime(11, 30)).toUTC().toString(Qt::ISODateWithMs);
        // A function written in QML takes its arguments as QVariant when invoked from C++, hence
        // the wrapping of plain strings.
        QMetaObject::invokeMethod(popup(QStringLiteral("messageDialog")), "openFor",
                                  Q_ARG(QVariant, business({{"appointmentAt", appointment}})), Q_ARG(QVariant, QStringLiteral("Παγκράτι")),
                                  Q_ARG(QVariant, QStringLiteral("Φούρνοι")), Q_ARG(QVariant, QStringLiteral("Νίκος Π.")));
        QTRY_VERIFY(find(QStringLiteral("aiMessageDraft")));
        QVERIFY(!find(QStringLiteral("aiMessageBody"))->isVisible());
        QCOMPARE(find(QStringLiteral("aiMessageTitle"))->property("text").toString(), QStringLiteral("Μήνυμα με AI · Φούρνος Η Γωνιά"));
        grab(QStringLiteral("message-el"));

        click(find(QStringLiteral("aiMessageTone1")));
        QCOMPARE(model->property("toneIndex").toInt(), 1);
        click(find(QStringLiteral("aiMessageDraft")));
        QTRY_VERIFY(model->drafted());
        QTRY_VERIFY(find(QStringLiteral("aiMessageBody"))->isVisible());
        QCOMPARE(find(QStringLiteral("aiMessageBody"))->property("text").toString(),
                 QStringLiteral("Καλησπέρα Μαρία, τα λέμε 5/3/2026 στις 11:30.\nΝίκος Π., Κ. Ταμειακές ΑΕ"));
        const QJsonObject sent = server.requests().last().json();
        // The tone clicked above, index 1, must reach the model as words in the prompt.
        QVERIFY(sent.value(u"messages").toArray().at(1).toObject().value(u"content").toString().contains(QStringLiteral("Ύφος: Επίσημο")));
        grab(QStringLiteral("message-drafted-el"));
        // Switching with the dialog open must retranslate its title in place, while the business
        // name stays as it is.
        I18n::setLang(AppLang::en);
        QTRY_COMPARE(find(QStringLiteral("aiMessageTitle"))->property("text").toString(), QStringLiteral("AI message · Φούρνος Η Γωνιά"));
        grab(QStringLiteral("message-drafted-en"));
        I18n::setLang(AppLang::el);

        // SMS hides the subject and the mail action.
        click(find(QStringLiteral("aiMessageSms")));
        QTRY_VERIFY(!find(QStringLiteral("aiMessageSubject"))->isVisible());
        QVERIFY(!find(QStringLiteral("aiMessageOpenMail"))->isVisible());
        click(find(QStringLiteral("aiMessageCopy")));
        // Where the clipboard has no selection mode and reads back empty, the comparison is
        // skipped.
        if (QGuiApplication::clipboard()->supportsSelection() || !QGuiApplication::clipboard()->text().isEmpty())
            QCOMPARE(QGuiApplication::clipboard()->text(), find(QStringLiteral("aiMessageBody"))->property("text").toString());
        // Back to e-mail first, because the mail button is hidden while SMS is chosen.
        click(find(QStringLiteral("aiMessageEmail")));
        click(find(QStringLiteral("aiMessageOpenMail")));
        QCOMPARE(launcher.opened.size(), 1);
        QVERIFY(launcher.opened.first().toString().startsWith(QStringLiteral("mailto:info@gonia.gr?subject=")));
        QTRY_VERIFY(!popup(QStringLiteral("messageDialog"))->property("visible").toBool());
    }

    void setupPromptOnScreen()
    {
        QObject *prompt = popup(QStringLiteral("setupPrompt"));
        QMetaObject::invokeMethod(prompt, "ask");
        // opened turns true after the opening transition, so the grab and the clicks meet the
        // prompt in its final place.
        QTRY_VERIFY(prompt->property("opened").toBool());
        grab(QStringLiteral("setup-el"));
        I18n::setLang(AppLang::en);
        QTRY_COMPARE(find(QStringLiteral("aiSetupText"))->property("text").toString().left(20), QStringLiteral("For plain-language s"));
        grab(QStringLiteral("setup-en"));
        I18n::setLang(AppLang::el);
        click(find(QStringLiteral("aiSetupOpen")));
        QTRY_VERIFY(!prompt->property("visible").toBool());

        // Escape and a tap outside are both a no.
        QMetaObject::invokeMethod(prompt, "ask");
        QTRY_VERIFY(prompt->property("opened").toBool());
        QTest::keyClick(&view, Qt::Key_Escape);
        QTRY_VERIFY(!prompt->property("visible").toBool());
        QMetaObject::invokeMethod(prompt, "ask");
        QTRY_VERIFY(prompt->property("opened").toBool());
        // The point is near the window's corner, outside the prompt.
        QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
        QTRY_VERIFY(!prompt->property("visible").toBool());
        QMetaObject::invokeMethod(prompt, "ask");
        QTRY_VERIFY(prompt->property("opened").toBool());
        click(find(QStringLiteral("aiSetupCancel")));
        QTRY_VERIFY(!prompt->property("visible").toBool());
        // The scene collects one answer per ask() in order: the open button gives true, then
        // Escape, the tap outside and the cancel button give false.
        QTRY_COMPARE(view.rootObject()->property("answers").toList(), (QVariantList{true, false, false, false}));
    }
};

QTEST_MAIN(TestAiDialogs)
#include "tst_ai_dialogs.moc"
