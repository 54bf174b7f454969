// The map grid under business writes, on a small demo catalogue: a write that leaves the map
// values alone touches no grid row, one that moves, recategorises, hides, erases, adds or makes
// new businesses changes exactly the cells they leave and enter, and the grids (the catalogue's
// with its new counts, its cell totals and the teams') always equal a recount; clusters read from
// the cell totals equal those read from the full grid and from the team grid alone, and their new
// counts equal a direct count, also for a business whose thirty days run out between two calls
// and for a caller whose clock is behind the window's last move; a box counted from its
// businesses one by one (small boxes and catalogues) gives the clusters the grid gives; every
// business's cell kept on its row is the cell of its position at every zoom, and a cell left with
// one business after others came and went still names it. The teams' own rows with their
// businesses' map values (which the filters that need a team row or a tag read) equal a recount
// after every business, status and tag write (a status row and a move of its business in two
// sessions at once wait for each other), and those filters give the clusters and pins of the
// businesses matched one by one, rights included. An area filter counts its areas' businesses
// also where the grids still hold the rows of an area its businesses have just left.
#include "test_backend.h"

#include <QtTest>

#include <algorithm>
#include <functional>

namespace {

// The pins of one box against its matches counted one by one. `compare(limit)` answers six
// counts: pins not matched, matches not pinned, pins, matches, pins of the test's own businesses,
// pins not in the list. All agree under the full limit; with the limit exactly hit and one below
// it, the pins are that many of the matches.
void pinsAgreeWithTheMatches(const std::function<QStringList(int)> &compare)
{
    QStringList answer = compare(3000);
    QCOMPARE(answer.size(), 6);
    const int all = answer[3].toInt();
    QVERIFY(answer[4].toInt() > 0);
    QCOMPARE(answer, (QStringList{QStringLiteral("0"), QStringLiteral("0"), answer[3], answer[3], answer[4],
                                  QStringLiteral("0")}));
    for (const int limit : {all, all - 1}) {
        answer = compare(limit);
        QCOMPARE(answer.size(), 6);
        QCOMPARE(answer[0], QStringLiteral("0"));
        QCOMPARE(answer[1].toInt(), all - limit);
        QCOMPARE(answer[2].toInt(), limit);
        QCOMPARE(answer[5], QStringLiteral("0"));
    }
}


const int kSize = 1000;
// Not in the demo catalogue: the id the insert case adds.
const char kNewId[] = "f0000000-0000-0000-0000-000000000001";

// The grid as its readers see it (its rows with the pending changes added in, at every zoom)
// against a fresh count of the businesses on the maps, the new ones among them (first seen after
// the window's start); sums within rounding.
const char kRecountMismatches[] = R"SQL(
select count(*) from (
  select z::smallint as zoom, public.map_cell_x(b.lng, z) as cx, public.map_cell_y(b.lat, z) as cy,
         b.category_id, b.area_id, b.is_chain, coalesce(b.website_status, 'none') as web,
         count(*)::integer as n, sum(b.lat) as sum_lat, sum(b.lng) as sum_lng,
         (count(*) filter (where b.discovered and b.first_seen_at > w.new_after))::integer as new_n
  from public.businesses b, generate_series(0, public.map_grid_max_zoom()) z, public.business_map_new_window w
  where not b.hidden
  group by 1, 2, 3, 4, 5, 6, 7) r
full join (
  select zoom, cx, cy, category_id, area_id, is_chain, web, sum(n) as n, sum(sum_lat) as sum_lat,
         sum(sum_lng) as sum_lng, sum(new_n) as new_n
  from (select zoom, cx, cy, category_id, area_id, is_chain, web, n, sum_lat, sum_lng, new_n
        from public.business_map_cells
        union all
        select z::smallint, p.grid_x >> (public.map_grid_max_zoom() - z), p.grid_y >> (public.map_grid_max_zoom() - z),
               p.category_id, p.area_id, p.is_chain, p.web, p.sign, p.sign * p.lat, p.sign * p.lng,
               case when p.discovered and p.first_seen_at > w.new_after then p.sign else 0 end
        from public.business_map_cells_pending p, generate_series(0, public.map_grid_max_zoom()) z,
             public.business_map_new_window w) g
  group by 1, 2, 3, 4, 5, 6, 7
  having sum(n) <> 0) c using (zoom, cx, cy, category_id, area_id, is_chain, web)
where r.n is null or c.n is null or r.n <> c.n or r.new_n <> c.new_n
   or abs(r.sum_lat - c.sum_lat) > 1e-6 or abs(r.sum_lng - c.sum_lng) > 1e-6
)SQL";

// The cell totals against a fresh count, the same way, with the new businesses' positions.
const char kTotalsRecountMismatches[] = R"SQL(
select count(*) from (
  select z::smallint as zoom, public.map_cell_x(b.lng, z) as cx, public.map_cell_y(b.lat, z) as cy,
         b.is_chain, coalesce(b.website_status, 'none') as web,
         count(*)::integer as n, sum(b.lat) as sum_lat, sum(b.lng) as sum_lng,
         (count(*) filter (where b.discovered and b.first_seen_at > w.new_after))::integer as new_n,
         coalesce(sum(b.lat) filter (where b.discovered and b.first_seen_at > w.new_after), 0) as new_lat,
         coalesce(sum(b.lng) filter (where b.discovered and b.first_seen_at > w.new_after), 0) as new_lng
  from public.businesses b, generate_series(0, public.map_grid_max_zoom()) z, public.business_map_new_window w
  where not b.hidden
  group by 1, 2, 3, 4, 5) r
full join (
  select zoom, cx, cy, is_chain, web, sum(n) as n, sum(sum_lat) as sum_lat, sum(sum_lng) as sum_lng,
         sum(new_n) as new_n, sum(new_lat) as new_lat, sum(new_lng) as new_lng
  from (select zoom, cx, cy, is_chain, web, n, sum_lat, sum_lng, new_n, new_lat, new_lng
        from public.business_map_cell_totals
        union all
        select z::smallint, p.grid_x >> (public.map_grid_max_zoom() - z), p.grid_y >> (public.map_grid_max_zoom() - z),
               p.is_chain, p.web, p.sign, p.sign * p.lat, p.sign * p.lng,
               case when p.discovered and p.first_seen_at > w.new_after then p.sign else 0 end,
               case when p.discovered and p.first_seen_at > w.new_after then p.sign * p.lat else 0 end,
               case when p.discovered and p.first_seen_at > w.new_after then p.sign * p.lng else 0 end
        from public.business_map_cells_pending p, generate_series(0, public.map_grid_max_zoom()) z,
             public.business_map_new_window w) g
  group by 1, 2, 3, 4, 5
  having sum(n) <> 0) c using (zoom, cx, cy, is_chain, web)
where r.n is null or c.n is null or r.n <> c.n or r.new_n <> c.new_n
   or abs(r.sum_lat - c.sum_lat) > 1e-6 or abs(r.sum_lng - c.sum_lng) > 1e-6
   or abs(r.new_lat - c.new_lat) > 1e-6 or abs(r.new_lng - c.new_lng) > 1e-6
)SQL";

// The teams' rows with their businesses' map values against a fresh count: one per team and
// business with a status row or a tag of the team.
const char kPointsRecountMismatches[] = R"SQL(
with r as (
  select k.team_id, k.business_id, b.name, b.category_id, b.area_id, b.lat, b.lng, b.grid_x, b.grid_y, b.is_chain,
         coalesce(b.website_status, 'none') as web, b.discovered, b.first_seen_at, b.hidden as off_map,
         coalesce(s.status, 'open') as status, coalesce(s.hidden, false) as hidden, s.callback_date,
         coalesce(s.appointment_at is not null, false) as appointment, s.deal_stage,
         coalesce((select array_agg(t.tag_id order by t.tag_id) from public.business_tags t
                   where t.team_id = k.team_id and t.business_id = k.business_id), '{}') as tag_ids,
         b.grid_x >> 4 as pins_cx
  from (select team_id, business_id from public.business_status
        union select team_id, business_id from public.business_tags) k
  join public.businesses b on b.id = k.business_id
  left join public.business_status s on s.team_id = k.team_id and s.business_id = k.business_id)
select count(*) from ((select * from r except all select * from public.business_map_team_points)
                      union all (select * from public.business_map_team_points except all select * from r)) d
)SQL";

// Moves the window's start to %1 and sets both grids' new counts to what they are for it, as if
// the window had been folded there (to set up a state a running system passes through).
const char kWindowAt[] = R"SQL(
select public.business_map_cells_pending_fold();
update public.business_map_new_window set new_after = %1;
update public.business_map_cells set new_n = 0 where new_n <> 0;
update public.business_map_cells c set new_n = r.n
from (
  select z::smallint as zoom, public.map_cell_x(b.lng, z) as cx, public.map_cell_y(b.lat, z) as cy, b.category_id,
         b.area_id, b.is_chain, coalesce(b.website_status, 'none') as web, count(*)::integer as n
  from public.businesses b, generate_series(0, public.map_grid_max_zoom()) z, public.business_map_new_window w
  where b.discovered and not b.hidden and b.first_seen_at > w.new_after
  group by 1, 2, 3, 4, 5, 6, 7) r
where (c.zoom, c.cx, c.cy, c.category_id, c.area_id, c.is_chain, c.web)
      = (r.zoom, r.cx, r.cy, r.category_id, r.area_id, r.is_chain, r.web);
update public.business_map_cell_totals set new_n = 0, new_lat = 0, new_lng = 0
where new_n <> 0 or new_lat <> 0 or new_lng <> 0;
update public.business_map_cell_totals c set new_n = r.n, new_lat = r.slat, new_lng = r.slng
from (
  select z::smallint as zoom, public.map_cell_x(b.lng, z) as cx, public.map_cell_y(b.lat, z) as cy, b.is_chain,
         coalesce(b.website_status, 'none') as web, count(*)::integer as n, sum(b.lat) as slat, sum(b.lng) as slng
  from public.businesses b, generate_series(0, public.map_grid_max_zoom()) z, public.business_map_new_window w
  where b.discovered and not b.hidden and b.first_seen_at > w.new_after
  group by 1, 2, 3, 4, 5) r
where (c.zoom, c.cx, c.cy, c.is_chain, c.web) = (r.zoom, r.cx, r.cy, r.is_chain, r.web);
)SQL";

// The same for the team grid (rows that dropped to zero may stay; they add nothing).
const char kTeamRecountMismatches[] = R"SQL(
select count(*) from (
  select s.team_id, z::smallint as zoom, public.map_cell_x(b.lng, z) as cx, public.map_cell_y(b.lat, z) as cy,
         b.category_id, b.area_id, b.is_chain, coalesce(b.website_status, 'none') as web, s.status, s.hidden,
         coalesce(case when b.discovered then b.first_seen_at end, '-infinity') as since,
         count(*)::integer as n, sum(b.lat) as sum_lat, sum(b.lng) as sum_lng
  from public.business_status s join public.businesses b on b.id = s.business_id and not b.hidden,
       generate_series(0, public.map_grid_max_zoom()) z
  where s.hidden or s.status <> 'open'
  group by 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11) r
full join (select t.*, coalesce(t.new_since, '-infinity') as since from public.business_map_team_cells t where t.n <> 0) c
  using (team_id, zoom, cx, cy, category_id, area_id, is_chain, web, status, hidden, since)
where r.n is null or c.n is null or r.n <> c.n
   or abs(r.sum_lat - c.sum_lat) > 1e-6 or abs(r.sum_lng - c.sum_lng) > 1e-6
)SQL";

// The cells of the given businesses, before (grid_targets_before) and now, at every zoom; only
// for businesses whose map values or newness (as the window counts it) differ between the two.
const char kExpectedCells[] = R"SQL(
create temp table grid_expected on commit drop as
with now_rows as (select b.* from public.businesses b where b.id = any (%1)),
changed as (
  select coalesce(o.id, n.id) as id
  from grid_targets_before o full join now_rows n on n.id = o.id, public.business_map_new_window w
  where (o.lat, o.lng, o.category_id, o.area_id, o.is_chain, o.website_status, o.hidden,
         o.discovered and o.first_seen_at > w.new_after)
        is distinct from (n.lat, n.lng, n.category_id, n.area_id, n.is_chain, n.website_status, n.hidden,
                          n.discovered and n.first_seen_at > w.new_after)),
points as (
  select o.lat, o.lng, o.category_id, o.area_id, o.is_chain, o.website_status, o.hidden
  from grid_targets_before o where o.id in (select id from changed)
  union all
  select n.lat, n.lng, n.category_id, n.area_id, n.is_chain, n.website_status, n.hidden
  from now_rows n where n.id in (select id from changed))
select distinct z::smallint as zoom, public.map_cell_x(p.lng, z) as cx, public.map_cell_y(p.lat, z) as cy,
       p.category_id, p.area_id, p.is_chain, coalesce(p.website_status, 'none') as web
from points p, generate_series(0, public.map_grid_max_zoom()) z
where not p.hidden
)SQL";

const char kKey[] = "zoom, cx, cy, category_id, area_id, is_chain, web";

/** The new businesses an answer "<rows that differ> <new businesses>" counted, or -1 when rows differ. */
int newCountedAlike(const QString &answer)
{
    const QStringList parts = answer.split(QLatin1Char(' '));
    return parts.size() == 2 && parts[0] == QLatin1String("0") ? parts[1].toInt() : -1;
}

} // namespace

class MapGridTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void gatewayMovesTheWindow();
    void startsAsARecount();
    void writes_data();
    void writes();
    void clustersFromTotals_data();
    void clustersFromTotals();
    void pendingChangesReadAsFolded_data();
    void pendingChangesReadAsFolded();
    void newCountsAsADirectCount_data();
    void newCountsAsADirectCount();
    void newCountsAcrossTheThirtyDayLine();
    void newCountsOnAClockBehindTheWindow();
    void newCountsOverAWindowOfDays_data();
    void newCountsOverAWindowOfDays();
    void onlyNewFromTheTotals_data();
    void onlyNewFromTheTotals();
    void windowMovesInSteps();
    void pendingChangesFoldInSteps();
    void cellsOnTheRow();
    void oneBusinessLeftInACell();
    void teamRowsFollowTheirWrites_data();
    void teamRowsFollowTheirWrites();
    void teamRowsAgainstAConcurrentMove();
    void sparseFiltersFromTheTeamRows_data();
    void sparseFiltersFromTheTeamRows();
    void cataloguePinsWithTheTeamRowsOfTheBox_data();
    void cataloguePinsWithTheTeamRowsOfTheBox();
    void cataloguePinsByColumnsOfCells_data();
    void cataloguePinsByColumnsOfCells();
    void areasWithoutBusinesses_data();
    void areasWithoutBusinesses();
    void pinsOfCategoriesAndNewMergedWithTheTeamRows_data();
    void pinsOfCategoriesAndNewMergedWithTheTeamRows();
    void cleanup();

private:
    QByteArray number(const QString &sql)
    {
        QString error;
        const QByteArray value = m_backend.value(sql, &error);
        if (!error.isEmpty())
            qWarning() << error;
        return value;
    }
    // Clusters of the box against a count of the businesses the seller may see there, cell by
    // cell: "cells mismatching new-businesses" (the new ones of the direct count). Runs `setup`
    // first, in the same transaction, which it rolls back.
    QString clustersAgainstDirectCount(const QString &box, int zoom, bool chains, const QString &webs,
                                       const QString &statuses, bool everyCategory, const QString &setup = {});
    // Opens a transaction, runs `setup` in it as the database's owner, then acts as the seller.
    bool actAsSeller(const QString &setup = {}, QString *error = nullptr);
    // "Only new" clusters of the box read from the grids against the new businesses the seller
    // may see there, grouped by cell: "mismatching-cells new-businesses", every column compared
    // (the centres within 1e-9 degrees). Runs `setup` first, in the same transaction, which it
    // rolls back.
    QString onlyNewAgainstDirectCount(const QString &setup, const QString &box, int zoom, const QString &statuses,
                                      bool chains, const QString &webs);

    TestBackend m_backend;
    QString m_targets; // SQL array of three demo businesses and the id the insert case adds
};

void MapGridTest::initTestCase()
{
    // The window as a gateway that has not run for ten days leaves it, with 250 businesses that
    // were new then and are no longer, a minute apart (more than one step of the window): the
    // gateway moves the window on, step by step, when it starts.
    QVERIFY2(m_backend.start(QStringLiteral("update public.businesses b set discovered = true,"
                                            " first_seen_at = now() - interval '35 days' - interval '1 minute' * o.k"
                                            " from (select id, row_number() over (order by id desc) as k"
                                            "       from public.businesses where not hidden order by id desc limit 250) o"
                                            " where b.id = o.id;")
                                 + QString::fromUtf8(kWindowAt).arg(QStringLiteral("now() - interval '40 days'")),
                             kSize),
             qPrintable(m_backend.errorString()));
    // Three businesses on the maps, the first with a team's rejection (so that the team grid has
    // rows about it), the others elsewhere.
    const QByteArray ids = m_backend.value(QStringLiteral(
        "select string_agg(quote_literal(id), ',' order by k) from ("
        "  (select 1 as k, b.id from public.businesses b join public.business_status s on s.business_id = b.id"
        "   where not b.hidden and s.status = 'rejected' order by b.id limit 1)"
        "  union all"
        "  (select 2, id from public.businesses where not hidden"
        "   and id not in (select business_id from public.business_status) order by id limit 2)) t"));
    QCOMPARE(ids.count(','), 2);
    m_targets = QStringLiteral("array[%1, '%2']::uuid[]").arg(QString::fromUtf8(ids), QLatin1String(kNewId));
}

void MapGridTest::cleanupTestCase()
{
    m_backend.stop();
}

void MapGridTest::startsAsARecount()
{
    QVERIFY(number(QStringLiteral("select count(*) from public.business_map_cells")).toInt() > kSize);
    QCOMPARE(number(QString::fromUtf8(kRecountMismatches)), QByteArray("0"));
    QCOMPARE(number(QString::fromUtf8(kTotalsRecountMismatches)), QByteArray("0"));
    QVERIFY(number(QStringLiteral("select count(*) from public.business_map_team_cells where n <> 0")).toInt() > 0);
    QCOMPARE(number(QString::fromUtf8(kTeamRecountMismatches)), QByteArray("0"));
    QVERIFY(number(QStringLiteral("select count(*) from public.business_map_team_points where cardinality(tag_ids) > 0")).toInt() > 0);
    QCOMPARE(number(QString::fromUtf8(kPointsRecountMismatches)), QByteArray("0"));
    QVERIFY(number(QStringLiteral("select sum(new_n) from public.business_map_cells where zoom = 0")).toInt() > 0);
}

void MapGridTest::writes_data()
{
    QTest::addColumn<QString>("statement"); // %1: the target ids, the first three existing
    QTest::addColumn<bool>("changesMap");
    QTest::addColumn<QString>("setup"); // run before the grid is taken as it was

    QTest::newRow("rename") << "update public.businesses set name = name || ' (νέο)' where id = any (%1)" << false << QString();
    QTest::newRow("phone, address and e-mail fix")
        << "update public.businesses set phone = '2101234567', address = 'Ερμού 1', email = 'a@b.gr' where id = any (%1)" << false << QString();
    QTest::newRow("discovery date") << "update public.businesses set first_seen_at = now() - interval '3 days' where id = any (%1)"
                                    << false << QString();
    QTest::newRow("map values written again")
        << "update public.businesses set lat = lat, lng = lng, category_id = category_id, hidden = hidden where id = any (%1)" << false << QString();
    QTest::newRow("one move") << "update public.businesses set lat = lat + 0.21, lng = lng - 0.13 where id = (%1)[1]" << true << QString();
    QTest::newRow("a move within one deep cell") << "update public.businesses set lat = lat + 1e-7 where id = (%1)[1]" << true << QString();
    // The first target stays in its deepest cell (and so in every cell above it); the others move
    // about two kilometres, across cells at the deep zooms and within them at the shallow ones.
    QTest::newRow("moves within a cell and across cells in one statement")
        << "update public.businesses set lat = lat + case when id = (%1)[1] then 1e-7 else 0.013 end,"
           " lng = lng - case when id = (%1)[1] then 0 else 0.021 end where id = any (%1)" << true << QString();
    QTest::newRow("three moves and a rename in one statement")
        << "update public.businesses set lat = lat - 0.4, name = name || '!' where id = any (%1)" << true << QString();
    QTest::newRow("move and rename of different rows together")
        << "update public.businesses set lat = case when id = (%1)[1] then lat + 0.3 else lat end, name = name || '!'"
           " where id = any (%1)" << true << QString();
    QTest::newRow("category") << "update public.businesses set category_id = (select id from public.categories"
                                 " where id <> businesses.category_id order by id limit 1) where id = (%1)[2]" << true << QString();
    QTest::newRow("web status") << "update public.businesses set website_status = case website_status when 'ok' then 'dead'"
                                   " else 'ok' end where id = (%1)[2]" << true << QString();
    QTest::newRow("chain") << "update public.businesses set is_chain = not is_chain where id = (%1)[3]" << true << QString();
    QTest::newRow("do-not-call") << "update public.businesses set hidden = true where id = any (%1)" << true << QString();
    QTest::newRow("back from the do-not-call list, one of them moved")
        << "update public.businesses set hidden = false, lat = lat + case when id = (%1)[2] then 0.05 else 0 end"
           " where id = any (%1)" << true << "update public.businesses set hidden = true where id = any (%1);";
    QTest::newRow("erase") << "delete from public.businesses where id = (%1)[2]" << true << QString();
    // The team grid's rows follow a business only where it has team rows, which the teams' rows
    // of their businesses tell: one gained in the same transaction, one that has only a tag, one
    // whose last status row went before the move.
    const QString demoTeam = QStringLiteral("(select id from public.teams where name = 'Ομάδα Demo')");
    QTest::newRow("a first status row, then a move and the do-not-call list")
        << "insert into public.business_status (business_id, team_id, status) values ((%1)[2], " + demoTeam + ", 'rejected');"
           "update public.businesses set lat = lat + 0.2 where id = (%1)[2];"
           "update public.businesses set hidden = true where id = (%1)[2]" << true << QString();
    QTest::newRow("a tag put on a business without status rows, then its move")
        << "insert into public.business_tags (team_id, business_id, tag_id) select " + demoTeam
               + ", (%1)[3], t.id from public.team_tags t where t.team_id = " + demoTeam + " order by t.id limit 1;"
           "update public.businesses set lat = lat - 0.2 where id = (%1)[3]" << true << QString();
    QTest::newRow("a business's status rows removed, then its move and erasure")
        << "delete from public.business_status where business_id = (%1)[1];"
           "update public.businesses set lat = lat + 0.1 where id = (%1)[1];"
           "delete from public.businesses where id = (%1)[1]" << true << QString();
    QTest::newRow("insert")
        << "insert into public.businesses (id, name, category_id, area_id, lat, lng, website_status, is_chain)"
           " select (%1)[4], 'Νέα', category_id, area_id, lat + 0.01, lng, website_status, is_chain"
           " from public.businesses where id = (%1)[1]" << true << QString();
    // New businesses (discovered in the last thirty days) are counted apart in the same cells;
    // every case starts with the targets not discovered.
    const QString discovered = QStringLiteral("update public.businesses set discovered = true,"
                                              " first_seen_at = now() - interval '2 days' where id = any (%1);");
    QTest::newRow("discovered within the thirty days") << discovered << true << QString();
    QTest::newRow("discovered long ago")
        << "update public.businesses set discovered = true, first_seen_at = now() - interval '40 days' where id = any (%1)"
        << false << QString();
    QTest::newRow("new businesses move, one goes on the do-not-call list")
        << "update public.businesses set lat = lat + 0.2, lng = lng + 0.1 where id = any (%1);"
           "update public.businesses set hidden = true where id = (%1)[2]" << true << discovered;
    QTest::newRow("a new business's first-seen time moves out of the window and another's within it")
        << "update public.businesses set first_seen_at = case when id = (%1)[1] then now() - interval '45 days'"
           " else first_seen_at - interval '1 hour' end where id = any (%1)" << true << discovered;
    QTest::newRow("new businesses' first-seen times move within the window")
        << "update public.businesses set first_seen_at = first_seen_at - interval '3 days' where id = any (%1)" << false
        << discovered;
    QTest::newRow("no longer discovered") << "update public.businesses set discovered = false where id = (%1)[3]" << true
                                          << discovered;
    QTest::newRow("a new business erased, a new one added")
        << "delete from public.businesses where id = (%1)[2];"
           "insert into public.businesses (id, name, category_id, area_id, lat, lng, website_status, is_chain,"
           " discovered, first_seen_at) select (%1)[4], 'Νέα', category_id, area_id, lat + 0.01, lng,"
           " website_status, is_chain, true, now() from public.businesses where id = (%1)[1]" << true << discovered;
}

void MapGridTest::writes()
{
    QFETCH(QString, statement);
    QFETCH(bool, changesMap);
    QFETCH(QString, setup);
    const QString key = QLatin1String(kKey);

    QVERIFY(m_backend.exec(QStringLiteral(
        "begin;"
        // In a subtransaction of its own, so its rows do not count as the write's below.
        "savepoint setup;"
        "update public.businesses set discovered = false where id = any (%1) and discovered;%2"
        "select public.business_map_cells_pending_fold();"
        "release savepoint setup;"
        "create temp table grid_before on commit drop as select * from public.business_map_cells;"
        "create temp table grid_targets_before on commit drop as select * from public.businesses where id = any (%1);")
                               .arg(m_targets, setup.isEmpty() ? QString() : setup.arg(m_targets))));
    // Scans and reads of the grid by this transaction, before and after the write, and the rows
    // it added to the pending changes.
    const QString gridReads = QStringLiteral("select sum(pg_stat_get_xact_numscans(c.oid))"
                                             " + pg_stat_get_xact_tuples_inserted('public.business_map_cells_pending'::regclass)"
                                             " from pg_class c"
                                             " where c.oid in ('public.business_map_cells'::regclass,"
                                             "                 'public.business_map_cell_totals'::regclass)"
                                             "    or c.oid in (select indexrelid from pg_index"
                                             "                 where indrelid in ('public.business_map_cells'::regclass,"
                                             "                                    'public.business_map_cell_totals'::regclass))");
    const int readsBefore = number(gridReads).toInt();
    QString error;
    QVERIFY2(m_backend.exec(statement.arg(m_targets), &error), qPrintable(error));
    const int readsDuring = number(gridReads).toInt() - readsBefore;
    // A write that leaves the map values alone does not even look at the grid.
    QCOMPARE(readsDuring > 0, changesMap);
    // A write of a few businesses leaves its changes pending and writes no row of the grid; read
    // with them, the grid is exact. The fold then adds them to the grid's rows.
    QCOMPARE(number(QStringLiteral("select count(*) from ((select * from grid_before except select * from public.business_map_cells)"
                                   " union (select * from public.business_map_cells except select * from grid_before)) d")),
             QByteArray("0"));
    QCOMPARE(number(QString::fromUtf8(kRecountMismatches)), QByteArray("0"));
    QCOMPARE(number(QString::fromUtf8(kTotalsRecountMismatches)), QByteArray("0"));
    QCOMPARE(number(QStringLiteral("select public.business_map_cells_pending_fold() > 0")),
             changesMap ? QByteArray("t") : QByteArray("f"));
    QCOMPARE(number(QStringLiteral("select count(*) from public.business_map_cells_pending")), QByteArray("0"));
    QVERIFY2(m_backend.exec(QString::fromUtf8(kExpectedCells).arg(m_targets), &error), qPrintable(error));

    const int expected = number(QStringLiteral("select count(*) from grid_expected")).toInt();
    QCOMPARE(expected > 0, changesMap);
    // The cells whose row differs now (changed, added or removed) are exactly the expected ones.
    const QByteArray differing = number(QStringLiteral(
        "select count(*) from ("
        "  select %1 from ((select * from grid_before except select * from public.business_map_cells)"
        "                  union (select * from public.business_map_cells except select * from grid_before)) d"
        "  group by %1) d full join grid_expected e using (%1)"
        " where d.zoom is null or e.zoom is null").arg(key));
    QCOMPARE(differing, QByteArray("0"));
    // No other row was written, not even with its old values.
    QCOMPARE(number(QStringLiteral("select count(*) from public.business_map_cells c"
                                   " where c.xmin = pg_current_xact_id()::xid"
                                   "   and (%1) not in (select %1 from grid_expected)").arg(key)),
             QByteArray("0"));
    QCOMPARE(number(QString::fromUtf8(kRecountMismatches)), QByteArray("0"));
    QCOMPARE(number(QString::fromUtf8(kTotalsRecountMismatches)), QByteArray("0"));
    QCOMPARE(number(QString::fromUtf8(kTeamRecountMismatches)), QByteArray("0"));
    QCOMPARE(number(QString::fromUtf8(kPointsRecountMismatches)), QByteArray("0"));
}

