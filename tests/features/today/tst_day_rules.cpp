// The rules of the day pages that need no backend: directions links, the route's groups and its
// arrangement of a reply, the goal ring, money, greeting, date line, countdown minutes and the
// names of an alert subscription.
#include "alerts_page_model.h"
#include "day_links.h"
#include "i18n.h"
#include "notifications_page_model.h"
#include "route_planner_model.h"
#include "today_page_model.h"

#include <QJsonObject>
#include <QUrlQuery>
#include <QtTest>

namespace {

// Stops are numbered from 1, while their list index starts at 0. Stop i lies i thousandths of a
// degree from the base in both directions, so points(3) ends at 37.903, 23.703. The distinct
// coordinates make a swapped or skipped stop visible in a link. A count of 0 gives an empty list.
QList<RoutePoint> points(int count)
{
    QList<RoutePoint> out;
    for (int i = 1; i <= count; ++i)
        out.append({37.9 + i / 1000.0, 23.7 + i / 1000.0});
    return out;
}

// Repeats the arithmetic of points() and prints it with six decimals, so pointText(4) is
// "37.904000,23.704000". The two formulas must change together, or the link tests compare
// different places.
QString pointText(int i) { return QStringLiteral("%1,%2").arg(37.9 + i / 1000.0, 0, 'f', 6).arg(23.7 + i / 1000.0, 0, 'f', 6); }

// Both ends are included and count from 1: pointTexts(5, 5) holds one text, and a first above last
// gives an empty list.
QStringList pointTexts(int first, int last)
{
    QStringList out;
    for (int i = first; i <= last; ++i)
        out.append(pointText(i));
    return out;
}

// The id doubles as the name, so a row can be recognised by its business_id alone.
QJsonObject row(const QString &id) { return {{QStringLiteral("business_id"), id}, {QStringLiteral("name"), id}}; }

QList<QJsonObject> rows(const QStringList &ids)
{
    QList<QJsonObject> out;
    for (const QString &id : ids)
        out.append(row(id));
    return out;
}

// Gives b1, b2 and so on in rising order, which lets a test state both a reply and the expected
// prefix of it, such as numbered(35) and numbered(30).
QStringList numbered(int count, const QString &prefix = QStringLiteral("b"))
{
    QStringList out;
    for (int i = 1; i <= count; ++i)
        out.append(prefix + QString::number(i));
    return out;
}

} // namespace

class DayRulesTest : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs this after each test function and each data row, also when a check failed and
    // returned early. Tests that switch to English therefore need no reset of their own, and the
    // Greek texts expected by the next row still hold.
    void cleanup() { I18n::setLang(AppLang::el); }

    // Qt Test pairs a slot with its data by name: directionsLink_data() fills the table and
    // directionsLink() then runs once per row. Renaming one of a pair without the other breaks
    // that link.
    void directionsLink_data();
    void directionsLink();
    void directionsLinkShape();
    void stopGroups_data();
    void stopGroups();
    void arrangement_data();
    void arrangement();
    void goalRing_data();
    void goalRing();
    void figuresFromTheDayMap_data();
    void figuresFromTheDayMap();
    void money_data();
    void money();
    void greeting_data();
    void greeting();
    void longDate();
    void countdownMinutes_data();
    void countdownMinutes();
    void subscriptionNames_data();
    void subscriptionNames();
    void notificationSubtitle();
};

// The start column is a zero-based index, while the row names count stops from 1. A link takes up
// to four stops from there: the last becomes the destination and those before it the waypoints.
// With 30 stops and start 24, stops 25 to 27 are waypoints and 28 is the destination.
void DayRulesTest::directionsLink_data()
{
    QTest::addColumn<int>("stops");
    QTest::addColumn<int>("start");
    QTest::addColumn<QString>("destination");
    QTest::addColumn<QStringList>("waypoints");
    QTest::newRow("1 stop") << 1 << 0 << pointText(1) << QStringList();
    QTest::newRow("4 stops") << 4 << 0 << pointText(4) << pointTexts(1, 3);
    QTest::newRow("5 stops, first group") << 5 << 0 << pointText(4) << pointTexts(1, 3);
    QTest::newRow("5 stops, 5–5") << 5 << 4 << pointText(5) << QStringList();
    QTest::newRow("6 stops, 5–6") << 6 << 4 << pointText(6) << pointTexts(5, 5);
    QTest::newRow("30 stops, first") << 30 << 0 << pointText(4) << pointTexts(1, 3);
    QTest::newRow("30 stops, 25–28") << 30 << 24 << pointText(28) << pointTexts(25, 27);
    // The last group may be short: start 28 leaves two stops, so 29 is the one waypoint and 30 the
    // destination.
    QTest::newRow("30 stops, 29–30") << 30 << 28 << pointText(30) << pointTexts(29, 29);
}

