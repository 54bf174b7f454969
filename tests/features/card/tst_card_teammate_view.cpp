// The card when a teammate saved the same field meanwhile, pressed in the card itself: a refused
// save says so in the card's words, shows the teammate's version and keeps what the user typed
// (the notes as their draft); saving again starts from the teammate's version. A teammate's
// change that arrives while the user types does not replace the typed text either.
#include "await_task.h"
#include "backend_errors.h"
#include "business_card_model.h"
#include "connection.h"
#include "app_settings.h"
#include "quick_find.h"
#include "quick_grab.h"
#include "widgets_setup.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QQuickView>
#include <QSignalSpy>
#include <QTest>

namespace {

const QString kScope = QStringLiteral("u-1:t-1");

/** The refusal the backend answers when the stored row no longer holds the values an edit started from. */
DatabaseError refusal(const QString &column, const QJsonValue &theirs)
{
    QJsonObject row{{"business_id", "b-1"}, {"team_id", "t-1"}, {"status", "open"}};
    row.insert(column, theirs);
    const QJsonObject details{{"columns", QJsonArray{column}}, {"row", row}};
    return DatabaseError(QStringLiteral("PT409"), QStringLiteral("Changed meanwhile by a teammate"),
                         QString::fromUtf8(QJsonDocument(details).toJson(QJsonDocument::Compact)), {}, 409);
}

QString jsonText(const QJsonValue &value)
{
    return value.isDouble() ? QString::number(value.toDouble()) : value.toString();
}

} // namespace

class TestCardTeammateView : public QObject
{
    Q_OBJECT
    BusinessCardModel card;
    QQuickView view;
    // Each save the card sent: the column's value and the value it started from.
    QList<StatusEdit> edits;
    std::optional<std::pair<QString, QJsonValue>> refuseWith;