void MapGridTest::clustersFromTotals_data()
{
    QTest::addColumn<QString>("box"); // min lat, min lng, max lat, max lng
    QTest::addColumn<int>("zoom");
    QTest::addColumn<QString>("filters"); // the other filter parameters, named

    const QString greece = QStringLiteral("34.5, 19.0, 42.0, 29.0");
    const QString athens = QStringLiteral("37.90, 23.60, 38.10, 23.90");
    QTest::newRow("Greece, zoom 3") << greece << 3 << QString();
    QTest::newRow("Greece, zoom 7") << greece << 7 << QString();
    QTest::newRow("Athens, zoom 11") << athens << 11 << QString();
    QTest::newRow("Athens, zoom 15") << athens << 15 << QString();
    QTest::newRow("with chains, no web site") << greece << 7 << QStringLiteral(", p_include_chains => true, p_web => '{none}'");
    QTest::newRow("open and clients") << athens << 12 << QStringLiteral(", p_statuses => '{open,client}'");
    // No open status: the team grid alone answers.
    QTest::newRow("clients, Greece") << greece << 7 << QStringLiteral(", p_statuses => '{client}'");
    QTest::newRow("rejected and clients, Athens") << athens << 14 << QStringLiteral(", p_statuses => '{rejected,client}'");
    QTest::newRow("clients with chains and a web site") << greece << 9
        << QStringLiteral(", p_statuses => '{client}', p_include_chains => true, p_web => '{ok,dead}'");
}

void MapGridTest::clustersFromTotals()
{
    QFETCH(QString, box);
    QFETCH(int, zoom);
    QFETCH(QString, filters);
    // No category filter reads the cell totals; every category named reads the full grid and
    // means the same businesses; a box counted from its businesses one by one (as small boxes
    // are), with the session's plan or with one made for the values, gives the same clusters again.
    const QString call = QStringLiteral("select row_number() over () as k, c.* from public.business_clusters(%1, %2%3%4) c");
    const QString plain = call.arg(box).arg(zoom).arg(filters, QString());
    const QString others[] = {
        QStringLiteral("set_config('brontavela.map_scan_below', '0', true)"),
        QStringLiteral("set_config('brontavela.map_scan_below', '1000000000', true)"),
        QStringLiteral("set_config('brontavela.map_scan_below', '1000000000', true),"
                       " set_config('brontavela.map_generic_below', '0', true)"),
    };
    for (const QString &way : others) {
        QVERIFY(actAsSeller());
        const bool scan = &way != &others[0];
        const QString other = scan ? plain
                                   : call.arg(box).arg(zoom).arg(filters, QStringLiteral(
                                         ", p_category_ids => (select array_agg(id) from public.categories)"));
        QString error;
        QVERIFY2(m_backend.exec(QStringLiteral("create temp table clusters_a on commit drop as %1;"
                                               "select %2; create temp table clusters_b on commit drop as %3")
                                    .arg(plain, way, other), &error),
                 qPrintable(error));
        const QString sql = QStringLiteral(
            "select format('%s %s', count(*), count(*) filter (where a.k is null or b.k is null"
            "  or (a.total, a.client, a.rejected, a.new_count, a.business_id)"
            "     is distinct from (b.total, b.client, b.rejected, b.new_count, b.business_id)"
            "  or abs(a.lat - b.lat) > 1e-9 or abs(a.lng - b.lng) > 1e-9))"
            " from clusters_a a full join clusters_b b using (k)");
        const QStringList answer = QString::fromUtf8(number(sql)).split(QLatin1Char(' '));
        m_backend.exec(QStringLiteral("rollback"));
        QCOMPARE(answer.size(), 2);
        QVERIFY2(answer[0].toInt() > 0, "no clusters in the box");
        QCOMPARE(answer[1], QStringLiteral("0"));
    }
}

void MapGridTest::pendingChangesReadAsFolded_data()
{
    // The same boxes and filters, and the grid's own rows of every category and area.
    clustersFromTotals_data();
    QTest::newRow("Greece, zoom 10, every category, only new")
        << QStringLiteral("34.5, 19.0, 42.0, 29.0") << 10
        << QStringLiteral(", p_category_ids => (select array_agg(id) from public.categories), p_only_new => true");
    QTest::newRow("Athens, zoom 12, open and clients, every area")
        << QStringLiteral("37.90, 23.60, 38.10, 23.90") << 12
        << QStringLiteral(", p_statuses => '{open,client}', p_area_ids => (select array_agg(id) from public.areas)");
    // A few categories at a deep zoom read the grid's index led by the category; the first one is
    // the category the pending change gives a business.
    QTest::newRow("Athens, zoom 14, three categories")
        << QStringLiteral("37.90, 23.60, 38.10, 23.90") << 14
        << QStringLiteral(", p_category_ids => (select array_agg(id) from (select id from public.categories"
                          " order by id limit 3) c)");
}

// Clusters and counts read with changes still pending are those read after the fold added them
// to the grid: moves out of, into and within cells (one to a cell of its own), a do-not-call, a
// new business, an erased one and a category change.
void MapGridTest::pendingChangesReadAsFolded()
{
    QFETCH(QString, box);
    QFETCH(int, zoom);
    QFETCH(QString, filters);
    const QString asSeller = QStringLiteral(
        "select set_config('brontavela.map_scan_below', '0', true);"
        "select set_config('request.jwt.claims', json_build_object('sub', (select id from auth.users"
        "  where email = 'seller1@demo.brontavela.gr'), 'role', 'authenticated')::text, true);"
        "set local role authenticated;");
    const QString read = QStringLiteral(
        "create temp table clusters_%1 on commit drop as"
        " select row_number() over () as k, c.* from public.business_clusters(%2, %3%4) c;"
        "create temp table counts_%1 on commit drop as"
        " select public.status_counts(%5) as counts;");
    // The counts take the same filters as the clusters.
    const QString countFilters = filters.mid(2);
    QString error;
    QVERIFY2(m_backend.exec(QStringLiteral(
        "begin;"
        "update public.businesses set lat = lat + 0.21, lng = lng - 0.13 where id = (%1)[1];"
        "update public.businesses set lat = lat + 1e-7 where id = (%1)[2];"
        "update public.businesses set lat = 37.9901, lng = 23.7001 where id = (%1)[3];"
        "update public.businesses set hidden = true"
        " where id = (select id from public.businesses where not hidden and id <> all (%1) order by id offset 7 limit 1);"
        "update public.businesses set category_id = (select id from public.categories order by id limit 1)"
        " where id = (select id from public.businesses where not hidden and id <> all (%1) order by id offset 9 limit 1);"
        "delete from public.businesses"
        " where id = (select id from public.businesses where not hidden and id <> all (%1)"
        "             and id not in (select business_id from public.business_status)"
        "             and id not in (select business_id from public.business_tags) order by id offset 11 limit 1);"
        "insert into public.businesses (id, name, category_id, area_id, lat, lng, discovered, first_seen_at)"
        " select '%2', 'Καινούργιο', category_id, area_id, 38.0001, 23.7501, true, now() - interval '1 day'"
        " from public.businesses where id = (%1)[1];")
                                .arg(m_targets, QLatin1String(kNewId)), &error),
             qPrintable(error));
    QVERIFY(number(QStringLiteral("select count(*) from public.business_map_cells_pending")).toInt() >= 8);
    QVERIFY2(m_backend.exec(asSeller + read.arg(QStringLiteral("a"), box).arg(zoom).arg(filters, countFilters)
                                + QStringLiteral("reset role; select public.business_map_cells_pending_fold();")
                                + asSeller + read.arg(QStringLiteral("b"), box).arg(zoom).arg(filters, countFilters),
                            &error),
             qPrintable(error));
    const QString sql = QStringLiteral(
        "select format('%s %s %s', count(*), count(*) filter (where a.k is null or b.k is null"
        "  or (a.total, a.client, a.rejected, a.new_count, a.business_id)"
        "     is distinct from (b.total, b.client, b.rejected, b.new_count, b.business_id)"
        "  or abs(a.lat - b.lat) > 1e-9 or abs(a.lng - b.lng) > 1e-9),"
        "  (select (select counts from counts_a) = (select counts from counts_b)))"
        " from clusters_a a full join clusters_b b using (k)");
    const QStringList answer = QString::fromUtf8(number(sql)).split(QLatin1Char(' '));
    QCOMPARE(number(QStringLiteral("select count(*) from public.business_map_cells_pending")), QByteArray("0"));
    QCOMPARE(answer.size(), 3);
    QVERIFY2(answer[0].toInt() > 0, "no clusters in the box");
    QCOMPARE(answer[1], QStringLiteral("0"));
    QCOMPARE(answer[2], QStringLiteral("t"));
}

bool MapGridTest::actAsSeller(const QString &setup, QString *error)
{
    // A seller of the demo team, so the team's own rows (hidden, rejected) correct the counts;
    // clusters from the grid even for this small catalogue, which would be scanned otherwise.
    return m_backend.exec(QStringLiteral("begin;") + setup + QStringLiteral(
        "select set_config('brontavela.map_scan_below', '0', true);"
        "select set_config('request.jwt.claims', json_build_object('sub', (select id from auth.users"
        "  where email = 'seller1@demo.brontavela.gr'), 'role', 'authenticated')::text, true);"
        "set local role authenticated;"), error);
}

QString MapGridTest::clustersAgainstDirectCount(const QString &box, int zoom, bool chains, const QString &webs,
                                                const QString &statuses, bool everyCategory, const QString &setup)
{
    const QStringList edges = box.split(QLatin1Char(','));
    QString error;
    if (edges.size() != 4 || !actAsSeller(setup, &error)) {
        m_backend.exec(QStringLiteral("rollback"));
        return QStringLiteral("no call ") + error;
    }
    const QString categories = everyCategory ? QStringLiteral("(select array_agg(id) from public.categories)")
                                             : QStringLiteral("'{}'::uuid[]");
    const QString chainsSql = chains ? QStringLiteral("true") : QStringLiteral("false");
    // A cluster's centre is the mean of its cell's businesses, so it lies in that cell.
    const QString sql = QStringLiteral(
        "with c as (select public.map_cell_x(c.lng, %2) as cx, public.map_cell_y(c.lat, %2) as cy, c.total, c.new_count"
        "           from public.business_clusters(%1, %2, p_category_ids => %3, p_include_chains => %4,"
        "                                         p_web => '%5', p_statuses => '%6') c),"
        " d as (select public.map_cell_x(m.lng, %2) as cx, public.map_cell_y(m.lat, %2) as cy, count(*)::integer as total,"
        "              (count(*) filter (where m.is_new))::integer as new_count"
        "       from public.lead_match(public.current_team_id(), public.lead_world(), %3, '{}', %4, '%6', '{}', '%5',"
        "                              false, '{}', '{}') m"
        "       group by 1, 2)"
        " select format('%s %s', count(*) filter (where c.cx is null or d.cx is null or c.total <> d.total"
        "                                          or c.new_count <> d.new_count),"
        "               coalesce(sum(d.new_count), 0))"
        " from c full join d using (cx, cy)"
        " where cx between public.map_cell_x(%8, %2) and public.map_cell_x(%10, %2)"
        "   and cy between public.map_cell_y(%9, %2) and public.map_cell_y(%7, %2)")
                            .arg(box).arg(zoom).arg(categories, chainsSql, webs, statuses)
                            .arg(edges[0], edges[1], edges[2], edges[3]);
    const QString answer = QString::fromUtf8(number(sql));
    m_backend.exec(QStringLiteral("rollback"));
    return answer;
}

