-- Wide map views at a national catalogue: the new counts live in the grids' own rows, the team's
-- statuses are counted from the team grid, a category filter reads its own cells, and no map
-- query is compiled to machine code.
--
-- Over the whole country (zooms 6 to 9 at a million businesses) a call read every new business
-- of the box from the new businesses' grid (about 24,000 rows: the seed gives nearly every new
-- business a key of its own), a status filter without "open" (clients, say) counted its
-- businesses one by one through the table, a category filter read every row of its zoom's cells
-- and kept a few percent of them, and JIT compiled the plans of the wider boxes (half of such a
-- call). Now:
--
-- * `business_map_cells` and `business_map_cell_totals` count, beside all businesses, the new
--   ones (`new_n`): those first seen after `business_map_new_window.new_after`. The window moves
--   only when `business_map_new_cells_fold()` runs (the gateway runs it at start and every hour):
--   it takes the businesses whose thirty days ended since out of the counts and moves
--   `new_after` up to thirty days ago. A call corrects the counts by the few businesses first
--   seen between `new_after` and its own thirty days ago (an hour's worth when the fold keeps
--   time; the other way round when the caller's clock is behind the last fold), so every count
--   is exact at every moment. Writes of the grids and the fold exclude each other through an
--   advisory lock (writers share it), and a writer reads `new_after` after taking it, so a write
--   and a fold never both miss or both count a business.
-- * A status filter without "open" and without callbacks, tags, deal stages or "only new" is
--   answered by the team grid alone, which holds exactly the team's businesses of every status
--   but open, per cell and catalogue filter value.
-- * Zooms up to 9 have an index of the grid led by the category, so a category filter reads
--   only its categories' rows.

-- The moment after which the grids count a business as new.
create table public.business_map_new_window (
  id boolean primary key default true check (id),
  new_after timestamptz not null
);
insert into public.business_map_new_window (new_after) values (now() - interval '30 days');
alter table public.business_map_new_window enable row level security;
create policy business_map_new_window_read on public.business_map_new_window for select to authenticated using (true);
grant select on public.business_map_new_window to authenticated;
grant all on public.business_map_new_window to service_role;

-- Taken shared by every write of the grids and alone by the fold.
create function public.business_map_new_window_lock() returns bigint
language sql immutable parallel safe as $$ select 702001::bigint $$;

alter table public.business_map_cells add column new_n integer not null default 0;
alter table public.business_map_cell_totals add column new_n integer not null default 0;

update public.business_map_cells c set new_n = r.n
from (
  select z::smallint as zoom, public.map_cell_x(b.lng, z) as cx, public.map_cell_y(b.lat, z) as cy, b.category_id,
         b.area_id, b.is_chain, coalesce(b.website_status, 'none') as web, count(*)::integer as n
  from public.businesses b, generate_series(0, public.map_grid_max_zoom()) z
  where b.discovered and not b.hidden and b.first_seen_at > (select w.new_after from public.business_map_new_window w)
  group by 1, 2, 3, 4, 5, 6, 7) r
where c.zoom = r.zoom and c.cx = r.cx and c.cy = r.cy and c.category_id = r.category_id and c.area_id = r.area_id
  and c.is_chain = r.is_chain and c.web = r.web;

update public.business_map_cell_totals c set new_n = r.n
from (
  select zoom, cx, cy, is_chain, web, sum(new_n)::integer as n
  from public.business_map_cells where new_n <> 0 group by 1, 2, 3, 4, 5) r
where c.zoom = r.zoom and c.cx = r.cx and c.cy = r.cy and c.is_chain = r.is_chain and c.web = r.web;

-- The reads stay index-only: the keys carry the new counts too.
alter table public.business_map_cells drop constraint business_map_cells_pkey;
alter table public.business_map_cells add constraint business_map_cells_pkey
  primary key (zoom, cx, cy, category_id, area_id, is_chain, web) include (n, sum_lat, sum_lng, new_n);
alter table public.business_map_cell_totals drop constraint business_map_cell_totals_pkey;
alter table public.business_map_cell_totals add constraint business_map_cell_totals_pkey
  primary key (zoom, cx, cy, is_chain, web) include (n, sum_lat, sum_lng, new_n);
create index business_map_cells_category_idx on public.business_map_cells (zoom, category_id, cx, cy)
  include (area_id, is_chain, web, n, sum_lat, sum_lng, new_n) where zoom <= 9;

-- The new businesses' own grid goes: its counts are in the grids now.
drop trigger business_map_new_cells_insert on public.businesses;
drop trigger business_map_new_cells_update on public.businesses;
drop trigger business_map_new_cells_delete on public.businesses;
drop function public.business_map_new_cells_apply();
drop table public.business_map_new_cells;
drop type public.business_map_new_point;

alter type public.business_map_point add attribute discovered boolean, add attribute first_seen_at timestamptz;

create or replace function public.business_map_cells_apply() returns trigger
language plpgsql security definer set search_path = '' as $$
declare
  v_points public.business_map_point[];
  v_after timestamptz;
  v_gone public.business_map_cells[];
  v_gone_totals public.business_map_cell_totals[];
begin
  if tg_op = 'INSERT' then
    v_points := array(select row(r.lat, r.lng, r.category_id, r.area_id, r.is_chain, coalesce(r.website_status, 'none'),
                                 1, r.discovered, r.first_seen_at)::public.business_map_point
                      from new_rows r where not r.hidden);
  elsif tg_op = 'DELETE' then
    v_points := array(select row(r.lat, r.lng, r.category_id, r.area_id, r.is_chain, coalesce(r.website_status, 'none'),
                                 -1, r.discovered, r.first_seen_at)::public.business_map_point
                      from old_rows r where not r.hidden);
  else
    v_points := array(
      select row(m.lat, m.lng, m.category_id, m.area_id, m.is_chain, coalesce(m.website_status, 'none'),
                 m.sign, m.discovered, m.first_seen_at)::public.business_map_point
      from old_rows o full join new_rows n on n.id = o.id
      cross join lateral (values (o.lat, o.lng, o.category_id, o.area_id, o.is_chain, o.website_status, o.hidden,
                                  o.discovered, o.first_seen_at, -1),
                                 (n.lat, n.lng, n.category_id, n.area_id, n.is_chain, n.website_status, n.hidden,
                                  n.discovered, n.first_seen_at, 1))
        m (lat, lng, category_id, area_id, is_chain, website_status, hidden, discovered, first_seen_at, sign)
      -- The side a row lacks (a changed id) has no values and drops out with "not m.hidden".
      where (o.lat, o.lng, o.category_id, o.area_id, o.is_chain, o.website_status, o.hidden, o.discovered, o.first_seen_at)
            is distinct from
            (n.lat, n.lng, n.category_id, n.area_id, n.is_chain, n.website_status, n.hidden, n.discovered, n.first_seen_at)
        and not m.hidden);
  end if;
  if cardinality(v_points) = 0 then
    return null;
  end if;

  -- After the lock, so that a fold is either wholly before this write or wholly after it.
  perform pg_catalog.pg_advisory_xact_lock_shared(public.business_map_new_window_lock());
  select w.new_after into v_after from public.business_map_new_window w;

  -- Each cell's change is worked out once and applied to the grid and, summed over the
  -- catalogue filters, to the cells' totals. A change of the first-seen time alone changes only
  -- the new counts, and only when the business crosses the window's start.
  with deltas as materialized (
    select z::smallint as zoom, public.map_cell_x(p.lng, z) as cx, public.map_cell_y(p.lat, z) as cy,
           p.category_id, p.area_id, p.is_chain, p.web,
           sum(p.sign)::integer as n, sum(p.sign * p.lat) as sum_lat, sum(p.sign * p.lng) as sum_lng,
           coalesce(sum(p.sign) filter (where p.discovered and p.first_seen_at > v_after), 0)::integer as new_n
    from unnest(v_points) p, generate_series(0, public.map_grid_max_zoom()) z
    group by 1, 2, 3, 4, 5, 6, 7
    having sum(p.sign) <> 0 or sum(p.sign * p.lat) <> 0 or sum(p.sign * p.lng) <> 0
        or coalesce(sum(p.sign) filter (where p.discovered and p.first_seen_at > v_after), 0) <> 0),
  cells as (
    insert into public.business_map_cells as c (zoom, cx, cy, category_id, area_id, is_chain, web, n, sum_lat, sum_lng,
                                                new_n)
    select * from deltas
    on conflict (zoom, cx, cy, category_id, area_id, is_chain, web) do update
      set n = c.n + excluded.n, sum_lat = c.sum_lat + excluded.sum_lat, sum_lng = c.sum_lng + excluded.sum_lng,
          new_n = c.new_n + excluded.new_n
    returning c as cell),
  totals as (
    insert into public.business_map_cell_totals as c (zoom, cx, cy, is_chain, web, n, sum_lat, sum_lng, new_n)
    select d.zoom, d.cx, d.cy, d.is_chain, d.web, sum(d.n)::integer, sum(d.sum_lat), sum(d.sum_lng), sum(d.new_n)::integer
    from deltas d
    group by 1, 2, 3, 4, 5
    having sum(d.n) <> 0 or sum(d.sum_lat) <> 0 or sum(d.sum_lng) <> 0 or sum(d.new_n) <> 0
    on conflict (zoom, cx, cy, is_chain, web) do update
      set n = c.n + excluded.n, sum_lat = c.sum_lat + excluded.sum_lat, sum_lng = c.sum_lng + excluded.sum_lng,
          new_n = c.new_n + excluded.new_n
    returning c as cell)
  select (select array_agg(cell) from cells where (cell).n <= 0), (select array_agg(cell) from totals where (cell).n <= 0)
    into v_gone, v_gone_totals;
  -- Cells left empty go, each found by its key.
  if v_gone is not null then
    delete from public.business_map_cells c
    using unnest(v_gone) g
    where c.zoom = g.zoom and c.cx = g.cx and c.cy = g.cy and c.category_id = g.category_id
      and c.area_id = g.area_id and c.is_chain = g.is_chain and c.web = g.web and c.n <= 0;
  end if;
  if v_gone_totals is not null then
    delete from public.business_map_cell_totals c
    using unnest(v_gone_totals) g
    where c.zoom = g.zoom and c.cx = g.cx and c.cy = g.cy and c.is_chain = g.is_chain and c.web = g.web
      and c.n <= 0;
  end if;
  return null;
end
$$;
revoke all on function public.business_map_cells_apply() from public;

-- Moves the window up to thirty days ago: the businesses whose thirty days ended since the last
-- fold leave the new counts. Returns how many left. The counts are exact without it (a call
-- corrects them by the businesses between the window's start and its own), it only keeps that
-- correction to the few businesses of the last hour.
create or replace function public.business_map_new_cells_fold() returns integer
language plpgsql security definer set search_path = '' as $$
declare
  v_from timestamptz;
  v_to timestamptz := now() - interval '30 days';
  v_left integer;
begin
  perform pg_catalog.pg_advisory_xact_lock(public.business_map_new_window_lock());
  select w.new_after into v_from from public.business_map_new_window w for update;
  if v_to <= v_from then
    return 0;
  end if;
  with gone as materialized (
    select z::smallint as zoom, public.map_cell_x(b.lng, z) as cx, public.map_cell_y(b.lat, z) as cy, b.category_id,
           b.area_id, b.is_chain, coalesce(b.website_status, 'none') as web, count(*)::integer as n
    from public.businesses b, generate_series(0, public.map_grid_max_zoom()) z
    where b.discovered and not b.hidden and b.first_seen_at > v_from and b.first_seen_at <= v_to
    group by 1, 2, 3, 4, 5, 6, 7),
  cells as (
    update public.business_map_cells c set new_n = c.new_n - g.n
    from gone g
    where c.zoom = g.zoom and c.cx = g.cx and c.cy = g.cy and c.category_id = g.category_id and c.area_id = g.area_id
      and c.is_chain = g.is_chain and c.web = g.web
    returning 1),
  totals as (
    update public.business_map_cell_totals c set new_n = c.new_n - g.n
    from (select zoom, cx, cy, is_chain, web, sum(n)::integer as n from gone group by 1, 2, 3, 4, 5) g
    where c.zoom = g.zoom and c.cx = g.cx and c.cy = g.cy and c.is_chain = g.is_chain and c.web = g.web
    returning 1)
  -- Both updates run to their end whether read or not.
  select coalesce(sum(g.n) filter (where g.zoom = 0), 0)::integer into v_left from gone g;
  update public.business_map_new_window set new_after = v_to;
  return v_left;
end
$$;
revoke all on function public.business_map_new_cells_fold() from public;
grant execute on function public.business_map_new_cells_fold() to service_role;

-- What the grids' new counts lack in the cells of a box (`p_after`: the window's start, read
-- by the caller as a plain value so that the range reads the index on the first-seen time): the
-- businesses first seen between it and thirty days before the caller's clock, +1 where they are new now but not
-- counted (a clock behind the last fold), -1 where they are counted but no longer new.
create function public.business_map_new_moved(
  p_after timestamptz, p_cells box, p_zoom integer, p_category_ids uuid[], p_area_ids uuid[], p_include_chains boolean,
  p_web text[])
returns table (cx integer, cy integer, n bigint)
language sql stable as $$
  select public.map_cell_x(b.lng, p_zoom), public.map_cell_y(b.lat, p_zoom),
         sum(case when b.first_seen_at > now() - interval '30 days' then 1 else -1 end)
  from public.businesses b
  where b.discovered and not b.hidden
    and b.first_seen_at > least(p_after, now() - interval '30 days')
    and b.first_seen_at <= greatest(p_after, now() - interval '30 days')
    and b.lat between (p_cells[1])[1] and (p_cells[0])[1] and b.lng between (p_cells[1])[0] and (p_cells[0])[0]
    and (cardinality(p_category_ids) = 0 or b.category_id = any (p_category_ids))
    and (cardinality(p_area_ids) = 0 or b.area_id = any (p_area_ids))
    and (p_include_chains or not b.is_chain)
    and (cardinality(p_web) = 0 or coalesce(b.website_status, 'none') = any (p_web))
  group by 1, 2
$$;
revoke all on function public.business_map_new_moved(timestamptz, box, integer, uuid[], uuid[], boolean, text[]) from public;
grant execute on function public.business_map_new_moved(timestamptz, box, integer, uuid[], uuid[], boolean, text[])
  to authenticated, service_role;

create or replace function public.business_clusters(
  p_min_lat double precision, p_min_lng double precision, p_max_lat double precision, p_max_lng double precision,
  p_zoom integer,
  p_category_ids uuid[] default '{}', p_area_ids uuid[] default '{}', p_include_chains boolean default false,
  p_statuses text[] default '{}', p_callbacks text[] default '{}', p_web text[] default '{}',
  p_only_new boolean default false, p_tag_ids uuid[] default '{}', p_stages text[] default '{}')
returns table (lat double precision, lng double precision, total integer, client integer, rejected integer,
               new_count integer, business_id uuid)
language plpgsql stable set plan_cache_mode = force_custom_plan set jit = off as $$
#variable_conflict use_column
declare
  v_team uuid := public.current_team_id();
  v_z integer := least(greatest(coalesce(p_zoom, 0), 0), public.map_grid_max_zoom());
  v_box box := public.lead_box(p_min_lat, p_min_lng, p_max_lat, p_max_lng);
  v_x0 integer := public.map_cell_x(least(p_min_lng, p_max_lng), v_z);
  v_x1 integer := public.map_cell_x(greatest(p_min_lng, p_max_lng), v_z);
  v_y0 integer := public.map_cell_y(greatest(p_min_lat, p_max_lat), v_z);
  v_y1 integer := public.map_cell_y(least(p_min_lat, p_max_lat), v_z);
  v_cells box;
  c_ids uuid[] := coalesce(p_category_ids, '{}');
  a_ids uuid[] := coalesce(p_area_ids, '{}');
  chains boolean := coalesce(p_include_chains, false);
  sts text[] := coalesce(p_statuses, '{}');
  cbs text[] := coalesce(p_callbacks, '{}');
  webs text[] := coalesce(p_web, '{}');
  only_new boolean := coalesce(p_only_new, false);
  t_ids uuid[] := coalesce(p_tag_ids, '{}');
  stgs text[] := coalesce(p_stages, '{}');
  v_scan_below bigint := coalesce(nullif(current_setting('brontavela.map_scan_below', true), '')::bigint, 3000);
  v_after timestamptz := (select w.new_after from public.business_map_new_window w);
  -- Only statuses, none of them open: the team grid holds exactly those businesses.
  v_team_only boolean := cardinality(sts) > 0 and not 'open' = any (sts) and cardinality(cbs) = 0
                         and cardinality(t_ids) = 0 and cardinality(stgs) = 0 and not only_new;
begin
  -- Clusters stand for whole cells: every cell the box touches counts completely, so a cluster
  -- does not change while the map pans over it.
  v_cells := box((public.map_cell_box(v_x0, v_y1, v_z))[1], (public.map_cell_box(v_x1, v_y0, v_z))[0]);
  -- Few businesses in the box are counted faster one by one than through the grid, whose reads
  -- cost about the same however few businesses a cell holds.
  if (public.lead_filter_is_sparse(sts, cbs, only_new, t_ids, stgs) and not v_team_only)
     or public.map_box_businesses(0, 0, 3, 3, 0) < 10 * v_scan_below
     or (public.map_box_businesses(v_x0, v_y0, v_x1, v_y1, v_z) < v_scan_below
         and public.map_box_businesses(0, 0, 3, 3, 0) < 100 * v_scan_below) then
    return query
    with m as (
      select public.map_cell_x(m.lng, v_z) as cx, public.map_cell_y(m.lat, v_z) as cy, m.*
      from public.lead_match(v_team, v_cells, c_ids, a_ids, chains, sts, cbs, webs, only_new, t_ids, stgs) m)
    select avg(m.lat), avg(m.lng), count(*)::integer, (count(*) filter (where m.status = 'client'))::integer,
           (count(*) filter (where m.status = 'rejected'))::integer, (count(*) filter (where m.is_new))::integer,
           case when count(*) = 1 then min(m.id::text)::uuid end
    from m group by m.cx, m.cy
    order by 3 desc, 1, 2;
    return;
  end if;

  if v_team_only then
    return query
    with t as (
      select t.cx, t.cy, sum(t.n) as total, sum(t.sum_lat) as slat, sum(t.sum_lng) as slng,
             coalesce(sum(t.n) filter (where t.status = 'client'), 0) as client,
             coalesce(sum(t.n) filter (where t.status = 'rejected'), 0) as rejected,
             coalesce(sum(t.n) filter (where t.new_since > now() - interval '30 days'), 0) as new_count
      from public.business_map_team_cells t
      where t.team_id = v_team and t.zoom = v_z and t.cx between v_x0 and v_x1 and t.cy between v_y0 and v_y1
        and not t.hidden and t.status = any (sts)
        and (cardinality(c_ids) = 0 or t.category_id = any (c_ids))
        and (cardinality(a_ids) = 0 or t.area_id = any (a_ids))
        and (chains or not t.is_chain)
        and (cardinality(webs) = 0 or t.web = any (webs))
      group by t.cx, t.cy)
    select t.slat / t.total, t.slng / t.total, t.total::integer, t.client::integer, t.rejected::integer,
           t.new_count::integer,
           case when t.total = 1 then
             (select m.id from public.lead_match(v_team, public.map_cell_box(t.cx, t.cy, v_z), c_ids, a_ids, chains,
                                                 sts, cbs, webs, only_new, t_ids, stgs) m
              where public.map_cell_x(m.lng, v_z) = t.cx and public.map_cell_y(m.lat, v_z) = t.cy
              limit 1)
           end
    from t
    where t.total > 0
    order by 3 desc, 1, 2;
    return;
  end if;

  return query
  with base as materialized (
    -- Without a category or area filter the cells' totals answer; only one of the two branches
    -- runs (the plan is made for the actual filter).
    select g.cx, g.cy, sum(g.n)::bigint as n, sum(g.sum_lat) as slat, sum(g.sum_lng) as slng, sum(g.new_n)::bigint as new_n
    from public.business_map_cell_totals g
    where cardinality(c_ids) = 0 and cardinality(a_ids) = 0
      and g.zoom = v_z and g.cx between v_x0 and v_x1 and g.cy between v_y0 and v_y1
      and (chains or not g.is_chain)
      and (cardinality(webs) = 0 or g.web = any (webs))
    group by g.cx, g.cy
    union all
    select g.cx, g.cy, sum(g.n)::bigint as n, sum(g.sum_lat) as slat, sum(g.sum_lng) as slng, sum(g.new_n)::bigint as new_n
    from public.business_map_cells g
    where (cardinality(c_ids) > 0 or cardinality(a_ids) > 0)
      and g.zoom = v_z and g.cx between v_x0 and v_x1 and g.cy between v_y0 and v_y1
      and (cardinality(c_ids) = 0 or g.category_id = any (c_ids))
      and (cardinality(a_ids) = 0 or g.area_id = any (a_ids))
      and (chains or not g.is_chain)
      and (cardinality(webs) = 0 or g.web = any (webs))
    group by g.cx, g.cy),
  -- The team's rows that change a cell: hidden, or of a status the filter leaves out, or counted.
  adj as materialized (
    select t.cx, t.cy,
           sum(t.n) filter (where t.hidden or (cardinality(sts) > 0 and not t.status = any (sts))) as ex_n,
           coalesce(sum(t.sum_lat) filter (where t.hidden or (cardinality(sts) > 0 and not t.status = any (sts))), 0) as ex_lat,
           coalesce(sum(t.sum_lng) filter (where t.hidden or (cardinality(sts) > 0 and not t.status = any (sts))), 0) as ex_lng,
           coalesce(sum(t.n) filter (where not t.hidden and t.status = 'client'
                                       and (cardinality(sts) = 0 or t.status = any (sts))), 0) as client,
           coalesce(sum(t.n) filter (where not t.hidden and t.status = 'rejected'
                                       and (cardinality(sts) = 0 or t.status = any (sts))), 0) as rejected,
           coalesce(sum(t.n) filter (where (t.hidden or (cardinality(sts) > 0 and not t.status = any (sts)))
                                       and t.new_since > now() - interval '30 days'), 0) as ex_new
    from public.business_map_team_cells t
    where t.team_id = v_team and t.zoom = v_z and t.cx between v_x0 and v_x1 and t.cy between v_y0 and v_y1
      and (cardinality(c_ids) = 0 or t.category_id = any (c_ids))
      and (cardinality(a_ids) = 0 or t.area_id = any (a_ids))
      and (chains or not t.is_chain)
      and (cardinality(webs) = 0 or t.web = any (webs))
    group by t.cx, t.cy),
  moved as materialized (
    select * from public.business_map_new_moved(v_after, v_cells, v_z, c_ids, a_ids, chains, webs)),
  cells as (
    select base.cx, base.cy, base.n - coalesce(adj.ex_n, 0) as total,
           (base.slat - coalesce(adj.ex_lat, 0)) as slat, (base.slng - coalesce(adj.ex_lng, 0)) as slng,
           coalesce(adj.client, 0) as client, coalesce(adj.rejected, 0) as rejected,
           greatest(base.new_n + coalesce(moved.n, 0) - coalesce(adj.ex_new, 0), 0) as new_count
    from base
    left join adj on adj.cx = base.cx and adj.cy = base.cy
    left join moved on moved.cx = base.cx and moved.cy = base.cy)
  select c.slat / c.total, c.slng / c.total, c.total::integer, c.client::integer, c.rejected::integer,
         c.new_count::integer,
         case when c.total = 1 then
           (select m.id from public.lead_match(v_team, public.map_cell_box(c.cx, c.cy, v_z), c_ids, a_ids, chains,
                                               sts, cbs, webs, only_new, t_ids, stgs) m
            where public.map_cell_x(m.lng, v_z) = c.cx and public.map_cell_y(m.lat, v_z) = c.cy
            limit 1)
         end
  from cells c
  where c.total > 0
  order by 3 desc, 1, 2;
end
$$;

create or replace function public.status_counts(
  p_category_ids uuid[] default '{}', p_area_ids uuid[] default '{}', p_include_chains boolean default false,
  p_statuses text[] default '{}', p_callbacks text[] default '{}', p_web text[] default '{}',
  p_only_new boolean default false, p_tag_ids uuid[] default '{}', p_stages text[] default '{}')
returns jsonb
language plpgsql stable set plan_cache_mode = force_custom_plan set jit = off as $$
#variable_conflict use_column
declare
  v_team uuid := public.current_team_id();
  c_ids uuid[] := coalesce(p_category_ids, '{}');
  a_ids uuid[] := coalesce(p_area_ids, '{}');
  chains boolean := coalesce(p_include_chains, false);
  sts text[] := coalesce(p_statuses, '{}');
  cbs text[] := coalesce(p_callbacks, '{}');
  webs text[] := coalesce(p_web, '{}');
  only_new boolean := coalesce(p_only_new, false);
  t_ids uuid[] := coalesce(p_tag_ids, '{}');
  stgs text[] := coalesce(p_stages, '{}');
  v_total bigint;
  v_client bigint;
  v_rejected bigint;
  v_new bigint;
  v_after timestamptz := (select w.new_after from public.business_map_new_window w);
begin
  if public.lead_filter_is_sparse(sts, cbs, only_new, t_ids, stgs) then
    select count(*), count(*) filter (where m.status = 'client'), count(*) filter (where m.status = 'rejected'),
           count(*) filter (where m.is_new)
      into v_total, v_client, v_rejected, v_new
    from public.lead_match(v_team, public.lead_world(), c_ids, a_ids, chains, sts, cbs, webs, only_new, t_ids, stgs) m;
  else
    -- Zoom 0 of the grid holds the whole catalogue in a handful of cells.
    select coalesce(sum(g.n), 0) into v_total
    from public.business_map_cells g
    where g.zoom = 0
      and (cardinality(c_ids) = 0 or g.category_id = any (c_ids))
      and (cardinality(a_ids) = 0 or g.area_id = any (a_ids))
      and (chains or not g.is_chain)
      and (cardinality(webs) = 0 or g.web = any (webs));
    select v_total - coalesce(sum(t.n) filter (where t.hidden or (cardinality(sts) > 0 and not t.status = any (sts))), 0),
           coalesce(sum(t.n) filter (where not t.hidden and t.status = 'client'
                                       and (cardinality(sts) = 0 or t.status = any (sts))), 0),
           coalesce(sum(t.n) filter (where not t.hidden and t.status = 'rejected'
                                       and (cardinality(sts) = 0 or t.status = any (sts))), 0),
           - coalesce(sum(t.n) filter (where (t.hidden or (cardinality(sts) > 0 and not t.status = any (sts)))
                                         and t.new_since > now() - interval '30 days'), 0)
      into v_total, v_client, v_rejected, v_new
    from public.business_map_team_cells t
    where t.team_id = v_team and t.zoom = 0
      and (cardinality(c_ids) = 0 or t.category_id = any (c_ids))
      and (cardinality(a_ids) = 0 or t.area_id = any (a_ids))
      and (chains or not t.is_chain)
      and (cardinality(webs) = 0 or t.web = any (webs));
    select v_new + coalesce(sum(g.new_n), 0) into v_new
    from public.business_map_cells g
    where g.zoom = 0
      and (cardinality(c_ids) = 0 or g.category_id = any (c_ids))
      and (cardinality(a_ids) = 0 or g.area_id = any (a_ids))
      and (chains or not g.is_chain)
      and (cardinality(webs) = 0 or g.web = any (webs));
    select v_new + coalesce(sum(m.n), 0) into v_new
    from public.business_map_new_moved(v_after, public.lead_world(), 0, c_ids, a_ids, chains, webs) m;
  end if;
  return jsonb_build_object('total', v_total, 'open', v_total - v_client - v_rejected, 'client', v_client,
                            'rejected', v_rejected, 'new', v_new);
end
$$;