void DayRulesTest::directionsLink()
{
    QFETCH(int, stops);
    QFETCH(int, start);
    QFETCH(QString, destination);
    QFETCH(QStringList, waypoints);
    const QUrl link = RoutePlannerModel::directions(points(stops), start);
    const QUrlQuery query(link);
    // Decoding turns the escaped comma back into a plain one, so the value can be compared with
    // pointText(). The escaped form is checked in directionsLinkShape().
    QCOMPARE(query.queryItemValue(QStringLiteral("destination"), QUrl::FullyDecoded), destination);
    // A single stop must leave the parameter out altogether, not send it with an empty value.
    QCOMPARE(query.hasQueryItem(QStringLiteral("waypoints")), !waypoints.isEmpty());
    if (!waypoints.isEmpty())
        QCOMPARE(query.queryItemValue(QStringLiteral("waypoints"), QUrl::FullyDecoded), waypoints.join(u'|'));
}

void DayRulesTest::directionsLinkShape()
{
    // The parameters in their order, the separators encoded, no origin.
    QCOMPARE(googleMapsRoute({{37.975, 23.735}}).toString(QUrl::FullyEncoded),
             QStringLiteral("https://www.google.com/maps/dir/?api=1&destination=37.975000%2C23.735000&travelmode=driving"));
    // The last point becomes the destination and stands before the waypoints in the query,
    // although it is visited after them. Negative and zero coordinates keep the six decimals too.
    QCOMPARE(googleMapsRoute({{37.975, 23.735}, {-1.5, 0}}).toString(QUrl::FullyEncoded),
             QStringLiteral("https://www.google.com/maps/dir/?api=1&destination=-1.500000%2C0.000000"
                            "&waypoints=37.975000%2C23.735000&travelmode=driving"));
    // Twelve points: the first nine are waypoints, the twelfth the destination.
    const QUrlQuery twelve(googleMapsRoute(points(12)));
    // Points 10 and 11 appear in neither parameter: the waypoints stop at nine, and the
    // destination is still taken from the end of the list.
    QCOMPARE(twelve.queryItemValue(QStringLiteral("waypoints"), QUrl::FullyDecoded), pointTexts(1, 9).join(u'|'));
    QCOMPARE(twelve.queryItemValue(QStringLiteral("destination"), QUrl::FullyDecoded), pointText(12));
    // A start past the stops gives nothing to open.
    QVERIFY(RoutePlannerModel::directions(points(3), 3).isEmpty());
    // An empty route is the same boundary with numbers 0 and 0: the start equals the count of
    // stops, so there is no stop left to link to.
    QVERIFY(RoutePlannerModel::directions({}, 0).isEmpty());
}

// The first four stops get no group, so the list stays empty up to 4 stops. From the fifth on,
// each group holds up to four. Ten stops give 5–8 with start 4 and 9–10 with start 8: labels count
// from 1, starts from 0, as directions() expects. A group of one still names both ends.
void DayRulesTest::stopGroups_data()
{
    QTest::addColumn<int>("stops");
    QTest::addColumn<QStringList>("labels");
    QTest::addColumn<QList<int>>("starts");
    QTest::newRow("none") << 0 << QStringList() << QList<int>();
    QTest::newRow("4") << 4 << QStringList() << QList<int>();
    QTest::newRow("5") << 5 << QStringList{QStringLiteral("Στάσεις 5–5")} << QList<int>{4};
    QTest::newRow("9") << 9 << QStringList{QStringLiteral("Στάσεις 5–8"), QStringLiteral("Στάσεις 9–9")} << QList<int>{4, 8};
    QTest::newRow("10") << 10 << QStringList{QStringLiteral("Στάσεις 5–8"), QStringLiteral("Στάσεις 9–10")} << QList<int>{4, 8};
}

void DayRulesTest::stopGroups()
{
    QFETCH(int, stops);
    QFETCH(QStringList, labels);
    QFETCH(QList<int>, starts);
    QStringList gotLabels;
    QList<int> gotStarts;
    for (const StopGroup &group : RoutePlannerModel::groups(stops)) {
        gotLabels.append(group.label);
        gotStarts.append(group.start);
    }
    QCOMPARE(gotLabels, labels);
    QCOMPARE(gotStarts, starts);
    I18n::setLang(AppLang::en);
    // The label is asked for again because the earlier ones were built in Greek. The condition
    // also keeps constLast() away from the rows without groups, where it must not be called.
    if (stops == 10)
        QCOMPARE(RoutePlannerModel::groups(stops).constLast().label, QStringLiteral("Stops 9–10"));
}