QString MapGridTest::onlyNewAgainstDirectCount(const QString &setup, const QString &box, int zoom,
                                              const QString &statuses, bool chains, const QString &webs)
{
    const QStringList edges = box.split(QLatin1Char(','));
    if (edges.size() != 4)
        return QStringLiteral("no box");
    QString error;
    if (!actAsSeller(setup, &error)) {
        m_backend.exec(QStringLiteral("rollback"));
        return error;
    }
    const QString chainsSql = chains ? QStringLiteral("true") : QStringLiteral("false");
    const QString sql = QStringLiteral(
        "with c as (select public.map_cell_x(c.lng, %2) as cx, public.map_cell_y(c.lat, %2) as cy, c.*"
        "           from public.business_clusters(%1, %2, p_only_new => true, p_statuses => '%3',"
        "                                         p_include_chains => %4, p_web => '%5') c),"
        " d as (select public.map_cell_x(m.lng, %2) as cx, public.map_cell_y(m.lat, %2) as cy,"
        "              count(*)::integer as total, (count(*) filter (where m.status = 'client'))::integer as client,"
        "              (count(*) filter (where m.status = 'rejected'))::integer as rejected,"
        "              (count(*) filter (where m.is_new))::integer as new_count, avg(m.lat) as lat, avg(m.lng) as lng,"
        "              case when count(*) = 1 then (array_agg(m.id))[1] end as business_id"
        "       from public.lead_match(public.current_team_id(), public.lead_world(), '{}', '{}', %4, '%3', '{}', '%5',"
        "                              true, '{}', '{}') m"
        "       group by 1, 2)"
        " select format('%s %s', count(*) filter (where c.cx is null or d.cx is null"
        "    or (c.total, c.client, c.rejected, c.new_count, c.business_id)"
        "       is distinct from (d.total, d.client, d.rejected, d.new_count, d.business_id)"
        "    or abs(c.lat - d.lat) > 1e-9 or abs(c.lng - d.lng) > 1e-9),"
        "  coalesce(sum(d.total), 0))"
        " from c full join d using (cx, cy)"
        " where cx between public.map_cell_x(%7, %2) and public.map_cell_x(%9, %2)"
        "   and cy between public.map_cell_y(%8, %2) and public.map_cell_y(%6, %2)")
                            .arg(box).arg(zoom).arg(statuses, chainsSql, webs)
                            .arg(edges[0], edges[1], edges[2], edges[3]);
    const QString answer = QString::fromUtf8(number(sql));
    m_backend.exec(QStringLiteral("rollback"));
    return answer;
}

void MapGridTest::onlyNewFromTheTotals_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<int>("zoom");
    QTest::addColumn<QString>("statuses");
    QTest::addColumn<bool>("chains");
    QTest::addColumn<QString>("webs");
    QTest::addColumn<QString>("setup"); // run before the call, in its transaction

    const QString greece = QStringLiteral("34.5, 19.0, 42.0, 29.0");
    const QString athens = QStringLiteral("37.90, 23.60, 38.10, 23.90");
    const QString demoTeam = QStringLiteral("(select id from public.teams where name = 'Ομάδα Demo')");
    const QString newOnes = QStringLiteral(
        "(select array_agg(id order by id) from public.businesses where not hidden and discovered"
        " and first_seen_at > now() - interval '30 days' and lat between 37.90 and 38.10 and lng between 23.60 and 23.90)");
    // The team's rows on new businesses of Athens: a client, a rejection, one hidden for the team.
    const QString teamRows = QStringLiteral(
        "insert into public.business_status (business_id, team_id, status, hidden)"
        " select (%1)[k], %2, s, h from (values (1, 'client', false), (2, 'rejected', false), (3, 'open', true)) v (k, s, h)"
        " on conflict (business_id, team_id) do update set status = excluded.status, hidden = excluded.hidden;")
                                 .arg(newOnes, demoTeam);
    // Single writes, each left pending: a new business added, one moved to another cell, one
    // moved within its cell, one put on the do-not-call list, one no longer new, and an old one
    // discovered two days ago.
    const QString writes = QStringLiteral(
        "insert into public.businesses (id, name, category_id, area_id, lat, lng, discovered, first_seen_at)"
        " select '%2', 'Καινούργιο', category_id, area_id, 38.0001, 23.7501, true, now() - interval '1 day'"
        " from public.businesses where id = (%1)[1];"
        "update public.businesses set lat = lat + 0.21, lng = lng - 0.13 where id = (%1)[4];"
        "update public.businesses set lat = lat + 1e-7 where id = (%1)[5];"
        "update public.businesses set hidden = true where id = (%1)[6];"
        "update public.businesses set first_seen_at = now() - interval '40 days' where id = (%1)[7];"
        "update public.businesses set discovered = true, first_seen_at = now() - interval '2 days'"
        " where id = (select id from public.businesses where not hidden and not discovered"
        "             and lat between 37.90 and 38.10 and lng between 23.60 and 23.90 order by id limit 1);")
                               .arg(newOnes, QLatin1String(kNewId));
    const QString pending = QStringLiteral("do $$ begin if (select count(*) from public.business_map_cells_pending) < 8 then"
                                           " raise exception 'the writes were not left pending'; end if; end $$;");
    const QString folded = QStringLiteral("select public.business_map_cells_pending_fold();");
    const struct {
        const char *name;
        QString setup;
    } states[] = {
        {"as seeded", QString()},
        {"with the team's rows", teamRows},
        {"with changes pending", teamRows + writes + pending},
        {"after the fold", teamRows + writes + pending + folded},
    };
    for (const auto &state : states) {
        const QByteArray name(state.name);
        QTest::newRow("Greece, zoom 6, " + name) << greece << 6 << "{}" << false << "{}" << state.setup;
        QTest::newRow("Athens, zoom 14, " + name) << athens << 14 << "{}" << false << "{}" << state.setup;
        QTest::newRow("Athens, zoom 12, open and clients, " + name)
            << athens << 12 << "{open,client}" << false << "{}" << state.setup;
        QTest::newRow("Greece, zoom 9, chains, no web site, " + name)
            << greece << 9 << "{}" << true << "{none}" << state.setup;
    }
}

// "Only new" without a category or area filter is read from the cell totals' new businesses and
// corrected by the team grid; it must give what counting the new businesses one by one gives.
void MapGridTest::onlyNewFromTheTotals()
{
    QFETCH(QString, box);
    QFETCH(int, zoom);
    QFETCH(QString, statuses);
    QFETCH(bool, chains);
    QFETCH(QString, webs);
    QFETCH(QString, setup);
    const QString answer = onlyNewAgainstDirectCount(setup, box, zoom, statuses, chains, webs);
    QVERIFY2(newCountedAlike(answer) > 0, qPrintable(QStringLiteral("rows that differ, new businesses: ") + answer));
}

void MapGridTest::newCountsAsADirectCount_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<int>("zoom");
    QTest::addColumn<bool>("chains");
    QTest::addColumn<QString>("webs");
    QTest::addColumn<QString>("statuses");
    QTest::addColumn<bool>("everyCategory"); // the full grid instead of the cell totals

    const QString greece = QStringLiteral("34.5, 19.0, 42.0, 29.0");
    const QString athens = QStringLiteral("37.90, 23.60, 38.10, 23.90");
    QTest::newRow("Greece, zoom 3") << greece << 3 << false << "{}" << "{}" << false;
    QTest::newRow("Greece, zoom 8, every category") << greece << 8 << false << "{}" << "{}" << true;
    QTest::newRow("Athens, zoom 15") << athens << 15 << false << "{}" << "{}" << false;
    QTest::newRow("chains, no web site") << greece << 7 << true << "{none}" << "{}" << false;
    QTest::newRow("open and clients") << athens << 12 << false << "{}" << "{open,client}" << true;
    QTest::newRow("clients and rejected, from the team grid") << greece << 6 << false << "{}" << "{client,rejected}" << false;
}

void MapGridTest::newCountsAsADirectCount()
{
    QFETCH(QString, box);
    QFETCH(int, zoom);
    QFETCH(bool, chains);
    QFETCH(QString, webs);
    QFETCH(QString, statuses);
    QFETCH(bool, everyCategory);
    const QString answer = clustersAgainstDirectCount(box, zoom, chains, webs, statuses, everyCategory);
    QVERIFY2(newCountedAlike(answer) > 0, qPrintable(QStringLiteral("rows that differ, new businesses: ") + answer));

    // The catalogue's own counts, from zoom 0 of the same grid.
    QVERIFY(actAsSeller());
    const QString counts = QStringLiteral(
        "select (public.status_counts(p_category_ids => %1, p_include_chains => %2, p_web => '%3',"
        "                             p_statuses => '%4') ->> 'new')::integer"
        "  - (select count(*) filter (where m.is_new) from public.lead_match(public.current_team_id(), public.lead_world(),"
        "       %1, '{}', %2, '%4', '{}', '%3', false, '{}', '{}') m)")
                               .arg(everyCategory ? QStringLiteral("(select array_agg(id) from public.categories)")
                                                  : QStringLiteral("'{}'::uuid[]"),
                                    chains ? QStringLiteral("true") : QStringLiteral("false"), webs, statuses);
    QCOMPARE(number(counts), QByteArray("0"));
}

void MapGridTest::newCountsAcrossTheThirtyDayLine()
{
    // A business in central Athens whose thirty days end a moment from now: new in one call, not
    // in the next, though nothing was written in between. It is written for real (the window is
    // the transaction's clock) and put back at the end.
    const QString athens = QStringLiteral("37.90, 23.60, 38.10, 23.90");
    const QByteArray id = number(QStringLiteral(
        "select b.id from public.businesses b where not b.hidden and b.lat between 37.95 and 38.05"
        " and b.lng between 23.65 and 23.85 and not b.discovered"
        " and b.id not in (select business_id from public.business_status) order by b.id limit 1"));
    QVERIFY(!id.isEmpty());
    const QByteArray original = number(QStringLiteral("select first_seen_at from public.businesses where id = '%1'")
                                           .arg(QString::fromUtf8(id)));
    QVERIFY(m_backend.exec(QStringLiteral("update public.businesses set discovered = true,"
                                          " first_seen_at = now() - interval '30 days' + interval '5 seconds' where id = '%1'")
                               .arg(QString::fromUtf8(id))));
    const auto newInBox = [&](int zoom) {
        return newCountedAlike(clustersAgainstDirectCount(athens, zoom, false, QStringLiteral("{}"), QStringLiteral("{}"), zoom > 12));
    };
    const int before15 = newInBox(15), before9 = newInBox(9);
    QVERIFY(before15 > 0 && before9 > 0);
    // "Only new" places its clusters from the same counts, the business's position with them.
    const auto onlyNewInBox = [&](int zoom) {
        return newCountedAlike(onlyNewAgainstDirectCount(QString(), athens, zoom, QStringLiteral("{}"), false, QStringLiteral("{}")));
    };
    QCOMPARE(onlyNewInBox(15), before15);
    QCOMPARE(onlyNewInBox(9), before9);
    // What the grids count, their pending changes with them.
    const QString counted = QStringLiteral(
        "select sum(n) from (select new_n as n from public.business_map_cells where zoom = 0"
        "  union all select case when p.discovered and p.first_seen_at > w.new_after then p.sign else 0 end"
        "  from public.business_map_cells_pending p, public.business_map_new_window w) g");
    const QByteArray countedBefore = number(counted);
    QTest::qWait(6000);
    // The grids still count the business (the window has not moved); the calls no longer do.
    QCOMPARE(number(counted), countedBefore);
    QCOMPARE(newInBox(15), before15 - 1);
    QCOMPARE(newInBox(9), before9 - 1);
    QCOMPARE(onlyNewInBox(15), before15 - 1);
    QCOMPARE(onlyNewInBox(9), before9 - 1);

    // Moving the window takes it out of the grids' counts and changes no answer.
    const int folded = number(QStringLiteral("select public.business_map_new_cells_fold()")).toInt();
    QVERIFY(folded >= 1);
    QCOMPARE(number(counted).toInt(), countedBefore.toInt() - folded);
    QCOMPARE(number(QString::fromUtf8(kRecountMismatches)), QByteArray("0"));
    QCOMPARE(number(QString::fromUtf8(kTotalsRecountMismatches)), QByteArray("0"));
    QCOMPARE(newInBox(15), before15 - 1);
    QCOMPARE(newInBox(9), before9 - 1);
    QCOMPARE(onlyNewInBox(15), before15 - 1);
    QCOMPARE(onlyNewInBox(9), before9 - 1);
    // Again at once: nothing more to take out.
    QCOMPARE(number(QStringLiteral("select public.business_map_new_cells_fold()")), QByteArray("0"));

    QVERIFY(m_backend.exec(QStringLiteral("update public.businesses set discovered = false, first_seen_at = '%2' where id = '%1'")
                               .arg(QString::fromUtf8(id), QString::fromUtf8(original))));
}

void MapGridTest::newCountsOnAClockBehindTheWindow()
{
    // A caller whose transaction began before the window last moved (its thirty days ago lie
    // before the window's start) still counts the businesses in between as new, though the grids
    // no longer do. Set up with the window a day ahead of this transaction's clock, and a new
    // business first seen in that day, all rolled back.
    QVERIFY(m_backend.exec(QStringLiteral("begin;")
                           + QString::fromUtf8(kWindowAt).arg(QStringLiteral("now() - interval '29 days'"))
                           + QStringLiteral("update public.businesses set discovered = true,"
                                            " first_seen_at = now() - interval '29 days 12 hours'"
                                            " where id = (%1)[2] or id = (%1)[3];").arg(m_targets)));
    QCOMPARE(number(QString::fromUtf8(kRecountMismatches)), QByteArray("0"));
    QVERIFY(number(QStringLiteral("select count(*) from public.businesses, public.business_map_new_window w"
                                   " where discovered and not hidden and first_seen_at > now() - interval '30 days'"
                                   " and first_seen_at <= w.new_after")).toInt() >= 2);
    const QString greece = QStringLiteral("34.5, 19.0, 42.0, 29.0");
    // The seller's calls run in this same transaction (their clock is its clock).
    m_backend.exec(QStringLiteral("savepoint behind"));
    const QString sql = QStringLiteral(
        "select format('%s %s', count(*) filter (where c.cx is null or d.cx is null or c.total <> d.total"
        "                                          or c.new_count <> d.new_count), coalesce(sum(d.new_count), 0))"
        " from (select public.map_cell_x(c.lng, %1) as cx, public.map_cell_y(c.lat, %1) as cy, c.total, c.new_count"
        "       from public.business_clusters(%2, %1, p_category_ids => %3) c) c"
        " full join (select public.map_cell_x(m.lng, %1) as cx, public.map_cell_y(m.lat, %1) as cy,"
        "                   count(*)::integer as total, (count(*) filter (where m.is_new))::integer as new_count"
        "            from public.lead_match(public.current_team_id(), public.lead_world(), %3, '{}', false, '{}', '{}',"
        "                                   '{}', false, '{}', '{}') m group by 1, 2) d using (cx, cy)");
    for (const QString &categories : {QStringLiteral("'{}'::uuid[]"), QStringLiteral("(select array_agg(id) from public.categories)")}) {
        for (int zoom : {6, 12}) {
            QVERIFY(m_backend.exec(QStringLiteral(
                "select set_config('brontavela.map_scan_below', '0', true);"
                "select set_config('request.jwt.claims', json_build_object('sub', (select id from auth.users"
                "  where email = 'seller1@demo.brontavela.gr'), 'role', 'authenticated')::text, true);"
                "set local role authenticated;")));
            const QStringList answer = QString::fromUtf8(number(sql.arg(zoom).arg(greece, categories))).split(QLatin1Char(' '));
            QVERIFY(m_backend.exec(QStringLiteral("rollback to savepoint behind")));
            QCOMPARE(answer.size(), 2);
            QCOMPARE(answer[0], QStringLiteral("0"));
            QVERIFY(answer[1].toInt() >= 2);
        }
    }
    QVERIFY(m_backend.exec(QStringLiteral(
        "select set_config('request.jwt.claims', json_build_object('sub', (select id from auth.users"
        "  where email = 'seller1@demo.brontavela.gr'), 'role', 'authenticated')::text, true);"
        "set local role authenticated;")));
    QCOMPARE(number(QStringLiteral("select (public.status_counts() ->> 'new')::integer - (select count(*) filter"
                                   " (where m.is_new) from public.lead_match(public.current_team_id(), public.lead_world(),"
                                   " '{}', '{}', false, '{}', '{}', '{}', false, '{}', '{}') m)")),
             QByteArray("0"));
}

