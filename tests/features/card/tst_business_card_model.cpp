// The business card's model over a recording record of actions: which controls each action and
// each business offers, what the controls call, the one save path (queued edits, the revert
// message, notes drafts), and the report, do-not-call and erase flows with their reason question.
#include "backend_errors.h"
#include "business_card_model.h"
#include "connection.h"
#include "fake_clock.h"
#include "format.h"

#include <QSignalSpy>
#include <QTest>

#include <QCoroSignal>

namespace {

const QString kScope = QStringLiteral("user-1:team-1");

/** Holds an action's completion until the test opens it. */
class Gate : public QObject
{
    Q_OBJECT
public:
    bool waiting = false;
    void open() { emit opened(); }
signals:
    void opened();
};

/** Every call of the record, in order, as "member(arguments)". */
struct Recorder
{
    QStringList calls;
    /** Members that fail with a refused database call instead of completing. */
    QSet<QString> failing;
    /** Members whose call waits for the gate. */
    QSet<QString> held;
    Gate gate;
};

QCoro::Task<void> finish(Recorder *r, QString member, QString call)
{
    r->calls << call;
    if (r->held.contains(member))
        co_await qCoro(&r->gate, &Gate::opened);
    if (r->failing.contains(member))
        throw DatabaseError(QStringLiteral("42501"), QStringLiteral("permission denied"));
}

QString noteText(const std::optional<QString> &note)
{
    return note ? *note : QStringLiteral("none");
}

QString rowText(const OrderedRow &row)
{
    QStringList parts;
    for (const auto &[k, v] : row)
        parts << k + QLatin1Char('=') + (v.isNull() ? QStringLiteral("null") : v.toVariant().toString());
    return parts.join(QLatin1Char(','));
}

BusinessCardActions recording(Recorder *r, bool team = true, bool admin = false, bool session = false)
{
    BusinessCardActions a;
    if (team)
        a.manage = [r] { return finish(r, QStringLiteral("manage"), QStringLiteral("manage()")); };
    a.setStatus = [r](LeadStatus s) {
        return finish(r, QStringLiteral("setStatus"), QStringLiteral("setStatus(%1)").arg(LeadStatuses::key(s)));
    };
    a.updateStatus = [r](StatusEdit edit) {
        return finish(r, QStringLiteral("updateStatus"), QStringLiteral("updateStatus(%1)").arg(rowText(edit.changes)));
    };
    a.logCall = [r, team]() -> QCoro::Task<std::optional<QString>> {
        r->calls << QStringLiteral("logCall()");
        co_return team ? std::optional<QString>(QStringLiteral("log-1")) : std::nullopt;
    };
    a.report = [r](ReportKind kind, std::optional<QString> note) {
        return finish(r, QStringLiteral("report"),
                      QStringLiteral("report(%1,%2)").arg(ReportKinds::key(kind), noteText(note)));
    };
    a.doNotCall = [r](std::optional<QString> note) {
        return finish(r, QStringLiteral("doNotCall"), QStringLiteral("doNotCall(%1)").arg(noteText(note)));
    };
    if (admin)
        a.erase = [r](std::optional<QString> note) {
            return finish(r, QStringLiteral("erase"), QStringLiteral("erase(%1)").arg(noteText(note)));
        };
    if (session) {
        a.next = [r] { r->calls << QStringLiteral("next()"); };
        a.stop = [r] { r->calls << QStringLiteral("stop()"); };
    }
    a.close = [r] { r->calls << QStringLiteral("close()"); };
    a.select = [r](QString id) { r->calls << QStringLiteral("select(%1)").arg(id); };
    return a;
}

Business business(const QString &id = QStringLiteral("b-1"))
{
    Business b;
    b.id = id;
    b.name = QStringLiteral("Καφέ Ένα");
    b.lat = 37.9838;
    b.lng = 23.7275;
    b.address = QStringLiteral("Ερμού 1");
    b.phone = QStringLiteral("2101000001");
    b.email = QStringLiteral("info@kafe.gr");
    b.website = QStringLiteral("https://kafe.gr");
    b.websiteStatus = WebStatus::ok;
    return b;
}

BusinessCardInputs inputs(Business b, std::optional<QString> scope = kScope)
{
    BusinessCardInputs in;
    in.business = std::move(b);
    in.draftScope = std::move(scope);
    in.categoryLabel = QStringLiteral("Καφετέρια");
    in.areaName = QStringLiteral("Αθήνα");
    return in;
}

/** Lets the event loop run the queued steps of the coroutines. */
void settle()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

} // namespace

