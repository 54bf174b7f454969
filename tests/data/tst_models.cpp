#include "json_order.h"
#include "models.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include <ctime>

namespace {

QJsonObject json(const char *text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

// A complete business row as the list procedures deliver it.
QJsonObject businessRow()
{
    return json("{"
                "\"id\": \"b1\", \"name\": \"Ταβέρνα Άλφα\", \"category_id\": \"c1\", \"area_id\": \"a1\","
                "\"lat\": 37.98, \"lng\": 23.72, \"address\": \"Ερμού 1\", \"phone\": \"2101234567\","
                "\"email\": null, \"website\": \"https://alfa.gr\", \"website_status\": \"platform_only\","
                "\"social\": {\"facebook\": \"https://fb.com/alfa\", \"instagram\": null, \"x\": 3},"
                "\"is_chain\": true, \"google_place_id\": \"PL1\", \"discovered\": true,"
                "\"first_seen_at\": \"2026-01-10T08:00:00.5+00:00\", \"tag_ids\": [3, \"a\", 3],"
                "\"status\": \"client\", \"notes\": \"καλός\", \"callback_date\": \"2026-02-01\","
                "\"corrected_phone\": \" 6900000000 \", \"last_called_by\": \"u1\","
                "\"last_called_at\": \"2026-01-14 10:15:00.123456+00\", \"contact_name\": \"Νίκος\","
                "\"contact_phone\": null, \"contact_role\": \"ιδιοκτήτης\","
                "\"appointment_at\": \"2026-02-03T12:30:00+03:00\", \"appointment_note\": \"στο μαγαζί\","
                "\"deal_stage\": \"offer\", \"deal_value\": 1500"
                "}");
}

QJsonObject without(QJsonObject row, const QString &key)
{
    row.remove(key);
    return row;
}

QJsonObject with(QJsonObject row, const QString &key, const QJsonValue &value)
{
    row.insert(key, value);
    return row;
}

} // namespace

class TestModels : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Local time must differ from UTC, or zone mistakes pass unnoticed.
        qputenv("TZ", "Europe/Athens");
        tzset();
    }

    void businessReadsEveryField()
    {
        const Business b = Business::fromRow(businessRow());
        QCOMPARE(b.id, QStringLiteral("b1"));
        QCOMPARE(b.name, QStringLiteral("Ταβέρνα Άλφα"));
        QCOMPARE(b.lat, 37.98);
        QCOMPARE(b.websiteStatus, WebStatus::platformOnly);
        QCOMPARE(b.social.size(), 1);
        QCOMPARE(b.social.first().first, QStringLiteral("facebook"));
        QVERIFY(b.isChain);
        QCOMPARE(b.googlePlaceId, std::optional<QString>(QStringLiteral("PL1")));
        QCOMPARE(b.tagIds, (QStringList{QStringLiteral("3"), QStringLiteral("a")}));
        QCOMPARE(b.status, LeadStatus::client);
        QCOMPARE(b.email, std::nullopt);
        QCOMPARE(b.dealStage, std::optional<QString>(QStringLiteral("offer")));
        QCOMPARE(b.dealValue, std::optional<double>(1500.0));
        QVERIFY(b.lastCalledAt && b.lastCalledAt->isUtc());
        QCOMPARE(b.lastCalledAt->microsecond(), 123456);
        QVERIFY(b.firstSeenAt && b.firstSeenAt->isUtc());
    }

    void businessFailsOnBrokenRule_data()
    {
        QTest::addColumn<QJsonObject>("row");
        const QJsonObject row = businessRow();
        QTest::newRow("no id") << without(row, QStringLiteral("id"));
        QTest::newRow("null name") << with(row, QStringLiteral("name"), QJsonValue::Null);
        QTest::newRow("no category") << without(row, QStringLiteral("category_id"));
        QTest::newRow("numeric area id") << with(row, QStringLiteral("area_id"), 7);
        QTest::newRow("lat as text") << with(row, QStringLiteral("lat"), QStringLiteral("37.98"));
        QTest::newRow("no lng") << without(row, QStringLiteral("lng"));
        QTest::newRow("phone as number") << with(row, QStringLiteral("phone"), 2101234567.0);
        QTest::newRow("deal value as text") << with(row, QStringLiteral("deal_value"), QStringLiteral("1500"));
        QTest::newRow("status as number") << with(row, QStringLiteral("status"), 1);
        QTest::newRow("chain flag as text") << with(row, QStringLiteral("is_chain"), QStringLiteral("true"));
        QTest::newRow("social as list") << with(row, QStringLiteral("social"), QJsonArray{1});
        QTest::newRow("tags as text") << with(row, QStringLiteral("tag_ids"), QStringLiteral("a,b"));
    }

    void socialKeepsTheWrittenOrder()
    {
        // The backend writes its keys shortest first; QJsonObject alone would sort them.
        const QByteArray answer = "[{\"id\": \"b1\", \"social\": {\"x\": \"https://x.com/alfa\", \"tiktok\": 3, "
                                  "\"facebook\": \"https://fb.com/alfa\"}}, {\"id\": \"b2\", \"social\": null}, {\"id\": \"b3\"}]";
        const QList<QStringList> order = JsonOrder::nestedKeys(answer, QStringLiteral("social"));
        QCOMPARE(order, (QList<QStringList>{{"x", "tiktok", "facebook"}, {}, {}}));
        QJsonObject row = businessRow();
        row.insert(QStringLiteral("social"), QJsonDocument::fromJson(answer).array().first()[QStringLiteral("social")]);
        const Business b = Business::fromRow(row, order.first());
        QCOMPARE(b.social, (QList<QPair<QString, QString>>{{"x", "https://x.com/alfa"}, {"facebook", "https://fb.com/alfa"}}));
        QCOMPARE(JsonOrder::nestedKeys("not json", QStringLiteral("social")), QList<QStringList>{});
    }

    void businessFailsOnBrokenRule()
    {
        QFETCH(QJsonObject, row);
        QVERIFY_THROWS_EXCEPTION(JsonTypeError, Business::fromRow(row));
    }

    void businessLenientValues_data()
    {
        QTest::addColumn<QJsonObject>("row");
        QTest::addColumn<LeadStatus>("status");
        QTest::addColumn<WebStatus>("web");
        QTest::addColumn<bool>("chain");
        QTest::addColumn<int>("tags");
        const QJsonObject row = businessRow();
        QTest::newRow("no status, no web status")
            << without(without(row, QStringLiteral("status")), QStringLiteral("website_status"))
            << LeadStatus::open << WebStatus::none << true << 2;
        QTest::newRow("unknown status key") << with(row, QStringLiteral("status"), QStringLiteral("Client"))
                                            << LeadStatus::open << WebStatus::platformOnly << true << 2;
        QTest::newRow("unknown web key") << with(row, QStringLiteral("website_status"), QStringLiteral("gone"))
                                         << LeadStatus::client << WebStatus::none << true << 2;
        QTest::newRow("null chain flag, null tags")
            << with(with(row, QStringLiteral("is_chain"), QJsonValue::Null), QStringLiteral("tag_ids"), QJsonValue::Null)
            << LeadStatus::client << WebStatus::platformOnly << false << 0;
        QTest::newRow("tags of every kind kept as text")
            << with(row, QStringLiteral("tag_ids"), QJsonArray{3, QStringLiteral("a"), QJsonValue::Null, true, 3})
            << LeadStatus::client << WebStatus::platformOnly << true << 4;
    }

    void businessLenientValues()
    {
        QFETCH(QJsonObject, row);
        const Business b = Business::fromRow(row);
        QTEST(b.status, "status");
        QTEST(b.websiteStatus, "web");
        QTEST(b.isChain, "chain");
        QTEST(int(b.tagIds.size()), "tags");
    }

    void businessDates_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<bool>("utc");
        QTest::newRow("date alone") << "2026-02-01" << true << false;
        QTest::newRow("local date-time") << "2026-02-01T10:00:00" << true << false;
        QTest::newRow("blank separator, Z") << "2026-02-01 10:00:00Z" << true << true;
        QTest::newRow("offset") << "2026-02-01T10:00:00.250+02:00" << true << true;
        QTest::newRow("not a date") << "tomorrow" << false << false;
        QTest::newRow("empty") << "" << false << false;
    }

    void businessDates()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QFETCH(bool, utc);
        const Business b = Business::fromRow(with(businessRow(), QStringLiteral("callback_date"), text));
        QCOMPARE(b.callbackDate.has_value(), valid);
        if (valid)
            QCOMPARE(b.callbackDate->isUtc(), utc);
        // A date of the wrong kind is no date, not an error.
        QCOMPARE(Business::fromRow(with(businessRow(), QStringLiteral("callback_date"), 5)).callbackDate, std::nullopt);
    }

    void statusRowWritesWireForms()
    {
        const Business b = Business::fromRow(businessRow());
        const OrderedRow row = b.statusRow();
        QStringList keys;
        for (const auto &entry : row)
            keys.append(entry.first);
        QCOMPARE(keys, Business::kStatusColumns);
        QCOMPARE(OrderedRows::value(row, QStringLiteral("status")).toString(), QStringLiteral("client"));
        // A date alone comes back as local midnight without a zone.
        QCOMPARE(OrderedRows::value(row, QStringLiteral("callback_date")).toString(),
                 QStringLiteral("2026-02-01T00:00:00.000"));
        // The +03:00 appointment leaves in UTC.
        QCOMPARE(OrderedRows::value(row, QStringLiteral("appointment_at")).toString(),
                 QStringLiteral("2026-02-03T09:30:00.000Z"));
        QCOMPARE(OrderedRows::value(row, QStringLiteral("last_called_at")).toString(),
                 QStringLiteral("2026-01-14T10:15:00.123456Z"));
        QVERIFY(OrderedRows::value(row, QStringLiteral("contact_phone")).isNull());
        QCOMPARE(OrderedRows::value(row, QStringLiteral("deal_value")).toDouble(), 1500.0);

        // Merged back, every value reads as the same instant.
        const Business again = b.withStatusRow(row);
        QCOMPARE(again.callbackDate, b.callbackDate);
        QCOMPARE(again.appointmentAt, b.appointmentAt);
        QCOMPARE(again.lastCalledAt, b.lastCalledAt);
        QCOMPARE(again.statusRow(), row);
    }

    void withStatusRowKeysDecide()
    {
        const Business b = Business::fromRow(businessRow());
        const Business bare = b.withStatusRow(json(R"({"status": "rejected"})"));
        QCOMPARE(bare.status, LeadStatus::rejected);
        QCOMPARE(bare.notes, std::nullopt); // a missing status column clears
        QCOMPARE(bare.appointmentAt, std::nullopt);
        QCOMPARE(bare.dealValue, std::nullopt);
        QCOMPARE(bare.googlePlaceId, b.googlePlaceId); // no key: kept
        QCOMPARE(bare.tagIds, b.tagIds);
        QCOMPARE(bare.name, b.name);

        const Business cleared = b.withStatusRow(json(R"({"google_place_id": null, "tag_ids": null})"));
        QCOMPARE(cleared.googlePlaceId, std::nullopt);
        QVERIFY(cleared.tagIds.isEmpty());
        QCOMPARE(cleared.status, LeadStatus::open);

        const Business retagged = b.withStatusRow(json(R"({"tag_ids": ["t9"], "google_place_id": "PL2"})"));
        QCOMPARE(retagged.tagIds, QStringList{QStringLiteral("t9")});
        QCOMPARE(retagged.googlePlaceId, std::optional<QString>(QStringLiteral("PL2")));
    }

    void dialPhone_data()
    {
        QTest::addColumn<QJsonValue>("corrected");
        QTest::addColumn<QJsonValue>("phone");
        QTest::addColumn<QJsonValue>("dial");
        QTest::addColumn<bool>("hasPhone");
        const QJsonValue null(QJsonValue::Null);
        QTest::newRow("corrected trimmed") << QJsonValue(" 690 ") << QJsonValue("210") << QJsonValue("690") << true;
        QTest::newRow("blank corrected falls back as stored")
            << QJsonValue("   ") << QJsonValue(" 210 ") << QJsonValue(" 210 ") << true;
        QTest::newRow("both absent") << null << null << null << false;
        QTest::newRow("blank catalogue phone") << null << QJsonValue("  ") << QJsonValue("  ") << true;
        QTest::newRow("empty catalogue phone") << null << QJsonValue("") << QJsonValue("") << false;
    }

    void dialPhone()
    {
        QFETCH(QJsonValue, corrected);
        QFETCH(QJsonValue, phone);
        QFETCH(QJsonValue, dial);
        QJsonObject row = with(businessRow(), QStringLiteral("corrected_phone"), corrected);
        row = with(row, QStringLiteral("phone"), phone);
        const Business b = Business::fromRow(row);
        const std::optional<QString> number = b.dialPhone();
        QCOMPARE(number.has_value(), !dial.isNull());
        if (number)
            QCOMPARE(*number, dial.toString());
        QTEST(b.hasPhone(), "hasPhone");
    }

    void isNewAtTheThirtyDayBoundary_data()
    {
        QTest::addColumn<QJsonValue>("discovered");
        QTest::addColumn<QJsonValue>("firstSeen");
        QTest::addColumn<bool>("isNew");
        // now is 2026-01-31T12:00:00Z; thirty days back is 2026-01-01T12:00:00Z.
        QTest::newRow("not discovered") << QJsonValue(false) << QJsonValue("2026-01-30T00:00:00Z") << false;
        QTest::newRow("no first seen") << QJsonValue(true) << QJsonValue(QJsonValue::Null) << false;
        QTest::newRow("exactly 30 days") << QJsonValue(true) << QJsonValue("2026-01-01T12:00:00Z") << false;
        QTest::newRow("more than 30 days") << QJsonValue(true) << QJsonValue("2025-12-01T00:00:00Z") << false;
        QTest::newRow("one microsecond inside")
            << QJsonValue(true) << QJsonValue("2026-01-01T12:00:00.000001Z") << true;
        QTest::newRow("same instant in another zone")
            << QJsonValue(true) << QJsonValue("2026-01-01T14:00:00+02:00") << false;
        QTest::newRow("in the future") << QJsonValue(true) << QJsonValue("2026-03-01T00:00:00Z") << true;
    }

    void isNewAtTheThirtyDayBoundary()
    {
        QFETCH(QJsonValue, discovered);
        QFETCH(QJsonValue, firstSeen);
        QJsonObject row = with(businessRow(), QStringLiteral("discovered"), discovered);
        row = with(row, QStringLiteral("first_seen_at"), firstSeen);
        const QDateTime now(QDate(2026, 1, 31), QTime(12, 0), Qt::UTC);
        QTEST(Business::fromRow(row).isNew(now), "isNew");
    }

    void referenceRecords()
    {
        const Area area = Area::fromRow(json(R"({"id":"a2","name":"Κέντρο","region":"Αττική","center_lat":38,"center_lng":23.7,"parent_id":"a1"})"));
        QCOMPARE(area.centerLat, 38.0);
        QCOMPARE(area.parentId, std::optional<QString>(QStringLiteral("a1")));
        QVERIFY_THROWS_EXCEPTION(JsonTypeError, Area::fromRow(json(R"({"id":"a2","name":"Κέντρο","region":"Αττική","center_lat":"38","center_lng":23.7})")));
        QVERIFY_THROWS_EXCEPTION(JsonTypeError, BusinessCategory::fromRow(json(R"({"id":"c","name":"Καφέ"})")));

        const TeamTag tag = TeamTag::fromRow(json(R"({"id":"t","name":"VIP","color":null})"));
        QCOMPARE(tag.color, QStringLiteral("#5B8DEF"));
        const CallScript general = CallScript::fromRow(json(R"({"id":"s","category_id":null,"body":"Καλημέρα"})"));
        QCOMPARE(general.categoryId, std::nullopt);
        QVERIFY_THROWS_EXCEPTION(JsonTypeError, CallScript::fromRow(json(R"({"category_id":null,"body":"x"})")));
    }

    void teamMembers_data()
    {
        QTest::addColumn<QJsonValue>("role");
        QTest::addColumn<bool>("owner");
        QTest::newRow("owner") << QJsonValue("owner") << true;
        QTest::newRow("capitalised") << QJsonValue("Owner") << false;
        QTest::newRow("seller") << QJsonValue("seller") << false;
        QTest::newRow("missing") << QJsonValue(QJsonValue::Undefined) << false;
        QTest::newRow("not text") << QJsonValue(1) << false;
    }

    void teamMembers()
    {
        QFETCH(QJsonValue, role);
        QJsonObject row = json(R"({"id":"m1","team_id":"T","user_id":"u1","display_name":"Άννα"})");
        if (!role.isUndefined())
            row.insert(QStringLiteral("role"), role);
        QTEST(TeamMember::fromRow(row).isOwner, "owner");
    }

    void teamContextNames()
    {
        TeamContext team;
        team.me = TeamMember::fromRow(json(R"({"id":"m1","team_id":"T","user_id":"u1","display_name":"Άννα"})"));
        team.members = {team.me, TeamMember::fromRow(json(R"({"id":"m2","team_id":"T","user_id":"u2","display_name":"Βασίλης"})"))};
        QCOMPARE(team.nameOf(QStringLiteral("u1")), std::optional<QString>(QStringLiteral("Άννα")));
        QCOMPARE(team.nameOf(QStringLiteral("u2")), std::optional<QString>(QStringLiteral("Βασίλης")));
        QCOMPARE(team.nameOf(QStringLiteral("u3")), std::nullopt);
    }

    void dayRecords()
    {
        const QJsonObject agenda = json(R"({"kind":"callback","due":"2026-01-31","business_id":"b","name":"n","category":"c","area":"a","lat":1,"lng":2,"phone":null,"note":"x","address":null})");
        const AgendaItem item = AgendaItem::fromRow(agenda);
        QCOMPARE(item.due.date(), QDate(2026, 1, 31));
        QVERIFY(!item.due.isUtc());
        QVERIFY_THROWS_EXCEPTION(JsonFormatError, AgendaItem::fromRow(with(agenda, QStringLiteral("due"), QStringLiteral("soon"))));
        QVERIFY_THROWS_EXCEPTION(JsonTypeError, AgendaItem::fromRow(with(agenda, QStringLiteral("due"), QJsonValue::Null)));
        QVERIFY_THROWS_EXCEPTION(JsonTypeError, AgendaItem::fromRow(with(agenda, QStringLiteral("address"), 12)));

        const QJsonObject note = json(R"({"id":"n","business_id":"b","business_name":"n","category":"c","area":"a","lat":1,"lng":2,"phone":null,"created_at":"2026-01-30T10:00:00Z","read_at":null})");
        QVERIFY(AppNotification::fromRow(note).isUnread());
        QVERIFY(!AppNotification::fromRow(with(note, QStringLiteral("read_at"), QStringLiteral("2026-01-30T11:00:00Z"))).isUnread());
        QVERIFY_THROWS_EXCEPTION(JsonFormatError, AppNotification::fromRow(with(note, QStringLiteral("read_at"), QStringLiteral("x"))));

        const AlertSubscription sub = AlertSubscription::fromRow(json(R"({"id":"s","area_ids":[5,7],"category_ids":null})"));
        QVERIFY(sub.active);
        QCOMPARE(sub.areaIds, (QStringList{QStringLiteral("5"), QStringLiteral("7")}));
        QVERIFY(sub.categoryIds.isEmpty());

        const HistoryEntry call = HistoryEntry::fromRow(json(R"({"at":"2026-01-30T10:00:00.123Z","kind":"call","who":"Άννα","outcome":"dialed","note":null,"old_status":null,"new_status":null})"));
        QVERIFY(call.isCall());
        QVERIFY_THROWS_EXCEPTION(JsonFormatError, HistoryEntry::fromRow(json(R"({"at":"","kind":"call"})")));
    }
};

QTEST_GUILESS_MAIN(TestModels)
#include "tst_models.moc"