void MapGridTest::newCountsOverAWindowOfDays_data()
{
    // The window's start some time before this transaction's thirty days ago, the grids' new
    // counts set to match it: the businesses first seen in between are counted by the grids and
    // no longer new, so every call takes them out. A window of an hour or two is what a running
    // gateway leaves (it folds every hour); one of days, a gateway that has not run for that long.
    QTest::addColumn<QString>("windowStart");
    QTest::addColumn<QString>("box"); // empty: a box around the first of the test's businesses
    QTest::addColumn<int>("zoom");
    QTest::addColumn<bool>("everyCategory");

    const QString hours = QStringLiteral("now() - interval '30 days 2 hours'");
    const QString days = QStringLiteral("now() - interval '36 days'");
    const QString greece = QStringLiteral("34.5, 19.0, 42.0, 29.0");
    QTest::newRow("two hours, around a business, zoom 14, every category") << hours << QString() << 14 << true;
    QTest::newRow("two hours, Greece, zoom 6") << hours << greece << 6 << false;
    QTest::newRow("six days, around a business, zoom 14, every category") << days << QString() << 14 << true;
    QTest::newRow("six days, around a business, zoom 13") << days << QString() << 13 << false;
    QTest::newRow("six days, Greece, zoom 8, every category") << days << greece << 8 << true;
    QTest::newRow("six days, Greece, zoom 6") << days << greece << 6 << false;
}

void MapGridTest::newCountsOverAWindowOfDays()
{
    QFETCH(QString, windowStart);
    QFETCH(QString, box);
    QFETCH(int, zoom);
    QFETCH(bool, everyCategory);
    // Two of the test's businesses first seen an hour before thirty days ago, inside either window.
    const QString setup = QString::fromUtf8(kWindowAt).arg(windowStart)
                          + QStringLiteral("update public.businesses set discovered = true,"
                                           " first_seen_at = now() - interval '30 days 1 hour'"
                                           " where id = (%1)[2] or id = (%1)[3];").arg(m_targets);
    if (box.isEmpty())
        box = QString::fromUtf8(number(QStringLiteral("select format('%s, %s, %s, %s', lat - 0.02, lng - 0.03, lat + 0.02,"
                                                      " lng + 0.03) from public.businesses where id = (%1)[2]")
                                           .arg(m_targets)));
    const QStringList edges = box.split(QLatin1Char(','));
    QCOMPARE(edges.size(), 4);
    // The window holds businesses of the box for the calls to take out.
    QVERIFY(m_backend.exec(QStringLiteral("begin;") + setup));
    const int inWindow = number(QStringLiteral(
        "select count(*) from public.businesses b, public.business_map_new_window w"
        " where b.discovered and not b.hidden and b.first_seen_at > w.new_after"
        "   and b.first_seen_at <= now() - interval '30 days'"
        "   and b.lat between %1 and %3 and b.lng between %2 and %4")
                                      .arg(edges[0], edges[1], edges[2], edges[3])).toInt();
    QVERIFY(m_backend.exec(QStringLiteral("rollback")));
    QVERIFY(inWindow >= 1);
    const QString answer = clustersAgainstDirectCount(box, zoom, false, QStringLiteral("{}"), QStringLiteral("{}"),
                                                      everyCategory, setup);
    QVERIFY2(newCountedAlike(answer) >= 0, qPrintable(QStringLiteral("rows that differ, new businesses: ") + answer));
}

void MapGridTest::windowMovesInSteps()
{
    // Five businesses whose thirty days ended since the window's start, three of them first seen
    // at the same moment, and no other: steps of two take the three together (none is left half
    // counted), then the other two, then move the window up to thirty days ago with nothing left.
    // A step of the window writes no grid row: its businesses leave the new counts as pending
    // changes (two rows each), which the next calls fold in their own bounded steps, a business's
    // two rows split between two of them too. The grids count exactly what the window says after
    // every call. All rolled back.
    QString error;
    QVERIFY2(m_backend.exec(QStringLiteral(
        "begin;"
        "update public.businesses set first_seen_at = now() - interval '50 days'"
        " where discovered and first_seen_at > now() - interval '41 days' and first_seen_at <= now() - interval '30 days';"
        "update public.businesses set discovered = true, first_seen_at = case"
        "   when id = (%1)[1] or id = (%1)[2] or id = (%1)[3] then now() - interval '38 days'"
        "   when id = (%1)[4] then now() - interval '36 days' else now() - interval '33 days' end"
        " where id = any (%1::uuid[]);")
                               .arg(QStringLiteral("(select array_agg(id order by id) from (select id from public.businesses"
                                                   " where not hidden order by id limit 5) f)"))
                           + QString::fromUtf8(kWindowAt).arg(QStringLiteral("now() - interval '40 days'"))
                           + QStringLiteral("create temp table grid_before on commit drop as select * from public.business_map_cells;"),
                           &error),
             qPrintable(error));
    const QString window = QStringLiteral("select extract(epoch from now() - new_after)::bigint / 86400"
                                          " from public.business_map_new_window");
    const QString pending = QStringLiteral("select count(*) from public.business_map_cells_pending");
    const QString gridChanged = QStringLiteral(
        "select count(*) from ((select * from grid_before except select * from public.business_map_cells)"
        " union (select * from public.business_map_cells except select * from grid_before)) d");
    struct Call
    {
        int step;
        int returned;
        int pendingAfter;
        int daysBack; // of the window's start after the call
    };
    const QList<Call> calls = {
        {2, 3, 6, 38},  // the three first seen at one moment, though the step is two
        {1, 5, 1, 38},  // five pending rows a business of the step
        {2, 2, 4, 33},  // the last one, then (none left) the other two
        {2, 0, 0, 30},  // their rows, then the window up to thirty days ago with none to take: done
    };
    for (qsizetype i = 0; i < calls.size(); ++i) {
        const Call &call = calls[i];
        QCOMPARE(number(QStringLiteral("select public.business_map_new_cells_fold(%1)").arg(call.step)).toInt(), call.returned);
        QCOMPARE(number(pending).toInt(), call.pendingAfter);
        QCOMPARE(number(window).toInt(), call.daysBack);
        if (i == 0)
            QCOMPARE(number(gridChanged), QByteArray("0"));
        QCOMPARE(number(QString::fromUtf8(kRecountMismatches)), QByteArray("0"));
        QCOMPARE(number(QString::fromUtf8(kTotalsRecountMismatches)), QByteArray("0"));
    }
    QCOMPARE(number(QStringLiteral("select public.business_map_new_cells_fold()")), QByteArray("0"));

    m_backend.value(QStringLiteral("select public.business_map_new_cells_fold(0)"), &error);
    QVERIFY2(error.contains(QLatin1String("at least one business")), qPrintable(error));
}

void MapGridTest::pendingChangesFoldInSteps()
{
    // Six moves of one business each leave twelve pending rows; a fold with steps of two takes
    // ten of them (five for each business of a step), leaves the window where it was and says so,
    // then takes the rest. The grids read exactly after every step. All rolled back.
    QString error;
    QVERIFY2(m_backend.exec(QStringLiteral(
        "begin;"
        "do $$ declare r record; begin"
        "  for r in select id from public.businesses where not hidden order by id limit 6 loop"
        "    update public.businesses set lat = lat + 0.02 where id = r.id;"
        "  end loop;"
        "end $$;"), &error),
             qPrintable(error));
    const QString pending = QStringLiteral("select count(*) from public.business_map_cells_pending");
    const QString window = QStringLiteral("select new_after from public.business_map_new_window");
    QCOMPARE(number(pending), QByteArray("12"));
    const QByteArray windowBefore = number(window);
    QCOMPARE(number(QStringLiteral("select public.business_map_new_cells_fold(2)")), QByteArray("10"));
    QCOMPARE(number(pending), QByteArray("2"));
    QCOMPARE(number(window), windowBefore);
    QCOMPARE(number(QString::fromUtf8(kRecountMismatches)), QByteArray("0"));
    QCOMPARE(number(QString::fromUtf8(kTotalsRecountMismatches)), QByteArray("0"));
    number(QStringLiteral("select public.business_map_new_cells_fold(2)"));
    QCOMPARE(number(pending), QByteArray("0"));
    QCOMPARE(number(QString::fromUtf8(kRecountMismatches)), QByteArray("0"));
    QCOMPARE(number(QString::fromUtf8(kTotalsRecountMismatches)), QByteArray("0"));
}

void MapGridTest::cellsOnTheRow()
{
    // The deepest zoom's cell kept on every business's row, shifted to any zoom, is the cell its
    // position falls in there: on the world's edges, on a cell's edges, and after a move.
    const QString mismatches = QStringLiteral(
        "select count(*) from public.businesses b, generate_series(0, public.map_grid_max_zoom()) z"
        " where b.grid_x >> (public.map_grid_max_zoom() - z) <> public.map_cell_x(b.lng, z)"
        "    or b.grid_y >> (public.map_grid_max_zoom() - z) <> public.map_cell_y(b.lat, z)");
    QString error;
    QVERIFY2(m_backend.exec(QStringLiteral(
        "begin;"
        "insert into public.businesses (name, category_id, area_id, lat, lng)"
        " select 'Άκρη', (select min(id::text)::uuid from public.categories),"
        "        (select min(id::text)::uuid from public.areas), p.lat, p.lng"
        " from (values (90.0::double precision, 180.0::double precision), (-90.0, -180.0), (85.05112878, 179.99999999), (-85.06, -179.99999999),"
        "              (0.0, 0.0), (-1e-12, -1e-12), (37.98381, 23.727539),"
        "              (((public.map_cell_box(74190, 50300, 15))[1])[1], -180 + 74190 * 360.0 / 2 ^ 17),"
        "              (((public.map_cell_box(74190, 50300, 15))[0])[1], -180 + 74191 * 360.0 / 2 ^ 17))"
        "      p (lat, lng);"),
        &error), qPrintable(error));
    QCOMPARE(number(mismatches), QByteArray("0"));
    QVERIFY2(m_backend.exec(QStringLiteral("update public.businesses set lat = lat / 2 + 0.001, lng = lng / 3 - 0.002"),
                            &error), qPrintable(error));
    QCOMPARE(number(mismatches), QByteArray("0"));
}

void MapGridTest::oneBusinessLeftInACell()
{
    // The grids keep a cell's sums of positions by adding and subtracting, so after businesses
    // came and went they are the last one's position only within rounding: the cell still
    // names that business, in the catalogue's grid and in the team's.
    QString error;
    QVERIFY2(m_backend.exec(QStringLiteral(
        "begin;"
        "create temp table wave on commit drop as"
        " select gen_random_uuid() as id, i, 35.2 + i * 0.0000137 as lat, 18.6 + i * 0.0000191 as lng"
        " from generate_series(0, 40) i;"
        "insert into public.businesses (id, name, category_id, area_id, lat, lng)"
        " select w.id, 'Κύμα ' || w.i, (select min(id::text)::uuid from public.categories),"
        "        (select min(id::text)::uuid from public.areas), w.lat, w.lng from wave w;"
        "insert into public.business_status (business_id, team_id, status)"
        " select w.id, m.team_id, 'client' from wave w, public.team_members m join auth.users u on u.id = m.user_id"
        " where u.email = 'seller1@demo.brontavela.gr';"
        "update public.businesses set lat = lat + 1.5 where id in (select id from wave where i > 0);"
        "grant select on wave to authenticated;"
        "select set_config('brontavela.map_scan_below', '0', true);"
        "select set_config('request.jwt.claims', json_build_object('sub', (select id from auth.users"
        "  where email = 'seller1@demo.brontavela.gr'), 'role', 'authenticated')::text, true);"
        "set local role authenticated;"), &error), qPrintable(error));
    const QString sql = QStringLiteral(
        "select format('%s %s', count(*), count(*) filter (where c.business_id = w.id and abs(c.lat - w.lat) < 1e-9"
        "                                               and abs(c.lng - w.lng) < 1e-9))"
        " from public.business_clusters(35.19, 18.59, 35.21, 18.61, %1%2) c, wave w where w.i = 0");
    for (const QString &statuses : {QString(), QStringLiteral(", p_statuses => '{client}'")}) {
        for (int zoom : {15, 12, 9}) {
            QCOMPARE(number(sql.arg(zoom).arg(statuses)), QByteArray("1 1"));
        }
    }
}