class TestBusinessCardModel : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void controls_data();
    void controls();
    void pills_data();
    void pills();
    void links();
    void statusAndClose_data();
    void statusAndClose();
    void saveOutcome_data();
    void saveOutcome();
    void editsRunInTurn();
    void secondNotesSaveSendsNothing();
    void reasonFlows_data();
    void reasonFlows();
    void draftsAndRebuilds();

private:
    FakeClock m_clock{QDateTime(QDate(2026, 3, 20), QTime(10, 0), Qt::UTC)};
};

void TestBusinessCardModel::initTestCase()
{
    Clock::setInstance(&m_clock);
}

void TestBusinessCardModel::controls_data()
{
    QTest::addColumn<bool>("team");
    QTest::addColumn<bool>("admin");
    QTest::addColumn<bool>("session");
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("phone");
    QTest::addColumn<QString>("website");
    QTest::addColumn<QString>("social");
    QTest::addColumn<QStringList>("offered");
    QTest::addColumn<QString>("webLabel");
    QTest::addColumn<QString>("webLink");

    const QStringList all{"manage", "email", "web", "phone", "message"};
    QTest::newRow("seller with a team") << true << false << false << "a@b.gr" << "210" << "https://kafe.gr" << ""
                                        << all << "Ιστοσελίδα" << "https://kafe.gr";
    QTest::newRow("administrator in a session") << true << true << true << "a@b.gr" << "210" << "https://kafe.gr" << ""
                                                << (all + QStringList{"erase", "queue", "stop"}) << "Ιστοσελίδα"
                                                << "https://kafe.gr";
    QTest::newRow("no team: no management") << false << false << false << "a@b.gr" << "210" << "" << ""
                                            << QStringList{"email", "phone", "message"} << "Site" << "";
    QTest::newRow("no e-mail: the message tile still has the phone")
        << true << false << false << "" << "210" << "" << "" << QStringList{"manage", "phone", "message"} << "Site" << "";
    QTest::newRow("neither e-mail nor phone") << true << false << false << "" << "" << "" << ""
                                              << QStringList{"manage"} << "Site" << "";
    QTest::newRow("one social link under facebook")
        << true << false << false << "" << "" << "" << "facebook=https://facebook.com/kafe"
        << QStringList{"manage", "web"} << "Facebook" << "https://facebook.com/kafe";
    QTest::newRow("a social link that does not parse is passed over")
        << true << false << false << "" << "" << "" << "instagram=http://[bad;tiktok=https://tiktok.com/@kafe"
        << QStringList{"manage", "web"} << "Instagram" << "https://tiktok.com/@kafe";
    QTest::newRow("a website that does not parse gives no link")
        << true << false << false << "" << "" << "http://[bad" << "facebook=https://facebook.com/kafe"
        << QStringList{"manage"} << "Ιστοσελίδα" << "";
    // Another scheme would open its handler at once, without the question a business's site gets.
    QTest::newRow("a mailto website is no website")
        << true << false << false << "" << "" << "mailto:boss@elsewhere.example" << ""
        << QStringList{"manage"} << "Ιστοσελίδα" << "";
    QTest::newRow("a tel website is no website")
        << true << false << false << "" << "" << "tel:+900123456" << "" << QStringList{"manage"} << "Ιστοσελίδα" << "";
    QTest::newRow("a mailto social link is passed over")
        << true << false << false << "" << "" << "" << "facebook=mailto:x@y.example;tiktok=https://tiktok.com/@kafe"
        << QStringList{"manage", "web"} << "Facebook" << "https://tiktok.com/@kafe";
}