void DayRulesTest::arrangement_data()
{
    QTest::addColumn<QStringList>("reply");
    // A QVariant can tell a missing route from an empty one. An invalid value stands for no saved
    // route and selects the first stops of the reply, while a valid empty list selects none.
    QTest::addColumn<QVariant>("saved");
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QStringList>("selected");
    const QStringList five = numbered(5);
    QTest::newRow("no saved route: all of a short day")
        << five << QVariant() << five << five;
    // The limit of 30 applies to the selection and not to the list: b31 to b35 remain as entries
    // but are not ticked.
    QTest::newRow("no saved route: the first 30 of 35")
        << numbered(35) << QVariant() << numbered(35) << numbered(30);
    // Saved b4 and b2 lead in their saved order and are the selection. The remaining b1, b3 and b5
    // follow as the reply had them, unticked.
    QTest::newRow("saved order first, then the rest in reply order")
        << five << QVariant(QStringList{"b4", "b2"}) << QStringList{"b4", "b2", "b1", "b3", "b5"} << QStringList{"b4", "b2"};
    QTest::newRow("saved ids without an appointment that day drop out")
        << five << QVariant(QStringList{"gone", "b3"}) << QStringList{"b3", "b1", "b2", "b4", "b5"} << QStringList{"b3"};
    QTest::newRow("an empty saved route ticks nothing")
        << five << QVariant(QStringList()) << five << QStringList();
    QTest::newRow("a business twice in the reply is listed once")
        << QStringList{"b1", "b2", "b1"} << QVariant() << QStringList{"b1", "b2"} << QStringList{"b1", "b2"};
}

void DayRulesTest::arrangement()
{
    QFETCH(QStringList, reply);
    QFETCH(QVariant, saved);
    QFETCH(QStringList, entries);
    QFETCH(QStringList, selected);
    QList<QJsonObject> gotEntries;
    QSet<QString> gotSelected;
    // isValid() is true for a QVariant that holds an empty list, so that row reaches arrange() as
    // an optional with a value. Testing the list for emptiness instead would merge the two cases.
    const std::optional<QStringList> savedList = saved.isValid() ? std::optional(saved.toStringList()) : std::nullopt;
    RoutePlannerModel::arrange(rows(reply), savedList, gotEntries, gotSelected);
    QStringList ids;
    for (const QJsonObject &entry : gotEntries)
        ids.append(entry.value(QStringLiteral("business_id")).toString());
    QCOMPARE(ids, entries);
    // The selection is a set and carries no order, so the visiting order is checked through the
    // entries above.
    QCOMPARE(gotSelected, QSet<QString>(selected.cbegin(), selected.cend()));
}

// A goal of 0 counts as 0% and not reached, even with 5 calls, so no division by zero shows
// through. 12 of 40 gives 30%. 500 of 40 would be 1250%, but the text stops at 999%.
void DayRulesTest::goalRing_data()
{
    QTest::addColumn<int>("calls");
    QTest::addColumn<int>("goal");
    QTest::addColumn<QString>("percent");
    QTest::addColumn<bool>("reached");
    QTest::newRow("goal of 0") << 5 << 0 << "0%" << false;
    QTest::newRow("nothing yet") << 0 << 40 << "0%" << false;
    QTest::newRow("partial") << 12 << 40 << "30%" << false;
    QTest::newRow("reached exactly") << 40 << 40 << "100%" << true;
    QTest::newRow("far past the goal") << 500 << 40 << "999%" << true;
}

void DayRulesTest::goalRing()
{
    QFETCH(int, calls);
    QFETCH(int, goal);
    QFETCH(QString, percent);
    QFETCH(bool, reached);
    // The same fraction feeds the text and the reached check, so it must be able to pass 1: capped
    // there, the last row could not show 999%.
    const double fraction = TodayPageModel::fraction(calls, goal);
    QCOMPARE(TodayPageModel::percentText(fraction), percent);
    QCOMPARE(fraction >= 1, reached);
}