void MapGridTest::teamRowsFollowTheirWrites_data()
{
    QTest::addColumn<QString>("statement"); // %1: the targets, %2: the demo team, %3: the other team

    const QString hot = QStringLiteral("(select id from public.team_tags where team_id = %2 and name = 'Ζεστός πελάτης')");
    const QString later = QStringLiteral("(select id from public.team_tags where team_id = %2 and name = 'Αργότερα')");
    QTest::newRow("status row added")
        << "insert into public.business_status (business_id, team_id, status, callback_date) values ((%1)[2], %2, 'client', current_date)";
    QTest::newRow("callback moved, appointment made, deal stage set")
        << "update public.business_status set callback_date = current_date - 1, appointment_at = now(), deal_stage = 'lead'"
           " where business_id = (%1)[1] and team_id = %2";
    QTest::newRow("notes only") << "update public.business_status set notes = 'Ξανά' where business_id = (%1)[1]";
    QTest::newRow("hidden for the team") << "update public.business_status set hidden = true where business_id = (%1)[1]";
    QTest::newRow("status row removed, a tag stays")
        << "insert into public.business_tags (team_id, business_id, tag_id) values (%2, (%1)[1], " + hot + ");"
           "delete from public.business_status where business_id = (%1)[1] and team_id = %2";
    QTest::newRow("two tags, then the last one removed")
        << "insert into public.business_tags (team_id, business_id, tag_id) select %2, (%1)[3], t from (values (" + hot
               + "), (" + later + ")) v (t);"
           "delete from public.business_tags where business_id = (%1)[3] and tag_id = " + hot + ";"
           "delete from public.business_tags where business_id = (%1)[3]";
    QTest::newRow("another team's status and tag on the same business")
        << "insert into public.team_tags (id, team_id, name) values ('f0000000-0000-0000-0000-0000000000b1', %3, 'Άλλη');"
           "insert into public.business_status (business_id, team_id, status) values ((%1)[2], %3, 'client');"
           "insert into public.business_tags (team_id, business_id, tag_id)"
           " values (%3, (%1)[2], 'f0000000-0000-0000-0000-0000000000b1'), (%3, (%1)[3], 'f0000000-0000-0000-0000-0000000000b1')";
    QTest::newRow("status row moved to another business")
        << "update public.business_status set business_id = (%1)[2] where business_id = (%1)[1] and team_id = %2";
    QTest::newRow("many rows in one statement")
        << "update public.business_status set status = case status when 'client' then 'rejected' else 'client' end,"
           " callback_date = current_date where team_id = %2";
    QTest::newRow("tagged business moved, renamed, put on the do-not-call list")
        << "insert into public.business_tags (team_id, business_id, tag_id) values (%2, (%1)[2], " + hot + ");"
           "update public.businesses set lat = lat + 0.3, name = 'Άλλο όνομα' where id = (%1)[2];"
           "update public.businesses set hidden = true where id = (%1)[2]";
    QTest::newRow("tagged business with a status erased")
        << "insert into public.business_tags (team_id, business_id, tag_id) values (%2, (%1)[1], " + later + ");"
           "delete from public.businesses where id = (%1)[1]";
    // Rows the team grid does not keep (open, on the map) coming, going and turning into kept ones.
    QTest::newRow("open status row added, then rejected, then open again")
        << "insert into public.business_status (business_id, team_id) values ((%1)[3], %2);"
           "update public.business_status set status = 'rejected' where business_id = (%1)[3] and team_id = %2;"
           "update public.business_status set status = 'open' where business_id = (%1)[3] and team_id = %2";
    QTest::newRow("an update and a delete of no row")
        << "update public.business_status set status = 'client' where business_id = (%1)[3] and team_id = %2;"
           "delete from public.business_status where business_id = (%1)[3]";
    // A seller's do-not-call hides the business and every team's row about it.
    QTest::newRow("put on the do-not-call list, another team's row with it")
        << "insert into public.business_status (business_id, team_id, status) values ((%1)[3], %3, 'client');"
           "select set_config('request.jwt.claims', json_build_object('sub', u.id, 'role', 'authenticated')::text, true)"
           " from auth.users u where u.email = 'seller1@demo.brontavela.gr';"
           "select public.mark_do_not_call((%1)[3], 'test');"
           "do $$ begin if exists (select 1 from public.business_status where business_id = ((%1)[3]) and not hidden)"
           " or (select count(*) from public.business_status where business_id = ((%1)[3])) <> 2"
           " then raise exception 'a team row left on the map'; end if; end $$";
    QTest::newRow("put on the do-not-call list and taken off it again")
        << "insert into public.business_status (business_id, team_id, status) values ((%1)[2], %3, 'rejected');"
           "select set_config('request.jwt.claims', json_build_object('sub', u.id, 'role', 'authenticated')::text, true)"
           " from auth.users u where u.email = 'seller1@demo.brontavela.gr';"
           "select public.mark_do_not_call((%1)[2], 'test');"
           "select set_config('request.jwt.claims',"
           " json_build_object('sub', u.id, 'role', 'authenticated', 'aal', 'aal2')::text, true)"
           " from auth.users u where u.email = 'admin@demo.brontavela.gr';"
           "select public.unmark_do_not_call(d.id) from public.do_not_call d where d.business_id = (%1)[2]";
    QTest::newRow("put on the do-not-call list without team rows")
        << "select set_config('request.jwt.claims', json_build_object('sub', u.id, 'role', 'authenticated')::text, true)"
           " from auth.users u where u.email = 'seller1@demo.brontavela.gr';"
           "select public.mark_do_not_call((%1)[3], null);"
           "do $$ begin if not (select hidden from public.business_status where business_id = ((%1)[3])) then"
           " raise exception 'the seller''s team row not hidden'; end if; end $$";
}

void MapGridTest::teamRowsFollowTheirWrites()
{
    QFETCH(QString, statement);
    const QString demo = QStringLiteral("(select id from public.teams where name = 'Ομάδα Demo')");
    const QString other = QStringLiteral("(select id from public.teams where name = 'Διαχείριση')");
    QString error;
    statement.replace(QLatin1String("%1"), m_targets).replace(QLatin1String("%2"), demo).replace(QLatin1String("%3"), other);
    QVERIFY2(m_backend.exec(QStringLiteral("begin;") + statement, &error), qPrintable(error));
    QCOMPARE(number(QString::fromUtf8(kPointsRecountMismatches)), QByteArray("0"));
    QCOMPARE(number(QString::fromUtf8(kTeamRecountMismatches)), QByteArray("0"));
}

void MapGridTest::teamRowsAgainstAConcurrentMove()
{
    // A status row written and its business moved by another session at the same time: the move
    // waits for the status row's transaction (here it gives up at its lock time-out), and the
    // other way round, so that neither is counted where the business no longer is. Committed for
    // real, then put back.
    const QString demo = QStringLiteral("(select id from public.teams where name = 'Ομάδα Demo')");
    const QString id = QString::fromUtf8(number(QStringLiteral(
        "select id from public.businesses where not hidden and id not in (select business_id from public.business_status)"
        " and id not in (select business_id from public.business_tags) order by id desc limit 1")));
    QVERIFY(!id.isEmpty());
    const auto other = [&](const QString &sql) {
        bool ok = false;
        const QString output = m_backend.runScript({QStringLiteral("psql"), QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"),
                                                    QStringLiteral("-c"), QStringLiteral("set lock_timeout = '300ms'; ") + sql},
                                                   &ok);
        return ok ? QString() : output;
    };
    const QString move = QStringLiteral("update public.businesses set lat = lat + %2 where id = '%1'").arg(id);
    QString error;
    QVERIFY2(m_backend.exec(QStringLiteral("begin; insert into public.business_status (business_id, team_id, status)"
                                           " values ('%1', %2, 'rejected')").arg(id, demo), &error),
             qPrintable(error));
    QVERIFY(other(move.arg(QStringLiteral("0.5"))).contains(QLatin1String("lock timeout")));
    QVERIFY(m_backend.exec(QStringLiteral("commit")));
    QVERIFY2(m_backend.exec(QStringLiteral("begin;") + move.arg(QStringLiteral("0.5")), &error), qPrintable(error));
    QVERIFY(other(QStringLiteral("delete from public.business_status where business_id = '%1'").arg(id))
                .contains(QLatin1String("lock timeout")));
    QVERIFY(m_backend.exec(QStringLiteral("commit")));
    QCOMPARE(number(QString::fromUtf8(kTeamRecountMismatches)), QByteArray("0"));
    QCOMPARE(number(QString::fromUtf8(kPointsRecountMismatches)), QByteArray("0"));

    QVERIFY(m_backend.exec(QStringLiteral("delete from public.business_status where business_id = '%1';").arg(id)
                           + move.arg(QStringLiteral("-0.5"))));
    QCOMPARE(number(QString::fromUtf8(kTeamRecountMismatches)), QByteArray("0"));
    QCOMPARE(number(QString::fromUtf8(kRecountMismatches)), QByteArray("0"));

    // Rows of several businesses in one statement: every one of them waits for a move, not only
    // the first in key order.
    const QString pair = QString::fromUtf8(number(QStringLiteral(
        "select string_agg(quote_literal(id), ',' order by id) from (select id from public.businesses where not hidden"
        " and id not in (select business_id from public.business_status) order by id desc limit 2 offset 1) t")));
    QCOMPARE(pair.count(QLatin1Char(',')), 1);
    const QString last = pair.section(QLatin1Char(','), 1).remove(QLatin1Char('\''));
    QVERIFY2(m_backend.exec(QStringLiteral("begin; insert into public.business_status (business_id, team_id, status)"
                                           " select b, %2, 'rejected' from unnest(array[%1]::uuid[]) b").arg(pair, demo),
                            &error),
             qPrintable(error));
    QVERIFY(other(QStringLiteral("update public.businesses set lat = lat + 0.5 where id = '%1'").arg(last))
                .contains(QLatin1String("lock timeout")));
    QVERIFY(m_backend.exec(QStringLiteral("rollback")));
}

void MapGridTest::sparseFiltersFromTheTeamRows_data()
{
    QTest::addColumn<QString>("filters"); // named filter parameters of business_clusters and business_pins
    QTest::addColumn<QString>("match");   // lead_match's statuses, callbacks, only new, tags and stages
    QTest::addColumn<bool>("none");       // nothing may match

    const QString hot = QStringLiteral("(select array_agg(id) from public.team_tags where name = 'Ζεστός πελάτης')");
    const QString both = QStringLiteral("(select array_agg(id) from public.team_tags)");
    const QString other = QStringLiteral("array[current_setting('test.other_tag')::uuid]");
    QTest::newRow("callbacks today") << "p_callbacks => '{today}'" << "'{}', '{today}', '{}', false, '{}', '{}'" << false;
    QTest::newRow("callbacks today or overdue")
        << "p_callbacks => '{today,overdue}'" << "'{}', '{today,overdue}', '{}', false, '{}', '{}'" << false;
    QTest::newRow("appointments") << "p_callbacks => '{appointments}'" << "'{}', '{appointments}', '{}', false, '{}', '{}'"
                                  << false;
    QTest::newRow("deal stages") << "p_stages => '{won,offer}'" << "'{}', '{}', '{}', false, '{}', '{won,offer}'" << false;
    QTest::newRow("clients") << "p_statuses => '{client}'" << "'{client}', '{}', '{}', false, '{}', '{}'" << false;
    QTest::newRow("a tag") << "p_tag_ids => " + hot << "'{}', '{}', '{}', false, " + hot + ", '{}'" << false;
    QTest::newRow("either tag, open or rejected")
        << "p_tag_ids => " + both + ", p_statuses => '{open,rejected}'"
        << "'{open,rejected}', '{}', '{}', false, " + both + ", '{}'" << false;
    QTest::newRow("a tag and a callback, with chains and a web site")
        << "p_tag_ids => " + both + ", p_callbacks => '{today,overdue,appointments}', p_include_chains => true,"
           " p_web => '{ok,dead}'"
        << "'{}', '{today,overdue,appointments}', '{ok,dead}', false, " + both + ", '{}'" << false;
    QTest::newRow("only new with a tag") << "p_only_new => true, p_tag_ids => " + both
                                         << "'{}', '{}', '{}', true, " + both + ", '{}'" << false;
    QTest::newRow("only new") << "p_only_new => true" << "'{}', '{}', '{}', true, '{}', '{}'" << false;
    QTest::newRow("another team's tag") << "p_tag_ids => " + other << "'{}', '{}', '{}', false, " + other + ", '{}'" << true;
}

