-- New businesses counted per cell, so a viewport's "new" counts read only its own cells.
--
-- A business is new for thirty days after it was first seen (when it was discovered and is on
-- the maps). The window moves with the clock, so the counts cannot live in the catalogue grid
-- itself; they used to be counted per call from the index on `first_seen_at`, which cannot
-- narrow to the box: every call, however small its box, read every new business of the
-- country. This grid keeps the new businesses per cell and zoom with their first-seen time in
-- the key, so a viewport reads its own cells' rows and keeps those still inside the window.
--
-- Leaving the window needs no write: a row whose time has passed simply stops counting. The
-- triggers only enter businesses that are new when they are written (one that is not new then
-- never becomes new later unless a write changes it, which runs them again), so every row still
-- inside the window is exact; rows that fell out of it are dead weight that
-- `business_map_new_cells_fold` clears, a day late so that no transaction still running with an
-- earlier clock misses a row it would count.

create table public.business_map_new_cells (
  zoom smallint not null,
  cx integer not null,
  cy integer not null,
  first_seen_at timestamptz not null,
  category_id uuid not null,
  area_id uuid not null,
  is_chain boolean not null,
  web text not null,
  n integer not null,
  primary key (zoom, cx, cy, first_seen_at, category_id, area_id, is_chain, web) include (n)
);

alter table public.business_map_new_cells enable row level security;
create policy business_map_new_cells_read on public.business_map_new_cells for select to authenticated using (true);
grant select on public.business_map_new_cells to authenticated;
grant all on public.business_map_new_cells to service_role;

insert into public.business_map_new_cells (zoom, cx, cy, first_seen_at, category_id, area_id, is_chain, web, n)
select z::smallint, public.map_cell_x(b.lng, z), public.map_cell_y(b.lat, z), b.first_seen_at, b.category_id,
       b.area_id, b.is_chain, coalesce(b.website_status, 'none'), count(*)::integer
from public.businesses b, generate_series(0, public.map_grid_max_zoom()) z
where b.discovered and not b.hidden and b.first_seen_at > now() - interval '30 days'
group by 1, 2, 3, 4, 5, 6, 7, 8;

create type public.business_map_new_point as (
  lat double precision, lng double precision, first_seen_at timestamptz, category_id uuid, area_id uuid,
  is_chain boolean, web text, sign integer);

-- As the catalogue grid's trigger: each event names its rows, one statement applies them to
-- every zoom. Only businesses that are new at the time of the write count, so a move, a
-- do-not-call or an erasing of any other business ends after the first statement.
create function public.business_map_new_cells_apply() returns trigger
language plpgsql security definer set search_path = '' as $$
declare
  v_since timestamptz := now() - interval '30 days';
  v_points public.business_map_new_point[];
  v_gone public.business_map_new_cells[];