// Missing keys fall back to 0 calls, a goal of 40 and 0 clients. Numbers may arrive as JSON
// numbers or as text, and both must give the same kind of figure.
void DayRulesTest::figuresFromTheDayMap_data()
{
    QTest::addColumn<QJsonObject>("myDay");
    QTest::addColumn<QString>("calls");
    QTest::addColumn<QString>("clients");
    QTest::newRow("no figures: the defaults") << QJsonObject() << "0 / 40" << "0";
    QTest::newRow("no goal set") << QJsonObject{{"calls_today", 3}} << "3 / 40" << "0";
    QTest::newRow("numbers as text")
        << QJsonObject{{"calls_today", "7"}, {"goal", "20"}, {"clients_week", "2"}, {"won_value_week", "1234.6"}}
        << "7 / 20" << "2 · 1.235 €";
    QTest::newRow("nothing won") << QJsonObject{{"clients_week", 4}, {"won_value_week", 0}} << "0 / 40" << "4";
    QTest::newRow("a negative value is not shown") << QJsonObject{{"clients_week", 1}, {"won_value_week", -5}} << "0 / 40" << "1";
}

void DayRulesTest::figuresFromTheDayMap()
{
    QFETCH(QJsonObject, myDay);
    QFETCH(QString, calls);
    QFETCH(QString, clients);
    const DayFigures f = DayFigures::from(myDay);
    QCOMPARE(QString::number(f.callsToday) + QStringLiteral(" / ") + QString::number(f.goal), calls);
    // The amount is joined to the client count when it is above zero. The rows with 0 and -5
    // therefore expect the count alone.
    const QString shown = f.wonValueWeek > 0 ? QString::number(f.clientsWeek) + QStringLiteral(" · ") + TodayPageModel::money(f.wonValueWeek)
                                             : QString::number(f.clientsWeek);
    QCOMPARE(shown, clients);
}

// Amounts are rounded to whole euros and grouped with points: 1234.6 becomes 1235 and is shown as
// 1.235 €.
void DayRulesTest::money_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("rounded up, thousands point") << 1234.6 << "1.235 €";
    QTest::newRow("rounded down") << 999.4 << "999 €";
    QTest::newRow("a million") << 1000000.0 << "1.000.000 €";
}

void DayRulesTest::money()
{
    QFETCH(double, value);
    QFETCH(QString, text);
    QCOMPARE(TodayPageModel::money(value), text);
    // The Greek pattern holds in English too.
    I18n::setLang(AppLang::en);
    QCOMPARE(TodayPageModel::money(value), text);
}

// The rows sit on both sides of each change: morning still holds at 11:59, afternoon runs from
// 12:00 to 17:59 and evening starts at 18:00. Ten past midnight is morning again.
void DayRulesTest::greeting_data()
{
    QTest::addColumn<QTime>("time");
    QTest::addColumn<QString>("greek");
    QTest::addColumn<QString>("english");
    QTest::newRow("11:59") << QTime(11, 59) << "Καλημέρα" << "Good morning";
    QTest::newRow("12:00") << QTime(12, 0) << "Καλό απόγευμα" << "Good afternoon";
    QTest::newRow("17:59") << QTime(17, 59) << "Καλό απόγευμα" << "Good afternoon";
    QTest::newRow("18:00") << QTime(18, 0) << "Καλησπέρα" << "Good evening";
    QTest::newRow("00:10") << QTime(0, 10) << "Καλημέρα" << "Good morning";
}

void DayRulesTest::greeting()
{
    QFETCH(QTime, time);
    QFETCH(QString, greek);
    QFETCH(QString, english);
    QCOMPARE(TodayPageModel::greeting(time), greek);
    I18n::setLang(AppLang::en);
    QCOMPARE(TodayPageModel::greeting(time), english);
}

// The language comes in as the second argument here, true for English, so this test does not
// switch I18n.
void DayRulesTest::longDate()
{
    const QDate day(2026, 1, 15);
    QCOMPARE(TodayPageModel::longDate(day, true), QStringLiteral("Thursday, January 15"));
    const QString greek = TodayPageModel::longDate(day, false);
    QVERIFY2(greek.startsWith(QStringLiteral("Πέμπτη 15 ")), qPrintable(greek));
    // Matching is sensitive to accents, so this stem fits the genitive Ιανουαρίου, used in dates,
    // and not the nominative Ιανουάριος. The ending is left open.
    QVERIFY2(greek.contains(QStringLiteral("Ιανουαρ")), qPrintable(greek));
}

