-- Map query benchmark: business_clusters and business_pins for random viewports at zooms 6..15
-- with typical filter combinations, against two peers over the same rows, filters and rights: a
-- plain scan through the (lat, lng) index and PostGIS (a GiST point index, cells by
-- ST_SnapToGrid). Every query, ours and the peers', runs from a PL/pgSQL function with custom
-- plans, so all get the plan for the actual values, and without JIT compilation, which the map's
-- procedures turn off for themselves.
-- Run by ./run (psql variables: runs, seed, passes: 2 = one warm-up pass, then the measured one). Prints one line per query kind.
\set ON_ERROR_STOP 1
\pset pager off

\ir team.sql

-- The PostGIS peer: the businesses on the maps as Web Mercator points with a GiST index (built
-- here, in the benchmark's own cluster only).
create extension if not exists postgis with schema extensions;
create schema if not exists bench;
drop table if exists bench.gis_businesses;
create table bench.gis_businesses as
select b.id, extensions.ST_Transform(extensions.ST_SetSRID(extensions.ST_MakePoint(b.lng, b.lat), 4326), 3857) as geom,
       b.lat, b.lng, b.name, b.category_id, b.area_id, b.is_chain, coalesce(b.website_status, 'none') as web,
       b.discovered and b.first_seen_at > now() - interval '30 days' as is_new
from public.businesses b where not b.hidden;
alter table bench.gis_businesses add primary key (id);
create index on bench.gis_businesses using gist (geom);
analyze bench.gis_businesses;
grant usage on schema bench to authenticated;
grant select on bench.gis_businesses to authenticated;

-- The procedures' filters and rights over the PostGIS points, inlined into its callers like
-- lead_match.
-- Dropped first: an earlier run's cluster may hold it with other columns.
drop function if exists bench.gis_match;
drop function if exists bench.peer_pins;
create or replace function bench.gis_match(p_team uuid, p_env extensions.geometry,
  c_ids uuid[], a_ids uuid[], chains boolean, sts text[], cbs text[], webs text[], only_new boolean,
  t_ids uuid[], stgs text[])
returns table (id uuid, geom extensions.geometry, lat double precision, lng double precision, name text,
               category_id uuid, status text, is_new boolean)
language sql stable as $$
  select g.id, g.geom, g.lat, g.lng, g.name, g.category_id, coalesce(s.status, 'open'), g.is_new
  from bench.gis_businesses g
  left join public.business_status s on s.business_id = g.id and s.team_id = p_team
  where g.geom operator(extensions.&&) p_env and not coalesce(s.hidden, false)
    and (not public.lead_filter_needs_team(sts, cbs, stgs) or s.team_id is not null)
    and (cardinality(c_ids) = 0 or g.category_id = any (c_ids))
    and (cardinality(a_ids) = 0 or g.area_id = any (a_ids))
    and (chains or not g.is_chain)
    and (cardinality(webs) = 0 or g.web = any (webs))
    and (not only_new or g.is_new)
    and (cardinality(sts) = 0 or coalesce(s.status, 'open') = any (sts))
    and (cardinality(cbs) = 0
         or ('today' = any (cbs) and s.callback_date = public.lead_today())
         or ('overdue' = any (cbs) and s.callback_date < public.lead_today())
         or ('appointments' = any (cbs) and s.appointment_at is not null))
    and (cardinality(stgs) = 0 or s.deal_stage = any (stgs))
    and (cardinality(t_ids) = 0
         or exists (select 1 from public.business_tags t
                    where t.team_id = p_team and t.business_id = g.id and t.tag_id = any (t_ids)))
$$;

-- Cells of the viewport's zoom, counted from every matching business of the cell-aligned box:
-- through the (lat, lng) index (p_gis false) or the GiST index (true).
create or replace function bench.peer(p_kind text, p_gis boolean, p_team uuid,
  p_min_lat double precision, p_min_lng double precision, p_max_lat double precision, p_max_lng double precision,
  p_zoom integer, c_ids uuid[], a_ids uuid[], chains boolean, sts text[], cbs text[], webs text[], only_new boolean,
  t_ids uuid[], stgs text[]) returns bigint
language plpgsql stable set plan_cache_mode = force_custom_plan set jit = off as $$
declare
  v_env extensions.geometry := extensions.ST_Transform(extensions.ST_MakeEnvelope(p_min_lng, p_min_lat, p_max_lng, p_max_lat, 4326), 3857);
  v_size double precision := 2 * 20037508.342789244 / 2 ^ (p_zoom + 2);
  v_origin double precision := -20037508.342789244 + v_size / 2;
  v_n bigint;
  v_cells bigint;
begin
  if p_gis then
    select count(*), sum(x.n) into v_cells, v_n from (
      select extensions.ST_SnapToGrid(m.geom, v_origin, v_origin, v_size, v_size), count(*) as n, avg(m.lat), avg(m.lng),
             count(*) filter (where m.status = 'client'), count(*) filter (where m.status = 'rejected'),
             count(*) filter (where m.is_new)
      from bench.gis_match(p_team, v_env, c_ids, a_ids, chains, sts, cbs, webs, only_new, t_ids, stgs) m
      group by 1) x;
  else
    select count(*), sum(x.n) into v_cells, v_n from (
      select public.map_cell_x(m.lng, p_zoom), public.map_cell_y(m.lat, p_zoom), count(*) as n, avg(m.lat), avg(m.lng),
             count(*) filter (where m.status = 'client'), count(*) filter (where m.status = 'rejected'),
             count(*) filter (where m.is_new)
      from public.lead_match(p_team, box(point(p_min_lng, p_min_lat), point(p_max_lng, p_max_lat)),
                             c_ids, a_ids, chains, sts, cbs, webs, only_new, t_ids, stgs) m
      group by 1, 2) x;
  end if;
  -- Businesses counted.
  return v_n;
end
$$;

-- Pins as business_pins gives them: the same columns, at most 3,000, handed back as rows from a
-- PL/pgSQL function and counted by the caller, so all three pay the same for the rows.
create or replace function bench.peer_pins(p_gis boolean, p_team uuid,
  p_min_lat double precision, p_min_lng double precision, p_max_lat double precision, p_max_lng double precision,
  c_ids uuid[], a_ids uuid[], chains boolean, sts text[], cbs text[], webs text[], only_new boolean,
  t_ids uuid[], stgs text[])
returns table (id uuid, lat double precision, lng double precision, status text, category_id uuid, name text,
               is_new boolean)
language plpgsql stable set plan_cache_mode = force_custom_plan set jit = off as $$
begin
  if p_gis then
    return query
    select m.id, m.lat, m.lng, m.status, m.category_id, m.name, m.is_new
    from bench.gis_match(p_team, extensions.ST_Transform(extensions.ST_MakeEnvelope(p_min_lng, p_min_lat, p_max_lng, p_max_lat, 4326), 3857),
                         c_ids, a_ids, chains, sts, cbs, webs, only_new, t_ids, stgs) m
    limit 3000;
  else
    return query
    select m.id, m.lat, m.lng, m.status, m.category_id, m.name, m.is_new
    from public.lead_match(p_team, box(point(p_min_lng, p_min_lat), point(p_max_lng, p_max_lat)),
                           c_ids, a_ids, chains, sts, cbs, webs, only_new, t_ids, stgs) m
    limit 3000;
  end if;
end
$$;

select count(*) as businesses from public.businesses \gset
select count(*) as team_rows from public.business_status where team_id = 'bbbbbbbb-0000-0000-0000-000000000000' \gset
select count(*) as grid_rows, pg_size_pretty(pg_total_relation_size('public.business_map_cells')) as grid_size
from public.business_map_cells \gset
\echo businesses :businesses, team status rows :team_rows, grid rows :grid_rows (:grid_size)

\ir viewports.sql

-- The peers, each timed for every viewport right after the procedures.
create temporary table peer (k int, kind text, query text, gis boolean) on commit drop;
insert into peer values (1, 'plain scan clusters', 'clusters', false), (2, 'PostGIS clusters', 'clusters', true),
                        (3, 'plain scan pins', 'pins', false), (4, 'PostGIS pins', 'pins', true);

select set_config('bench.passes', :'passes', true) \gset
create temporary table timing (kind text, n int, zoom int, ms double precision, rows bigint) on commit drop;

do $$
declare
  v record;
  c record;
  p record;
  t0 timestamptz;
  cnt bigint;
  v_team uuid := public.current_team_id();
  v_passes integer := current_setting('bench.passes')::integer;
begin
  -- One pass to warm the caches, then the measured one.
  for pass in 1..v_passes loop
    for v in select * from viewport order by n loop
      select * into c from combo where k = v.n % 10;

      t0 := clock_timestamp();
      select sum(k.total) into cnt from public.business_clusters(v.min_lat, v.min_lng, v.max_lat, v.max_lng, v.zoom,
        c.category_ids, c.area_ids, c.include_chains, c.statuses, c.callbacks, c.web, c.only_new, c.tag_ids, c.stages) k;
      if pass = v_passes then
        insert into timing values ('clusters', v.n, v.zoom, extract(epoch from clock_timestamp() - t0) * 1000, cnt);
      end if;

      t0 := clock_timestamp();
      select count(*) into cnt from public.business_pins(v.min_lat, v.min_lng, v.max_lat, v.max_lng, 3000,
        c.category_ids, c.area_ids, c.include_chains, c.statuses, c.callbacks, c.web, c.only_new, c.tag_ids, c.stages);
      if pass = v_passes then
        insert into timing values ('pins', v.n, v.zoom, extract(epoch from clock_timestamp() - t0) * 1000, cnt);
      end if;

      -- The peers, in the same minute: every matching business of the box, through the (lat, lng)
      -- index and through PostGIS. Clusters read the box of the whole cells the viewport touches,
      -- as business_clusters does, so all three count the same businesses.
      for p in select * from peer order by k loop
        t0 := clock_timestamp();
        if p.query = 'clusters' then
          cnt := bench.peer(p.query, p.gis, v_team, v.cell_min_lat, v.cell_min_lng, v.cell_max_lat, v.cell_max_lng,
            v.zoom, c.category_ids, c.area_ids, c.include_chains, c.statuses, c.callbacks, c.web, c.only_new,
            c.tag_ids, c.stages);
        else
          select count(*) into cnt from bench.peer_pins(p.gis, v_team, v.min_lat, v.min_lng, v.max_lat, v.max_lng,
            c.category_ids, c.area_ids, c.include_chains, c.statuses, c.callbacks, c.web, c.only_new,
            c.tag_ids, c.stages);
        end if;
        if pass = v_passes then
          insert into timing values (p.kind, v.n, v.zoom, extract(epoch from clock_timestamp() - t0) * 1000, cnt);
        end if;
      end loop;
    end loop;
  end loop;
end
$$;

\echo
\echo per query and zoom band (ms)
create temporary table band on commit drop as
select t.*, case when t.zoom <= 9 then '06-09' when t.zoom <= 12 then '10-12' else '13-15' end as band
from timing t;
select kind, band, count(*) as runs,
       round(percentile_cont(0.5) within group (order by ms)::numeric, 2) as median_ms,
       round(percentile_cont(0.95) within group (order by ms)::numeric, 2) as p95_ms,
       round(max(ms)::numeric, 2) as max_ms
from (select * from band union all select t.*, 'all' from timing t) b
group by kind, band order by kind, band;

\echo ours against the peers per band: ratio of the medians and of the 95th percentiles (above 1: ours is faster)
with q as (
  select kind, band, percentile_cont(0.5) within group (order by ms) as med,
         percentile_cont(0.95) within group (order by ms) as p95
  from (select * from band union all select t.*, 'all' from timing t) b group by kind, band)
select o.kind as ours, p.kind as peer, o.band,
       round((p.med / nullif(o.med, 0))::numeric, 2) as median_ratio, round((p.p95 / nullif(o.p95, 0))::numeric, 2) as p95_ratio
from q o join q p on p.band = o.band
 and ((o.kind = 'clusters' and p.kind in ('plain scan clusters', 'PostGIS clusters'))
      or (o.kind = 'pins' and p.kind in ('plain scan pins', 'PostGIS pins')))
order by 1, 2, 3;

\echo per filter combination (k: 0 none, 1 three categories, 2 open, 3 chains and no web site, 4 regions,
\echo 5 only new, 6 clients, 7 callbacks, 8 ten categories with open or client and a web site, 9 a tag) and band:
\echo our median and 95th percentile (ms), the ratio of the PostGIS median to ours, and our 95th percentile over our median
with q as (
  select kind, b.n % 10 as k, band, percentile_cont(0.5) within group (order by ms) as med,
         percentile_cont(0.95) within group (order by ms) as p95
  from (select * from band union all select t.*, 'all' from timing t) b group by kind, b.n % 10, band)
select o.kind as ours, o.k as filter, o.band, round(o.med::numeric, 2) as median_ms, round(o.p95::numeric, 2) as p95_ms,
       round((g.med / nullif(o.med, 0))::numeric, 2) as postgis_median_ratio,
       round((o.p95 / nullif(o.med, 0))::numeric, 2) as p95_over_median
from q o join q g on g.k = o.k and g.band = o.band and g.kind = 'PostGIS ' || o.kind
where o.kind in ('clusters', 'pins')
order by 1, 2, 3;

\echo viewports where a peer answers otherwise than ours: businesses counted (clusters), pins returned (expected: 0 and 0)
select o.kind, count(*) filter (where o.rows is distinct from p.rows) as plain_scan_differs,
       count(*) filter (where o.rows is distinct from g.rows) as postgis_differs
from timing o
join timing p on p.n = o.n and p.kind = 'plain scan ' || o.kind
join timing g on g.n = o.n and g.kind = 'PostGIS ' || o.kind
where o.kind in ('clusters', 'pins')
group by o.kind order by o.kind;
commit;