begin
  if tg_op = 'INSERT' then
    v_points := array(select row(r.lat, r.lng, r.first_seen_at, r.category_id, r.area_id, r.is_chain,
                                 coalesce(r.website_status, 'none'), 1)::public.business_map_new_point
                      from new_rows r where r.discovered and not r.hidden and r.first_seen_at > v_since);
  elsif tg_op = 'DELETE' then
    v_points := array(select row(r.lat, r.lng, r.first_seen_at, r.category_id, r.area_id, r.is_chain,
                                 coalesce(r.website_status, 'none'), -1)::public.business_map_new_point
                      from old_rows r where r.discovered and not r.hidden and r.first_seen_at > v_since);
  else
    v_points := array(
      select row(m.lat, m.lng, m.first_seen_at, m.category_id, m.area_id, m.is_chain, coalesce(m.website_status, 'none'),
                 m.sign)::public.business_map_new_point
      from old_rows o full join new_rows n on n.id = o.id
      cross join lateral (values (o.lat, o.lng, o.first_seen_at, o.category_id, o.area_id, o.is_chain, o.website_status,
                                  o.discovered and not o.hidden, -1),
                                 (n.lat, n.lng, n.first_seen_at, n.category_id, n.area_id, n.is_chain, n.website_status,
                                  n.discovered and not n.hidden, 1))
        m (lat, lng, first_seen_at, category_id, area_id, is_chain, website_status, shown, sign)
      where (o.discovered or n.discovered)
        and (o.first_seen_at > v_since or n.first_seen_at > v_since)
        and (o.lat, o.lng, o.first_seen_at, o.category_id, o.area_id, o.is_chain, o.website_status, o.discovered, o.hidden)
            is distinct from
            (n.lat, n.lng, n.first_seen_at, n.category_id, n.area_id, n.is_chain, n.website_status, n.discovered, n.hidden)
        -- The side a row lacks (a changed id) has no values and drops out here.
        and m.shown and m.first_seen_at > v_since);
  end if;
  if cardinality(v_points) = 0 then
    return null;
  end if;

  with deltas as (
    select z::smallint as zoom, public.map_cell_x(p.lng, z) as cx, public.map_cell_y(p.lat, z) as cy, p.first_seen_at,
           p.category_id, p.area_id, p.is_chain, p.web, sum(p.sign)::integer as n
    from unnest(v_points) p, generate_series(0, public.map_grid_max_zoom()) z
    group by 1, 2, 3, 4, 5, 6, 7, 8
    having sum(p.sign) <> 0),
  cells as (
    insert into public.business_map_new_cells as c (zoom, cx, cy, first_seen_at, category_id, area_id, is_chain, web, n)
    select * from deltas
    on conflict (zoom, cx, cy, first_seen_at, category_id, area_id, is_chain, web) do update set n = c.n + excluded.n
    returning c as cell)
  select array_agg(cell) into v_gone from cells where (cell).n <= 0;
  if v_gone is not null then
    delete from public.business_map_new_cells c
    using unnest(v_gone) g
    where c.zoom = g.zoom and c.cx = g.cx and c.cy = g.cy and c.first_seen_at = g.first_seen_at
      and c.category_id = g.category_id and c.area_id = g.area_id and c.is_chain = g.is_chain and c.web = g.web
      and c.n <= 0;
  end if;
  return null;
end
$$;
revoke all on function public.business_map_new_cells_apply() from public;

create trigger business_map_new_cells_insert after insert on public.businesses
  referencing new table as new_rows for each statement execute function public.business_map_new_cells_apply();
create trigger business_map_new_cells_update after update on public.businesses
  referencing old table as old_rows new table as new_rows for each statement execute function public.business_map_new_cells_apply();
create trigger business_map_new_cells_delete after delete on public.businesses
  referencing old table as old_rows for each statement execute function public.business_map_new_cells_apply();

-- Clears the rows of businesses that are no longer new; returns how many went. The counts do
-- not need it (such rows no longer count), only the grid's size: the gateway runs it at start
-- and every hour.
create function public.business_map_new_cells_fold() returns integer
language sql security definer set search_path = '' as $$
  with gone as (
    delete from public.business_map_new_cells where first_seen_at <= now() - interval '31 days' returning 1)
  select count(*)::integer from gone
$$;
revoke all on function public.business_map_new_cells_fold() from public;
grant execute on function public.business_map_new_cells_fold() to service_role;