void TestBusinessCardModel::controls()
{
    QFETCH(bool, team);
    QFETCH(bool, admin);
    QFETCH(bool, session);
    QFETCH(QString, email);
    QFETCH(QString, phone);
    QFETCH(QString, website);
    QFETCH(QString, social);
    QFETCH(QStringList, offered);
    QFETCH(QString, webLabel);
    QFETCH(QString, webLink);

    Business b = business();
    b.email = email.isEmpty() ? std::nullopt : std::optional<QString>(email);
    b.phone = phone.isEmpty() ? std::nullopt : std::optional<QString>(phone);
    b.website = website.isEmpty() ? std::nullopt : std::optional<QString>(website);
    for (const QString &pair : social.split(QLatin1Char(';'), Qt::SkipEmptyParts))
        b.social.append({pair.section(QLatin1Char('='), 0, 0), pair.section(QLatin1Char('='), 1)});
    Recorder r;
    BusinessCardModel card;
    card.setCard(inputs(b), recording(&r, team, admin, session));

    QStringList shown;
    const QList<QPair<QString, bool>> controls{{"manage", card.canManage()}, {"email", card.hasEmail()},
                                                {"web", !card.webLink().isEmpty()}, {"phone", card.hasPhone()},
                                                {"message", card.canMessage()}, {"erase", card.canErase()},
                                                {"queue", card.hasQueue()}, {"stop", card.canStop()}};
    for (const auto &[name, on] : controls)
        if (on)
            shown << name;
    QCOMPARE(shown, offered);
    QCOMPARE(card.webLabel(), webLabel);
    QCOMPARE(card.webLink(), webLink);
    QCOMPARE(card.emailLink().isEmpty(), email.isEmpty());
    // Without the place client there is no Google lookup.
    QVERIFY(!card.canGoogle());
}

void TestBusinessCardModel::pills_data()
{
    QTest::addColumn<int>("firstSeenDaysAgo");
    QTest::addColumn<bool>("phone");
    QTest::addColumn<bool>("chain");
    QTest::addColumn<QString>("web");
    QTest::addColumn<QString>("tagColor");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QString>("dot");

    const QString tenDays = formatDate(QDateTime(QDate(2026, 3, 10), QTime(10, 0), Qt::UTC));
    const QString fortyDays = formatDate(QDateTime(QDate(2026, 2, 8), QTime(10, 0), Qt::UTC));
    QTest::newRow("discovered 10 days ago: new") << 10 << true << false << "ok" << "" << QStringList{"Νέα · από " + tenDays} << "";
    QTest::newRow("discovered 40 days ago: no longer new") << 40 << true << false << "ok" << ""
                                                           << QStringList{"από " + fortyDays} << "";
    QTest::newRow("no phone, chain, dead site") << -1 << false << true << "dead" << ""
                                                << QStringList{"χωρίς τηλέφωνο ακόμα", "Αλυσίδα", "Νεκρή ιστοσελίδα"} << "";
    QTest::newRow("tag colour that parses") << -1 << true << false << "ok" << "#22AA44" << QStringList{"VIP"} << "#22aa44";
    QTest::newRow("tag colour that is not hexadecimal") << -1 << true << false << "ok" << "#GGGGGG" << QStringList{"VIP"}
                                                        << "#5b8def";
}

void TestBusinessCardModel::pills()
{
    QFETCH(int, firstSeenDaysAgo);
    QFETCH(bool, phone);
    QFETCH(bool, chain);
    QFETCH(QString, web);
    QFETCH(QString, tagColor);
    QFETCH(QStringList, texts);
    QFETCH(QString, dot);

    Business b = business();
    if (firstSeenDaysAgo >= 0) {
        b.discovered = true;
        b.firstSeenAt = DateTime(m_clock.now().addDays(-firstSeenDaysAgo));
    }
    if (!phone)
        b.phone.reset();
    b.isChain = chain;
    b.websiteStatus = WebStatuses::parse(web);
    BusinessCardInputs in = inputs(b);
    if (!tagColor.isEmpty()) {
        in.teamTags = {TeamTag{QStringLiteral("t-0"), QStringLiteral("Άλλη"), QStringLiteral("#000000")},
                       TeamTag{QStringLiteral("t-1"), QStringLiteral("VIP"), tagColor}};
        in.business.tagIds = {QStringLiteral("t-1")};
    }
    Recorder r;
    BusinessCardModel card;
    card.setCard(in, recording(&r));

    QStringList shown;
    QString shownDot;
    for (const QVariant &p : card.pills()) {
        shown << p.toMap().value("text").toString();
        if (p.toMap().value("dot").isValid())
            shownDot = p.toMap().value("dot").value<QColor>().name();
    }
    QCOMPARE(shown, texts);
    QCOMPARE(shownDot, dot);
}

