#include "filters.h"

#include <QJsonArray>
#include <QTest>
#include <QUrlQuery>

namespace {

using Query = QMap<QString, QString>;

Area area(const char *id, const char *parent = nullptr)
{
    Area a;
    a.id = QString::fromLatin1(id);
    a.name = a.id;
    a.region = QStringLiteral("R");
    if (parent)
        a.parentId = QString::fromLatin1(parent);
    return a;
}

QStringList keysOf(const OrderedRow &row)
{
    QStringList keys;
    for (const auto &entry : row)
        keys.append(entry.first);
    return keys;
}

// What the router hands back after reading a location.
Query decode(const QString &location)
{
    Query query;
    const qsizetype mark = location.indexOf(QLatin1Char('?'));
    if (mark < 0)
        return query;
    for (const auto &[k, v] : QUrlQuery(location.mid(mark + 1)).queryItems(QUrl::FullyDecoded))
        query.insert(k, v);
    return query;
}

} // namespace

class TestFilters : public QObject
{
    Q_OBJECT

private slots:
    void init() { Filters::useAreaTree({}); }

    void readsTheLocation_data()
    {
        QTest::addColumn<Query>("query");
        QTest::addColumn<Filters>("expected");
        QTest::newRow("empty") << Query{} << Filters{};
        QTest::newRow("empty pieces and blanks dropped")
            << Query{{"cat", "c1,, c2 ,"}} << Filters{.categoryIds = {"c1", "c2"}};
        QTest::newRow("statuses in enum order, unknown ignored")
            << Query{{"status", "rejected,open,maybe"}}
            << Filters{.statuses = {LeadStatus::open, LeadStatus::rejected}};
        QTest::newRow("callbacks and web by key")
            << Query{{"cb", "overdue,today,never"}, {"web", "platform_only,none,platformOnly"}}
            << Filters{.callbacks = {CallbackFilter::today, CallbackFilter::overdue},
                       .web = {WebStatus::platformOnly, WebStatus::none}};
        QTest::newRow("flags only for exactly 1")
            << Query{{"chains", "true"}, {"mine", "1"}, {"new", " 1"}} << Filters{.mine = true};
        QTest::newRow("view in capitals is the map, empty b no selection")
            << Query{{"view", "LIST"}, {"b", ""}} << Filters{};
        QTest::newRow("list view and selection")
            << Query{{"view", "list"}, {"b", "B7"}} << Filters{.view = ViewMode::list, .selectedId = "B7"};
        QTest::newRow("repeats collapse, tags and stages as texts")
            << Query{{"tag", "t2,t1,t2"}, {"stage", "won,Offer"}}
            << Filters{.tagIds = {"t2", "t1"}, .stages = {"won", "Offer"}};
    }

    void readsTheLocation()
    {
        QFETCH(Query, query);
        QFETCH(Filters, expected);
        QCOMPARE(Filters::fromQuery(query), expected);
    }

    void writesTheLocation_data()
    {
        QTest::addColumn<Filters>("filters");
        QTest::addColumn<QString>("location");
        QTest::newRow("default") << Filters{} << "/";
        QTest::newRow("ids sorted ascending") << Filters{.categoryIds = {"c3", "c10", "c1"}} << "/?cat=c1%2Cc10%2Cc3";
        QTest::newRow("every key in order")
            << Filters{.categoryIds = {"c"}, .areaIds = {"a"}, .includeChains = true,
                       .statuses = {LeadStatus::rejected, LeadStatus::client},
                       .callbacks = {CallbackFilter::today, CallbackFilter::appointments},
                       .web = {WebStatus::platformOnly, WebStatus::dead}, .mine = true, .onlyNew = true,
                       .tagIds = {"t"}, .stages = {"won", "lead"}, .view = ViewMode::list, .selectedId = "b 1"}
            << "/?cat=c&area=a&chains=1&status=client%2Crejected&cb=appointments%2Ctoday"
               "&web=dead%2Cplatform_only&mine=1&new=1&tag=t&stage=lead%2Cwon&view=list&b=b%201";
    }

