-- The clusters' new counts read from the new businesses' grid (0701_map_new_cells.sql) against
-- the build before it, which counted them per call from the index on first_seen_at: both for
-- every viewport, in turn, over interleaved rounds (which of the two goes first alternates), with
-- the answers compared row for row. Run by ./run --script (psql variables: runs, seed, rounds).
\set ON_ERROR_STOP 1
\pset pager off

\ir team.sql

-- The build before: business_clusters as it is now with the new businesses counted per call
-- from the businesses of the box, as before the new grid.
create schema if not exists bench;
grant usage on schema bench to authenticated;
do $do$
declare
  v_def text := pg_get_functiondef('public.business_clusters(double precision, double precision, double precision,
    double precision, integer, uuid[], uuid[], boolean, text[], text[], text[], boolean, uuid[], text[])'::regprocedure);
  v_grid text := $q$    select f.cx, f.cy, sum(f.n) as n
    from public.business_map_new_cells f
    where f.zoom = v_z and f.cx between v_x0 and v_x1 and f.cy between v_y0 and v_y1
      and f.first_seen_at > now() - interval '30 days'
      and (cardinality(c_ids) = 0 or f.category_id = any (c_ids))
      and (cardinality(a_ids) = 0 or f.area_id = any (a_ids))
      and (chains or not f.is_chain)
      and (cardinality(webs) = 0 or f.web = any (webs))$q$;
  v_scan text := $q$    select public.map_cell_x(b.lng, v_z) as cx, public.map_cell_y(b.lat, v_z) as cy, count(*) as n
    from public.businesses b
    where b.discovered and not b.hidden and b.first_seen_at > now() - interval '30 days'
      and b.lat between (v_cells[1])[1] and (v_cells[0])[1] and b.lng between (v_cells[1])[0] and (v_cells[0])[0]
      and (cardinality(c_ids) = 0 or b.category_id = any (c_ids))
      and (cardinality(a_ids) = 0 or b.area_id = any (a_ids))
      and (chains or not b.is_chain)
      and (cardinality(webs) = 0 or coalesce(b.website_status, 'none') = any (webs))$q$;
begin
  if position(v_grid in v_def) = 0 then
    raise exception 'business_clusters no longer reads the new businesses as this script expects';
  end if;
  execute replace(replace(v_def, v_grid, v_scan), 'FUNCTION public.business_clusters(', 'FUNCTION bench.clusters_before(');
end
$do$;
grant execute on all functions in schema bench to authenticated;

select count(*) as new_grid_rows, pg_size_pretty(pg_total_relation_size('public.business_map_new_cells')) as new_grid_size
from public.business_map_new_cells \gset
select count(*) as new_businesses from public.businesses
where discovered and not hidden and first_seen_at > now() - interval '30 days' \gset
\echo new businesses :new_businesses, new grid rows :new_grid_rows (:new_grid_size)

\ir viewports.sql

select set_config('bench.rounds', :'rounds', true) \gset
create temporary table timing (round int, kind text, n int, zoom int, ms double precision, answer text) on commit drop;

do $$
declare
  v record;
  c record;
  t0 timestamptz;
  v_answer text;
  v_kind text;
  v_rounds integer := current_setting('bench.rounds')::integer;
begin
  -- Round 0 warms the caches and is not counted.
  for r in 0..v_rounds loop
    for v in select * from viewport order by n loop
      select * into c from combo where k = v.n % 10;
      for side in 0..1 loop
        v_kind := case when (side + r + v.n) % 2 = 0 then 'grid' else 'before' end;
        t0 := clock_timestamp();
        if v_kind = 'grid' then
          select md5(coalesce(string_agg(k::text, ';' order by k.total desc, k.lat, k.lng, k.business_id), '')) into v_answer
          from public.business_clusters(v.min_lat, v.min_lng, v.max_lat, v.max_lng, v.zoom, c.category_ids, c.area_ids,
            c.include_chains, c.statuses, c.callbacks, c.web, c.only_new, c.tag_ids, c.stages) k;
        else
          select md5(coalesce(string_agg(k::text, ';' order by k.total desc, k.lat, k.lng, k.business_id), '')) into v_answer
          from bench.clusters_before(v.min_lat, v.min_lng, v.max_lat, v.max_lng, v.zoom, c.category_ids, c.area_ids,
            c.include_chains, c.statuses, c.callbacks, c.web, c.only_new, c.tag_ids, c.stages) k;
        end if;
        if r > 0 then
          insert into timing values (r, v_kind, v.n, v.zoom, extract(epoch from clock_timestamp() - t0) * 1000, v_answer);
        end if;
      end loop;
    end loop;
  end loop;
end
$$;

\echo
\echo medians per round and zoom band (ms), and before / grid
create temporary table band on commit drop as
select t.*, case when t.zoom <= 9 then '06-09' when t.zoom <= 12 then '10-12' else '13-15' end as band from timing t
union all select t.*, 'all' from timing t;
create temporary table per_round on commit drop as
select round, band, percentile_cont(0.5) within group (order by ms) filter (where kind = 'grid') as grid,
       percentile_cont(0.5) within group (order by ms) filter (where kind = 'before') as before,
       percentile_cont(0.95) within group (order by ms) filter (where kind = 'grid') as grid_p95,
       percentile_cont(0.95) within group (order by ms) filter (where kind = 'before') as before_p95
from band group by round, band;
select band, round, round(grid::numeric, 2) as grid_ms, round(before::numeric, 2) as before_ms,
       round((before / nullif(grid, 0))::numeric, 2) as ratio,
       round(grid_p95::numeric, 1) as grid_p95, round(before_p95::numeric, 1) as before_p95
from per_round order by band, round;
\echo over the rounds: median of the medians, and the median (range) of the per-round ratios
select band, count(*) as rounds, round(percentile_cont(0.5) within group (order by grid)::numeric, 2) as grid_ms,
       round(percentile_cont(0.5) within group (order by before)::numeric, 2) as before_ms,
       round(percentile_cont(0.5) within group (order by before / grid)::numeric, 2) as ratio,
       round(min(before / grid)::numeric, 2) as ratio_min, round(max(before / grid)::numeric, 2) as ratio_max
from per_round group by band order by band;

\echo viewport answers that differ between the two (expected: 0)
select count(*) as differing from timing g join timing b on b.round = g.round and b.n = g.n and b.kind = 'before'
where g.kind = 'grid' and g.answer is distinct from b.answer;
commit;