    QQuickItem *find(const QString &name) const { return findItem(view.contentItem(), name); }
    void click(const QString &name)
    {
        QQuickItem *item = find(name);
        QVERIFY2(item, qPrintable(name));
        QTRY_VERIFY2(item->isVisible() && item->isEnabled(), qPrintable(name));
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    }
    /** Selects the tab and waits until the field is laid out where a press reaches it. */
    void showTab(int tab, const QString &field)
    {
        card.setTab(tab);
        QTRY_VERIFY(find(field) && find(field)->isVisible());
        QQuickItem *item = find(field);
        QTRY_VERIFY2(item->width() > 0 && item->height() > 0 && item->mapToScene(QPointF(0, 0)).y() >= 0
                         && item->mapToScene(QPointF(0, item->height() / 2)).y() < view.height(),
                     qPrintable(field));
        QSignalSpy frame(&view, &QQuickWindow::frameSwapped);
        view.update();
        frame.wait(1000);
    }
    void type(const QString &text)
    {
        for (const QChar c : text) {
            QTest::sendKeyEvent(QTest::Press, &view, Qt::Key_unknown, QString(c), Qt::NoModifier);
            QTest::sendKeyEvent(QTest::Release, &view, Qt::Key_unknown, QString(c), Qt::NoModifier);
        }
    }
    BusinessCardActions actions()
    {
        BusinessCardActions a;
        a.updateStatus = [this](StatusEdit edit) -> QCoro::Task<void> {
            edits << edit;
            if (const auto refuse = std::exchange(refuseWith, std::nullopt))
                throw refusal(refuse->first, refuse->second);
            co_return;
        };
        a.setStatus = [](LeadStatus) -> QCoro::Task<void> { co_return; };
        return a;
    }
    BusinessCardInputs inputs(const QString &notes = {})
    {
        BusinessCardInputs in;
        in.draftScope = kScope;
        in.business.id = QStringLiteral("b-1");
        in.business.name = QStringLiteral("Καφέ Ένα");
        in.business.phone = QStringLiteral("2101000001");
        if (!notes.isEmpty())
            in.business.notes = notes;
        return in;
    }

private slots:
    void initTestCase()
    {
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

    void init()
    {
        edits.clear();
        refuseWith.reset();
        ConnectionDrafts::acknowledge(kScope, QStringLiteral("b-1"), card.notes());
        card.clear();
        card.setCard(inputs(), actions());
    }

    void refusedSave_data()
    {
        QTest::addColumn<int>("tab");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("saveButton");
        QTest::addColumn<QString>("column");
        QTest::addColumn<QJsonValue>("theirs");
        QTest::addColumn<QString>("notice");
        QTest::addColumn<QString>("sentence");
        QTest::addColumn<QString>("shownAs");
        QTest::addColumn<bool>("english");
        QTest::addColumn<bool>("light");
        const QString greek = QStringLiteral("Ένας συνάδελφος αποθήκευσε στο μεταξύ: ");

        QTest::newRow("notes") << 2 << "notesField" << "Πήρα τηλέφωνο, θέλει κατάλογο" << "notesSave" << "notes"
                               << QJsonValue("Ο Νίκος: ζήτησε προσφορά") << "notesMeanwhile"
                               << "«Σημειώσεις»: ένας συνάδελφος το άλλαξε στο μεταξύ. Δεν αποθηκεύτηκε· ό,τι έγραψες έμεινε ως πρόχειρο."
                               << greek + "Ο Νίκος: ζήτησε προσφορά" << false << false;
        QTest::newRow("notes in English, light") << 2 << "notesField" << "Called, wants the catalogue" << "notesSave" << "notes"
                                                 << QJsonValue("Nikos: asked for an offer") << "notesMeanwhile"
                                                 << "“Notes”: a teammate changed it meanwhile. Not saved; what you typed stays as a draft."
                                                 << "A teammate saved meanwhile: Nikos: asked for an offer" << true << true;
        QTest::newRow("corrected phone") << 2 << "phoneField" << "2101234567" << "phoneSave" << "corrected_phone"
                                         << QJsonValue("2109999999") << "phoneMeanwhile"
                                         << "«Σωστό τηλέφωνο»: ένας συνάδελφος το άλλαξε στο μεταξύ. Δεν αποθηκεύτηκε· ό,τι έγραψες έμεινε ως πρόχειρο."
                                         << greek + "2109999999" << false << true;
        QTest::newRow("deal value") << 0 << "dealValue" << "1500" << "dealSaveValue" << "deal_value" << QJsonValue(2000)
                                    << "dealValueMeanwhile"
                                    << "«Αξία €»: ένας συνάδελφος το άλλαξε στο μεταξύ. Δεν αποθηκεύτηκε· ό,τι έγραψες έμεινε ως πρόχειρο."
                                    << greek + "2.000 €" << false << false;
    }

    void refusedSave()
    {
        QFETCH(int, tab);
        QFETCH(QString, field);
        QFETCH(QString, typed);
        QFETCH(QString, saveButton);
        QFETCH(QString, column);
        QFETCH(QJsonValue, theirs);
        QFETCH(QString, notice);
        QFETCH(QString, sentence);
        QFETCH(QString, shownAs);
        QFETCH(bool, english);
        QFETCH(bool, light);
        AppSettings::instance()->update({.light = light, .lang = english ? AppLang::en : AppLang::el});
        showTab(tab, field);
        QSignalSpy toasts(&card, &BusinessCardModel::toast);

        click(field);
        type(typed);
        QTRY_COMPARE(find(field)->property("text").toString(), typed);
        refuseWith = {column, theirs};
        click(saveButton);

        QTRY_COMPARE(toasts.size(), 1);
        QCOMPARE(toasts.first().first().toString(), sentence);
        // The save started from the empty field the user saw.
        QCOMPARE(edits.size(), 1);
        QVERIFY(OrderedRows::value(edits.first().base, column).isNull());
        // The teammate's version is shown beside what the user typed, which stays.
        QQuickItem *shown = find(notice);
        QVERIFY(shown);
        QTRY_VERIFY(shown->isVisible());
        QCOMPARE(shown->property("text").toString(), shownAs);
        QCOMPARE(find(field)->property("text").toString(), typed);
        grabToOutput(view, QStringLiteral("card-teammate-") + QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-'));
        if (column == u"notes") {
            QVERIFY(card.notesDirty());
            QCOMPARE(ConnectionDrafts::read(kScope, QStringLiteral("b-1")), std::optional<QString>(typed));
            QVERIFY(find(QStringLiteral("notesDraft"))->opacity() > 0);
        }

        // Saving again is a deliberate save over the teammate's version.
        click(saveButton);
        QTRY_COMPARE(edits.size(), 2);
        QCOMPARE(jsonText(OrderedRows::value(edits.last().base, column)), jsonText(theirs));
        QTRY_VERIFY(!find(notice)->isVisible());
        AppSettings::instance()->update({.light = false, .lang = AppLang::el});
    }

    // The change feed brings a teammate's notes while the user is typing: the typed text stays
    // and the card shows what is stored now.
    void liveChangeKeepsTyping()
    {
        showTab(2, QStringLiteral("notesField"));
        click(QStringLiteral("notesField"));
        type(QStringLiteral("δική μου"));
        QTRY_COMPARE(card.notes(), QStringLiteral("δική μου"));
        card.setCard(inputs(QStringLiteral("του Νίκου")), actions());
        QCOMPARE(find(QStringLiteral("notesField"))->property("text").toString(), QStringLiteral("δική μου"));
        QTRY_VERIFY(find(QStringLiteral("notesMeanwhile"))->isVisible());
        QCOMPARE(find(QStringLiteral("notesMeanwhile"))->property("text").toString(),
                 QStringLiteral("Ένας συνάδελφος αποθήκευσε στο μεταξύ: του Νίκου"));
        // The save names the notes the user started from, so the backend can refuse it.
        click(QStringLiteral("notesSave"));
        QTRY_COMPARE(edits.size(), 1);
        QVERIFY(OrderedRows::value(edits.first().base, QStringLiteral("notes")).isNull());
    }
};

QTEST_MAIN(TestCardTeammateView)
#include "tst_card_teammate_view.moc"