// Seconds are cut towards zero, not rounded down. 90 minutes and 59 seconds gives 90, 40 seconds
// ago gives 0, and 61 seconds ago gives -1. An appointment therefore still counts as shown during
// the first minute after its start.
void DayRulesTest::countdownMinutes_data()
{
    const QDateTime now(QDate(2026, 1, 15), QTime(9, 0), Qt::UTC);
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<QDateTime>("due");
    QTest::addColumn<qint64>("minutes");
    QTest::addColumn<bool>("shown");
    QTest::newRow("90 minutes ahead") << now << now.addSecs(90 * 60) << qint64(90) << true;
    QTest::newRow("91 minutes ahead") << now << now.addSecs(91 * 60) << qint64(91) << false;
    QTest::newRow("90 minutes and 59 seconds") << now << now.addSecs(90 * 60 + 59) << qint64(90) << true;
    QTest::newRow("began 40 seconds ago") << now << now.addSecs(-40) << qint64(0) << true;
    QTest::newRow("began 61 seconds ago") << now << now.addSecs(-61) << qint64(-1) << false;
}

void DayRulesTest::countdownMinutes()
{
    QFETCH(QDateTime, now);
    QFETCH(QDateTime, due);
    QFETCH(qint64, minutes);
    QFETCH(bool, shown);
    const qint64 got = TodayPageModel::minutesUntil(due, now);
    QCOMPARE(got, minutes);
    // Both ends belong to the window: 0 and 90 are shown, -1 and 91 are not. Changing
    // kCountdownMinutes means changing these rows.
    QCOMPARE(got >= 0 && got <= TodayPageModel::kCountdownMinutes, shown);
}

// The order follows the reference list and not the ids, so c, a gives the name of a first. Up to
// five names are written out and the rest become a number: seven ids end in +2. The fallback text
// belongs to an empty id list; a list of unknown ids gives an empty text instead.
void DayRulesTest::subscriptionNames_data()
{
    QTest::addColumn<QStringList>("ids");
    QTest::addColumn<QString>("text");
    QTest::newRow("none: the fallback") << QStringList() << "όλη η Ελλάδα";
    QTest::newRow("in the reference's order") << QStringList{"c", "a"} << "Αθήνα, Γλυφάδα";
    QTest::newRow("five") << QStringList{"a", "b", "c", "d", "e"} << "Αθήνα, Βύρωνας, Γλυφάδα, Δάφνη, Ελληνικό";
    QTest::newRow("seven: five and +2") << QStringList{"g", "f", "e", "d", "c", "b", "a"}
                                         << "Αθήνα, Βύρωνας, Γλυφάδα, Δάφνη, Ελληνικό +2";
    QTest::newRow("unknown ids are skipped") << QStringList{"x", "b"} << "Βύρωνας";
    QTest::newRow("only unknown ids: empty") << QStringList{"x"} << "";
}

void DayRulesTest::subscriptionNames()
{
    // Seven entries are needed here so that the longest row goes past the limit of five by two.
    const QList<NamedId> reference{{"a", "Αθήνα"}, {"b", "Βύρωνας"}, {"c", "Γλυφάδα"}, {"d", "Δάφνη"},
                                   {"e", "Ελληνικό"}, {"f", "Ζωγράφου"}, {"g", "Ηλιούπολη"}};
    QFETCH(QStringList, ids);
    QFETCH(QString, text);
    QCOMPARE(AlertsPageModel::names(ids, reference, QStringLiteral("όλη η Ελλάδα")), text);
}

void DayRulesTest::notificationSubtitle()
{
    AppNotification n;
    n.category = QStringLiteral("Καφετέρια");
    n.area = QStringLiteral("Αθήνα");
    // The time is built as local time, so the expected 09:07 does not depend on the time zone of
    // the machine. The 5th of March also shows the order of day and month, and that they have no
    // leading zero while the hour and minute do.
    n.createdAt = DateTime(QDateTime(QDate(2026, 3, 5), QTime(9, 7), Qt::LocalTime));
    QCOMPARE(NotificationsPageModel::subtitle(n), QStringLiteral("Καφετέρια · Αθήνα · χωρίς τηλέφωνο ακόμα\n5/3/2026 09:07"));
    n.phone = QStringLiteral("2101234567");
    QCOMPARE(NotificationsPageModel::subtitle(n), QStringLiteral("Καφετέρια · Αθήνα\n5/3/2026 09:07"));
    I18n::setLang(AppLang::en);
    // The phone set above has to be removed again, since the note about a missing phone appears
    // when there is none.
    n.phone.reset();
    QVERIFY(NotificationsPageModel::subtitle(n).contains(QStringLiteral(" · no phone yet\n")));
}

// Runs the tests on a QCoreApplication, so no display is needed. The moc include below it is
// required because the Q_OBJECT class is declared in a source file and not in a header.
QTEST_GUILESS_MAIN(DayRulesTest)
#include "tst_day_rules.moc"