void MapGridTest::sparseFiltersFromTheTeamRows()
{
    QFETCH(QString, filters);
    QFETCH(QString, match);
    QFETCH(bool, none);
    // Rights the one-by-one count honours: businesses on the do-not-call list, rows the team hid,
    // and another team's statuses, callbacks, stages and tags on the same businesses.
    QString error;
    QVERIFY2(m_backend.exec(QStringLiteral(
        "begin;"
        "create temp table demo_rows on commit drop as"
        " select s.business_id, row_number() over (order by s.business_id) as k from public.business_status s"
        " join public.teams t on t.id = s.team_id and t.name = 'Ομάδα Demo'"
        " where s.callback_date is not null or s.deal_stage is not null or s.appointment_at is not null"
        "    or exists (select 1 from public.business_tags g where g.business_id = s.business_id);"
        "update public.businesses set hidden = true where id in (select business_id from demo_rows where k % 9 = 0);"
        "update public.business_status set hidden = true where business_id in (select business_id from demo_rows where k % 9 = 4);"
        "update public.businesses set discovered = true, first_seen_at = now() - interval '3 days'"
        " where id in (select business_id from demo_rows where k % 3 = 1);"
        "insert into public.team_tags (id, team_id, name)"
        " select 'f0000000-0000-0000-0000-0000000000b1', id, 'Άλλη' from public.teams where name = 'Διαχείριση';"
        "select set_config('test.other_tag', 'f0000000-0000-0000-0000-0000000000b1', true);"
        "insert into public.business_status (business_id, team_id, status, callback_date, deal_stage, appointment_at)"
        " select b.id, t.id, 'client', current_date, 'won', now() from public.businesses b, public.teams t"
        " where t.name = 'Διαχείριση' and not b.hidden and b.id not in (select business_id from demo_rows)"
        " order by b.id limit 150;"
        "insert into public.business_tags (team_id, business_id, tag_id)"
        " select team_id, business_id, 'f0000000-0000-0000-0000-0000000000b1' from public.business_status"
        " where team_id = (select id from public.teams where name = 'Διαχείριση');"
        "select set_config('request.jwt.claims', json_build_object('sub', (select id from auth.users"
        "  where email = 'seller1@demo.brontavela.gr'), 'role', 'authenticated')::text, true);"
        "set local role authenticated;"), &error), qPrintable(error));

    const QString chains = filters.contains(QLatin1String("p_include_chains")) ? QStringLiteral("true")
                                                                                : QStringLiteral("false");
    const QString greece = QStringLiteral("34.5, 19.0, 42.0, 29.0");
    const QString athens = QStringLiteral("37.90, 23.60, 38.10, 23.90");
    for (const auto &[box, zoom] : {std::pair{greece, 7}, std::pair{athens, 13}}) {
        const QStringList edges = box.split(QLatin1Char(','));
        QCOMPARE(edges.size(), 4);
        // Clusters against the matches counted per cell, every column.
        const QString clusters = QStringLiteral(
            "with c as (select public.map_cell_x(c.lng, %2) as cx, public.map_cell_y(c.lat, %2) as cy, c.*"
            "           from public.business_clusters(%1, %2, %3) c),"
            " d as (select public.map_cell_x(m.lng, %2) as cx, public.map_cell_y(m.lat, %2) as cy, count(*)::integer as total,"
            "              (count(*) filter (where m.status = 'client'))::integer as client,"
            "              (count(*) filter (where m.status = 'rejected'))::integer as rejected,"
            "              (count(*) filter (where m.is_new))::integer as new_count, avg(m.lat) as lat, avg(m.lng) as lng,"
            "              min(m.id::text)::uuid as id"
            "       from public.lead_match(public.current_team_id(), public.lead_world(), '{}', '{}', %4, %5) m"
            "       group by 1, 2)"
            " select format('%s %s', count(*) filter (where c.cx is null or d.cx is null"
            "                  or (c.total, c.client, c.rejected, c.new_count) is distinct from (d.total, d.client, d.rejected, d.new_count)"
            "                  or abs(c.lat - d.lat) > 1e-9 or abs(c.lng - d.lng) > 1e-9"
            "                  or c.business_id is distinct from case when d.total = 1 then d.id end),"
            "               coalesce(sum(d.total), 0))"
            " from c full join d using (cx, cy)"
            " where cx between public.map_cell_x(%7, %2) and public.map_cell_x(%9, %2)"
            "   and cy between public.map_cell_y(%8, %2) and public.map_cell_y(%6, %2)")
                                     .arg(box).arg(zoom)
                                     .arg(filters, chains, match)
                                     .arg(edges[0], edges[1], edges[2], edges[3]);
        const QStringList answer = QString::fromUtf8(number(clusters)).split(QLatin1Char(' '));
        QCOMPARE(answer.size(), 2);
        QCOMPARE(answer[0], QStringLiteral("0"));
        if (zoom == 7 || none)
            QCOMPARE(answer[1].toInt() == 0, none);
        // Pins: the same businesses as the matches of the box (fewer than the limit here).
        const QString pins = QStringLiteral(
            "with p as (select id from public.business_pins(%1, 3000, %2)),"
            " m as (select m.id from public.lead_match(public.current_team_id(), public.lead_box(%1), '{}', '{}', %3, %4) m)"
            " select format('%s %s', (select count(*) from ((select * from p except all select * from m)"
            "                                               union all (select * from m except all select * from p)) x),"
            "               (select count(*) from m))")
                                 .arg(box, filters, chains, match);
        const QStringList pinAnswer = QString::fromUtf8(number(pins)).split(QLatin1Char(' '));
        QCOMPARE(pinAnswer.size(), 2);
        QCOMPARE(pinAnswer[0], QStringLiteral("0"));
        if (zoom == 7 || none)
            QCOMPARE(pinAnswer[1].toInt() == 0, none);
    }
}

void MapGridTest::cataloguePinsWithTheTeamRowsOfTheBox_data()
{
    QTest::addColumn<QString>("filters"); // named filter parameters of business_pins and businesses_in_bbox
    QTest::addColumn<QString>("match");   // lead_match's chains, statuses, callbacks, web, only new, tags, stages

    QTest::newRow("no filter") << QString() << "false, '{}', '{}', '{}', false, '{}', '{}'";
    QTest::newRow("open") << "p_statuses => '{open}'" << "false, '{open}', '{}', '{}', false, '{}', '{}'";
    QTest::newRow("open or client, chains") << "p_statuses => '{open,client}', p_include_chains => true"
                                            << "true, '{open,client}', '{}', '{}', false, '{}', '{}'";
    QTest::newRow("chains, no web site") << "p_include_chains => true, p_web => '{none}'"
                                         << "true, '{}', '{}', '{none}', false, '{}', '{}'";
}

void MapGridTest::cataloguePinsWithTheTeamRowsOfTheBox()
{
    QFETCH(QString, filters);
    QFETCH(QString, match);
    // The team hid or settled most businesses, so that the first businesses of a box's scan lose
    // many to the team's rows and the pins go on past the part whose team rows were read at once;
    // some businesses are on the do-not-call list.
    QString error;
    QVERIFY2(m_backend.exec(QStringLiteral(
        "begin;"
        "create temp table ranked on commit drop as"
        " select id, row_number() over (order by lat, lng, id) as k from public.businesses;"
        "update public.businesses set hidden = true where id in (select id from ranked where k % 11 = 5);"
        "insert into public.business_status (business_id, team_id, hidden, status)"
        " select r.id, t.id, r.k % 5 < 2, case when r.k % 5 = 2 then 'client' else 'rejected' end"
        " from ranked r, public.teams t where t.name = 'Ομάδα Demo' and r.k % 5 < 4"
        " on conflict (business_id, team_id) do update set hidden = excluded.hidden, status = excluded.status;"
        "select set_config('brontavela.map_scan_below', '0', true);"
        "select set_config('request.jwt.claims', json_build_object('sub', (select id from auth.users"
        "  where email = 'seller1@demo.brontavela.gr'), 'role', 'authenticated')::text, true);"
        "set local role authenticated;"), &error), qPrintable(error));

    const QString args = filters.isEmpty() ? QString() : QStringLiteral(", ") + filters;
    const QString matches = QStringLiteral(
        "select m.id, m.status from public.lead_match(public.current_team_id(), public.lead_box(%1), '{}', '{}', %2) m")
                                .arg(QStringLiteral("%1"), match);
    // Pins against the matches: "pins not among the matches, matches not among the pins, pins,
    // matches", and the list of the same call holding the pins' businesses.
    const auto compare = [&](const QString &box, int limit) {
        const QString sql = QStringLiteral(
            "with p as (select id, status from public.business_pins(%1, %2%3)),"
            " m as (%4),"
            " l as (select id from public.businesses_in_bbox(%1, %2%3))"
            " select format('%s %s %s %s %s',"
            "   (select count(*) from (select * from p except all select * from m) x),"
            "   (select count(*) from (select * from m except all select * from p) x),"
            "   (select count(*) from p), (select count(*) from m),"
            "   (select count(*) from ((select id from p except all select id from l)"
            "                          union all (select id from l except all select id from p)) x))")
                                .arg(box).arg(limit).arg(args, matches.arg(box));
        return QString::fromUtf8(number(sql)).split(QLatin1Char(' '));
    };
    const QString greece = QStringLiteral("34.5, 19.0, 42.0, 29.0");
    const QString athens = QStringLiteral("37.90, 23.60, 38.10, 23.90");
    for (const QString &box : {greece, athens}) {
        // Every match of the box.
        QStringList answer = compare(box, 3000);
        QCOMPARE(answer.size(), 5);
        const int all = answer[3].toInt();
        QVERIFY(all > 1);
        QCOMPARE(answer, (QStringList{QStringLiteral("0"), QStringLiteral("0"), answer[3], answer[3], QStringLiteral("0")}));
        // The limit exactly the number of matches, one below it, and far below it: as many pins
        // as the limit, each one a match.
        for (const int limit : {all, all - 1, std::min(7, all - 1)}) {
            answer = compare(box, limit);
            QCOMPARE(answer.size(), 5);
            QCOMPARE(answer[0], QStringLiteral("0"));
            QCOMPARE(answer[1].toInt(), all - limit);
            QCOMPARE(answer[2].toInt(), limit);
            QCOMPARE(answer[4], QStringLiteral("0"));
        }
    }
}

void MapGridTest::cataloguePinsByColumnsOfCells_data()
{
    // The box as business_pins takes it; %1 is the west edge of the zoom-11 column of cells that
    // holds Athens's centre (`edge`), where the test's businesses stand.
    QTest::addColumn<QString>("box");

    QTest::newRow("from the column's edge") << "37.90, %1, 38.10, %1 + 0.1";
    QTest::newRow("up to the column's edge") << "37.90, %1 - 0.1, 38.10, %1";
    QTest::newRow("across the edge, narrower than a column") << "37.90, %1 - 0.01, 38.10, %1 + 0.01";
    QTest::newRow("one position, two businesses") << "37.95, %1, 37.95, %1";
    QTest::newRow("the whole world") << "-90, -180, 90, 180";
    QTest::newRow("past the poles and the antimeridian") << "-95, -200, 95, 200";
    QTest::newRow("without edges") << "'-infinity', '-infinity', 'infinity', 'infinity'";
}

void MapGridTest::cataloguePinsByColumnsOfCells()
{
    QFETCH(QString, box);
    // Businesses on the edge of a column of cells (one of them twice at one position, hidden by
    // the team in one of the two rows; one a chain), one a hair west of it in the column before
    // (with a web site), and four at the corners of the world, beyond the latitudes the cells
    // reach. The others have no web status, which the web filter counts as none.
    QString error;
    QVERIFY2(m_backend.exec(QStringLiteral(
        "begin;"
        "create temp table edge on commit drop as"
        " select (public.map_cell_x(23.72, 11) * 16)::double precision / 131072 * 360 - 180 as lng;"
        "create temp table placed on commit drop as"
        " select gen_random_uuid() as id, p.lat, p.lng, p.team_status, p.team_hidden, p.chain, p.web from edge e,"
        " lateral (values (37.95, e.lng, 'client', false, false, null), (37.95, e.lng, 'rejected', true, false, null),"
        "                 (37.95, e.lng, null, null, false, null), (37.99, e.lng, 'open', false, true, null),"
        "                 (37.96, e.lng - 1e-9, null, null, false, 'ok'),"
        "                 (90.0, 180.0, null, null, false, null), (-90.0, -180.0, 'client', false, false, null),"
        "                 (85.2, -180.0, null, null, false, null), (-85.2, 180.0, null, null, false, null))"
        "   p (lat, lng, team_status, team_hidden, chain, web);"
        "insert into public.businesses (id, name, category_id, area_id, lat, lng, is_chain, website_status)"
        " select p.id, 'Άκρη', b.category_id, b.area_id, p.lat, p.lng, p.chain, p.web from placed p,"
        " (select category_id, area_id from public.businesses order by id limit 1) b;"
        "insert into public.business_status (business_id, team_id, status, hidden)"
        " select p.id, t.id, p.team_status, p.team_hidden from placed p, public.teams t"
        " where t.name = 'Ομάδα Demo' and p.team_status is not null;"
        "grant select on edge, placed to authenticated;"
        "select set_config('brontavela.map_scan_below', '0', true);"
        "select set_config('request.jwt.claims', json_build_object('sub', (select id from auth.users"
        "  where email = 'seller1@demo.brontavela.gr'), 'role', 'authenticated')::text, true);"
        "set local role authenticated;"), &error), qPrintable(error));
    box.replace(QLatin1String("%1"), QString::fromUtf8(number(QStringLiteral("select lng::text from edge"))));

    // The planner settings of the session, which the pins' calls must leave as they found them.
    const QString settings = QStringLiteral("select concat_ws(' ', current_setting('enable_nestloop'),"
                                            " current_setting('enable_sort'), current_setting('enable_mergejoin'),"
                                            " current_setting('enable_hashjoin'), current_setting('plan_cache_mode'))");
    const QByteArray settingsBefore = number(settings);
    // "pins not among the matches, matches not among the pins, pins, matches, the test's
    // businesses among the pins, the list's difference from the pins", for no filter, open, and
    // open or client among the chains without a web site.
    struct Filter {
        QString statuses;
        QString web;
        bool chains;
    };
    for (const Filter &filter : {Filter{QStringLiteral("{}"), QStringLiteral("{}"), false},
                                 Filter{QStringLiteral("{open}"), QStringLiteral("{}"), false},
                                 Filter{QStringLiteral("{open,client}"), QStringLiteral("{none}"), true}}) {
        const QString &statuses = filter.statuses;
        const auto compare = [&](int limit) {
            const QString sql = QStringLiteral(
                "with p as (select id, status from public.business_pins(%1, %2, p_statuses => '%3',"
                "           p_web => '%4', p_include_chains => %5)),"
                " m as (select m.id, m.status from public.lead_match(public.current_team_id(), public.lead_box(%1),"
                "       '{}', '{}', %5, '%3', '{}', '%4', false, '{}', '{}') m),"
                " l as (select id from public.businesses_in_bbox(%1, %2, p_statuses => '%3', p_web => '%4',"
                "       p_include_chains => %5))"
                " select format('%s %s %s %s %s %s',"
                "   (select count(*) from (select * from p except all select * from m) x),"
                "   (select count(*) from (select * from m except all select * from p) x),"
                "   (select count(*) from p), (select count(*) from m),"
                "   (select count(*) from p where id in (select id from placed)),"
                "   (select count(*) from ((select id from p except all select id from l)"
                "                          union all (select id from l except all select id from p)) x))")
                                    .arg(box)
                                    .arg(limit)
                                    .arg(statuses, filter.web, filter.chains ? QStringLiteral("true") : QStringLiteral("false"));
            return QString::fromUtf8(number(sql)).split(QLatin1Char(' '));
        };
        pinsAgreeWithTheMatches(compare);
        if (QTest::currentTestFailed())
            return;
    }
    // The two businesses at one position with team rows: the one the team hid is no pin.
    const QString both = QStringLiteral(
        "select string_agg(coalesce(p.status, '-'), ',' order by p.status) from placed x"
        " left join public.business_pins(37.95, (select lng from edge), 37.95, (select lng from edge)) p on p.id = x.id"
        " where x.lat = 37.95 and x.team_status is not null");
    QCOMPARE(number(both), QByteArray("client,-"));
    QCOMPARE(number(settings), settingsBefore);
}