    void writesTheLocation()
    {
        QFETCH(Filters, filters);
        QFETCH(QString, location);
        QCOMPARE(filters.toLocation(), location);
        // And back: the same search, view and selection.
        const Filters back = Filters::fromQuery(decode(location));
        QVERIFY(back.sameSearch(filters));
        QCOMPARE(back.view, filters.view);
        QCOMPARE(back.selectedId, filters.selectedId);
    }

    void setOrderDoesNotChangeTheLocation()
    {
        const Filters a{.areaIds = {"x", "y"}, .statuses = {LeadStatus::open, LeadStatus::client}};
        const Filters b{.areaIds = {"y", "x"}, .statuses = {LeadStatus::client, LeadStatus::open}};
        QCOMPARE(a.toLocation(), b.toLocation());
        QVERIFY(a.sameSearch(b));
        QVERIFY(!(a == b));
    }

    void backendForm()
    {
        const OrderedRow none = Filters{}.toRpcParams({});
        QCOMPARE(keysOf(none), (QStringList{"p_category_ids", "p_area_ids", "p_include_chains", "p_statuses",
                                            "p_callbacks", "p_web", "p_only_new", "p_tag_ids", "p_stages"}));
        for (const auto &[key, value] : none) {
            if (key == QLatin1String("p_include_chains") || key == QLatin1String("p_only_new"))
                QCOMPARE(value, QJsonValue(false));
            else
                QCOMPARE(value, QJsonValue(QJsonArray{}));
        }

        // Sets leave in their own order, unsorted.
        const Filters f{.categoryIds = {"c2", "c1"}, .includeChains = true,
                        .statuses = {LeadStatus::rejected, LeadStatus::open},
                        .callbacks = {CallbackFilter::overdue}, .web = {WebStatus::platformOnly},
                        .onlyNew = true, .tagIds = {"t"}, .stages = {"won"}};
        const OrderedRow row = f.toRpcParams({});
        QCOMPARE(OrderedRows::value(row, "p_category_ids"), QJsonValue(QJsonArray{"c2", "c1"}));
        QCOMPARE(OrderedRows::value(row, "p_statuses"), QJsonValue(QJsonArray{"rejected", "open"}));
        QCOMPARE(OrderedRows::value(row, "p_callbacks"), QJsonValue(QJsonArray{"overdue"}));
        QCOMPARE(OrderedRows::value(row, "p_web"), QJsonValue(QJsonArray{"platform_only"}));
        QCOMPARE(OrderedRows::value(row, "p_include_chains"), QJsonValue(true));
        QCOMPARE(OrderedRows::value(row, "p_only_new"), QJsonValue(true));
        QCOMPARE(OrderedRows::value(row, "p_stages"), QJsonValue(QJsonArray{"won"}));
    }

    void effectiveAreas_data()
    {
        QTest::addColumn<bool>("withTree");
        QTest::addColumn<QStringList>("chosen");
        QTest::addColumn<bool>("mine");
        QTest::addColumn<QStringList>("assigned");
        QTest::addColumn<QStringList>("expected");
        const QStringList none;
        QTest::newRow("no tree yet: unchanged") << false << QStringList{"A"} << false << none << QStringList{"A"};
        QTest::newRow("one level of children") << true << QStringList{"A"} << false << none
                                               << QStringList{"A", "B", "C"};
        QTest::newRow("grandchildren not added") << true << QStringList{"B"} << false << none
                                                 << QStringList{"B", "D"};
        QTest::newRow("mine without assigned areas matches nothing")
            << true << QStringList{"A"} << true << none << QStringList{Filters::kNoAreaId};
        QTest::newRow("mine, nothing chosen: own widened") << true << none << true << QStringList{"A"}
                                                           << QStringList{"A", "B", "C"};
        QTest::newRow("mine, chosen parent of assigned child") << true << QStringList{"A"} << true
                                                               << QStringList{"B"} << QStringList{"B"};
        QTest::newRow("mine, chosen and assigned the same") << true << QStringList{"A"} << true
                                                            << QStringList{"A"} << QStringList{"A", "B", "C"};
        QTest::newRow("mine, disjoint") << true << QStringList{"E"} << true << QStringList{"A"} << none;
        QTest::newRow("not mine ignores assigned") << true << none << false << QStringList{"A"} << none;
    }

