-- Map query benchmark: business_clusters and business_pins for random viewports at zooms 6..15
-- with typical filter combinations, against a plain bounding-box scan of the same rows.
-- Run by ./run (psql variables: runs, seed, passes: 2 = one warm-up pass, then the measured one). Prints one line per query kind.
\set ON_ERROR_STOP 1
\pset pager off

-- A team with a realistic amount of its own work: 20,000 status rows, callbacks, tags.
insert into public.teams (id, name) values ('bbbbbbbb-0000-0000-0000-000000000000', 'Bench team')
on conflict (id) do nothing;
insert into auth.users (id, email) values ('bbbbbbbb-0000-0000-0000-000000000001', 'bench@test')
on conflict (id) do nothing;
insert into public.team_members (team_id, user_id, display_name, role)
values ('bbbbbbbb-0000-0000-0000-000000000000', 'bbbbbbbb-0000-0000-0000-000000000001', 'Bench', 'owner')
on conflict (team_id, user_id) do nothing;
insert into public.team_tags (id, team_id, name, color)
values ('bbbbbbbb-0000-0000-0000-0000000000a1', 'bbbbbbbb-0000-0000-0000-000000000000', 'Bench tag', '#112233')
on conflict (id) do nothing;
insert into public.business_status (business_id, team_id, status, callback_date, deal_stage)
select b.id, 'bbbbbbbb-0000-0000-0000-000000000000',
       (array['client', 'rejected', 'open', 'open', 'client'])[1 + abs(hashtext(b.id::text)) % 5],
       case when abs(hashtext(b.id::text)) % 7 = 0 then current_date - abs(hashtext(b.id::text)) % 5 end,
       case when abs(hashtext(b.id::text)) % 11 = 0 then 'offer' end
from public.businesses b
where abs(hashtext(b.id::text || 'status')) % 50 = 0
on conflict (business_id, team_id) do nothing;
insert into public.business_tags (team_id, business_id, tag_id)
select 'bbbbbbbb-0000-0000-0000-000000000000', s.business_id, 'bbbbbbbb-0000-0000-0000-0000000000a1'
from public.business_status s
where s.team_id = 'bbbbbbbb-0000-0000-0000-000000000000' and abs(hashtext(s.business_id::text)) % 4 = 0
on conflict do nothing;
analyze;

select count(*) as businesses from public.businesses \gset
select count(*) as team_rows from public.business_status where team_id = 'bbbbbbbb-0000-0000-0000-000000000000' \gset
select count(*) as grid_rows, pg_size_pretty(pg_total_relation_size('public.business_map_cells')) as grid_size
from public.business_map_cells \gset
\echo businesses :businesses, team status rows :team_rows, grid rows :grid_rows (:grid_size)

begin;
select set_config('request.jwt.claims',
                  '{"sub":"bbbbbbbb-0000-0000-0000-000000000001","role":"authenticated"}', true) \gset
set local role authenticated;

-- Viewports of 1280x720 pixels centred on random businesses, so that they land where the
-- catalogue is (mostly cities), at a random zoom 6..15.
select setseed(:seed::double precision / 1000.0) \gset
create temporary table viewport on commit drop as
select v.n, v.zoom, v.lat - v.half_h as min_lat, v.lng - v.half_w as min_lng, v.lat + v.half_h as max_lat,
       v.lng + v.half_w as max_lng
from (
  select n, z as zoom, b.lat, b.lng,
         (1280.0 / 256.0) * 360.0 / 2 ^ z / 2 as half_w,
         (720.0 / 256.0) * 360.0 / 2 ^ z * cos(radians(b.lat)) / 2 as half_h
  from (select n, 6 + floor(random() * 10)::int as z, md5(random()::text)::uuid as pick
        from generate_series(1, :runs) n) r
  cross join lateral (select lat, lng from public.businesses where id >= r.pick order by id limit 1) b) v;

-- Typical filter combinations, used in turn.
create temporary table combo (k int, category_ids uuid[], area_ids uuid[], include_chains boolean, statuses text[],
                              callbacks text[], web text[], only_new boolean, tag_ids uuid[], stages text[])
on commit drop;
insert into combo
select 0, '{}'::uuid[], '{}'::uuid[], false, '{}'::text[], '{}'::text[], '{}'::text[], false, '{}'::uuid[], '{}'::text[]
union all select 1, (select array_agg(id) from (select id from public.categories order by name limit 3) c), '{}', false, '{}', '{}', '{}', false, '{}', '{}'
union all select 2, '{}', '{}', false, '{open}', '{}', '{}', false, '{}', '{}'
union all select 3, '{}', '{}', true, '{}', '{}', '{none}', false, '{}', '{}'
union all select 4, '{}', (select array_agg(id) from public.areas where kind <> 'municipality'), false, '{}', '{}', '{}', false, '{}', '{}'
union all select 5, '{}', '{}', false, '{}', '{}', '{}', true, '{}', '{}'
union all select 6, '{}', '{}', false, '{client}', '{}', '{}', false, '{}', '{}'
union all select 7, '{}', '{}', false, '{}', '{today,overdue}', '{}', false, '{}', '{}'
union all select 8, (select array_agg(id) from (select id from public.categories order by name limit 10) c), '{}', false, '{open,client}', '{}', '{ok,dead}', false, '{}', '{}'
union all select 9, '{}', '{}', false, '{}', '{}', '{}', false, '{bbbbbbbb-0000-0000-0000-0000000000a1}', '{}';

