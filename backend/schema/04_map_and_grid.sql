-- The map, list, count, search and export reads of the browse screens.
--
-- Every read takes the nine filter parameters; the team is never a parameter, it is the caller's
-- current team. Businesses off the maps (do-not-call, or hidden for the caller's team) never
-- match. The clusters and the counts read a grid of catalogue aggregates kept per zoom level by
-- triggers, and correct it with the few rows the caller's team keeps, so a viewport costs a few
-- thousand grid rows however many businesses it holds.

-- What the grid knows of a business: its position and filter values, with +1 for coming onto
-- the maps (or into a cell) and -1 for leaving.
create type public.business_map_point as (
  lat double precision, lng double precision, category_id uuid, area_id uuid, is_chain boolean, web text, sign integer,
  discovered boolean, first_seen_at timestamptz);

-- Businesses on the maps, counted per cell and per value of the catalogue filters.
create table public.business_map_cells (
  zoom smallint not null,
  cx integer not null,
  cy integer not null,
  category_id uuid not null,
  area_id uuid not null,
  is_chain boolean not null,
  web text not null,
  n integer not null,
  sum_lat double precision not null,
  sum_lng double precision not null,
  new_n integer not null default 0,
  primary key (zoom, cx, cy, category_id, area_id, is_chain, web) include (n, sum_lat, sum_lng, new_n)
);
create index business_map_cells_category_idx on public.business_map_cells (zoom, category_id, cx, cy)
  include (area_id, is_chain, web, n, sum_lat, sum_lng, new_n) where zoom <= 9;
-- The same for the deeper zooms, where a city's box holds tens of thousands of grid rows (every
-- category, area, chain mark and web status of each cell) of which a few categories are a few
-- percent. Single writes leave it alone (their changes wait in the pending rows); a fold or a
-- batch write adds one more entry per zoom.
create index business_map_cells_category_deep_idx on public.business_map_cells (zoom, category_id, cx, cy)
  include (area_id, is_chain, web, n, sum_lat, sum_lng, new_n) where zoom >= 10;
alter table public.business_map_cells enable row level security;
grant select on public.business_map_cells to authenticated;
grant all on public.business_map_cells to service_role;

-- The team side of the grid: per team and cell, the team's rows that change what the catalogue
-- grid says (hidden for the team, or not open). New businesses keep their first-seen time in
-- the key, so the 30-day window can be applied when reading.
create table public.business_map_team_cells (
  team_id uuid not null,
  zoom smallint not null,
  cx integer not null,
  cy integer not null,
  category_id uuid not null,
  area_id uuid not null,
  is_chain boolean not null,
  web text not null,
  status text not null,
  hidden boolean not null,
  new_since timestamptz,
  n integer not null,
  sum_lat double precision not null,
  sum_lng double precision not null
);
create unique index business_map_team_cells_key on public.business_map_team_cells
  (team_id, zoom, cx, cy, category_id, area_id, is_chain, web, status, hidden, new_since)
  include (n, sum_lat, sum_lng) nulls not distinct;
alter table public.business_map_team_cells enable row level security;
grant select on public.business_map_team_cells to authenticated;
grant all on public.business_map_team_cells to service_role;

-- Each cell's totals per chain mark and web status (at most eight rows a cell), for the views
-- without a category or area filter: the full grid keeps a row per cell and value of every
-- catalogue filter, so a city cell holds dozens of rows. The same statement triggers keep both
-- exact; the clusters read the totals when the filter allows and the full grid otherwise. The
-- new businesses' positions are summed here too (`new_lat`, `new_lng`, over the businesses
-- `new_n` counts), so that "only new" without a category or area filter places its clusters from
-- these rows instead of counting the new businesses one by one.
create table public.business_map_cell_totals (
  zoom smallint not null,
  cx integer not null,
  cy integer not null,
  is_chain boolean not null,
  web text not null,
  n integer not null,
  sum_lat double precision not null,
  sum_lng double precision not null,
  new_n integer not null default 0,
  new_lat double precision not null default 0,
  new_lng double precision not null default 0,
  primary key (zoom, cx, cy, is_chain, web) include (n, sum_lat, sum_lng, new_n, new_lat, new_lng)
);
alter table public.business_map_cell_totals enable row level security;
grant select on public.business_map_cell_totals to authenticated;
grant all on public.business_map_cell_totals to service_role;