void TestBusinessCardModel::links()
{
    QCOMPARE(BusinessCardModel::directionsLink(37.9838, 23.7275).toString(),
             QStringLiteral("https://www.google.com/maps/dir/?api=1&destination=37.983800,23.727500"));
    QCOMPARE(BusinessCardModel::directionsLink(-0.5, 179.9999999).toString(),
             QStringLiteral("https://www.google.com/maps/dir/?api=1&destination=-0.500000,180.000000"));
    Recorder r;
    BusinessCardModel card;
    Business b = business();
    b.email = QStringLiteral(" info+sales@kafe.gr ");
    card.setCard(inputs(b), recording(&r));
    // The address goes through the mailto builder: trimmed, its "+" encoded, nothing else added.
    QCOMPARE(card.emailLink(), QStringLiteral("mailto:info%2Bsales@kafe.gr"));
}

void TestBusinessCardModel::statusAndClose_data()
{
    QTest::addColumn<QString>("press");
    QTest::addColumn<QStringList>("calls");

    QTest::newRow("another status") << "status:client" << QStringList{"setStatus(client)"};
    QTest::newRow("the current status again") << "status:open" << QStringList{"setStatus(open)"};
    QTest::newRow("close") << "close" << QStringList{"close()"};
}

void TestBusinessCardModel::statusAndClose()
{
    QFETCH(QString, press);
    QFETCH(QStringList, calls);

    Recorder r;
    BusinessCardModel card;
    card.setCard(inputs(business()), recording(&r));
    if (press.startsWith(QStringLiteral("status:")))
        card.setStatus(press.mid(7));
    else
        card.close();
    settle();
    QCOMPARE(r.calls, calls);
}

void TestBusinessCardModel::saveOutcome_data()
{
    QTest::addColumn<QString>("column");
    QTest::addColumn<bool>("fails");
    QTest::addColumn<bool>("draftSentence");
    QTest::addColumn<bool>("typed");
    QTest::addColumn<QString>("fieldAfter");

    QTest::newRow("contact saved") << "contact_name" << false << false << false << "";
    QTest::newRow("contact refused") << "contact_name" << true << false << false << "";
    QTest::newRow("notes saved") << "notes" << false << false << true << "  Να ξαναπάρω  ";
    QTest::newRow("notes refused: kept as a draft") << "notes" << true << true << true << "  Να ξαναπάρω  ";
    // A save that does not come from the field (a dictated note): the field shows the saved value.
    QTest::newRow("notes saved without typing") << "notes" << false << false << false << "Να ξαναπάρω";
}

void TestBusinessCardModel::saveOutcome()
{
    QFETCH(QString, column);
    QFETCH(bool, fails);
    QFETCH(bool, draftSentence);
    QFETCH(bool, typed);
    QFETCH(QString, fieldAfter);

    const QString id = QStringLiteral("save-") + QString::fromLatin1(QTest::currentDataTag());
    Recorder r;
    if (fails)
        r.failing << QStringLiteral("updateStatus");
    BusinessCardModel card;
    card.setCard(inputs(business(id)), recording(&r));
    QSignalSpy toasts(&card, &BusinessCardModel::toast);
    if (typed)
        card.setNotes(QStringLiteral("  Να ξαναπάρω  "));
    card.requestSave({{column, QStringLiteral("Να ξαναπάρω")}}, QStringLiteral("Αποθηκεύτηκε"));
    settle();

    QCOMPARE(r.calls, QStringList{QStringLiteral("updateStatus(%1=Να ξαναπάρω)").arg(column)});
    QCOMPARE(toasts.size(), 1);
    const QString shown = toasts.first().first().toString();
    if (!fails) {
        QCOMPARE(shown, QStringLiteral("Αποθηκεύτηκε"));
    } else {
        const QString expected = connectionMessage(DatabaseError(QStringLiteral("42501"), QStringLiteral("permission denied")));
        QVERIFY2(shown.startsWith(expected), qPrintable(shown));
        QCOMPARE(shown.contains(QStringLiteral("παραμένουν ως πρόχειρο")), draftSentence);
    }
    QVERIFY(!card.saving());
    QVERIFY(!card.busy());
    if (column == QStringLiteral("notes")) {
        // Typed text stays as typed (it equals the saved value but for blanks); only a refused save
        // leaves it dirty with its draft stored.
        QCOMPARE(card.notes(), fieldAfter);
        QCOMPARE(card.notesDirty(), fails);
        QCOMPARE(ConnectionDrafts::read(kScope, id).has_value(), fails);
    }
}