void MapGridTest::areasWithoutBusinesses_data()
{
    QTest::addColumn<QString>("setup"); // run first, as the database's owner
    QTest::addColumn<QString>("areas"); // the area filter
    QTest::addColumn<int>("total");     // the businesses the clusters count; -1: some

    // The smallest municipality on the maps, and another one; the demo places every business in
    // a municipality, so its regions and units hold none themselves.
    const QString areas = QStringLiteral(
        "select set_config('test.small', (select area_id::text from public.businesses where not hidden"
        "  group by area_id order by count(*), area_id limit 1), true);"
        "select set_config('test.other', (select area_id::text from public.businesses where not hidden"
        "  and area_id::text <> current_setting('test.small') group by area_id order by count(*) desc limit 1), true);");
    // Its businesses leave it one statement at a time, so the grids still hold them and the
    // pending rows take them out again.
    const QString emptied = areas + QStringLiteral(
        "do $$ declare r record; begin"
        "  for r in select id from public.businesses where area_id = current_setting('test.small')::uuid loop"
        "    update public.businesses set area_id = current_setting('test.other')::uuid where id = r.id;"
        "  end loop; end $$;");
    const QString small = QStringLiteral("current_setting('test.small')::uuid");
    const QString other = QStringLiteral("current_setting('test.other')::uuid");
    QTest::newRow("regions and units") << QString()
        << QStringLiteral("(select array_agg(id) from public.areas where kind <> 'municipality')") << 0;
    QTest::newRow("the all-zero id of a seller without areas") << QString()
        << QStringLiteral("array['00000000-0000-0000-0000-000000000000']::uuid[]") << 0;
    QTest::newRow("a municipality with its unit and region") << areas
        << QStringLiteral("(select array_agg(a.id) from public.areas m, public.areas u, public.areas a"
                          " where m.id = %1 and u.id = m.parent_id and a.id in (m.id, u.id, u.parent_id))").arg(small)
        << -1;
    QTest::newRow("a region whose only business waits to be folded")
        << QStringLiteral("update public.businesses set area_id = (select id from public.areas where kind = 'region'"
                          " order by id limit 1) where id = (%1)[2];").arg(m_targets)
        << QStringLiteral("(select array_agg(id) from (select id from public.areas where kind = 'region'"
                          " order by id limit 1) a)")
        << 1;
    QTest::newRow("a municipality emptied, its moves pending") << emptied << QStringLiteral("array[%1]").arg(small) << 0;
    QTest::newRow("a municipality emptied, with the one its businesses went to")
        << emptied << QStringLiteral("array[%1, %2]").arg(small, other) << -1;
}

// An area filter counts the businesses of its areas, whatever the grids hold of areas that have
// none: clusters against the seller's matches counted per cell, every column, read from the grids
// and one by one.
void MapGridTest::areasWithoutBusinesses()
{
    QFETCH(QString, setup);
    QFETCH(QString, areas);
    QFETCH(int, total);
    const QString greece = QStringLiteral("34.5, 19.0, 42.0, 29.0");
    const QString clusters = QStringLiteral(
        "with c as (select public.map_cell_x(c.lng, 9) as cx, public.map_cell_y(c.lat, 9) as cy, c.*"
        "           from public.business_clusters(%1, 9, p_area_ids => %2) c),"
        " d as (select public.map_cell_x(m.lng, 9) as cx, public.map_cell_y(m.lat, 9) as cy, count(*)::integer as total,"
        "              (count(*) filter (where m.status = 'client'))::integer as client,"
        "              (count(*) filter (where m.status = 'rejected'))::integer as rejected,"
        "              (count(*) filter (where m.is_new))::integer as new_count, avg(m.lat) as lat, avg(m.lng) as lng,"
        "              min(m.id::text)::uuid as id"
        "       from public.lead_match(public.current_team_id(), public.lead_world(), public.lead_categories('{}'), %2,"
        "                              false, '{}', '{}', '{}', false, '{}', '{}') m"
        "       group by 1, 2)"
        " select format('%s %s %s', count(*) filter (where c.cx is null or d.cx is null"
        "                  or (c.total, c.client, c.rejected, c.new_count) is distinct from (d.total, d.client, d.rejected, d.new_count)"
        "                  or abs(c.lat - d.lat) > 1e-9 or abs(c.lng - d.lng) > 1e-9"
        "                  or c.business_id is distinct from case when d.total = 1 then d.id end),"
        "               coalesce(sum(d.total), 0), count(c.cx))"
        " from c full join d using (cx, cy)").arg(greece, areas);
    for (const QString &scanBelow : {QStringLiteral("0"), QStringLiteral("3000")}) {
        QString error;
        QVERIFY2(actAsSeller(setup, &error), qPrintable(error));
        if (setup.contains(QLatin1String("update")))
            QVERIFY(number(QStringLiteral("select count(*) from public.business_map_cells_pending")).toInt() > 0);
        QVERIFY(m_backend.exec(QStringLiteral("select set_config('brontavela.map_scan_below', '%1', true)").arg(scanBelow)));
        const QStringList answer = QString::fromUtf8(number(clusters)).split(QLatin1Char(' '));
        m_backend.exec(QStringLiteral("rollback"));
        QCOMPARE(answer.size(), 3);
        QCOMPARE(answer[0], QStringLiteral("0"));
        if (total < 0)
            QVERIFY2(answer[1].toInt() > 0, "no business in the areas");
        else
            QCOMPARE(answer[1].toInt(), total);
    }
}

void MapGridTest::pinsOfCategoriesAndNewMergedWithTheTeamRows_data()
{
    // %1 is the category of the test's businesses, %2 another one.
    QTest::addColumn<QString>("filters"); // named filter parameters of business_pins and businesses_in_bbox
    QTest::addColumn<QString>("match");   // lead_match's filters after the box

    QTest::newRow("one category") << "p_category_ids => array[%1]"
                                  << "public.lead_categories(array[%1]), '{}', false, '{}', '{}', '{}', false, '{}', '{}'";
    QTest::newRow("two categories, open or client, chains")
        << "p_category_ids => array[%1, %2], p_statuses => '{open,client}', p_include_chains => true"
        << "public.lead_categories(array[%1, %2]), '{}', true, '{open,client}', '{}', '{}', false, '{}', '{}'";
    QTest::newRow("two categories, only new, no web site")
        << "p_category_ids => array[%2, %1], p_only_new => true, p_web => '{none}'"
        << "public.lead_categories(array[%2, %1]), '{}', false, '{}', '{}', '{none}', true, '{}', '{}'";
    QTest::newRow("only new") << "p_only_new => true"
                              << "public.lead_categories('{}'), '{}', false, '{}', '{}', '{}', true, '{}', '{}'";
    QTest::newRow("only new, open, chains") << "p_only_new => true, p_statuses => '{open}', p_include_chains => true"
                                            << "public.lead_categories('{}'), '{}', true, '{open}', '{}', '{}', true, '{}', '{}'";
}

void MapGridTest::pinsOfCategoriesAndNewMergedWithTheTeamRows()
{
    QFETCH(QString, filters);
    QFETCH(QString, match);
    // Businesses that the merge of the businesses with the team's rows pairs by position: two of
    // one category at one position (the team hid one), one of another category there with a team
    // row of its own; new businesses on both sides of the thirty-day line, one hidden by the team,
    // one on the do-not-call list, one a chain, and one discovered long ago.
    QString error;
    QVERIFY2(m_backend.exec(QStringLiteral(
        "begin;"
        "create temp table cats on commit drop as"
        " select c.id as a, (select id from public.categories where id <> c.id order by name limit 1) as b"
        " from (select category_id as id from public.businesses order by id limit 1) c;"
        "create temp table placed on commit drop as"
        " select gen_random_uuid() as id, p.lat, p.lng, case p.cat when 'a' then c.a else c.b end as category_id,"
        "        p.team_status, p.team_hidden, p.age is not null as discovered,"
        "        now() - coalesce(p.age, interval '400 days') as first_seen_at, p.off_map, p.chain from cats c,"
        " lateral (values (37.95, 23.72, 'a', 'client', false, null::interval, false, false),"
        "                 (37.95, 23.72, 'a', 'rejected', true, interval '1 day', false, false),"
        "                 (37.95, 23.72, 'b', 'client', false, null, false, false),"
        "                 (37.95, 23.72, 'a', null, null, interval '2 days', false, false),"
        "                 (37.96, 23.73, 'a', null, null, interval '30 days' - interval '1 minute', false, false),"
        "                 (37.96, 23.73, 'b', 'open', false, interval '30 days' + interval '1 minute', false, false),"
        "                 (37.97, 23.74, 'b', 'client', true, interval '3 days', false, false),"
        "                 (37.97, 23.74, 'b', 'client', false, interval '3 days', false, true),"
        "                 (37.98, 23.75, 'a', null, null, interval '4 days', true, false),"
        "                 (37.98, 23.75, 'a', null, null, interval '90 days', false, false))"
        "   p (lat, lng, cat, team_status, team_hidden, age, off_map, chain);"
        "insert into public.businesses (id, name, category_id, area_id, lat, lng, discovered, first_seen_at, hidden,"
        "                               is_chain)"
        " select p.id, 'Θέση', p.category_id, b.area_id, p.lat, p.lng, p.discovered, p.first_seen_at, p.off_map, p.chain"
        " from placed p, (select area_id from public.businesses order by id limit 1) b;"
        "insert into public.business_status (business_id, team_id, status, hidden)"
        " select p.id, t.id, p.team_status, p.team_hidden from placed p, public.teams t"
        " where t.name = 'Ομάδα Demo' and p.team_status is not null;"
        "grant select on cats, placed to authenticated;"
        "select set_config('brontavela.map_scan_below', '0', true);"
        "select set_config('request.jwt.claims', json_build_object('sub', (select id from auth.users"
        "  where email = 'seller1@demo.brontavela.gr'), 'role', 'authenticated')::text, true);"
        "set local role authenticated;"), &error), qPrintable(error));
    const QString a = QStringLiteral("'%1'::uuid").arg(QString::fromUtf8(number(QStringLiteral("select a from cats"))));
    const QString b = QStringLiteral("'%1'::uuid").arg(QString::fromUtf8(number(QStringLiteral("select b from cats"))));
    for (QString *text : {&filters, &match})
        text->replace(QLatin1String("%1"), a).replace(QLatin1String("%2"), b);

    // "pins not among the matches, matches not among the pins, pins, matches, the test's businesses
    // among the pins, the list's difference from the pins" (a pin is its business, status and new mark).
    const auto compare = [&](const QString &box, int limit) {
        const QString sql = QStringLiteral(
            "with p as (select id, status, is_new from public.business_pins(%1, %2, %3)),"
            " m as (select m.id, m.status, m.is_new from public.lead_match(public.current_team_id(), public.lead_box(%1),"
            "       %4) m),"
            " l as (select id from public.businesses_in_bbox(%1, %2, %3))"
            " select format('%s %s %s %s %s %s',"
            "   (select count(*) from (select * from p except all select * from m) x),"
            "   (select count(*) from (select * from m except all select * from p) x),"
            "   (select count(*) from p), (select count(*) from m),"
            "   (select count(*) from p where id in (select id from placed)),"
            "   (select count(*) from ((select id from p except all select id from l)"
            "                          union all (select id from l except all select id from p)) x))")
                                .arg(box).arg(limit).arg(filters, match);
        return QString::fromUtf8(number(sql)).split(QLatin1Char(' '));
    };
    for (const QString &box : {QStringLiteral("37.90, 23.60, 38.10, 23.90"), QStringLiteral("37.95, 23.72, 37.97, 23.74"),
                               QStringLiteral("-90, -180, 90, 180")}) {
        pinsAgreeWithTheMatches([&](int limit) { return compare(box, limit); });
        if (QTest::currentTestFailed())
            return;
    }
    // The three businesses of the shared position with team rows, for one category: the one the
    // team hid is no pin, the other category's is none either.
    const QString shared = QStringLiteral(
        "select string_agg(coalesce(p.status, '-'), ',' order by p.status) from placed x"
        " left join public.business_pins(37.95, 23.72, 37.95, 23.72, 3000, array[%1]) p on p.id = x.id"
        " where x.lat = 37.95 and x.team_status is not null").arg(a);
    QCOMPARE(number(shared), QByteArray("client,-,-"));
}

void MapGridTest::gatewayMovesTheWindow()
{
    // The window was left ten days behind before the gateway started; it moved it on, and the
    // grids count what it now says.
    QTRY_COMPARE_WITH_TIMEOUT(number(QStringLiteral("select new_after > now() - interval '30 days 1 hour'"
                                                    " from public.business_map_new_window")),
                              QByteArray("t"), 15000);
    QCOMPARE(number(QString::fromUtf8(kRecountMismatches)), QByteArray("0"));
    QCOMPARE(number(QString::fromUtf8(kTotalsRecountMismatches)), QByteArray("0"));
}

void MapGridTest::cleanup()
{
    // Every case runs in a transaction of its own and leaves the catalogue as it found it.
    m_backend.exec(QStringLiteral("rollback"));
}

QTEST_GUILESS_MAIN(MapGridTest)
#include "tst_map_grid.moc"