-- The moment after which the grids count a business as new. `business_map_cells` and
-- `business_map_cell_totals` count, beside all businesses, the new ones (`new_n`): those first
-- seen after `new_after`. The window moves only when `business_map_new_cells_fold()` runs (the
-- gateway runs it at start and every hour): it takes the businesses whose thirty days ended out
-- of the counts and moves `new_after` towards thirty days ago. A call corrects the counts by the
-- few businesses first seen between `new_after` and its own thirty days ago (the other way round
-- when the caller's clock is behind the last fold), so every count is exact at every moment.
-- Writes of the grids and the fold exclude each other through an advisory lock (writers share
-- it), and a writer reads `new_after` after taking it, so a write and a fold never both miss or
-- both count a business.
create table public.business_map_new_window (
  id boolean primary key default true check (id),
  new_after timestamptz not null
);
alter table public.business_map_new_window enable row level security;
grant select on public.business_map_new_window to authenticated;
grant all on public.business_map_new_window to service_role;

-- A write of a few businesses does not touch the grids: its businesses' changes wait here (one
-- row a business and sign, with the deepest zoom's cell) until `business_map_cells_pending_fold()`
-- adds them to both grids (the fold of the window of new businesses runs it first, the gateway
-- at start and every hour). A write's cells of the sixteen zooms sit on as many pages of each
-- grid and its key, most of them not in memory; this table is small and read often. Every read
-- of the grids adds these rows in, in the same statement, so what it counts is exact whether
-- they were folded or not; their new count is taken against the window's start as the grids'
-- is (the window moves only after the fold has emptied this table). Larger writes (an import,
-- a batch of moves) go to the grids at once. The window's fold leaves here the businesses whose
-- thirty days ended (two rows each, see there).
create table public.business_map_cells_pending (
  id bigint generated always as identity primary key,
  lat double precision not null,
  lng double precision not null,
  grid_x integer not null,
  grid_y integer not null,
  category_id uuid not null,
  area_id uuid not null,
  is_chain boolean not null,
  web text not null,
  sign integer not null,
  discovered boolean not null,
  first_seen_at timestamptz
);
create index business_map_cells_pending_cell_idx on public.business_map_cells_pending (grid_x, grid_y)
  include (lat, lng, category_id, area_id, is_chain, web, sign, discovered, first_seen_at);
alter table public.business_map_cells_pending enable row level security;
grant select on public.business_map_cells_pending to authenticated;
grant all on public.business_map_cells_pending to service_role;

-- The most businesses (counted once per sign) that a statement leaves in the pending changes.
create function public.business_map_pending_most() returns integer
language sql immutable parallel safe as $$ select 32 $$;
revoke all on function public.business_map_pending_most() from public;

-- The geographic box of one cell (west, south, east, north as a box of (lng, lat) points).
create function public.map_cell_box(p_cx integer, p_cy integer, p_zoom integer) returns box
language sql immutable parallel safe as $$
  select box(point(p_cx / (2.0 ^ (p_zoom + 2)) * 360.0 - 180.0,
                   degrees(atan(sinh(pi() * (1.0 - 2.0 * (p_cy + 1) / (2.0 ^ (p_zoom + 2))))))),
             point((p_cx + 1) / (2.0 ^ (p_zoom + 2)) * 360.0 - 180.0,
                   degrees(atan(sinh(pi() * (1.0 - 2.0 * p_cy / (2.0 ^ (p_zoom + 2))))))))
$$;
revoke all on function public.map_cell_box(integer, integer, integer) from public;
grant execute on function public.map_cell_box(integer, integer, integer) to authenticated, service_role;

-- Transition tables exist only for their own event, so each event names its rows in a short
-- statement of its own; one statement then applies them to every zoom. An update takes only the
-- rows whose map values changed: a rename or a phone fix leaves the grid alone.
create function public.business_map_cells_apply() returns trigger
language plpgsql security definer set search_path = '' as $$
declare
  v_points public.business_map_point[];
  v_after timestamptz;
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
  if cardinality(v_points) <= public.business_map_pending_most() then
    -- Changes that cancel out (a first-seen time moved within the window or outside it) are left
    -- out, as the grid's write leaves them.
    select w.new_after into v_after from public.business_map_new_window w;
    insert into public.business_map_cells_pending
      (lat, lng, grid_x, grid_y, category_id, area_id, is_chain, web, sign, discovered, first_seen_at)
    select p.lat, p.lng, public.map_cell_x(p.lng, public.map_grid_max_zoom()),
           public.map_cell_y(p.lat, public.map_grid_max_zoom()), p.category_id, p.area_id, p.is_chain, p.web, p.sign,
           coalesce(p.discovered, false), p.first_seen_at
    from unnest(v_points) p
    where (p.lat, p.lng, p.category_id, p.area_id, p.is_chain, p.web,
           coalesce(p.discovered and p.first_seen_at > v_after, false)) in (
      select q.lat, q.lng, q.category_id, q.area_id, q.is_chain, q.web,
             coalesce(q.discovered and q.first_seen_at > v_after, false)
      from unnest(v_points) q
      group by 1, 2, 3, 4, 5, 6, 7
      having sum(q.sign) <> 0);
  else
    perform public.business_map_cells_add(v_points);
  end if;
  return null;
end
$$;
revoke all on function public.business_map_cells_apply() from public;

-- Adds the given changes to both grids; the caller holds the lock of the grids' writers.
create function public.business_map_cells_add(p_points public.business_map_point[]) returns void
language plpgsql security definer set search_path = '' as $$
declare
  v_after timestamptz;
  v_gone public.business_map_cells[];
  v_gone_totals public.business_map_cell_totals[];
begin
  select w.new_after into v_after from public.business_map_new_window w;

  -- Each cell's change is worked out once and applied to the grid and, summed over the
  -- catalogue filters, to the cells' totals. A change of the first-seen time alone changes only
  -- the new counts, and only when the business crosses the window's start.
  with deltas as materialized (
    select z::smallint as zoom, public.map_cell_x(p.lng, z) as cx, public.map_cell_y(p.lat, z) as cy,
           p.category_id, p.area_id, p.is_chain, p.web,
           sum(p.sign)::integer as n, sum(p.sign * p.lat) as sum_lat, sum(p.sign * p.lng) as sum_lng,
           coalesce(sum(p.sign) filter (where p.discovered and p.first_seen_at > v_after), 0)::integer as new_n,
           coalesce(sum(p.sign * p.lat) filter (where p.discovered and p.first_seen_at > v_after), 0) as new_lat,
           coalesce(sum(p.sign * p.lng) filter (where p.discovered and p.first_seen_at > v_after), 0) as new_lng
    from unnest(p_points) p, generate_series(0, public.map_grid_max_zoom()) z
    group by 1, 2, 3, 4, 5, 6, 7
    having sum(p.sign) <> 0 or sum(p.sign * p.lat) <> 0 or sum(p.sign * p.lng) <> 0
        or coalesce(sum(p.sign) filter (where p.discovered and p.first_seen_at > v_after), 0) <> 0
        or coalesce(sum(p.sign * p.lat) filter (where p.discovered and p.first_seen_at > v_after), 0) <> 0
        or coalesce(sum(p.sign * p.lng) filter (where p.discovered and p.first_seen_at > v_after), 0) <> 0),
  cells as (
    insert into public.business_map_cells as c (zoom, cx, cy, category_id, area_id, is_chain, web, n, sum_lat, sum_lng,
                                                new_n)
    select d.zoom, d.cx, d.cy, d.category_id, d.area_id, d.is_chain, d.web, d.n, d.sum_lat, d.sum_lng, d.new_n
    from deltas d
    on conflict (zoom, cx, cy, category_id, area_id, is_chain, web) do update
      set n = c.n + excluded.n, sum_lat = c.sum_lat + excluded.sum_lat, sum_lng = c.sum_lng + excluded.sum_lng,
          new_n = c.new_n + excluded.new_n
    returning c as cell),
  totals as (
    insert into public.business_map_cell_totals as c (zoom, cx, cy, is_chain, web, n, sum_lat, sum_lng, new_n, new_lat,
                                                      new_lng)
    select d.zoom, d.cx, d.cy, d.is_chain, d.web, sum(d.n)::integer, sum(d.sum_lat), sum(d.sum_lng), sum(d.new_n)::integer,
           sum(d.new_lat), sum(d.new_lng)
    from deltas d
    group by 1, 2, 3, 4, 5
    having sum(d.n) <> 0 or sum(d.sum_lat) <> 0 or sum(d.sum_lng) <> 0 or sum(d.new_n) <> 0
        or sum(d.new_lat) <> 0 or sum(d.new_lng) <> 0
    on conflict (zoom, cx, cy, is_chain, web) do update
      set n = c.n + excluded.n, sum_lat = c.sum_lat + excluded.sum_lat, sum_lng = c.sum_lng + excluded.sum_lng,
          new_n = c.new_n + excluded.new_n, new_lat = c.new_lat + excluded.new_lat, new_lng = c.new_lng + excluded.new_lng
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
end
$$;
revoke all on function public.business_map_cells_add(public.business_map_point[]) from public;

-- Adds the oldest pending changes, at most `p_most` rows (all without it), to the grids and
-- takes them out of their table; returns how many rows it took.
create function public.business_map_cells_pending_fold(p_most integer default null) returns integer
language plpgsql security definer set search_path = '' as $$
declare
  v_points public.business_map_point[];
begin
  perform pg_catalog.pg_advisory_xact_lock(public.business_map_new_window_lock());
  with taken as (
    delete from public.business_map_cells_pending p
    where p_most is null or p.id in (select q.id from public.business_map_cells_pending q order by q.id limit p_most)
    returning p.lat, p.lng, p.category_id, p.area_id, p.is_chain, p.web, p.sign, p.discovered, p.first_seen_at)
  select array_agg(row(t.lat, t.lng, t.category_id, t.area_id, t.is_chain, t.web, t.sign, t.discovered,
                       t.first_seen_at)::public.business_map_point)
    into v_points
  from taken t;
  if v_points is null then
    return 0;
  end if;
  perform public.business_map_cells_add(v_points);
  return cardinality(v_points);
end
$$;
revoke all on function public.business_map_cells_pending_fold(integer) from public;
grant execute on function public.business_map_cells_pending_fold(integer) to service_role;

-- Adds (sign +1) or removes (-1) the given team rows, with their business's current catalogue
-- values, in every zoom of the team grid. The rows' count is not known when the statement is
-- planned (the set from the JSON is estimated alike for any array), so a plan made for the call's
-- array is the same as the one kept: planned afresh, as the first calls of a session were, it cost
-- a status row's first write in a session about 1-3 ms a call, four calls a do-not-call.
create function public.business_map_team_cells_add(p_rows jsonb, p_sign integer) returns void
language plpgsql volatile security definer set search_path = '' set plan_cache_mode = force_generic_plan as $$
begin
  insert into public.business_map_team_cells as c
    (team_id, zoom, cx, cy, category_id, area_id, is_chain, web, status, hidden, new_since, n, sum_lat, sum_lng)
  select r.team_id, z::smallint, public.map_cell_x(b.lng, z), public.map_cell_y(b.lat, z), b.category_id, b.area_id,
         b.is_chain, coalesce(b.website_status, 'none'), r.status, r.hidden,
         case when b.discovered then b.first_seen_at end,
         sum(p_sign)::integer, sum(p_sign * b.lat), sum(p_sign * b.lng)
  from jsonb_to_recordset(p_rows) as r (business_id uuid, team_id uuid, status text, hidden boolean)
  join public.businesses b on b.id = r.business_id and not b.hidden
  cross join generate_series(0, public.map_grid_max_zoom()) z
  where r.hidden or r.status <> 'open'
  group by 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11
  on conflict (team_id, zoom, cx, cy, category_id, area_id, is_chain, web, status, hidden, new_since) do update
    set n = c.n + excluded.n, sum_lat = c.sum_lat + excluded.sum_lat, sum_lng = c.sum_lng + excluded.sum_lng;
end
$$;
revoke all on function public.business_map_team_cells_add(jsonb, integer) from public;

-- Only the rows the team grid keeps (hidden for the team, or not open) change it; a statement
-- without any (a call's notes, a row written open, an update of no row) leaves it alone. Their
-- businesses are locked first (shared, in key order): a concurrent move of one of them waits for
-- this transaction, or this one for the move, so that whichever comes second sees the other's
-- rows and values (a status row written while its business moved was otherwise counted where the
-- business had been, in both tables of the team's rows).
create function public.business_map_team_cells_apply() returns trigger
language plpgsql security definer set search_path = '' as $$
declare
  v_old jsonb;
  v_new jsonb;
  v_off boolean;
begin
  if tg_op in ('UPDATE', 'DELETE') then
    select jsonb_agg(jsonb_build_object('business_id', o.business_id, 'team_id', o.team_id, 'status', o.status,
                                        'hidden', o.hidden))
      into v_old
    from old_rows o where o.hidden or o.status <> 'open';
  end if;
  if tg_op in ('INSERT', 'UPDATE') then
    select jsonb_agg(jsonb_build_object('business_id', n.business_id, 'team_id', n.team_id, 'status', n.status,
                                        'hidden', n.hidden))
      into v_new
    from new_rows n where n.hidden or n.status <> 'open';
  end if;
  if v_old is null and v_new is null then
    return null;
  end if;
  -- The grid counts only businesses on the maps: rows of businesses off them (a do-not-call
  -- hides the business before its team's row is written) change nothing there either. The
  -- aggregate reads (and so locks) every row of the lock's subquery.
  select coalesce(bool_and(l.hidden), true) into v_off
  from (select b.hidden from public.businesses b
        where b.id in (select (r ->> 'business_id')::uuid
                       from jsonb_array_elements(coalesce(v_old, '[]') || coalesce(v_new, '[]')) r)
        order by b.id for share) l;
  if v_off then
    return null;
  end if;
  if v_old is not null then
    perform public.business_map_team_cells_add(v_old, -1);
  end if;
  if v_new is not null then
    perform public.business_map_team_cells_add(v_new, 1);
  end if;
  return null;
end
$$;
revoke all on function public.business_map_team_cells_apply() from public;

-- The day that "today" means for callbacks: the catalogue is Greek.
create function public.lead_today() returns date
language sql stable parallel safe as $$ select (now() at time zone 'Europe/Athens')::date $$;
revoke all on function public.lead_today() from public;
grant execute on function public.lead_today() to authenticated, service_role;

-- Whether only businesses with a status row of the team can match: a business without one is
-- open and has no callback or deal stage (tags live elsewhere).
create function public.lead_filter_needs_team(p_statuses text[], p_callbacks text[], p_stages text[])
returns boolean
language sql immutable parallel safe as $$
  select cardinality(p_callbacks) > 0 or cardinality(p_stages) > 0
         or (cardinality(p_statuses) > 0 and not 'open' = any (p_statuses))
$$;
revoke all on function public.lead_filter_needs_team(text[], text[], text[]) from public;
grant execute on function public.lead_filter_needs_team(text[], text[], text[]) to authenticated, service_role;

create function public.lead_box(p_min_lat double precision, p_min_lng double precision,
                                p_max_lat double precision, p_max_lng double precision) returns box
language plpgsql immutable as $$
begin
  if p_min_lat is null or p_min_lng is null or p_max_lat is null or p_max_lng is null then
    raise exception 'The map box needs all four edges' using errcode = '22023';
  end if;
  return box(point(p_min_lng, p_min_lat), point(p_max_lng, p_max_lat));
end
$$;
revoke all on function public.lead_box(double precision, double precision, double precision, double precision) from public;
grant execute on function public.lead_box(double precision, double precision, double precision, double precision) to authenticated, service_role;

create function public.lead_world() returns box
language sql immutable as $$ select box(point(-180, -90), point(180, 90)) $$;
revoke all on function public.lead_world() from public;
grant execute on function public.lead_world() to authenticated, service_role;

-- Pins of "only new" without a category or area filter: the discovered businesses of the box's
-- columns of cells (`businesses_discovered_cells_idx`), those of the last thirty days kept, with the
-- team's rows of the same columns merged in (`business_map_team_points_cells_idx`), as the
-- catalogue's pins do. A box of the country stops at the limit after a few thousand rows; a city's
-- box reads its own discovered businesses, not the country's thirty days. The same businesses as
-- `lead_match` for this filter.
create function public.business_pins_new(
  p_team uuid, p_box box, p_include_chains boolean, p_statuses text[], p_web text[], p_limit integer)
returns table (id uuid, lat double precision, lng double precision, status text, category_id uuid, name text,
               is_new boolean)
language plpgsql stable
-- One plan for every box, as for the catalogue's pins.
set plan_cache_mode = force_generic_plan
set enable_hashjoin = off
set enable_nestloop = off
set enable_mergejoin = on
set enable_sort = off
set jit = off
as $$
declare
  v_cols integer[];
begin
  if p_limit <= 0 then
    return;
  end if;
  -- The box's columns at zoom 11, within those the discovered businesses are in.
  select array(select generate_series(
           greatest(public.map_cell_x(least(greatest((p_box[1])[0], -180), 180), 11), min(b.grid_x >> 4)),
           least(public.map_cell_x(least(greatest((p_box[0])[0], -180), 180), 11), max(b.grid_x >> 4))))
    into v_cols
  from public.businesses b
  where b.discovered and not b.hidden;
  return query
  select b.id, b.lat, b.lng, coalesce(t.status, 'open'), b.category_id, b.name, true
  from public.businesses b
  left join (select p.pins_cx, p.lat, p.lng, p.business_id, p.status, p.hidden
             from public.business_map_team_points p
             where p.pins_cx = any (v_cols) and p.team_id = p_team
               and p.lat between (p_box[1])[1] and (p_box[0])[1] and p.lng between (p_box[1])[0] and (p_box[0])[0]) t
    on t.pins_cx = (b.grid_x >> 4) and t.lat = b.lat and t.lng = b.lng and t.business_id = b.id
  where (b.grid_x >> 4) = any (v_cols) and b.discovered and not b.hidden
    and b.lat between (p_box[1])[1] and (p_box[0])[1] and b.lng between (p_box[1])[0] and (p_box[0])[0]
    and b.first_seen_at > now() - interval '30 days'
    and (p_include_chains or not b.is_chain)
    and (cardinality(p_web) = 0 or coalesce(b.website_status, 'none') = any (p_web))
    and not coalesce(t.hidden, false)
    and (cardinality(p_statuses) = 0 or coalesce(t.status, 'open') = any (p_statuses))
  limit p_limit;
end
$$;
revoke all on function public.business_pins_new(uuid, box, boolean, text[], text[], integer) from public;
grant execute on function public.business_pins_new(uuid, box, boolean, text[], text[], integer) to authenticated, service_role;

-- Pins of a category filter (with or without the catalogue's values, statuses with open among
-- them, "only new"), without an area filter or one of the team's own filters: the categories'
-- businesses of the box's band of latitude (`businesses_category_idx`) with the team's rows of the
-- same categories and band merged in, in the same order (`business_map_team_points_category_idx`),
-- instead of a lookup of the team's row for every pin. The business is compared apart from the
-- merge's key, as the category index does not order the businesses of one position. The same
-- businesses as `lead_match` for these filters.
create function public.business_pins_categories(
  p_team uuid, p_box box, p_category_ids uuid[], p_include_chains boolean, p_statuses text[], p_web text[],
  p_only_new boolean, p_limit integer)
returns table (id uuid, lat double precision, lng double precision, status text, category_id uuid, name text,
               is_new boolean)
language plpgsql stable
-- One plan for every box, as for the catalogue's pins.
set plan_cache_mode = force_generic_plan
set enable_hashjoin = off
set enable_nestloop = off
set enable_mergejoin = on
set enable_sort = off
set jit = off
as $$
begin
  if p_limit <= 0 then
    return;
  end if;
  return query
  select b.id, b.lat, b.lng, coalesce(t.status, 'open'), b.category_id, b.name,
         b.discovered and b.first_seen_at > now() - interval '30 days'
  from public.businesses b
  left join (select p.category_id, p.lat, p.lng, p.business_id, p.status, p.hidden
             from public.business_map_team_points p
             where p.category_id = any (p_category_ids) and p.team_id = p_team
               and p.lat between (p_box[1])[1] and (p_box[0])[1] and p.lng between (p_box[1])[0] and (p_box[0])[0]) t
    -- (Not a key of the merge: written so that the planner does not merge on it.)
    on t.category_id = b.category_id and t.lat = b.lat and t.lng = b.lng and t.business_id is not distinct from b.id
  where b.category_id = any (p_category_ids)
    and b.lat between (p_box[1])[1] and (p_box[0])[1] and b.lng between (p_box[1])[0] and (p_box[0])[0]
    and not b.hidden
    and (p_include_chains or not b.is_chain)
    and (cardinality(p_web) = 0 or coalesce(b.website_status, 'none') = any (p_web))
    and (not p_only_new or (b.discovered and b.first_seen_at > now() - interval '30 days'))
    and not coalesce(t.hidden, false)
    and (cardinality(p_statuses) = 0 or coalesce(t.status, 'open') = any (p_statuses))
  limit p_limit;
end
$$;
revoke all on function public.business_pins_categories(uuid, box, uuid[], boolean, text[], text[], boolean, integer) from public;
grant execute on function public.business_pins_categories(uuid, box, uuid[], boolean, text[], text[], boolean, integer) to authenticated, service_role;

-- At most 3,000 businesses of the box. The scan runs in index order from the box's corner (or,
-- for a category filter, from the category's first business in the box) through an index that
-- carries what a pin and the filters read, and stops at the limit without visiting the table;
-- the team's row of each pin is looked up by key, or, without an area filter or one of the team's
-- own filters, merged in with the team's rows read in the same order (the catalogue's pins below,
-- `business_pins_categories`, `business_pins_new`). The
-- list (`businesses_in_bbox`) shows the businesses of these pins. A filter that needs a team row or a tag reads
-- the team's own rows of the box instead (`lead_match_map`). A wide box's statements cost far
-- above the JIT threshold, and compiling them would take about half of a call that then runs
-- them over 3,000 rows once, so the pins and the list run without JIT. Which 3,000 of a box
-- holding more is not fixed.
create function public.business_pins(
  p_min_lat double precision, p_min_lng double precision, p_max_lat double precision, p_max_lng double precision,
  p_limit integer default 3000,
  p_category_ids uuid[] default '{}', p_area_ids uuid[] default '{}', p_include_chains boolean default false,
  p_statuses text[] default '{}', p_callbacks text[] default '{}', p_web text[] default '{}',
  p_only_new boolean default false, p_tag_ids uuid[] default '{}', p_stages text[] default '{}')
returns table (id uuid, lat double precision, lng double precision, status text, category_id uuid, name text,
               is_new boolean)
language plpgsql stable
set plan_cache_mode = force_custom_plan
set enable_hashjoin = off
set enable_mergejoin = off
set jit = off
as $$
declare
  -- A plain value, not a subquery: lead_match is only inlined when its arguments are simple.
  v_team uuid := public.current_team_id();
  c_ids uuid[] := public.lead_categories(p_category_ids);
  v_scan_below bigint := coalesce(nullif(current_setting('brontavela.map_scan_below', true), '')::bigint, 3000);
begin
  -- A box of few businesses in a small catalogue (both as the clusters count them; the box by the
  -- cells of zoom 9): planning the inlined match for the actual values costs more than testing
  -- every filter on each of them, so the statement's plan is the session's. Wider boxes keep
  -- plans made for their values, which pick the index the filter wants. (The function's own
  -- setting is back on return.)
  if public.map_box_businesses(0, 0, 3, 3, 0) < 10 * v_scan_below
     and public.map_box_businesses(public.map_cell_x(least(p_min_lng, p_max_lng), 9),
                                   public.map_cell_y(greatest(p_min_lat, p_max_lat), 9),
                                   public.map_cell_x(greatest(p_min_lng, p_max_lng), 9),
                                   public.map_cell_y(least(p_min_lat, p_max_lat), 9), 9) < v_scan_below then
    perform set_config('plan_cache_mode', 'force_generic_plan', true);
  elsif cardinality(c_ids) = 0 and cardinality(coalesce(p_area_ids, '{}')) = 0
        and not public.lead_filter_is_sparse(coalesce(p_statuses, '{}'), coalesce(p_callbacks, '{}'),
                                             coalesce(p_only_new, false), coalesce(p_tag_ids, '{}'),
                                             coalesce(p_stages, '{}')) then
    -- The catalogue's own values alone (the chain mark, the web status) and the team's statuses
    -- with open among them, where nearly every business of the box matches. The box is read by
    -- columns of cells (`businesses_pins_cells_idx`), each one a range of latitude inside the
    -- box's width, from the west, and the team's rows of the same columns are merged in in the
    -- same order (`business_map_team_points_cells_idx`): one pass that reads no further than the
    -- pins it hands out, with no lookup per pin and no hash of the team's rows of a wide box. The
    -- same businesses as `lead_match` for these filters. Run here rather than in a function of
    -- its own: every row handed back through one more `return query` is stored once more, about
    -- a tenth of such a call.
    declare
      v_box box := public.lead_box(p_min_lat, p_min_lng, p_max_lat, p_max_lng);
      v_limit integer := least(greatest(coalesce(p_limit, 3000), 0), 3000);
      v_chains boolean := coalesce(p_include_chains, false);
      v_statuses text[] := coalesce(p_statuses, '{}');
      v_web text[] := coalesce(p_web, '{}');
      -- What the filters ask, as plain values: the rows test these instead of an array's length
      -- (a PL/pgSQL array reaches a statement in its expanded form, which a test of each row
      -- flattens again; so does `= any`, hence the copy made once below for the web status).
      v_any_status boolean := cardinality(v_statuses) = 0;
      v_open boolean := cardinality(v_statuses) = 0 or 'open' = any (v_statuses);
      v_any_web boolean := cardinality(v_web) = 0;
      v_new_after timestamptz := now() - interval '30 days';
      v_cols integer[];
      -- The caller's planner settings that the merge below turns off, put back once it has run
      -- (only those of the function's own settings go back by themselves on return).
      v_nestloop text := current_setting('enable_nestloop');
      v_sort text := current_setting('enable_sort');
    begin
      if v_limit = 0 then
        return;
      end if;
      -- One plan for every box: the merge of the two indexes is the plan for any of them, and
      -- planning it for each call's values cost about as much as a third of the call.
      perform set_config('plan_cache_mode', 'force_generic_plan', true), set_config('enable_mergejoin', 'on', true),
              set_config('enable_nestloop', 'off', true), set_config('enable_sort', 'off', true);
      -- The box's columns at zoom 11, within those the catalogue has businesses in (the edges
      -- clamped first: a box may reach past the antimeridian or be unbounded).
      select array(select generate_series(
               greatest(public.map_cell_x(least(greatest((v_box[1])[0], -180), 180), 11), min(b.grid_x >> 4)),
               least(public.map_cell_x(least(greatest((v_box[0])[0], -180), 180), 11), max(b.grid_x >> 4))))
        into v_cols
      from public.businesses b;
      -- Without a web site: the index of those businesses alone (`businesses_pins_no_web_idx`,
      -- whose condition the statement repeats), in the same order as the team's rows.
      if not v_any_web and v_web <@ array['none'] then
        return query
        select b.id, b.lat, b.lng, coalesce(t.status, 'open'), b.category_id, b.name,
               b.discovered and b.first_seen_at > v_new_after
        from public.businesses b
        left join (select p.pins_cx, p.lat, p.lng, p.business_id, p.status, p.hidden
                   from public.business_map_team_points p
                   where p.pins_cx = any (v_cols) and p.team_id = v_team
                     and p.lat between (v_box[1])[1] and (v_box[0])[1] and p.lng between (v_box[1])[0] and (v_box[0])[0]) t
          -- The whole key, so that both sides are read in their indexes' order.
          on t.pins_cx = (b.grid_x >> 4) and t.lat = b.lat and t.lng = b.lng and t.business_id = b.id
        where (b.grid_x >> 4) = any (v_cols)
          and b.lat between (v_box[1])[1] and (v_box[0])[1] and b.lng between (v_box[1])[0] and (v_box[0])[0]
          and coalesce(b.website_status, 'none') = 'none' and not b.hidden
          and (v_chains or not b.is_chain)
          and not coalesce(t.hidden, false)
          -- A business without a team row (or with one of no status) is open.
          and (v_any_status or (t.status is null and v_open) or t.status = any (v_statuses))
        limit v_limit;
      else
        return query
        select b.id, b.lat, b.lng, coalesce(t.status, 'open'), b.category_id, b.name,
               b.discovered and b.first_seen_at > v_new_after
        from public.businesses b
        left join (select p.pins_cx, p.lat, p.lng, p.business_id, p.status, p.hidden
                   from public.business_map_team_points p
                   where p.pins_cx = any (v_cols) and p.team_id = v_team
                     and p.lat between (v_box[1])[1] and (v_box[0])[1] and p.lng between (v_box[1])[0] and (v_box[0])[0]) t
          -- The whole key, so that both sides are read in their indexes' order.
          on t.pins_cx = (b.grid_x >> 4) and t.lat = b.lat and t.lng = b.lng and t.business_id = b.id
        where (b.grid_x >> 4) = any (v_cols)
          and b.lat between (v_box[1])[1] and (v_box[0])[1] and b.lng between (v_box[1])[0] and (v_box[0])[0]
          and not b.hidden
          and (v_chains or not b.is_chain)
          and (v_any_web or coalesce(b.website_status, 'none') = any (array(select unnest(v_web))))
          and not coalesce(t.hidden, false)
          -- A business without a team row (or with one of no status) is open.
          and (v_any_status or (t.status is null and v_open) or t.status = any (v_statuses))
        limit v_limit;
      end if;
      perform set_config('enable_nestloop', v_nestloop, true), set_config('enable_sort', v_sort, true);
      return;
    end;
  elsif cardinality(coalesce(p_area_ids, '{}')) = 0 and cardinality(coalesce(p_tag_ids, '{}')) = 0
        and not public.lead_filter_needs_team(coalesce(p_statuses, '{}'), coalesce(p_callbacks, '{}'),
                                              coalesce(p_stages, '{}')) then
    -- A category filter, or "only new" without one: the team's rows merged in as above.
    if cardinality(c_ids) > 0 then
      return query
      select * from public.business_pins_categories(v_team, public.lead_box(p_min_lat, p_min_lng, p_max_lat, p_max_lng),
                                                    c_ids, coalesce(p_include_chains, false), coalesce(p_statuses, '{}'),
                                                    coalesce(p_web, '{}'), coalesce(p_only_new, false),
                                                    least(greatest(coalesce(p_limit, 3000), 0), 3000));
      return;
    elsif coalesce(p_only_new, false) then
      return query
      select * from public.business_pins_new(v_team, public.lead_box(p_min_lat, p_min_lng, p_max_lat, p_max_lng),
                                             coalesce(p_include_chains, false), coalesce(p_statuses, '{}'),
                                             coalesce(p_web, '{}'), least(greatest(coalesce(p_limit, 3000), 0), 3000));
      return;
    end if;
  end if;
  return query
  select m.id, m.lat, m.lng, m.status, m.category_id, m.name, m.is_new
  from public.lead_match_map(v_team, public.lead_box(p_min_lat, p_min_lng, p_max_lat, p_max_lng),
                             c_ids, coalesce(p_area_ids, '{}'), coalesce(p_include_chains, false),
                             coalesce(p_statuses, '{}'), coalesce(p_callbacks, '{}'), coalesce(p_web, '{}'),
                             coalesce(p_only_new, false), coalesce(p_tag_ids, '{}'), coalesce(p_stages, '{}')) m
  limit least(greatest(coalesce(p_limit, 3000), 0), 3000);
end
$$;
revoke all on function public.business_pins(double precision, double precision, double precision, double precision, integer, uuid[], uuid[], boolean, text[], text[], text[], boolean, uuid[], text[]) from public;
grant execute on function public.business_pins(double precision, double precision, double precision, double precision, integer, uuid[], uuid[], boolean, text[], text[], text[], boolean, uuid[], text[]) to authenticated, service_role;

-- The full business rows, with the team's status and tags.
create function public.lead_business_rows(p_team uuid, p_ids uuid[])
returns table (id uuid, name text, category_id uuid, area_id uuid, lat double precision, lng double precision,
               address text, phone text, email text, website text, website_status text, social jsonb,
               is_chain boolean, google_place_id text, discovered boolean, first_seen_at timestamptz,
               tag_ids uuid[], status text, notes text, callback_date date, corrected_phone text,
               last_called_by uuid, last_called_at timestamptz, contact_name text, contact_phone text,
               contact_role text, appointment_at timestamptz, appointment_note text, deal_stage text,
               deal_value numeric)
language sql stable as $$
  select b.id, b.name, b.category_id, b.area_id, b.lat, b.lng, b.address, b.phone, b.email, b.website,
         b.website_status, b.social, b.is_chain, b.google_place_id, b.discovered, b.first_seen_at,
         coalesce((select array_agg(t.tag_id order by t.created_at, t.tag_id) from public.business_tags t
                   where t.team_id = p_team and t.business_id = b.id), '{}'),
         coalesce(s.status, 'open'), s.notes, s.callback_date, s.corrected_phone, s.last_called_by, s.last_called_at,
         s.contact_name, s.contact_phone, s.contact_role, s.appointment_at, s.appointment_note, s.deal_stage,
         s.deal_value
  from unnest(p_ids) with ordinality as i (id, ord)
  join public.businesses b on b.id = i.id
  left join public.business_status s on s.business_id = b.id and s.team_id = p_team
  order by i.ord
$$;
revoke all on function public.lead_business_rows(uuid, uuid[]) from public;
grant execute on function public.lead_business_rows(uuid, uuid[]) to authenticated, service_role;

create function public.businesses_in_bbox(
  p_min_lat double precision, p_min_lng double precision, p_max_lat double precision, p_max_lng double precision,
  p_limit integer default 3000,
  p_category_ids uuid[] default '{}', p_area_ids uuid[] default '{}', p_include_chains boolean default false,
  p_statuses text[] default '{}', p_callbacks text[] default '{}', p_web text[] default '{}',
  p_only_new boolean default false, p_tag_ids uuid[] default '{}', p_stages text[] default '{}')
returns table (id uuid, name text, category_id uuid, area_id uuid, lat double precision, lng double precision,
               address text, phone text, email text, website text, website_status text, social jsonb,
               is_chain boolean, google_place_id text, discovered boolean, first_seen_at timestamptz,
               tag_ids uuid[], status text, notes text, callback_date date, corrected_phone text,
               last_called_by uuid, last_called_at timestamptz, contact_name text, contact_phone text,
               contact_role text, appointment_at timestamptz, appointment_note text, deal_stage text,
               deal_value numeric)
language plpgsql stable set plan_cache_mode = force_custom_plan set jit = off as $$
declare
  v_team uuid := public.current_team_id();
  v_ids uuid[];
begin
  -- The businesses of the map's pins for the same box and filters, so that a box of more than
  -- the limit lists the businesses the map shows.
  select array_agg(m.id order by m.name, m.id) into v_ids
  from public.business_pins(p_min_lat, p_min_lng, p_max_lat, p_max_lng, p_limit, p_category_ids, p_area_ids,
                            p_include_chains, p_statuses, p_callbacks, p_web, p_only_new, p_tag_ids, p_stages) m;
  return query select * from public.lead_business_rows(v_team, coalesce(v_ids, '{}'));
end
$$;
revoke all on function public.businesses_in_bbox(double precision, double precision, double precision, double precision, integer, uuid[], uuid[], boolean, text[], text[], text[], boolean, uuid[], text[]) from public;
grant execute on function public.businesses_in_bbox(double precision, double precision, double precision, double precision, integer, uuid[], uuid[], boolean, text[], text[], text[], boolean, uuid[], text[]) to authenticated, service_role;

-- Whether a filter needs the team's own rows (or the new businesses) to decide a match; the grid
-- then cannot answer and the matching rows are counted one by one: the team's rows of the box
-- (`business_map_team_points`) or the new businesses of the box (their own indexes).
create function public.lead_filter_is_sparse(p_statuses text[], p_callbacks text[], p_only_new boolean,
                                             p_tag_ids uuid[], p_stages text[]) returns boolean
language sql immutable as $$
  select cardinality(p_callbacks) > 0 or cardinality(p_tag_ids) > 0 or cardinality(p_stages) > 0 or p_only_new
         or (cardinality(p_statuses) > 0 and not 'open' = any (p_statuses))
$$;
revoke all on function public.lead_filter_is_sparse(text[], text[], boolean, uuid[], text[]) from public;
grant execute on function public.lead_filter_is_sparse(text[], text[], boolean, uuid[], text[]) to authenticated, service_role;

-- The pending changes of the grids (`business_map_cells_pending`) in the cells of a box at a
-- zoom, for the catalogue filters: what the grid's rows of those cells lack until the next fold.
-- Stable, so that it reads in the snapshot of the caller's statement; PL/pgSQL, so that the
-- session keeps its plan (inlined, it was planned again inside every caller's statement).
create function public.business_map_pending_cells(
  p_after timestamptz, p_x0 integer, p_y0 integer, p_x1 integer, p_y1 integer, p_zoom integer,
  p_category_ids uuid[], p_area_ids uuid[], p_include_chains boolean, p_web text[])
returns table (cx integer, cy integer, n bigint, slat double precision, slng double precision, new_n bigint,
               new_lat double precision, new_lng double precision)
language plpgsql stable as $$
begin
  return query
  select p.grid_x >> (public.map_grid_max_zoom() - p_zoom), p.grid_y >> (public.map_grid_max_zoom() - p_zoom),
         sum(p.sign)::bigint, sum(p.sign * p.lat), sum(p.sign * p.lng),
         coalesce(sum(p.sign) filter (where p.discovered and p.first_seen_at > p_after), 0)::bigint,
         coalesce(sum(p.sign * p.lat) filter (where p.discovered and p.first_seen_at > p_after), 0),
         coalesce(sum(p.sign * p.lng) filter (where p.discovered and p.first_seen_at > p_after), 0)
  from public.business_map_cells_pending p
  where p.grid_x between p_x0 << (public.map_grid_max_zoom() - p_zoom)
                     and ((p_x1 + 1) << (public.map_grid_max_zoom() - p_zoom)) - 1
    and p.grid_y between p_y0 << (public.map_grid_max_zoom() - p_zoom)
                     and ((p_y1 + 1) << (public.map_grid_max_zoom() - p_zoom)) - 1
    and (cardinality(p_category_ids) = 0 or p.category_id = any (p_category_ids))
    and (cardinality(p_area_ids) = 0 or p.area_id = any (p_area_ids))
    and (p_include_chains or not p.is_chain)
    and (cardinality(p_web) = 0 or p.web = any (p_web))
  group by 1, 2;
end
$$;
revoke all on function public.business_map_pending_cells(timestamptz, integer, integer, integer, integer, integer, uuid[], uuid[], boolean, text[]) from public;
grant execute on function public.business_map_pending_cells(timestamptz, integer, integer, integer, integer, integer, uuid[], uuid[], boolean, text[]) to authenticated, service_role;

-- The grid's rows of the cells of a box at a zoom (its columns one by one, rows `p_y0`..`p_y1`)
-- summed per cell for the catalogue filters, from the grid that answers them: the cells' totals
-- without a category or area filter, else the grid's rows of the areas or categories asked. One
-- statement runs; each keeps the caller's choice of plan (the session's, or one for the values).
create function public.business_map_grid_cells(
  p_zoom integer, p_cols integer[], p_y0 integer, p_y1 integer,
  p_category_ids uuid[], p_area_ids uuid[], p_include_chains boolean, p_web text[])
returns table (cx integer, cy integer, n bigint, slat double precision, slng double precision, new_n bigint,
               new_lat double precision, new_lng double precision)
language plpgsql stable as $$
#variable_conflict use_column
begin
  if cardinality(p_category_ids) = 0 and cardinality(p_area_ids) = 0 then
    return query
    select g.cx, g.cy, sum(g.n)::bigint, sum(g.sum_lat), sum(g.sum_lng), sum(g.new_n)::bigint, sum(g.new_lat),
           sum(g.new_lng)
    from public.business_map_cell_totals g
    where g.zoom = p_zoom and g.cx = any (p_cols) and g.cy between p_y0 and p_y1
      and (p_include_chains or not g.is_chain)
      and (cardinality(p_web) = 0 or g.web = any (p_web))
    group by g.cx, g.cy;
  elsif cardinality(p_category_ids) = 0 then
    -- (The new businesses' positions are summed in the totals alone: "only new" with a category
    -- or area filter is counted one by one.)
    return query
    select g.cx, g.cy, sum(g.n)::bigint, sum(g.sum_lat), sum(g.sum_lng), sum(g.new_n)::bigint, 0::double precision,
           0::double precision
    from public.business_map_cells g
    where g.zoom = p_zoom and g.cx = any (p_cols) and g.cy between p_y0 and p_y1
      and coalesce(g.area_id = any (p_area_ids), false)
      and (p_include_chains or not g.is_chain)
      and (cardinality(p_web) = 0 or g.web = any (p_web))
    group by g.cx, g.cy;
  elsif p_zoom <= 9 then
    -- Categories: their own rows, through the grid's indexes led by the category (one for the
    -- wide zooms, one for the deep ones; each statement names the zooms of its index, so that a
    -- plan for any zoom reads it).
    return query
    select g.cx, g.cy, sum(g.n)::bigint, sum(g.sum_lat), sum(g.sum_lng), sum(g.new_n)::bigint, 0::double precision,
           0::double precision
    from public.business_map_cells g
    where g.zoom <= 9 and g.zoom = p_zoom and g.category_id = any (p_category_ids) and g.cx = any (p_cols)
      and g.cy between p_y0 and p_y1
      and (cardinality(p_area_ids) = 0 or coalesce(g.area_id = any (p_area_ids), false))
      and (p_include_chains or not g.is_chain)
      and (cardinality(p_web) = 0 or g.web = any (p_web))
    group by g.cx, g.cy;
  else
    return query
    select g.cx, g.cy, sum(g.n)::bigint, sum(g.sum_lat), sum(g.sum_lng), sum(g.new_n)::bigint, 0::double precision,
           0::double precision
    from public.business_map_cells g
    where g.zoom >= 10 and g.zoom = p_zoom and g.category_id = any (p_category_ids) and g.cx = any (p_cols)
      and g.cy between p_y0 and p_y1
      and (cardinality(p_area_ids) = 0 or coalesce(g.area_id = any (p_area_ids), false))
      and (p_include_chains or not g.is_chain)
      and (cardinality(p_web) = 0 or g.web = any (p_web))
    group by g.cx, g.cy;
  end if;
end
$$;
revoke all on function public.business_map_grid_cells(integer, integer[], integer, integer, uuid[], uuid[], boolean, text[]) from public;
grant execute on function public.business_map_grid_cells(integer, integer[], integer, integer, uuid[], uuid[], boolean, text[]) to authenticated, service_role;

-- The viewport's clusters with their counts and new counts, read from the grids, or for small
-- boxes and small catalogues from the businesses one by one.
create function public.business_clusters(
  p_min_lat double precision, p_min_lng double precision, p_max_lat double precision, p_max_lng double precision,
  p_zoom integer,
  p_category_ids uuid[] default '{}', p_area_ids uuid[] default '{}', p_include_chains boolean default false,
  p_statuses text[] default '{}', p_callbacks text[] default '{}', p_web text[] default '{}',
  p_only_new boolean default false, p_tag_ids uuid[] default '{}', p_stages text[] default '{}')
returns table (lat double precision, lng double precision, total integer, client integer, rejected integer,
               new_count integer, business_id uuid)
language plpgsql stable set plan_cache_mode = force_generic_plan set jit = off set enable_nestloop = on
  set enable_sort = on as $$
#variable_conflict use_column
declare
  -- The small statements of the call (the team, the asked categories, the box's columns, the
  -- new businesses' window) keep the session's plans: planning each for its values cost more
  -- than it runs. The statements that read the box choose their plans below.
  v_team uuid := public.current_team_id();
  v_z integer := least(greatest(coalesce(p_zoom, 0), 0), public.map_grid_max_zoom());
  v_x0 integer := public.map_cell_x(least(p_min_lng, p_max_lng), v_z);
  v_x1 integer := public.map_cell_x(greatest(p_min_lng, p_max_lng), v_z);
  v_y0 integer := public.map_cell_y(greatest(p_min_lat, p_max_lat), v_z);
  v_y1 integer := public.map_cell_y(least(p_min_lat, p_max_lat), v_z);
  -- The businesses of the box as the cell totals three zooms up count them (a handful of rows).
  v_box_n bigint := public.map_box_businesses(v_x0, v_y0, v_x1, v_y1, v_z);
  -- The whole catalogue, the same way.
  v_all_n bigint := public.map_box_businesses(0, 0, 3, 3, 0);
  v_cells box;
  c_ids uuid[] := public.lead_categories(p_category_ids);
  a_ids uuid[] := coalesce(p_area_ids, '{}');
  chains boolean := coalesce(p_include_chains, false);
  sts text[] := coalesce(p_statuses, '{}');
  cbs text[] := coalesce(p_callbacks, '{}');
  webs text[] := coalesce(p_web, '{}');
  only_new boolean := coalesce(p_only_new, false);
  t_ids uuid[] := coalesce(p_tag_ids, '{}');
  stgs text[] := coalesce(p_stages, '{}');
  v_scan_below bigint := coalesce(nullif(current_setting('brontavela.map_scan_below', true), '')::bigint, 3000);
  -- A catalogue whose every box is counted one by one.
  v_small boolean := v_all_n < 10 * v_scan_below;
  v_after timestamptz;
  v_shift integer := public.map_grid_max_zoom() - v_z;
  -- The box's columns of cells, one by one: each is a range of the grids' keys (zoom, column, row),
  -- where the columns' range would read every row of its columns, the whole country's height.
  -- The keys' later columns (category, area) are tested on the rows read (inside coalesce, which
  -- no index takes), not looked up once per column and value; only the grid's indexes led by the
  -- category look their categories up.
  v_cols integer[] := array(select generate_series(v_x0, v_x1));
  -- Boxes below this many businesses are counted with the session's plan: 1,000, or as many as
  -- are counted one by one in a small catalogue.
  v_generic_below bigint := coalesce(nullif(current_setting('brontavela.map_generic_below', true), '')::bigint,
                                     case when v_small then v_scan_below else 1000 end);
  -- Only statuses, none of them open: the team grid holds exactly those businesses.
  v_team_only boolean := cardinality(sts) > 0 and not 'open' = any (sts) and cardinality(cbs) = 0
                         and cardinality(t_ids) = 0 and cardinality(stgs) = 0 and not only_new;
  -- Only new, with no category or area filter and no filter of the team's rows but statuses with
  -- open among them: the cell totals count and place the new businesses, the team grid
  -- corrects them as it does all businesses.
  v_new_totals boolean := only_new and cardinality(c_ids) = 0 and cardinality(a_ids) = 0 and cardinality(cbs) = 0
                          and cardinality(t_ids) = 0 and cardinality(stgs) = 0
                          and (cardinality(sts) = 0 or 'open' = any (sts));
begin
  -- A box needs all four edges.
  perform public.lead_box(p_min_lat, p_min_lng, p_max_lat, p_max_lng);
  -- Areas that hold no business match nothing (each business carries its municipality, so a
  -- region or unit chosen with its children holds none itself, nor does the all-zero id of a
  -- seller without areas): they leave the filter, and a filter of such areas alone has no
  -- clusters. Each is one probe of the businesses' area index, where the grids' rows of a city
  -- box would each be tested against all of them.
  if cardinality(a_ids) > 0 then
    a_ids := array(select a.id from unnest(a_ids) a (id)
                   where (select true from public.businesses b where b.area_id = a.id limit 1));
    if cardinality(a_ids) = 0 then
      return;
    end if;
  end if;
  -- Clusters stand for whole cells: every cell the box touches counts completely, so a cluster
  -- does not change while the map pans over it.
  v_cells := box((public.map_cell_box(v_x0, v_y1, v_z))[1], (public.map_cell_box(v_x1, v_y0, v_z))[0]);
  -- Few businesses in the box are counted faster one by one than through the grid, whose reads
  -- cost about the same however few businesses a cell holds.
  if (public.lead_filter_is_sparse(sts, cbs, only_new, t_ids, stgs) and not v_team_only and not v_new_totals)
     or v_small or (v_box_n < v_scan_below and v_all_n < 100 * v_scan_below) then
    -- A box of few businesses keeps the session's plan (planning it for the actual values costs
    -- more than testing every filter on each of its rows); a larger one is planned for them.
    if v_box_n >= v_generic_below then
      perform set_config('plan_cache_mode', 'force_custom_plan', true);
    else
      -- In a small catalogue a team holds few status rows and a box few businesses: hashing
      -- them costs less than looking up each business's row and sorting the box by cell. (The
      -- function's own settings put both back when it returns.)
      if v_small then
        perform set_config('enable_nestloop', 'off', true), set_config('enable_sort', 'off', true);
      end if;
    end if;
    -- The new businesses of a wide box are many more than the plan expects (a discovered
    -- business is one seen lately, which the statistics take as unrelated): they are grouped
    -- into cells by hashing, not sorted first.
    if only_new then
      perform set_config('enable_sort', 'off', true);
    end if;
    return query
    select * from public.business_map_scan_cells(v_team, v_cells, v_z, c_ids, a_ids, chains, sts, cbs, webs, only_new,
                                                 t_ids, stgs);
    return;
  end if;

  if v_team_only then
    perform set_config('plan_cache_mode', 'force_custom_plan', true);
    return query
    with t as (
      select t.cx, t.cy, sum(t.n) as total, sum(t.sum_lat) as slat, sum(t.sum_lng) as slng,
             coalesce(sum(t.n) filter (where t.status = 'client'), 0) as client,
             coalesce(sum(t.n) filter (where t.status = 'rejected'), 0) as rejected,
             coalesce(sum(t.n) filter (where t.new_since > now() - interval '30 days'), 0) as new_count
      from public.business_map_team_cells t
      where t.team_id = v_team and t.zoom = v_z and t.cx = any (v_cols) and t.cy between v_y0 and v_y1
        and not t.hidden and t.status = any (sts)
        and (cardinality(c_ids) = 0 or coalesce(t.category_id = any (c_ids), false))
        and (cardinality(a_ids) = 0 or coalesce(t.area_id = any (a_ids), false))
        and (chains or not t.is_chain)
        and (cardinality(webs) = 0 or t.web = any (webs))
      group by t.cx, t.cy)
    select t.slat / t.total, t.slng / t.total, t.total::integer, t.client::integer, t.rejected::integer,
           t.new_count::integer,
           case when t.total = 1 then
             (select m.id
              from public.lead_match(v_team, public.map_near_box(t.slat / t.total, t.slng / t.total),
                                     c_ids, a_ids, chains, sts, cbs, webs, only_new, t_ids, stgs) m
              where m.grid_x >> v_shift = t.cx and m.grid_y >> v_shift = t.cy
              limit 1)
           end
    from t
    where t.total > 0
    order by 3 desc, 1, 2;
    return;
  end if;

  v_after := (select w.new_after from public.business_map_new_window w);
  -- Every value of the call only bounds the same index ranges or is a one-time filter, and the
  -- statement keeps the session's plan: planning it for the actual values took about 2 ms a
  -- call, more than reading a city's cells. An area filter keeps a plan made for its values:
  -- there it tests every row of the box against its areas, which a plan for the values does
  -- by hashing them, a generic one by walking the array for each row.
  if cardinality(a_ids) > 0 then
    perform set_config('plan_cache_mode', 'force_custom_plan', true);
  end if;
  return query
  with base as materialized (
    select u.cx, u.cy, sum(u.n)::bigint as n, sum(u.slat) as slat, sum(u.slng) as slng, sum(u.new_n)::bigint as new_n,
           sum(u.new_lat) as new_lat, sum(u.new_lng) as new_lng
    from (
      select g.cx, g.cy, g.n, g.slat, g.slng, g.new_n, g.new_lat, g.new_lng
      from public.business_map_grid_cells(v_z, v_cols, v_y0, v_y1, c_ids, a_ids, chains, webs) g
      union all
      select p.cx, p.cy, p.n, p.slat, p.slng, p.new_n, p.new_lat, p.new_lng
      from public.business_map_pending_cells(v_after, v_x0, v_y0, v_x1, v_y1, v_z, c_ids, a_ids, chains, webs) p) u
    group by u.cx, u.cy),
  -- The team's rows that change a cell: hidden, or of a status the filter leaves out, or counted
  -- (with "only new", among the new businesses alone).
  adj as materialized (
    select t.cx, t.cy,
           sum(t.n) filter (where t.hidden or (cardinality(sts) > 0 and not t.status = any (sts))) as ex_n,
           coalesce(sum(t.sum_lat) filter (where t.hidden or (cardinality(sts) > 0 and not t.status = any (sts))), 0) as ex_lat,
           coalesce(sum(t.sum_lng) filter (where t.hidden or (cardinality(sts) > 0 and not t.status = any (sts))), 0) as ex_lng,
           coalesce(sum(t.n) filter (where not t.hidden and t.status = 'client'
                                       and (cardinality(sts) = 0 or t.status = any (sts))
                                       and (not only_new or t.new_since > now() - interval '30 days')), 0) as client,
           coalesce(sum(t.n) filter (where not t.hidden and t.status = 'rejected'
                                       and (cardinality(sts) = 0 or t.status = any (sts))
                                       and (not only_new or t.new_since > now() - interval '30 days')), 0) as rejected,
           coalesce(sum(t.n) filter (where (t.hidden or (cardinality(sts) > 0 and not t.status = any (sts)))
                                       and t.new_since > now() - interval '30 days'), 0) as ex_new,
           coalesce(sum(t.sum_lat) filter (where (t.hidden or (cardinality(sts) > 0 and not t.status = any (sts)))
                                             and t.new_since > now() - interval '30 days'), 0) as ex_new_lat,
           coalesce(sum(t.sum_lng) filter (where (t.hidden or (cardinality(sts) > 0 and not t.status = any (sts)))
                                             and t.new_since > now() - interval '30 days'), 0) as ex_new_lng
    from public.business_map_team_cells t
    where t.team_id = v_team and t.zoom = v_z and t.cx = any (v_cols) and t.cy between v_y0 and v_y1
      and (cardinality(c_ids) = 0 or coalesce(t.category_id = any (c_ids), false))
      and (cardinality(a_ids) = 0 or coalesce(t.area_id = any (a_ids), false))
      and (chains or not t.is_chain)
      and (cardinality(webs) = 0 or t.web = any (webs))
    group by t.cx, t.cy),
  moved as materialized (
    select * from public.business_map_new_moved(v_after, v_cells, v_z, c_ids, a_ids, chains, webs)),
  -- With "only new" a cell holds its new businesses alone.
  cells as (
    select base.cx, base.cy,
           case when only_new then base.new_n + coalesce(moved.n, 0) - coalesce(adj.ex_new, 0)
                else base.n - coalesce(adj.ex_n, 0) end as total,
           case when only_new then base.new_lat + coalesce(moved.slat, 0) - coalesce(adj.ex_new_lat, 0)
                else base.slat - coalesce(adj.ex_lat, 0) end as slat,
           case when only_new then base.new_lng + coalesce(moved.slng, 0) - coalesce(adj.ex_new_lng, 0)
                else base.slng - coalesce(adj.ex_lng, 0) end as slng,
           coalesce(adj.client, 0) as client, coalesce(adj.rejected, 0) as rejected,
           greatest(base.new_n + coalesce(moved.n, 0) - coalesce(adj.ex_new, 0), 0) as new_count
    from base
    left join adj on adj.cx = base.cx and adj.cy = base.cy
    left join moved on moved.cx = base.cx and moved.cy = base.cy)
  select c.slat / c.total, c.slng / c.total, c.total::integer, c.client::integer, c.rejected::integer,
         c.new_count::integer,
         case when c.total = 1 then
           (select m.id
            from public.lead_match(v_team, public.map_near_box(c.slat / c.total, c.slng / c.total),
                                   c_ids, a_ids, chains, sts, cbs, webs, only_new, t_ids, stgs) m
            where m.grid_x >> v_shift = c.cx and m.grid_y >> v_shift = c.cy
            limit 1)
         end
  from cells c
  where c.total > 0
  order by 3 desc, 1, 2;
end
$$;
revoke all on function public.business_clusters(double precision, double precision, double precision, double precision, integer, uuid[], uuid[], boolean, text[], text[], text[], boolean, uuid[], text[]) from public;
grant execute on function public.business_clusters(double precision, double precision, double precision, double precision, integer, uuid[], uuid[], boolean, text[], text[], text[], boolean, uuid[], text[]) to authenticated, service_role;

create function public.status_counts(
  p_category_ids uuid[] default '{}', p_area_ids uuid[] default '{}', p_include_chains boolean default false,
  p_statuses text[] default '{}', p_callbacks text[] default '{}', p_web text[] default '{}',
  p_only_new boolean default false, p_tag_ids uuid[] default '{}', p_stages text[] default '{}')
returns jsonb
language plpgsql stable set plan_cache_mode = force_custom_plan set jit = off as $$
#variable_conflict use_column
declare
  v_team uuid := public.current_team_id();
  c_ids uuid[] := public.lead_categories(p_category_ids);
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
  v_grid_new bigint;
  v_after timestamptz := (select w.new_after from public.business_map_new_window w);
begin
  if public.lead_filter_is_sparse(sts, cbs, only_new, t_ids, stgs) then
    select count(*), count(*) filter (where m.status = 'client'), count(*) filter (where m.status = 'rejected'),
           count(*) filter (where m.is_new)
      into v_total, v_client, v_rejected, v_new
    from public.lead_match(v_team, public.lead_world(), c_ids, a_ids, chains, sts, cbs, webs, only_new, t_ids, stgs) m;
  else
    -- Zoom 0 of the grid holds the whole catalogue in a handful of cells; the pending changes
    -- are read in the same statement.
    select coalesce(sum(g.n), 0), coalesce(sum(g.new_n), 0) into v_total, v_grid_new
    from (select g.n, g.new_n
          from public.business_map_cells g
          where g.zoom = 0
            and (cardinality(c_ids) = 0 or g.category_id = any (c_ids))
            and (cardinality(a_ids) = 0 or g.area_id = any (a_ids))
            and (chains or not g.is_chain)
            and (cardinality(webs) = 0 or g.web = any (webs))
          union all
          select p.n, p.new_n
          from public.business_map_pending_cells(v_after, 0, 0, 3, 3, 0, c_ids, a_ids, chains, webs) p) g;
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
    select v_new + v_grid_new + coalesce(sum(m.n), 0) into v_new
    from public.business_map_new_moved(v_after, public.lead_world(), 0, c_ids, a_ids, chains, webs) m;
  end if;
  return jsonb_build_object('total', v_total, 'open', v_total - v_client - v_rejected, 'client', v_client,
                            'rejected', v_rejected, 'new', v_new);
end
$$;
revoke all on function public.status_counts(uuid[], uuid[], boolean, text[], text[], text[], boolean, uuid[], text[]) from public;
grant execute on function public.status_counts(uuid[], uuid[], boolean, text[], text[], text[], boolean, uuid[], text[]) to authenticated, service_role;

create function public.business_by_id(p_id text)
returns table (id uuid, name text, category_id uuid, area_id uuid, lat double precision, lng double precision,
               address text, phone text, email text, website text, website_status text, social jsonb,
               is_chain boolean, google_place_id text, discovered boolean, first_seen_at timestamptz,
               tag_ids uuid[], status text, notes text, callback_date date, corrected_phone text,
               last_called_by uuid, last_called_at timestamptz, contact_name text, contact_phone text,
               contact_role text, appointment_at timestamptz, appointment_note text, deal_stage text,
               deal_value numeric)
language plpgsql stable as $$
declare
  v_id uuid;
begin
  -- An id that cannot be one of ours finds nothing, like an unknown one.
  if p_id !~* '^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$' then
    return;
  end if;
  v_id := p_id::uuid;
  return query
  select r.* from public.lead_business_rows(public.current_team_id(), array[v_id]) r
  where not exists (select 1 from public.businesses b where b.id = v_id and b.hidden)
    and not exists (select 1 from public.business_status s
                    where s.business_id = v_id and s.team_id = public.current_team_id() and s.hidden);
end
$$;
revoke all on function public.business_by_id(text) from public;
grant execute on function public.business_by_id(text) to authenticated, service_role;

-- LIKE pattern that matches the text literally.
create function public.like_literal(p_text text) returns text
language sql immutable parallel safe strict as $$
  select replace(replace(replace(p_text, '\', '\\'), '%', '\%'), '_', '\_')
$$;
revoke all on function public.like_literal(text) from public;
grant execute on function public.like_literal(text) to authenticated, service_role;

-- Quick search by name (accents and case ignored) or by phone (three or more digits, compared
-- through the keys of `phone_digits` and `phone_query_digits`). Names that begin with the query
-- come first.
create function public.search_businesses(p_query text, p_limit integer default 12)
returns table (id uuid, lat double precision, lng double precision, status text, name text, category text,
               area text, phone text)
language plpgsql stable set plan_cache_mode = force_custom_plan as $$
#variable_conflict use_column
declare
  v_team uuid := public.current_team_id();
  c_ids uuid[] := public.lead_categories('{}');
  v_text text := public.fold_greek(btrim(coalesce(p_query, '')));
  v_digits text := coalesce(public.phone_query_digits(p_query), '');
  v_limit integer := least(greatest(coalesce(p_limit, 12), 0), 50);
begin
  if length(v_text) < 2 then
    return;
  end if;
  if length(v_digits) < 3 then
    v_digits := null;
  end if;
  return query
  select b.id, b.lat, b.lng, coalesce(s.status, 'open'), b.name, c.name, a.name, b.phone
  from public.businesses b
  join public.categories c on c.id = b.category_id
  join public.areas a on a.id = b.area_id
  left join public.business_status s on s.business_id = b.id and s.team_id = v_team
  where not b.hidden and not coalesce(s.hidden, false)
    and (cardinality(c_ids) = 0 or b.category_id = any (c_ids))
    and (public.fold_greek(b.name) like '%' || public.like_literal(v_text) || '%'
         or (v_digits is not null and b.phone is not null
             and public.phone_digits(b.phone) like '%' || v_digits || '%'))
  order by public.fold_greek(b.name) like public.like_literal(v_text) || '%' desc, b.name, b.id
  limit v_limit;
end
$$;
revoke all on function public.search_businesses(text, integer) from public;
grant execute on function public.search_businesses(text, integer) to authenticated, service_role;

-- A business that moves, changes its catalogue values, leaves the maps or is erased takes the
-- teams' rows about it along: they come out before the change and go back in after it. One
-- function serves both sides. A business without such rows (most of them) is told by the teams'
-- rows with their businesses' values: every status row has its row there, written in the same
-- transaction, and the update's copy of the business's values to those rows looks it up by the
-- same key, so the write reads one index for all three where it read two (its status rows', on
-- pages seldom in memory, and that one).
create function public.business_map_team_cells_business() returns trigger
language plpgsql security definer set search_path = '' as $$
declare
  v_before constant boolean := tg_when = 'BEFORE';
  v_id constant uuid := case when v_before then old.id else new.id end;
  v_rows jsonb;
begin
  if not exists (select 1 from public.business_map_team_points p where p.business_id = v_id) then
    return case when not v_before then null when tg_op = 'DELETE' then old else new end;
  end if;
  select jsonb_agg(jsonb_build_object('business_id', s.business_id, 'team_id', s.team_id, 'status', s.status,
                                      'hidden', s.hidden))
    into v_rows
  from public.business_status s where s.business_id = v_id and (s.hidden or s.status <> 'open');
  if v_rows is not null then
    perform public.business_map_team_cells_add(v_rows, case when v_before then -1 else 1 end);
  end if;
  return case when not v_before then null when tg_op = 'DELETE' then old else new end;
end
$$;
revoke all on function public.business_map_team_cells_business() from public;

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
create function public.map_box_businesses(p_x0 integer, p_y0 integer, p_x1 integer, p_y1 integer,
                                                     p_zoom integer)
returns bigint
language plpgsql stable parallel safe set plan_cache_mode = force_generic_plan as $$
begin
  return (select coalesce(sum(t.n), 0)::bigint
          from public.business_map_cell_totals t
          where t.zoom = greatest(p_zoom - 3, 0)
            and t.cx between p_x0 >> least(p_zoom, 3) and p_x1 >> least(p_zoom, 3)
            and t.cy between p_y0 >> least(p_zoom, 3) and p_y1 >> least(p_zoom, 3));
end
$$;
revoke all on function public.map_box_businesses(integer, integer, integer, integer, integer) from public;
grant execute on function public.map_box_businesses(integer, integer, integer, integer, integer) to authenticated, service_role;

-- Taken shared by every write of the grids and alone by the fold.
create function public.business_map_new_window_lock() returns bigint
language sql immutable parallel safe as $$ select 702001::bigint $$;

-- What the grids' new counts lack in the cells of a box (`p_after`: the window's start, read
-- by the caller as a plain value so that the range reads the index on the first-seen time): the
-- businesses first seen between it and thirty days before the caller's clock, +1 where they are new now but not
-- counted (a clock behind the last fold), -1 where they are counted but no longer new, with
-- their positions signed the same way. The window is an hour or so (the gateway folds every
-- hour): its businesses are read through the index on the first-seen time alone, then tested
-- against the box and the filters, by a plan the session keeps (planning the statement for its
-- values cost more than reading those few businesses). A window wider than a day (no fold for
-- that long) is planned for the actual values, which may read the box's index instead.
create function public.business_map_new_moved(
  p_after timestamptz, p_cells box, p_zoom integer, p_category_ids uuid[], p_area_ids uuid[], p_include_chains boolean,
  p_web text[])
returns table (cx integer, cy integer, n bigint, slat double precision, slng double precision)
language plpgsql stable set plan_cache_mode = force_generic_plan as $$
begin
  if greatest(p_after, now() - interval '30 days') - least(p_after, now() - interval '30 days') <= interval '1 day' then
    return query
    select public.map_cell_x(b.lng, p_zoom), public.map_cell_y(b.lat, p_zoom),
           sum(case when b.first_seen_at > now() - interval '30 days' then 1 else -1 end),
           sum(case when b.first_seen_at > now() - interval '30 days' then b.lat else -b.lat end),
           sum(case when b.first_seen_at > now() - interval '30 days' then b.lng else -b.lng end)
    -- (offset 0: the box and the filters stay out of the scan, which a plan for any value would
    -- otherwise start from the box's index.)
    from (select b.lat, b.lng, b.first_seen_at, b.category_id, b.area_id, b.is_chain, b.website_status
          from public.businesses b
          where b.discovered and not b.hidden
            and b.first_seen_at > least(p_after, now() - interval '30 days')
            and b.first_seen_at <= greatest(p_after, now() - interval '30 days')
          offset 0) b
    where b.lat between (p_cells[1])[1] and (p_cells[0])[1] and b.lng between (p_cells[1])[0] and (p_cells[0])[0]
      and (cardinality(p_category_ids) = 0 or b.category_id = any (p_category_ids))
      and (cardinality(p_area_ids) = 0 or b.area_id = any (p_area_ids))
      and (p_include_chains or not b.is_chain)
      and (cardinality(p_web) = 0 or coalesce(b.website_status, 'none') = any (p_web))
    group by 1, 2;
    return;
  end if;
  -- (A statement run by execute is planned for the values it is given.)
  return query execute $q$
  select public.map_cell_x(b.lng, $3), public.map_cell_y(b.lat, $3),
         sum(case when b.first_seen_at > now() - interval '30 days' then 1 else -1 end),
         sum(case when b.first_seen_at > now() - interval '30 days' then b.lat else -b.lat end),
         sum(case when b.first_seen_at > now() - interval '30 days' then b.lng else -b.lng end)
  from public.businesses b
  where b.discovered and not b.hidden
    and b.first_seen_at > least($1, now() - interval '30 days')
    and b.first_seen_at <= greatest($1, now() - interval '30 days')
    and b.lat between ($2[1])[1] and ($2[0])[1] and b.lng between ($2[1])[0] and ($2[0])[0]
    and (cardinality($4) = 0 or b.category_id = any ($4))
    and (cardinality($5) = 0 or b.area_id = any ($5))
    and ($6 or not b.is_chain)
    and (cardinality($7) = 0 or coalesce(b.website_status, 'none') = any ($7))
  group by 1, 2
  $q$ using p_after, p_cells, p_zoom, p_category_ids, p_area_ids, p_include_chains, p_web;
end
$$;
revoke all on function public.business_map_new_moved(timestamp with time zone, box, integer, uuid[], uuid[], boolean, text[]) from public;
grant execute on function public.business_map_new_moved(timestamp with time zone, box, integer, uuid[], uuid[], boolean, text[]) to authenticated, service_role;

create function public.business_map_scan_cells(
  p_team uuid, p_cells box, p_zoom integer, c_ids uuid[], a_ids uuid[], chains boolean, sts text[], cbs text[],
  webs text[], only_new boolean, t_ids uuid[], stgs text[])
returns table (lat double precision, lng double precision, total integer, client integer, rejected integer,
               new_count integer, business_id uuid)
language plpgsql stable set jit = off as $$
#variable_conflict use_column
declare
  -- From the deepest zoom's cells to the asked zoom's.
  v_shift integer := public.map_grid_max_zoom() - least(greatest(coalesce(p_zoom, 0), 0), public.map_grid_max_zoom());
begin
  return query
  with m as (
    select m.grid_x >> v_shift as cx, m.grid_y >> v_shift as cy, m.*
    from public.lead_match_map(p_team, p_cells, c_ids, a_ids, chains, sts, cbs, webs, only_new, t_ids, stgs) m)
  select avg(m.lat), avg(m.lng), count(*)::integer, (count(*) filter (where m.status = 'client'))::integer,
         (count(*) filter (where m.status = 'rejected'))::integer, (count(*) filter (where m.is_new))::integer,
         case when count(*) = 1 then (array_agg(m.id))[1] end
  from m group by m.cx, m.cy
  order by 3 desc, 1, 2;
end
$$;
revoke all on function public.business_map_scan_cells(uuid, box, integer, uuid[], uuid[], boolean, text[], text[], text[], boolean, uuid[], text[]) from public;
grant execute on function public.business_map_scan_cells(uuid, box, integer, uuid[], uuid[], boolean, text[], text[], text[], boolean, uuid[], text[]) to authenticated, service_role;

create function public.export_page_starts(
  p_category_ids uuid[] default '{}', p_area_ids uuid[] default '{}', p_include_chains boolean default false,
  p_statuses text[] default '{}', p_callbacks text[] default '{}', p_web text[] default '{}',
  p_only_new boolean default false, p_tag_ids uuid[] default '{}', p_stages text[] default '{}',
  p_page integer default 5000, p_max integer default 50000)
returns table (name text, id uuid)
language plpgsql stable set plan_cache_mode = force_custom_plan set jit = off as $$
#variable_conflict use_column
declare
  v_team uuid := public.current_team_id();
  c_ids uuid[] := public.lead_categories(p_category_ids);
  v_page integer := greatest(coalesce(p_page, 5000), 1);
  v_max integer := greatest(coalesce(p_max, 0), 0);
begin
  -- The last row of every whole page before the last one that the export reads: rows page,
  -- 2 x page, … below max.
  return query
  select k.name, k.id
  from (select m.name, m.id, row_number() over (order by m.name, m.id) as n
        from (select m.name, m.id
              from public.lead_match(v_team, public.lead_world(), c_ids,
                                     coalesce(p_area_ids, '{}'), coalesce(p_include_chains, false),
                                     coalesce(p_statuses, '{}'), coalesce(p_callbacks, '{}'), coalesce(p_web, '{}'),
                                     coalesce(p_only_new, false), coalesce(p_tag_ids, '{}'), coalesce(p_stages, '{}')) m
              order by m.name, m.id
              limit v_max) m) k
  where k.n % v_page = 0 and k.n < v_max
  order by k.n;
end
$$;
revoke all on function public.export_page_starts(uuid[], uuid[], boolean, text[], text[], text[], boolean, uuid[], text[], integer, integer) from public;
grant execute on function public.export_page_starts(uuid[], uuid[], boolean, text[], text[], text[], boolean, uuid[], text[], integer, integer) to authenticated, service_role;

-- The spreadsheet export reads its pages by key: a call names the last row it already holds
-- (its name, and how many rows of that name it holds, since names repeat, or its name and id) and
-- the page size or the page's last row, and the procedure reads just the rows that follow, in the
-- same order: for a broad filter along the name index, for a narrow one from its matches. The
-- rows, their columns, their order and the rights they obey are those of the whole result read in
-- one go; without the paging parameters the procedure answers with the whole result. A page's
-- statements cost far above the JIT threshold and run over 5000 rows once, so they are not
-- compiled.
create function public.export_businesses(
  p_category_ids uuid[] default '{}', p_area_ids uuid[] default '{}', p_include_chains boolean default false,
  p_statuses text[] default '{}', p_callbacks text[] default '{}', p_web text[] default '{}',
  p_only_new boolean default false, p_tag_ids uuid[] default '{}', p_stages text[] default '{}',
  p_after_name text default null, p_after_count integer default 0, p_limit integer default null,
  p_after_id uuid default null, p_upto_name text default null, p_upto_id uuid default null)
returns table (name text, section text, category text, area text, region text, address text, phone text,
               corrected_phone text, email text, website text, website_status text, is_chain boolean,
               status text, callback_date date, appointment_at timestamptz, appointment_note text,
               contact_name text, contact_role text, contact_phone text, deal_stage text, deal_value numeric,
               tags text, notes text, last_called_by text, last_called_at timestamptz,
               lat double precision, lng double precision)
language plpgsql stable set plan_cache_mode = force_custom_plan set jit = off as $$
#variable_conflict use_column
declare
  v_team uuid := public.current_team_id();
  c_ids uuid[] := public.lead_categories(p_category_ids);
  a_ids uuid[] := coalesce(p_area_ids, '{}');
  chains boolean := coalesce(p_include_chains, false);
  sts text[] := coalesce(p_statuses, '{}');
  cbs text[] := coalesce(p_callbacks, '{}');
  webs text[] := coalesce(p_web, '{}');
  only_new boolean := coalesce(p_only_new, false);
  t_ids uuid[] := coalesce(p_tag_ids, '{}');
  stgs text[] := coalesce(p_stages, '{}');
  -- No limit reads to the end.
  v_limit integer := case when p_limit is not null then greatest(p_limit, 0) end;
  v_skip integer := greatest(coalesce(p_after_count, 0), 0);
  -- A page from one row to another (after p_after_name and p_after_id, up to p_upto_name and
  -- p_upto_id), or after the last name held and the number of rows of that name held.
  v_by_row boolean := p_after_id is not null;
begin
  if (p_after_id is not null and p_after_name is null) or ((p_upto_name is null) <> (p_upto_id is null)) then
    raise exception 'A page bound needs both its name and its id' using errcode = '22023';
  end if;
  return query
  with page as materialized (
    select k.id, k.name, k.status
    from (
      -- The rows after the last row held (or the last name held) …
      (select m.id, m.name, m.status
       from public.lead_match(v_team, public.lead_world(), c_ids, a_ids, chains, sts, cbs, webs, only_new, t_ids, stgs) m
       where (p_after_name is null or (v_by_row and (m.name, m.id) > (p_after_name, p_after_id))
              or (not v_by_row and m.name > p_after_name))
         and (p_upto_name is null or (m.name, m.id) <= (p_upto_name, p_upto_id))
       order by m.name, m.id
       limit v_limit)
      union all
      -- … and, paged by name, those of that name not yet held.
      (select m.id, m.name, m.status
       from public.lead_match(v_team, public.lead_world(), c_ids, a_ids, chains, sts, cbs, webs, only_new, t_ids, stgs) m
       where not v_by_row and m.name = p_after_name
         and (p_upto_name is null or (m.name, m.id) <= (p_upto_name, p_upto_id))
       order by m.id
       offset v_skip)) k
    order by k.name, k.id
    limit v_limit)
  select b.name, c.section, c.name, a.name, a.region, b.address, b.phone, s.corrected_phone, b.email, b.website,
         coalesce(b.website_status, 'none'), b.is_chain, p.status, s.callback_date, s.appointment_at,
         s.appointment_note, s.contact_name, s.contact_role, s.contact_phone, s.deal_stage, s.deal_value,
         (select string_agg(tt.name, ', ' order by tt.name) from public.business_tags bt
          join public.team_tags tt on tt.id = bt.tag_id
          where bt.team_id = v_team and bt.business_id = b.id),
         s.notes,
         coalesce((select tm.display_name from public.team_members tm
                   where tm.team_id = v_team and tm.user_id = s.last_called_by), s.last_called_by::text),
         s.last_called_at, b.lat, b.lng
  from page p
  join public.businesses b on b.id = p.id
  join public.categories c on c.id = b.category_id
  join public.areas a on a.id = b.area_id
  left join public.business_status s on s.business_id = b.id and s.team_id = v_team
  order by p.name, p.id;
end
$$;
revoke all on function public.export_businesses(uuid[], uuid[], boolean, text[], text[], text[], boolean, uuid[], text[], text, integer, integer, uuid, text, uuid) from public;
grant execute on function public.export_businesses(uuid[], uuid[], boolean, text[], text[], text[], boolean, uuid[], text[], text, integer, integer, uuid, text, uuid) to authenticated, service_role;

create function public.lead_match(
  p_team uuid, p_box box,
  p_category_ids uuid[], p_area_ids uuid[], p_include_chains boolean, p_statuses text[],
  p_callbacks text[], p_web text[], p_only_new boolean, p_tag_ids uuid[], p_stages text[])
returns table (id uuid, name text, category_id uuid, area_id uuid, lat double precision, lng double precision,
               status text, is_new boolean, grid_x integer, grid_y integer)
language sql stable as $$
  select b.id, b.name, b.category_id, b.area_id, b.lat, b.lng, coalesce(s.status, 'open'),
         b.discovered and b.first_seen_at > now() - interval '30 days', b.grid_x, b.grid_y
  from public.businesses b
  left join public.business_status s on s.business_id = b.id and s.team_id = p_team
  -- Plain ranges rather than a box operator: the planner estimates them from the column
  -- statistics and so knows when the team's rows are the better place to start.
  where b.lat between (p_box[1])[1] and (p_box[0])[1] and b.lng between (p_box[1])[0] and (p_box[0])[0]
    and not b.hidden
    and not coalesce(s.hidden, false)
    -- Folds to a plain condition on the team's row when the filter needs one, which lets the
    -- planner start from the team's few rows instead of the whole catalogue.
    and (not public.lead_filter_needs_team(p_statuses, p_callbacks, p_stages) or s.team_id is not null)
    and (cardinality(p_category_ids) = 0 or b.category_id = any (p_category_ids))
    and (cardinality(p_area_ids) = 0 or b.area_id = any (p_area_ids))
    and (p_include_chains or not b.is_chain)
    and (cardinality(p_web) = 0 or coalesce(b.website_status, 'none') = any (p_web))
    and (not p_only_new or (b.discovered and b.first_seen_at > now() - interval '30 days'))
    and (cardinality(p_statuses) = 0 or coalesce(s.status, 'open') = any (p_statuses))
    and (cardinality(p_callbacks) = 0
         or ('today' = any (p_callbacks) and s.callback_date = public.lead_today())
         or ('overdue' = any (p_callbacks) and s.callback_date < public.lead_today())
         or ('appointments' = any (p_callbacks) and s.appointment_at is not null))
    and (cardinality(p_stages) = 0 or s.deal_stage = any (p_stages))
    and (cardinality(p_tag_ids) = 0
         or exists (select 1 from public.business_tags t
                    where t.team_id = p_team and t.business_id = b.id and t.tag_id = any (p_tag_ids)))
$$;
revoke all on function public.lead_match(uuid, box, uuid[], uuid[], boolean, text[], text[], text[], boolean, uuid[], text[]) from public;
grant execute on function public.lead_match(uuid, box, uuid[], uuid[], boolean, text[], text[], text[], boolean, uuid[], text[]) to authenticated, service_role;

-- The few metres around a one-business cell's position, where that business is looked up (the
-- cell's sums of positions are kept by adding and subtracting, so they can stray from the exact
-- position by far less than this).
create function public.map_near_box(p_lat double precision, p_lng double precision) returns box
language sql immutable parallel safe as $$
  select box(point(p_lng - 1e-5, p_lat - 1e-5), point(p_lng + 1e-5, p_lat + 1e-5))
$$;
revoke all on function public.map_near_box(double precision, double precision) from public;
grant execute on function public.map_near_box(double precision, double precision) to authenticated, service_role;

create function public.business_map_new_cells_fold(p_step integer default 200) returns integer
language plpgsql security definer set search_path = '' as $$
declare
  v_from timestamptz;
  v_to timestamptz := now() - interval '30 days';
  v_cut timestamptz;
  v_left integer;
begin
  if p_step is null or p_step < 1 then
    raise exception 'a step holds at least one business' using errcode = '22023';
  end if;
  perform pg_catalog.pg_advisory_xact_lock(public.business_map_new_window_lock());
  -- The pending changes count their new businesses against the window as it stands, so the
  -- window moves only once they are all in the grids. They go in steps too (five rows for each
  -- business of a step: writers wait for a step, not for a long time off's backlog); while some
  -- are left, a call returns how many it took, so that the caller calls again.
  v_left := public.business_map_cells_pending_fold(5 * p_step);
  if exists (select 1 from public.business_map_cells_pending) then
    return v_left;
  end if;
  select w.new_after into v_from from public.business_map_new_window w for update;
  if v_to <= v_from then
    return 0;
  end if;
  select b.first_seen_at into v_cut
  from public.businesses b
  where b.discovered and not b.hidden and b.first_seen_at > v_from and b.first_seen_at <= v_to
  order by b.first_seen_at
  offset p_step - 1 limit 1;
  if v_cut is not null then
    v_to := v_cut;
  end if;
  -- The businesses whose thirty days ended leave the new counts as pending changes, so that the
  -- step writes no grid row (the businesses first seen at one moment leave in one step, however
  -- many: a day of a seeded catalogue, a whole import) and the grids take them in the bounded
  -- steps above, on the following calls. Each business gets two rows of its cell that cancel
  -- out in the counts and positions: one off as new, one back on as not new; first seen at
  -- infinity, the first stays new against any window, so the pair takes the business out of the
  -- new counts whatever the window says when it is read or folded.
  insert into public.business_map_cells_pending
    (lat, lng, grid_x, grid_y, category_id, area_id, is_chain, web, sign, discovered, first_seen_at)
  select b.lat, b.lng, b.grid_x, b.grid_y, b.category_id, b.area_id, b.is_chain, coalesce(b.website_status, 'none'),
         m.sign, m.sign < 0, 'infinity'
  from public.businesses b, (values (-1), (1)) m (sign)
  where b.discovered and not b.hidden and b.first_seen_at > v_from and b.first_seen_at <= v_to
  order by b.first_seen_at, b.id, m.sign;
  get diagnostics v_left = row_count;
  v_left := v_left / 2;
  update public.business_map_new_window set new_after = v_to;
  return v_left;
end
$$;
revoke all on function public.business_map_new_cells_fold(integer) from public;
grant execute on function public.business_map_new_cells_fold(integer) to service_role;

create function public.lead_categories(p_category_ids uuid[]) returns uuid[]
language plpgsql stable security definer set search_path = '' as $$
declare
  v_asked uuid[] := coalesce(p_category_ids, '{}');
  v_interests uuid[];
begin
  select t.interests into v_interests from public.teams t where t.id = public.current_team_id();
  if coalesce(cardinality(v_interests), 0) = 0 then
    return v_asked;
  end if;
  if cardinality(v_asked) = 0 then
    return v_interests;
  end if;
  return coalesce(nullif(array(select x.id from unnest(v_asked) with ordinality as x (id, ord)
                               where x.id = any (v_interests) order by x.ord), '{}'),
                  array[null]::uuid[]);
end
$$;
revoke all on function public.lead_categories(uuid[]) from public;
grant execute on function public.lead_categories(uuid[]) to authenticated, service_role;

create policy business_map_cells_read on public.business_map_cells for select to authenticated using (true);
create policy business_map_team_cells_read on public.business_map_team_cells for select to authenticated
  using (team_id = (select public.current_team_id()));
create policy business_map_cell_totals_read on public.business_map_cell_totals for select to authenticated using (true);
create policy business_map_new_window_read on public.business_map_new_window for select to authenticated using (true);
create policy business_map_cells_pending_read on public.business_map_cells_pending for select to authenticated
  using (true);

create trigger business_map_cells_insert after insert on public.businesses
  referencing new table as new_rows for each statement execute function public.business_map_cells_apply();

create trigger business_map_cells_update after update on public.businesses
  referencing new table as new_rows old table as old_rows
  for each statement execute function public.business_map_cells_apply();

create trigger business_map_cells_delete after delete on public.businesses
  referencing old table as old_rows for each statement execute function public.business_map_cells_apply();

create trigger business_map_team_cells_insert after insert on public.business_status
  referencing new table as new_rows for each statement execute function public.business_map_team_cells_apply();

create trigger business_map_team_cells_update after update on public.business_status
  referencing new table as new_rows old table as old_rows
  for each statement execute function public.business_map_team_cells_apply();

create trigger business_map_team_cells_delete after delete on public.business_status
  referencing old table as old_rows for each statement execute function public.business_map_team_cells_apply();

create trigger business_map_team_cells_business_delete before delete on public.businesses
  for each row execute function public.business_map_team_cells_business();

-- The same condition on both sides: only a change of what the team grid keeps moves the rows.
do $$
declare
  v_side text;
begin
  foreach v_side in array array['before', 'after'] loop
    execute format($trigger$
      create trigger business_map_team_cells_business_%1$s %1$s update on public.businesses
        for each row
        when ((old.lat, old.lng, old.category_id, old.area_id, old.is_chain, old.website_status, old.hidden,
               old.discovered, old.first_seen_at) is distinct from
              (new.lat, new.lng, new.category_id, new.area_id, new.is_chain, new.website_status, new.hidden,
               new.discovered, new.first_seen_at))
        execute function public.business_map_team_cells_business()$trigger$, v_side);
  end loop;
end
$$;

insert into public.business_map_new_window (new_after) values (now() - interval '30 days');

-- The team's own rows with what the map's filters read of their business: one row per team and
-- business that has a status row or a tag of the team, kept in box order per team. Filters that
-- only the team's rows can answer (callbacks, deal stages, statuses without open, tags) read it
-- instead of walking every business of the box and looking up each one's team rows, or looking
-- up each of the team's rows in the catalogue: a team's rows of a box lie together in one index.
create table public.business_map_team_points (
  team_id uuid not null,
  business_id uuid not null,
  name text not null,
  category_id uuid not null,
  area_id uuid not null,
  lat double precision not null,
  lng double precision not null,
  grid_x integer not null,
  grid_y integer not null,
  is_chain boolean not null,
  web text not null,
  discovered boolean not null,
  first_seen_at timestamptz not null,
  -- The business is on the do-not-call list (off the maps for every team).
  off_map boolean not null,
  status text not null,
  hidden boolean not null,
  callback_date date,
  appointment boolean not null,
  deal_stage text,
  tag_ids uuid[] not null,
  -- The business's column of cells at zoom 11, as `businesses_pins_cells_idx` has it (a column of
  -- its own: an index condition on the shift would come after the row-security test).
  pins_cx integer generated always as (grid_x >> 4) stored,
  primary key (team_id, business_id)
);
create index business_map_team_points_box_idx on public.business_map_team_points (team_id, lat, lng)
  include (business_id, name, category_id, area_id, grid_x, grid_y, is_chain, web, discovered, first_seen_at, off_map,
           status, hidden, callback_date, appointment, deal_stage, tag_ids);
-- The same for the rows with a callback and for the tagged ones, which the two commonest of those
-- filters read alone (a seventh and a quarter of a team's rows in the demo's proportions).
create index business_map_team_points_callback_idx on public.business_map_team_points (team_id, lat, lng)
  include (business_id, name, category_id, area_id, grid_x, grid_y, is_chain, web, discovered, first_seen_at, off_map,
           status, hidden, callback_date, appointment, deal_stage, tag_ids)
  where callback_date is not null;
create index business_map_team_points_tagged_idx on public.business_map_team_points (team_id, lat, lng)
  include (business_id, name, category_id, area_id, grid_x, grid_y, is_chain, web, discovered, first_seen_at, off_map,
           status, hidden, callback_date, appointment, deal_stage, tag_ids)
  where tag_ids <> '{}';
-- The teams' rows in the order of the catalogue's pins (`businesses_pins_cells_idx`), column by
-- column, which the catalogue's pins merge with their businesses. The team closes the key: before
-- the position, its test (of the row-security policy's kind) would keep the planner from seeing the
-- rows of one team in the pins' order.
create index business_map_team_points_cells_idx on public.business_map_team_points
  (pins_cx, lat, lng, business_id, team_id) include (status, hidden);
-- The same in the order of the category index of the businesses (`businesses_category_idx`), which
-- the pins of a category filter merge with their businesses; the team closes the key for the same
-- reason (and a list of categories on a later column would leave the rows out of order).
create index business_map_team_points_category_idx on public.business_map_team_points
  (category_id, lat, lng, business_id, team_id) include (status, hidden);
create index business_map_team_points_business_idx on public.business_map_team_points (business_id);
alter table public.business_map_team_points enable row level security;
grant select on public.business_map_team_points to authenticated;
grant all on public.business_map_team_points to service_role;
create policy business_map_team_points_read on public.business_map_team_points for select to authenticated
  using (team_id = (select public.current_team_id()));

-- Writes the rows of the given (team, business) pairs as their status rows, tags and businesses
-- now are, and drops those of pairs left without either. It runs twice: the first pass takes
-- (or waits for) each pair's row, the second, with a fresh snapshot, writes what is committed by
-- then and this transaction's own writes, so of two transactions writing the same pair the one
-- that comes second sees the other's rows. The statement keeps one plan for any number of pairs
-- (index lookups per pair, as good for the first fill's thousands as for a write's one): planned
-- for each call's arrays, as it otherwise would be, it cost a status save or a tag ten times what
-- it runs in (about 1 ms against 0.1).
create function public.business_map_team_points_refresh(p_teams uuid[], p_businesses uuid[]) returns void
language plpgsql volatile security definer set search_path = '' set plan_cache_mode = force_generic_plan as $$
begin
  -- As the team grid's rows do (`business_map_team_cells_apply`): a concurrent move of a business
  -- and this write of its rows wait for each other.
  perform 1 from public.businesses b where b.id = any (p_businesses) order by b.id for share;
  for pass in 1..2 loop
    with k as (
      select distinct k.team_id, k.business_id from unnest(p_teams, p_businesses) k (team_id, business_id)
      order by 1, 2),
    src as (
      select k.team_id, k.business_id, b.name, b.category_id, b.area_id, b.lat, b.lng, b.grid_x, b.grid_y, b.is_chain,
             coalesce(b.website_status, 'none') as web, b.discovered, b.first_seen_at, b.hidden as off_map,
             coalesce(s.status, 'open') as status, coalesce(s.hidden, false) as hidden, s.callback_date,
             s.appointment_at is not null as appointment, s.deal_stage, coalesce(tg.ids, '{}') as tag_ids
      from k
      join public.businesses b on b.id = k.business_id
      left join public.business_status s on s.business_id = k.business_id and s.team_id = k.team_id
      left join lateral (select array_agg(t.tag_id order by t.tag_id) as ids from public.business_tags t
                         where t.team_id = k.team_id and t.business_id = k.business_id) tg on true
      where s.business_id is not null or tg.ids is not null),
    gone as (
      delete from public.business_map_team_points p
      using k
      where p.team_id = k.team_id and p.business_id = k.business_id
        and not exists (select 1 from src where src.team_id = k.team_id and src.business_id = k.business_id))
    insert into public.business_map_team_points as p
    select * from src
    on conflict (team_id, business_id) do update
      set name = excluded.name, category_id = excluded.category_id, area_id = excluded.area_id, lat = excluded.lat,
          lng = excluded.lng, grid_x = excluded.grid_x, grid_y = excluded.grid_y, is_chain = excluded.is_chain,
          web = excluded.web, discovered = excluded.discovered, first_seen_at = excluded.first_seen_at,
          off_map = excluded.off_map, status = excluded.status, hidden = excluded.hidden,
          callback_date = excluded.callback_date, appointment = excluded.appointment, deal_stage = excluded.deal_stage,
          tag_ids = excluded.tag_ids;
  end loop;
end
$$;
revoke all on function public.business_map_team_points_refresh(uuid[], uuid[]) from public;

-- What a status row or a tag says that the map's filters read.
create function public.business_map_team_points_marks(p_row jsonb) returns jsonb
language sql immutable parallel safe as $$
  select jsonb_build_array(p_row -> 'status', p_row -> 'hidden', p_row -> 'callback_date',
                           p_row ->> 'appointment_at' is not null, p_row -> 'deal_stage', p_row -> 'tag_id')
$$;
revoke all on function public.business_map_team_points_marks(jsonb) from public;

-- Status rows and tags: the pairs they name are written again, on an update only where what the
-- filters read changed (a call's notes change nothing here).
create function public.business_map_team_points_rows() returns trigger
language plpgsql security definer set search_path = '' as $$
declare
  v_teams uuid[];
  v_businesses uuid[];
begin
  if tg_op = 'INSERT' then
    select array_agg(n.team_id), array_agg(n.business_id) into v_teams, v_businesses from new_rows n;
  elsif tg_op = 'DELETE' then
    select array_agg(o.team_id), array_agg(o.business_id) into v_teams, v_businesses from old_rows o;
  else
    select array_agg(k.team_id), array_agg(k.business_id) into v_teams, v_businesses
    from old_rows o
    full join new_rows n on n.business_id = o.business_id and n.team_id = o.team_id
    cross join lateral (values (o.team_id, o.business_id), (n.team_id, n.business_id)) k (team_id, business_id)
    where k.team_id is not null
      and public.business_map_team_points_marks(to_jsonb(o)) is distinct from public.business_map_team_points_marks(to_jsonb(n));
  end if;
  if v_teams is not null then
    perform public.business_map_team_points_refresh(v_teams, v_businesses);
  end if;
  return null;
end
$$;
revoke all on function public.business_map_team_points_rows() from public;

-- A business's own values, copied to its teams' rows (found by the business; most have none).
-- Erasing a business erases its status rows and tags, and with them its rows here.
create function public.business_map_team_points_business() returns trigger
language plpgsql security definer set search_path = '' as $$
begin
  update public.business_map_team_points p
  set name = n.name, category_id = n.category_id, area_id = n.area_id, lat = n.lat, lng = n.lng, grid_x = n.grid_x,
      grid_y = n.grid_y, is_chain = n.is_chain, web = coalesce(n.website_status, 'none'), discovered = n.discovered,
      first_seen_at = n.first_seen_at, off_map = n.hidden
  from new_rows n
  where p.business_id = n.id
    and (p.name, p.category_id, p.area_id, p.lat, p.lng, p.is_chain, p.web, p.discovered, p.first_seen_at, p.off_map)
        is distinct from (n.name, n.category_id, n.area_id, n.lat, n.lng, n.is_chain, coalesce(n.website_status, 'none'),
                          n.discovered, n.first_seen_at, n.hidden);
  return null;
end
$$;
revoke all on function public.business_map_team_points_business() from public;

-- Each event of both tables names its own transition tables.
do $$
declare
  v_table text;
  v_event text;
begin
  foreach v_table in array array['business_status', 'business_tags'] loop
    foreach v_event in array array['insert', 'update', 'delete'] loop
      execute format('create trigger business_map_team_points_%2$s after %2$s on public.%1$s referencing %3$s'
                     ' for each statement execute function public.business_map_team_points_rows()',
                     v_table, v_event,
                     case v_event when 'insert' then 'new table as new_rows' when 'delete' then 'old table as old_rows'
                                  else 'new table as new_rows old table as old_rows' end);
    end loop;
  end loop;
end
$$;
create trigger business_map_team_points_business after update on public.businesses
  referencing new table as new_rows for each statement execute function public.business_map_team_points_business();

-- The matches of lead_match among the team's own rows: the same businesses for every filter that
-- needs a team row or a tag to match (callbacks, deal stages, statuses without open, tags),
-- which are all of them there.
create function public.lead_match_team(
  p_team uuid, p_box box,
  p_category_ids uuid[], p_area_ids uuid[], p_include_chains boolean, p_statuses text[],
  p_callbacks text[], p_web text[], p_only_new boolean, p_tag_ids uuid[], p_stages text[])
returns table (id uuid, name text, category_id uuid, area_id uuid, lat double precision, lng double precision,
               status text, is_new boolean, grid_x integer, grid_y integer)
language sql stable as $$
  select p.business_id, p.name, p.category_id, p.area_id, p.lat, p.lng, p.status,
         p.discovered and p.first_seen_at > now() - interval '30 days', p.grid_x, p.grid_y
  from public.business_map_team_points p
  where p.team_id = p_team
    and p.lat between (p_box[1])[1] and (p_box[0])[1] and p.lng between (p_box[1])[0] and (p_box[0])[0]
    and not p.off_map and not p.hidden
    and (cardinality(p_category_ids) = 0 or p.category_id = any (p_category_ids))
    and (cardinality(p_area_ids) = 0 or p.area_id = any (p_area_ids))
    and (p_include_chains or not p.is_chain)
    and (cardinality(p_web) = 0 or p.web = any (p_web))
    and (not p_only_new or (p.discovered and p.first_seen_at > now() - interval '30 days'))
    and (cardinality(p_statuses) = 0 or p.status = any (p_statuses))
    and (cardinality(p_callbacks) = 0
         or ('today' = any (p_callbacks) and p.callback_date = public.lead_today())
         or ('overdue' = any (p_callbacks) and p.callback_date < public.lead_today())
         or ('appointments' = any (p_callbacks) and p.appointment))
    and (cardinality(p_stages) = 0 or p.deal_stage = any (p_stages))
    -- (The first test names the tagged rows' index.)
    and (cardinality(p_tag_ids) = 0 or (p.tag_ids <> '{}' and p.tag_ids && p_tag_ids))
$$;
revoke all on function public.lead_match_team(uuid, box, uuid[], uuid[], boolean, text[], text[], text[], boolean, uuid[], text[]) from public;
grant execute on function public.lead_match_team(uuid, box, uuid[], uuid[], boolean, text[], text[], text[], boolean, uuid[], text[]) to authenticated, service_role;

-- The map's matches: from the team's own rows when the filter needs one of them, from the
-- catalogue otherwise. Only one of the two runs (the condition is a plain value of the call).
create function public.lead_match_map(
  p_team uuid, p_box box,
  p_category_ids uuid[], p_area_ids uuid[], p_include_chains boolean, p_statuses text[],
  p_callbacks text[], p_web text[], p_only_new boolean, p_tag_ids uuid[], p_stages text[])
returns table (id uuid, name text, category_id uuid, area_id uuid, lat double precision, lng double precision,
               status text, is_new boolean, grid_x integer, grid_y integer)
language sql stable as $$
  select m.* from public.lead_match(p_team, p_box, p_category_ids, p_area_ids, p_include_chains, p_statuses,
                                    p_callbacks, p_web, p_only_new, p_tag_ids, p_stages) m
  where not (public.lead_filter_needs_team(p_statuses, p_callbacks, p_stages) or cardinality(p_tag_ids) > 0)
  union all
  select m.* from public.lead_match_team(p_team, p_box, p_category_ids, p_area_ids, p_include_chains, p_statuses,
                                         p_callbacks, p_web, p_only_new, p_tag_ids, p_stages) m
  where public.lead_filter_needs_team(p_statuses, p_callbacks, p_stages) or cardinality(p_tag_ids) > 0
$$;
revoke all on function public.lead_match_map(uuid, box, uuid[], uuid[], boolean, text[], text[], text[], boolean, uuid[], text[]) from public;
grant execute on function public.lead_match_map(uuid, box, uuid[], uuid[], boolean, text[], text[], text[], boolean, uuid[], text[]) to authenticated, service_role;

-- Rows already there when this table came.
select public.business_map_team_points_refresh(array_agg(k.team_id), array_agg(k.business_id))
from (select s.team_id, s.business_id from public.business_status s
      union select t.team_id, t.business_id from public.business_tags t) k;