select set_config('bench.passes', :'passes', true) \gset
create temporary table timing (kind text, n int, zoom int, ms double precision, rows bigint) on commit drop;

do $$
declare
  v record;
  c record;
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
      select count(*) into cnt from public.business_clusters(v.min_lat, v.min_lng, v.max_lat, v.max_lng, v.zoom,
        c.category_ids, c.area_ids, c.include_chains, c.statuses, c.callbacks, c.web, c.only_new, c.tag_ids, c.stages);
      if pass = v_passes then
        insert into timing values ('clusters', v.n, v.zoom, extract(epoch from clock_timestamp() - t0) * 1000, cnt);
      end if;

      t0 := clock_timestamp();
      select count(*) into cnt from public.business_pins(v.min_lat, v.min_lng, v.max_lat, v.max_lng, 3000,
        c.category_ids, c.area_ids, c.include_chains, c.statuses, c.callbacks, c.web, c.only_new, c.tag_ids, c.stages);
      if pass = v_passes then
        insert into timing values ('pins', v.n, v.zoom, extract(epoch from clock_timestamp() - t0) * 1000, cnt);
      end if;

      -- The plain way: read every matching business of the box and group it into the same cells.
      t0 := clock_timestamp();
      select count(*) into cnt from (
        select public.map_cell_x(b.lng, v.zoom), public.map_cell_y(b.lat, v.zoom), count(*), avg(b.lat), avg(b.lng),
               count(*) filter (where s.status = 'client'), count(*) filter (where s.status = 'rejected')
        from public.businesses b
        left join public.business_status s on s.business_id = b.id and s.team_id = v_team
        where b.lat between v.min_lat and v.max_lat and b.lng between v.min_lng and v.max_lng
          and not b.hidden and not coalesce(s.hidden, false)
          and (cardinality(c.category_ids) = 0 or b.category_id = any (c.category_ids))
          and (cardinality(c.area_ids) = 0 or b.area_id = any (c.area_ids))
          and (c.include_chains or not b.is_chain)
          and (cardinality(c.web) = 0 or coalesce(b.website_status, 'none') = any (c.web))
          and (not c.only_new or (b.discovered and b.first_seen_at > now() - interval '30 days'))
          and (cardinality(c.statuses) = 0 or coalesce(s.status, 'open') = any (c.statuses))
          and (cardinality(c.callbacks) = 0
               or ('today' = any (c.callbacks) and s.callback_date = public.lead_today())
               or ('overdue' = any (c.callbacks) and s.callback_date < public.lead_today())
               or ('appointments' = any (c.callbacks) and s.appointment_at is not null))
          and (cardinality(c.stages) = 0 or s.deal_stage = any (c.stages))
          and (cardinality(c.tag_ids) = 0
               or exists (select 1 from public.business_tags t
                          where t.team_id = v_team and t.business_id = b.id and t.tag_id = any (c.tag_ids)))
        group by 1, 2) x;
      if pass = v_passes then
        insert into timing values ('plain scan', v.n, v.zoom, extract(epoch from clock_timestamp() - t0) * 1000, cnt);
        raise notice 'viewport % zoom % filter %: % ms clusters, % ms pins, % ms plain scan', v.n, v.zoom, c.k,
          (select round(t.ms::numeric, 1) from timing t where t.kind = 'clusters' and t.n = v.n),
          (select round(t.ms::numeric, 1) from timing t where t.kind = 'pins' and t.n = v.n),
          (select round(t.ms::numeric, 1) from timing t where t.kind = 'plain scan' and t.n = v.n);
      end if;
    end loop;
  end loop;
end
$$;

\echo
select kind, count(*) as runs,
       round(percentile_cont(0.5) within group (order by ms)::numeric, 2) as median_ms,
       round(percentile_cont(0.95) within group (order by ms)::numeric, 2) as p95_ms,
       round(max(ms)::numeric, 2) as max_ms
from timing group by kind order by kind;

select round((select percentile_cont(0.5) within group (order by ms) from timing where kind = 'plain scan')::numeric
             / nullif((select percentile_cont(0.5) within group (order by ms) from timing where kind = 'clusters'), 0)::numeric, 1)
       as clusters_speedup_on_medians;

\echo per zoom (median ms)
select zoom,
       round(percentile_cont(0.5) within group (order by ms) filter (where kind = 'clusters')::numeric, 2) as clusters,
       round(percentile_cont(0.5) within group (order by ms) filter (where kind = 'pins')::numeric, 2) as pins,
       round(percentile_cont(0.5) within group (order by ms) filter (where kind = 'plain scan')::numeric, 2) as plain_scan
from timing group by zoom order by zoom;
commit;