void TestBusinessCardModel::editsRunInTurn()
{
    Recorder r;
    r.held << QStringLiteral("updateStatus");
    r.failing << QStringLiteral("updateStatus");
    BusinessCardModel card;
    card.setCard(inputs(business()), recording(&r));
    QSignalSpy toasts(&card, &BusinessCardModel::toast);

    card.requestSave({{QStringLiteral("contact_name"), QStringLiteral("Μαρία")}}, QStringLiteral("ok"));
    card.setStatus(QStringLiteral("client"));
    settle();
    // The status waits for the contact save; nothing is dropped.
    QCOMPARE(r.calls, QStringList{QStringLiteral("updateStatus(contact_name=Μαρία)")});
    QVERIFY(card.busy());

    r.gate.open();
    settle();
    QCOMPARE(r.calls, (QStringList{QStringLiteral("updateStatus(contact_name=Μαρία)"), QStringLiteral("setStatus(client)")}));
    QCOMPARE(toasts.size(), 1);
    QVERIFY(!card.busy());
}

void TestBusinessCardModel::secondNotesSaveSendsNothing()
{
    Recorder r;
    r.held << QStringLiteral("updateStatus");
    BusinessCardModel card;
    card.setCard(inputs(business(QStringLiteral("twice"))), recording(&r));
    card.setNotes(QStringLiteral("σημείωση"));
    card.requestSave({{QStringLiteral("notes"), QStringLiteral("σημείωση")}}, QStringLiteral("ok"));
    card.requestSave({{QStringLiteral("notes"), QStringLiteral("σημείωση")}}, QStringLiteral("ok"));
    settle();
    QVERIFY(card.saving());
    r.gate.open();
    settle();
    QCOMPARE(r.calls.size(), 1);
    QVERIFY(!card.saving());
    // Once done, the next press saves again.
    card.requestSave({{QStringLiteral("notes"), QStringLiteral("σημείωση")}}, QStringLiteral("ok"));
    settle();
    r.gate.open();
    settle();
    QCOMPARE(r.calls.size(), 2);
}

void TestBusinessCardModel::reasonFlows_data()
{
    QTest::addColumn<QString>("flow");
    QTest::addColumn<bool>("admin");
    QTest::addColumn<QString>("answer"); // "<cancel>" cancels
    QTest::addColumn<bool>("fails");
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("danger");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<QString>("toast");

    QTest::newRow("report closed with a note") << "report:closed" << false << "  έκλεισε τον Μάρτιο " << false << "Έκλεισε"
                                               << false << QStringList{"report(closed,έκλεισε τον Μάρτιο)"}
                                               << "Η αναφορά καταγράφηκε";
    QTest::newRow("report wrong phone, empty note sent as none") << "report:wrong_phone" << false << "   " << false
                                                                 << "Λάθος τηλέφωνο" << false
                                                                 << QStringList{"report(wrong_phone,none)"}
                                                                 << "Η αναφορά καταγράφηκε";
    QTest::newRow("report cancelled") << "report:other" << false << "<cancel>" << false << "Άλλο" << false << QStringList{}
                                      << "";
    QTest::newRow("do not call") << "dnc" << false << "ζήτησε" << false << "Μην καλείτε" << true
                                 << QStringList{"doNotCall(ζήτησε)"} << "Καταχωρίστηκε στο «Μην καλείτε»";
    QTest::newRow("do not call refused: said, card stays") << "dnc" << false << "" << true << "Μην καλείτε" << true
                                                           << QStringList{"doNotCall(none)"} << "<failure>";
    QTest::newRow("erase by an administrator") << "erase" << true << "αίτημα" << false
                                               << "Διαγραφή κατόπιν αιτήματος (GDPR)" << true
                                               << QStringList{"erase(αίτημα)"} << "Η επιχείρηση διαγράφηκε";
    QTest::newRow("erase is not offered to others") << "erase" << false << "αίτημα" << false << "" << false
                                                    << QStringList{} << "";
}