    void effectiveAreas()
    {
        QFETCH(bool, withTree);
        QFETCH(QStringList, chosen);
        QFETCH(bool, mine);
        QFETCH(QStringList, assigned);
        if (withTree)
            Filters::useAreaTree({area("A"), area("B", "A"), area("C", "A"), area("D", "B"), area("E")});
        const Filters f{.areaIds = chosen, .mine = mine};
        QTEST(f.effectiveAreaIds(assigned), "expected");
        QCOMPARE(OrderedRows::value(f.toRpcParams(assigned), "p_area_ids"),
                 QJsonValue(QJsonArray::fromStringList(f.effectiveAreaIds(assigned))));
    }

    void areaTreeIsReplacedWhole()
    {
        Filters::useAreaTree({area("A"), area("B", "A")});
        QCOMPARE(Filters::withAreaChildren({"A"}), (QStringList{"A", "B"}));
        const QList<Area> next{area("X"), area("Y", "X")};
        QCOMPARE(Filters::useAreaTree(next).size(), 2);
        QCOMPARE(Filters::withAreaChildren({"A"}), QStringList{"A"});
        QCOMPARE(Filters::withAreaChildren({"X"}), (QStringList{"X", "Y"}));
        QCOMPARE(Filters::withAreaChildren({}), QStringList{});
    }

    void edits()
    {
        const Filters base{.categoryIds = {"c"}, .view = ViewMode::list, .selectedId = "b1"};
        QCOMPARE(base.copyWith({.selectedId = "b2"}, true).selectedId, std::nullopt);
        QCOMPARE(base.copyWith({.selectedId = "b2"}).selectedId, std::optional<QString>("b2"));
        QCOMPARE(base.copyWith({.mine = true}).selectedId, std::optional<QString>("b1"));
        QCOMPARE(base.copyWith({.mine = true}).categoryIds, QStringList{"c"});

        const Filters cleared = Filters{.categoryIds = {"c"}, .includeChains = true, .onlyNew = true,
                                        .view = ViewMode::list, .selectedId = "b1"}.cleared();
        QCOMPARE(cleared.activeCount(), 0);
        QCOMPARE(cleared.view, ViewMode::list);
        QCOMPARE(cleared.selectedId, std::optional<QString>("b1"));

        QCOMPARE(Filters{.includeChains = true}.activeCount(), 1);
        QCOMPARE((Filters{.categoryIds = {"c"}, .areaIds = {"a"}, .includeChains = true,
                          .statuses = {LeadStatus::open}, .callbacks = {CallbackFilter::today},
                          .web = {WebStatus::ok}, .mine = true, .onlyNew = true, .tagIds = {"t"},
                          .stages = {"won"}}.activeCount()), 10);
        QVERIFY((Filters{.view = ViewMode::list, .selectedId = "x"}.sameSearch(Filters{})));
        QVERIFY(!(Filters{.stages = {"won"}}.sameSearch(Filters{.stages = {"won", "lost"}})));

        const QStringList set{"a", "b"};
        QCOMPARE(toggled(set, QStringLiteral("a")), QStringList{"b"});
        QCOMPARE(toggled(set, QStringLiteral("c")), (QStringList{"a", "b", "c"}));
        QCOMPARE(set, (QStringList{"a", "b"}));
        QCOMPARE(toggled(QList<LeadStatus>{LeadStatus::open}, LeadStatus::open), QList<LeadStatus>{});
    }

    void callbackLabels()
    {
        QCOMPARE(CallbackFilters::labelText(CallbackFilter::today), QStringLiteral("Σήμερα"));
        QCOMPARE(CallbackFilters::labelText(CallbackFilter::overdue), QStringLiteral("Ληγμένες"));
        QCOMPARE(CallbackFilters::labelText(CallbackFilter::appointments), QStringLiteral("Ραντεβού"));
        QCOMPARE(CallbackFilters::parse("appointments"), std::optional(CallbackFilter::appointments));
        QCOMPARE(CallbackFilters::parse("Today"), std::nullopt);
    }
};

QTEST_GUILESS_MAIN(TestFilters)
#include "tst_filters.moc"