-- Small boxes and small catalogues are counted from the businesses themselves.
--
-- The grid costs a call a few reads that hardly depend on how many businesses a box holds; a box
-- of a small catalogue, or a small box of a large one, is counted faster from its matching
-- businesses, the way sparse filters already are. Which way a call goes is decided from the cell
-- totals three zooms up (a handful of rows that over-count the box a little) and at zoom 0 (the
-- catalogue), against `brontavela.map_scan_below`: any box of a catalogue of fewer than ten
-- times as many businesses is scanned, and a box of fewer in a catalogue of fewer than a hundred
-- times as many (3,000 unless set; 0 turns the scan off). Measured
-- (bench/map_queries/small_boxes.sql): at 10,000 businesses the scan was faster for every box,
-- at 100,000 below about 3,000 in the box and slower above, at 1,000,000 slower even there (its
-- pages are seldom cached, the grid's few rows are). Both ways count the same businesses.

create function public.map_box_businesses(p_x0 integer, p_y0 integer, p_x1 integer, p_y1 integer, p_zoom integer)
returns bigint
language sql stable parallel safe as $$
  select coalesce(sum(t.n), 0)::bigint
  from public.business_map_cell_totals t
  where t.zoom = greatest(p_zoom - 3, 0)
    and t.cx between p_x0 >> least(p_zoom, 3) and p_x1 >> least(p_zoom, 3)
    and t.cy between p_y0 >> least(p_zoom, 3) and p_y1 >> least(p_zoom, 3)
$$;
revoke all on function public.map_box_businesses(integer, integer, integer, integer, integer) from public;
grant execute on function public.map_box_businesses(integer, integer, integer, integer, integer) to authenticated, service_role;

-- The viewport's new counts from the new grid, and small boxes counted one by one.
create or replace function public.business_clusters(
  p_min_lat double precision, p_min_lng double precision, p_max_lat double precision, p_max_lng double precision,
  p_zoom integer,
  p_category_ids uuid[] default '{}', p_area_ids uuid[] default '{}', p_include_chains boolean default false,
  p_statuses text[] default '{}', p_callbacks text[] default '{}', p_web text[] default '{}',
  p_only_new boolean default false, p_tag_ids uuid[] default '{}', p_stages text[] default '{}')
returns table (lat double precision, lng double precision, total integer, client integer, rejected integer,
               new_count integer, business_id uuid)
language plpgsql stable set plan_cache_mode = force_custom_plan as $$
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
begin
  -- Clusters stand for whole cells: every cell the box touches counts completely, so a cluster
  -- does not change while the map pans over it.
  v_cells := box((public.map_cell_box(v_x0, v_y1, v_z))[1], (public.map_cell_box(v_x1, v_y0, v_z))[0]);
  -- Few businesses in the box are counted faster one by one than through the grid, whose reads
  -- cost about the same however few businesses a cell holds.
  if public.lead_filter_is_sparse(sts, cbs, only_new, t_ids, stgs)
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

  return query
  with base as materialized (
    -- Without a category or area filter the cells' totals answer; only one of the two branches
    -- runs (the plan is made for the actual filter).
    select g.cx, g.cy, sum(g.n)::bigint as n, sum(g.sum_lat) as slat, sum(g.sum_lng) as slng
    from public.business_map_cell_totals g
    where cardinality(c_ids) = 0 and cardinality(a_ids) = 0
      and g.zoom = v_z and g.cx between v_x0 and v_x1 and g.cy between v_y0 and v_y1
      and (chains or not g.is_chain)
      and (cardinality(webs) = 0 or g.web = any (webs))
    group by g.cx, g.cy
    union all
    select g.cx, g.cy, sum(g.n)::bigint as n, sum(g.sum_lat) as slat, sum(g.sum_lng) as slng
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
  fresh as materialized (
    select f.cx, f.cy, sum(f.n) as n
    from public.business_map_new_cells f
    where f.zoom = v_z and f.cx between v_x0 and v_x1 and f.cy between v_y0 and v_y1
      and f.first_seen_at > now() - interval '30 days'
      and (cardinality(c_ids) = 0 or f.category_id = any (c_ids))
      and (cardinality(a_ids) = 0 or f.area_id = any (a_ids))
      and (chains or not f.is_chain)
      and (cardinality(webs) = 0 or f.web = any (webs))
    group by 1, 2),
  cells as (
    select base.cx, base.cy, base.n - coalesce(adj.ex_n, 0) as total,
           (base.slat - coalesce(adj.ex_lat, 0)) as slat, (base.slng - coalesce(adj.ex_lng, 0)) as slng,
           coalesce(adj.client, 0) as client, coalesce(adj.rejected, 0) as rejected,
           greatest(coalesce(fresh.n, 0) - coalesce(adj.ex_new, 0), 0) as new_count
    from base
    left join adj on adj.cx = base.cx and adj.cy = base.cy
    left join fresh on fresh.cx = base.cx and fresh.cy = base.cy)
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
language plpgsql stable set plan_cache_mode = force_custom_plan as $$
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
    select v_new + coalesce(sum(f.n), 0) into v_new
    from public.business_map_new_cells f
    where f.zoom = 0 and f.first_seen_at > now() - interval '30 days'
      and (cardinality(c_ids) = 0 or f.category_id = any (c_ids))
      and (cardinality(a_ids) = 0 or f.area_id = any (a_ids))
      and (chains or not f.is_chain)
      and (cardinality(webs) = 0 or f.web = any (webs));
  end if;
  return jsonb_build_object('total', v_total, 'open', v_total - v_client - v_rejected, 'client', v_client,
                            'rejected', v_rejected, 'new', v_new);
end
$$;