void TestBusinessCardModel::reasonFlows()
{
    QFETCH(QString, flow);
    QFETCH(bool, admin);
    QFETCH(QString, answer);
    QFETCH(bool, fails);
    QFETCH(QString, title);
    QFETCH(bool, danger);
    QFETCH(QStringList, calls);
    QFETCH(QString, toast);

    Recorder r;
    if (fails)
        r.failing << QStringLiteral("doNotCall");
    BusinessCardModel card;
    card.setCard(inputs(business()), recording(&r, true, admin));
    QSignalSpy asked(&card, &BusinessCardModel::reasonRequested);
    QSignalSpy toasts(&card, &BusinessCardModel::toast);
    if (flow.startsWith(QStringLiteral("report:")))
        card.chooseReport(flow.mid(7));
    else if (flow == QStringLiteral("dnc"))
        card.askDoNotCall();
    else
        card.askErase();
    QCOMPARE(asked.size(), title.isEmpty() ? 0 : 1);
    if (!title.isEmpty()) {
        QCOMPARE(asked.first().at(0).toString(), title);
        QCOMPARE(asked.first().at(3).toBool(), danger);
    }
    if (answer == QStringLiteral("<cancel>"))
        card.cancelReason();
    else
        card.answerReason(answer);
    settle();
    QCOMPARE(r.calls, calls);
    if (toast.isEmpty())
        QVERIFY(toasts.isEmpty());
    else if (toast == QStringLiteral("<failure>"))
        QCOMPARE(toasts.first().first().toString(),
                 connectionMessage(DatabaseError(QStringLiteral("42501"), QStringLiteral("permission denied"))));
    else
        QCOMPARE(toasts.first().first().toString(), toast);
    // A late answer after the flow ended sends nothing more.
    card.answerReason(QStringLiteral("again"));
    settle();
    QCOMPARE(r.calls, calls);
}

void TestBusinessCardModel::draftsAndRebuilds()
{
    Recorder r;
    BusinessCardModel card;
    Business a = business(QStringLiteral("draft-a"));
    a.notes = QStringLiteral("παλιά");
    a.correctedPhone = QStringLiteral("6900000000");
    const Business b = business(QStringLiteral("draft-b"));
    card.setCard(inputs(a), recording(&r));
    QCOMPARE(card.notes(), QStringLiteral("παλιά"));
    QVERIFY(!card.notesDirty());

    // Typed, not saved, another business, then this one again: the text is back and unsaved.
    card.setNotes(QStringLiteral("νέα σημείωση"));
    card.setTab(2);
    card.setCard(inputs(b), recording(&r));
    QCOMPARE(card.tab(), 0);
    QCOMPARE(card.notes(), QString());
    card.setCard(inputs(a), recording(&r));
    QCOMPARE(card.notes(), QStringLiteral("νέα σημείωση"));
    QVERIFY(card.notesDirty());

    // A teammate's change of the same business while the user types a contact: the typed contact
    // and the unsaved notes stay, the corrected phone follows unless it has focus.
    card.setProperty("contactFocused", true);
    card.setContactName(QStringLiteral("Γιώργ"));
    Business changed = a;
    changed.contactName = QStringLiteral("Νίκος");
    changed.correctedPhone = QStringLiteral("6911111111");
    changed.notes = QStringLiteral("από συνάδελφο");
    card.setCard(inputs(changed), recording(&r));
    QCOMPARE(card.contactName(), QStringLiteral("Γιώργ"));
    QCOMPARE(card.phone(), QStringLiteral("6911111111"));
    QCOMPARE(card.notes(), QStringLiteral("νέα σημείωση"));
    card.setProperty("phoneFocused", true);
    card.setPhone(QStringLiteral("69"));
    changed.correctedPhone = QStringLiteral("6922222222");
    card.setCard(inputs(changed), recording(&r));
    QCOMPARE(card.phone(), QStringLiteral("69"));

    // Without a draft scope nothing is kept for later.
    card.setCard(inputs(business(QStringLiteral("draft-c")), std::nullopt), recording(&r));
    card.setNotes(QStringLiteral("χωρίς ομάδα"));
    card.setCard(inputs(b), recording(&r));
    card.setCard(inputs(business(QStringLiteral("draft-c")), std::nullopt), recording(&r));
    QCOMPARE(card.notes(), QString());
    QVERIFY(!card.notesDirty());
}

QTEST_MAIN(TestBusinessCardModel)
#include "tst_business_card_model.moc"
