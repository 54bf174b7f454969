-- The map, list, count, search and export reads of the browse screens.
--
-- Every read takes the nine filter parameters; the team is never a parameter, it is the caller's
-- current team. Businesses off the maps (do-not-call, or hidden for the caller's team) never
-- match. The clusters and the counts read a grid of catalogue aggregates kept per zoom level by
-- triggers, and correct it with the few rows the caller's team keeps, so a viewport costs a few
-- thousand grid rows however many businesses it holds.

create extension if not exists pg_trgm with schema extensions;

-- Accent- and case-insensitive form of Greek text for search.
create function public.fold_greek(p_text text) returns text
language sql immutable parallel safe strict as $$
  select pg_catalog.translate(pg_catalog.lower(p_text), 'άέήίόύώϊϋΐΰς', 'αεηιουωιυιυσ')
$$;

-- Map grid: 64-pixel cells of the Web Mercator square at zoom z, that is 2^(z+2) per side.
-- Plain expressions (not strict, no FROM) so that the planner inlines them into the queries.
create function public.map_cell_x(p_lng double precision, p_zoom integer) returns integer
language sql immutable parallel safe as $$
  select least(greatest(floor((p_lng + 180.0) / 360.0 * (2.0 ^ (p_zoom + 2)))::integer, 0),
               (2 ^ (p_zoom + 2))::integer - 1)
$$;

create function public.map_cell_y(p_lat double precision, p_zoom integer) returns integer
language sql immutable parallel safe as $$
  select least(greatest(floor((1.0 - ln(tan(radians(least(greatest(p_lat, -85.05112878), 85.05112878)))
                                      + 1.0 / cos(radians(least(greatest(p_lat, -85.05112878), 85.05112878)))) / pi())
                              / 2.0 * (2.0 ^ (p_zoom + 2)))::integer, 0),
               (2 ^ (p_zoom + 2))::integer - 1)
$$;

-- The geographic box of one cell (west, south, east, north as a box of (lng, lat) points).
create function public.map_cell_box(p_cx integer, p_cy integer, p_zoom integer) returns box
language sql immutable parallel safe as $$
  select box(point(p_cx / (2.0 ^ (p_zoom + 2)) * 360.0 - 180.0,
                   degrees(atan(sinh(pi() * (1.0 - 2.0 * (p_cy + 1) / (2.0 ^ (p_zoom + 2))))))),
             point((p_cx + 1) / (2.0 ^ (p_zoom + 2)) * 360.0 - 180.0,
                   degrees(atan(sinh(pi() * (1.0 - 2.0 * p_cy / (2.0 ^ (p_zoom + 2))))))))
$$;

create index businesses_new_idx on public.businesses (first_seen_at)
  include (lat, lng, category_id, area_id, is_chain, website_status) where discovered and not hidden;
create index businesses_name_search_idx on public.businesses
  using gin (public.fold_greek(name) extensions.gin_trgm_ops);
create index businesses_phone_search_idx on public.businesses
  using gin (regexp_replace(phone, '\D', '', 'g') extensions.gin_trgm_ops) where phone is not null;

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
  primary key (zoom, cx, cy, category_id, area_id, is_chain, web)
);

-- A viewport reads its cells from this index alone.
create index business_map_cells_viewport_idx on public.business_map_cells (zoom, cx, cy)
  include (category_id, area_id, is_chain, web, n, sum_lat, sum_lng);

alter table public.business_map_cells enable row level security;
create policy business_map_cells_read on public.business_map_cells for select to authenticated using (true);
grant select on public.business_map_cells to authenticated;
grant all on public.business_map_cells to service_role;

-- The deepest zoom kept in the grid; the map asks for single pins from zoom 16 on.
create function public.map_grid_max_zoom() returns integer
language sql immutable parallel safe as $$ select 15 $$;

-- Keeps the grid in step with the catalogue: +1 in every zoom's cell for each business that
-- comes onto the maps, -1 for each that leaves or moves away. Transition tables exist only for
-- their own event, so each event has its own statement.
create function public.business_map_cells_apply() returns trigger
language plpgsql security definer set search_path = '' as $$
begin
  if tg_op = 'INSERT' then
    insert into public.business_map_cells as c (zoom, cx, cy, category_id, area_id, is_chain, web, n, sum_lat, sum_lng)
    select z::smallint, public.map_cell_x(d.lng, z), public.map_cell_y(d.lat, z), d.category_id, d.area_id,
           d.is_chain, coalesce(d.website_status, 'none'), sum(d.sign)::integer, sum(d.sign * d.lat), sum(d.sign * d.lng)
    from (select category_id, area_id, is_chain, website_status, lat, lng, 1 as sign from new_rows where not hidden) d, generate_series(0, public.map_grid_max_zoom()) z
    group by 1, 2, 3, 4, 5, 6, 7
    having sum(d.sign) <> 0 or sum(d.sign * d.lat) <> 0 or sum(d.sign * d.lng) <> 0
    on conflict (zoom, cx, cy, category_id, area_id, is_chain, web) do update
      set n = c.n + excluded.n, sum_lat = c.sum_lat + excluded.sum_lat, sum_lng = c.sum_lng + excluded.sum_lng;
  elsif tg_op = 'DELETE' then
    insert into public.business_map_cells as c (zoom, cx, cy, category_id, area_id, is_chain, web, n, sum_lat, sum_lng)
    select z::smallint, public.map_cell_x(d.lng, z), public.map_cell_y(d.lat, z), d.category_id, d.area_id,
           d.is_chain, coalesce(d.website_status, 'none'), sum(d.sign)::integer, sum(d.sign * d.lat), sum(d.sign * d.lng)
    from (select category_id, area_id, is_chain, website_status, lat, lng, -1 as sign from old_rows where not hidden) d, generate_series(0, public.map_grid_max_zoom()) z
    group by 1, 2, 3, 4, 5, 6, 7
    having sum(d.sign) <> 0 or sum(d.sign * d.lat) <> 0 or sum(d.sign * d.lng) <> 0
    on conflict (zoom, cx, cy, category_id, area_id, is_chain, web) do update
      set n = c.n + excluded.n, sum_lat = c.sum_lat + excluded.sum_lat, sum_lng = c.sum_lng + excluded.sum_lng;
    -- Only cells that lost businesses can have dropped to zero.
    delete from public.business_map_cells c
    using (select distinct o.category_id, o.area_id, o.is_chain, coalesce(o.website_status, 'none') as web, o.lat, o.lng
           from old_rows o) k, generate_series(0, public.map_grid_max_zoom()) z
    where c.zoom = z and c.cx = public.map_cell_x(k.lng, z) and c.cy = public.map_cell_y(k.lat, z)
      and c.category_id = k.category_id and c.area_id = k.area_id and c.is_chain = k.is_chain and c.web = k.web
      and c.n <= 0;
  else
    insert into public.business_map_cells as c (zoom, cx, cy, category_id, area_id, is_chain, web, n, sum_lat, sum_lng)
    select z::smallint, public.map_cell_x(d.lng, z), public.map_cell_y(d.lat, z), d.category_id, d.area_id,
           d.is_chain, coalesce(d.website_status, 'none'), sum(d.sign)::integer, sum(d.sign * d.lat), sum(d.sign * d.lng)
    from (select category_id, area_id, is_chain, website_status, lat, lng, 1 as sign from new_rows where not hidden
          union all select category_id, area_id, is_chain, website_status, lat, lng, -1 as sign from old_rows where not hidden) d, generate_series(0, public.map_grid_max_zoom()) z
    group by 1, 2, 3, 4, 5, 6, 7
    having sum(d.sign) <> 0 or sum(d.sign * d.lat) <> 0 or sum(d.sign * d.lng) <> 0
    on conflict (zoom, cx, cy, category_id, area_id, is_chain, web) do update
      set n = c.n + excluded.n, sum_lat = c.sum_lat + excluded.sum_lat, sum_lng = c.sum_lng + excluded.sum_lng;
    -- Only cells that lost businesses can have dropped to zero.
    delete from public.business_map_cells c
    using (select distinct o.category_id, o.area_id, o.is_chain, coalesce(o.website_status, 'none') as web, o.lat, o.lng
           from old_rows o) k, generate_series(0, public.map_grid_max_zoom()) z
    where c.zoom = z and c.cx = public.map_cell_x(k.lng, z) and c.cy = public.map_cell_y(k.lat, z)
      and c.category_id = k.category_id and c.area_id = k.area_id and c.is_chain = k.is_chain and c.web = k.web
      and c.n <= 0;
  end if;
  return null;
end
$$;

create trigger business_map_cells_insert after insert on public.businesses
  referencing new table as new_rows for each statement execute function public.business_map_cells_apply();
create trigger business_map_cells_update after update on public.businesses
  referencing new table as new_rows old table as old_rows
  for each statement execute function public.business_map_cells_apply();
create trigger business_map_cells_delete after delete on public.businesses
  referencing old table as old_rows for each statement execute function public.business_map_cells_apply();

-- Fill the grid with whatever the catalogue already holds.
insert into public.business_map_cells (zoom, cx, cy, category_id, area_id, is_chain, web, n, sum_lat, sum_lng)
select z::smallint, public.map_cell_x(b.lng, z), public.map_cell_y(b.lat, z), b.category_id, b.area_id, b.is_chain,
       coalesce(b.website_status, 'none'), count(*), sum(b.lat), sum(b.lng)
from public.businesses b, generate_series(0, public.map_grid_max_zoom()) z
where not b.hidden
group by 1, 2, 3, 4, 5, 6, 7;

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
create policy business_map_team_cells_read on public.business_map_team_cells for select to authenticated
  using (team_id = (select public.current_team_id()));
grant select on public.business_map_team_cells to authenticated;
grant all on public.business_map_team_cells to service_role;

-- Adds (sign +1) or removes (-1) the given team rows, with their business's current catalogue
-- values, in every zoom of the team grid.
create function public.business_map_team_cells_add(p_rows jsonb, p_sign integer) returns void
language sql volatile security definer set search_path = '' as $$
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
  -- Rows that drop to zero stay: they add nothing to any sum.
$$;

create function public.business_map_team_cells_apply() returns trigger
language plpgsql security definer set search_path = '' as $$
begin
  if tg_op in ('UPDATE', 'DELETE') then
    perform public.business_map_team_cells_add(
      (select jsonb_agg(jsonb_build_object('business_id', o.business_id, 'team_id', o.team_id, 'status', o.status,
                                           'hidden', o.hidden))
       from old_rows o where o.hidden or o.status <> 'open'), -1);
  end if;
  if tg_op in ('INSERT', 'UPDATE') then
    perform public.business_map_team_cells_add(
      (select jsonb_agg(jsonb_build_object('business_id', n.business_id, 'team_id', n.team_id, 'status', n.status,
                                           'hidden', n.hidden))
       from new_rows n where n.hidden or n.status <> 'open'), 1);
  end if;
  return null;
end
$$;

create trigger business_map_team_cells_insert after insert on public.business_status
  referencing new table as new_rows for each statement execute function public.business_map_team_cells_apply();
create trigger business_map_team_cells_update after update on public.business_status
  referencing new table as new_rows old table as old_rows
  for each statement execute function public.business_map_team_cells_apply();
create trigger business_map_team_cells_delete after delete on public.business_status
  referencing old table as old_rows for each statement execute function public.business_map_team_cells_apply();

-- A business that moves, changes its catalogue values, leaves the maps or is erased takes the
-- teams' rows about it along: they come out before the change and go back in after it.
create function public.business_map_team_cells_before_business() returns trigger
language plpgsql security definer set search_path = '' as $$
begin
  perform public.business_map_team_cells_add(
    (select jsonb_agg(jsonb_build_object('business_id', s.business_id, 'team_id', s.team_id, 'status', s.status,
                                         'hidden', s.hidden))
     from public.business_status s where s.business_id = old.id and (s.hidden or s.status <> 'open')), -1);
  return case when tg_op = 'DELETE' then old else new end;
end
$$;

create function public.business_map_team_cells_after_business() returns trigger
language plpgsql security definer set search_path = '' as $$
begin
  perform public.business_map_team_cells_add(
    (select jsonb_agg(jsonb_build_object('business_id', s.business_id, 'team_id', s.team_id, 'status', s.status,
                                         'hidden', s.hidden))
     from public.business_status s where s.business_id = new.id and (s.hidden or s.status <> 'open')), 1);
  return null;
end
$$;

create trigger business_map_team_cells_business_before before update on public.businesses
  for each row
  when ((old.lat, old.lng, old.category_id, old.area_id, old.is_chain, old.website_status, old.hidden,
         old.discovered, old.first_seen_at) is distinct from
        (new.lat, new.lng, new.category_id, new.area_id, new.is_chain, new.website_status, new.hidden,
         new.discovered, new.first_seen_at))
  execute function public.business_map_team_cells_before_business();
create trigger business_map_team_cells_business_delete before delete on public.businesses
  for each row execute function public.business_map_team_cells_before_business();
create trigger business_map_team_cells_business_after after update on public.businesses
  for each row
  when ((old.lat, old.lng, old.category_id, old.area_id, old.is_chain, old.website_status, old.hidden,
         old.discovered, old.first_seen_at) is distinct from
        (new.lat, new.lng, new.category_id, new.area_id, new.is_chain, new.website_status, new.hidden,
         new.discovered, new.first_seen_at))
  execute function public.business_map_team_cells_after_business();

select public.business_map_team_cells_add(
  (select jsonb_agg(jsonb_build_object('business_id', s.business_id, 'team_id', s.team_id, 'status', s.status,
                                       'hidden', s.hidden))
   from public.business_status s where s.hidden or s.status <> 'open'), 1);

-- The day that "today" means for callbacks: the catalogue is Greek.
create function public.lead_today() returns date
language sql stable parallel safe as $$ select (now() at time zone 'Europe/Athens')::date $$;

-- Whether only businesses with a status row of the team can match: a business without one is
-- open and has no callback or deal stage (tags live elsewhere).
create function public.lead_filter_needs_team(p_statuses text[], p_callbacks text[], p_stages text[])
returns boolean
language sql immutable parallel safe as $$
  select cardinality(p_callbacks) > 0 or cardinality(p_stages) > 0
         or (cardinality(p_statuses) > 0 and not 'open' = any (p_statuses))
$$;

-- The businesses in a box that match the filters, with the team's status. Inlined into its
-- callers, so the planner sees the actual values and picks the index that fits them.
create function public.lead_match(
  p_team uuid, p_box box,
  p_category_ids uuid[], p_area_ids uuid[], p_include_chains boolean, p_statuses text[],
  p_callbacks text[], p_web text[], p_only_new boolean, p_tag_ids uuid[], p_stages text[])
returns table (id uuid, name text, category_id uuid, area_id uuid, lat double precision, lng double precision,
               status text, is_new boolean)
language sql stable as $$
  select b.id, b.name, b.category_id, b.area_id, b.lat, b.lng, coalesce(s.status, 'open'),
         b.discovered and b.first_seen_at > now() - interval '30 days'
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

create function public.lead_world() returns box
language sql immutable as $$ select box(point(-180, -90), point(180, 90)) $$;

create function public.business_pins(
  p_min_lat double precision, p_min_lng double precision, p_max_lat double precision, p_max_lng double precision,
  p_limit integer default 3000,
  p_category_ids uuid[] default '{}', p_area_ids uuid[] default '{}', p_include_chains boolean default false,
  p_statuses text[] default '{}', p_callbacks text[] default '{}', p_web text[] default '{}',
  p_only_new boolean default false, p_tag_ids uuid[] default '{}', p_stages text[] default '{}')
returns table (id uuid, lat double precision, lng double precision, status text, category_id uuid, name text,
               is_new boolean)
language plpgsql stable set plan_cache_mode = force_custom_plan as $$
declare
  -- A plain value, not a subquery: lead_match is only inlined when its arguments are simple.
  v_team uuid := public.current_team_id();
begin
  return query
  select m.id, m.lat, m.lng, m.status, m.category_id, m.name, m.is_new
  from public.lead_match(v_team, public.lead_box(p_min_lat, p_min_lng, p_max_lat, p_max_lng),
                         coalesce(p_category_ids, '{}'), coalesce(p_area_ids, '{}'), coalesce(p_include_chains, false),
                         coalesce(p_statuses, '{}'), coalesce(p_callbacks, '{}'), coalesce(p_web, '{}'),
                         coalesce(p_only_new, false), coalesce(p_tag_ids, '{}'), coalesce(p_stages, '{}')) m
  limit least(greatest(coalesce(p_limit, 3000), 0), 3000);
end
$$;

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
language plpgsql stable set plan_cache_mode = force_custom_plan as $$
declare
  v_team uuid := public.current_team_id();
  v_ids uuid[];
begin
  select array_agg(m.id order by m.name, m.id) into v_ids
  from (select m.id, m.name
        from public.lead_match(v_team, public.lead_box(p_min_lat, p_min_lng, p_max_lat, p_max_lng),
                               coalesce(p_category_ids, '{}'), coalesce(p_area_ids, '{}'),
                               coalesce(p_include_chains, false), coalesce(p_statuses, '{}'),
                               coalesce(p_callbacks, '{}'), coalesce(p_web, '{}'), coalesce(p_only_new, false),
                               coalesce(p_tag_ids, '{}'), coalesce(p_stages, '{}')) m
        limit least(greatest(coalesce(p_limit, 3000), 0), 3000)) m;
  return query select * from public.lead_business_rows(v_team, coalesce(v_ids, '{}'));
end
$$;

-- Whether a filter needs the team's own rows (or the new businesses) to decide a match; the grid
-- then cannot answer and the matching rows are counted one by one.
create function public.lead_filter_is_sparse(p_statuses text[], p_callbacks text[], p_only_new boolean,
                                             p_tag_ids uuid[], p_stages text[]) returns boolean
language sql immutable as $$
  select cardinality(p_callbacks) > 0 or cardinality(p_tag_ids) > 0 or cardinality(p_stages) > 0 or p_only_new
         or (cardinality(p_statuses) > 0 and not 'open' = any (p_statuses))
$$;

create function public.business_clusters(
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
begin
  -- Clusters stand for whole cells: every cell the box touches counts completely, so a cluster
  -- does not change while the map pans over it.
  v_cells := box((public.map_cell_box(v_x0, v_y1, v_z))[1], (public.map_cell_box(v_x1, v_y0, v_z))[0]);
  if public.lead_filter_is_sparse(sts, cbs, only_new, t_ids, stgs) then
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
    select g.cx, g.cy, sum(g.n)::bigint as n, sum(g.sum_lat) as slat, sum(g.sum_lng) as slng
    from public.business_map_cells g
    where g.zoom = v_z and g.cx between v_x0 and v_x1 and g.cy between v_y0 and v_y1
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
    select public.map_cell_x(b.lng, v_z) as cx, public.map_cell_y(b.lat, v_z) as cy, count(*) as n
    from public.businesses b
    where b.discovered and not b.hidden and b.first_seen_at > now() - interval '30 days'
      and b.lat between (v_cells[1])[1] and (v_cells[0])[1] and b.lng between (v_cells[1])[0] and (v_cells[0])[0]
      and (cardinality(c_ids) = 0 or b.category_id = any (c_ids))
      and (cardinality(a_ids) = 0 or b.area_id = any (a_ids))
      and (chains or not b.is_chain)
      and (cardinality(webs) = 0 or coalesce(b.website_status, 'none') = any (webs))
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

create function public.status_counts(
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
    select v_new + count(*) into v_new
    from public.businesses b
    where b.discovered and not b.hidden and b.first_seen_at > now() - interval '30 days'
      and (cardinality(c_ids) = 0 or b.category_id = any (c_ids))
      and (cardinality(a_ids) = 0 or b.area_id = any (a_ids))
      and (chains or not b.is_chain)
      and (cardinality(webs) = 0 or coalesce(b.website_status, 'none') = any (webs));
  end if;
  return jsonb_build_object('total', v_total, 'open', v_total - v_client - v_rejected, 'client', v_client,
                            'rejected', v_rejected, 'new', v_new);
end
$$;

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

-- LIKE pattern that matches the text literally.
create function public.like_literal(p_text text) returns text
language sql immutable parallel safe strict as $$
  select replace(replace(replace(p_text, '\', '\\'), '%', '\%'), '_', '\_')
$$;

-- Quick search by name (accents and case ignored) or by phone (digits only, three or more).
-- Names that begin with the query come first.
create function public.search_businesses(p_query text, p_limit integer default 12)
returns table (id uuid, lat double precision, lng double precision, status text, name text, category text,
               area text, phone text)
language plpgsql stable set plan_cache_mode = force_custom_plan as $$
#variable_conflict use_column
declare
  v_team uuid := public.current_team_id();
  v_text text := public.fold_greek(btrim(coalesce(p_query, '')));
  v_digits text := regexp_replace(coalesce(p_query, ''), '\D', '', 'g');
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
    and (public.fold_greek(b.name) like '%' || public.like_literal(v_text) || '%'
         or (v_digits is not null and b.phone is not null
             and regexp_replace(b.phone, '\D', '', 'g') like '%' || v_digits || '%'))
  order by public.fold_greek(b.name) like public.like_literal(v_text) || '%' desc, b.name, b.id
  limit v_limit;
end
$$;

-- The whole filter result for the spreadsheet, in a fixed order so that pages fit together.
create function public.export_businesses(
  p_category_ids uuid[] default '{}', p_area_ids uuid[] default '{}', p_include_chains boolean default false,
  p_statuses text[] default '{}', p_callbacks text[] default '{}', p_web text[] default '{}',
  p_only_new boolean default false, p_tag_ids uuid[] default '{}', p_stages text[] default '{}')
returns table (name text, section text, category text, area text, region text, address text, phone text,
               corrected_phone text, email text, website text, website_status text, is_chain boolean,
               status text, callback_date date, appointment_at timestamptz, appointment_note text,
               contact_name text, contact_role text, contact_phone text, deal_stage text, deal_value numeric,
               tags text, notes text, last_called_by text, last_called_at timestamptz,
               lat double precision, lng double precision)
language plpgsql stable set plan_cache_mode = force_custom_plan as $$
#variable_conflict use_column
declare
  v_team uuid := public.current_team_id();
begin
  return query
  select b.name, c.section, c.name, a.name, a.region, b.address, b.phone, s.corrected_phone, b.email, b.website,
         coalesce(b.website_status, 'none'), b.is_chain, m.status, s.callback_date, s.appointment_at,
         s.appointment_note, s.contact_name, s.contact_role, s.contact_phone, s.deal_stage, s.deal_value,
         (select string_agg(tt.name, ', ' order by tt.name) from public.business_tags bt
          join public.team_tags tt on tt.id = bt.tag_id
          where bt.team_id = v_team and bt.business_id = b.id),
         s.notes,
         coalesce((select tm.display_name from public.team_members tm
                   where tm.team_id = v_team and tm.user_id = s.last_called_by), s.last_called_by::text),
         s.last_called_at, b.lat, b.lng
  from public.lead_match(v_team, public.lead_world(),
                         coalesce(p_category_ids, '{}'), coalesce(p_area_ids, '{}'), coalesce(p_include_chains, false),
                         coalesce(p_statuses, '{}'), coalesce(p_callbacks, '{}'), coalesce(p_web, '{}'),
                         coalesce(p_only_new, false), coalesce(p_tag_ids, '{}'), coalesce(p_stages, '{}')) m
  join public.businesses b on b.id = m.id
  join public.categories c on c.id = b.category_id
  join public.areas a on a.id = b.area_id
  left join public.business_status s on s.business_id = b.id and s.team_id = v_team
  order by b.name, b.id;
end
$$;

-- Only signed-in users run these (functions are executable by everyone unless revoked).
revoke all on function
  public.fold_greek(text), public.map_cell_x(double precision, integer), public.map_cell_y(double precision, integer),
  public.map_cell_box(integer, integer, integer), public.map_grid_max_zoom(), public.lead_today(),
  public.lead_match(uuid, box, uuid[], uuid[], boolean, text[], text[], text[], boolean, uuid[], text[]),
  public.lead_box(double precision, double precision, double precision, double precision), public.lead_world(),
  public.lead_business_rows(uuid, uuid[]), public.lead_filter_is_sparse(text[], text[], boolean, uuid[], text[]),
  public.like_literal(text), public.lead_filter_needs_team(text[], text[], text[]),
  public.business_pins(double precision, double precision, double precision, double precision, integer, uuid[], uuid[], boolean, text[], text[], text[], boolean, uuid[], text[]),
  public.business_clusters(double precision, double precision, double precision, double precision, integer, uuid[], uuid[], boolean, text[], text[], text[], boolean, uuid[], text[]),
  public.businesses_in_bbox(double precision, double precision, double precision, double precision, integer, uuid[], uuid[], boolean, text[], text[], text[], boolean, uuid[], text[]),
  public.status_counts(uuid[], uuid[], boolean, text[], text[], text[], boolean, uuid[], text[]),
  public.business_by_id(text), public.search_businesses(text, integer),
  public.export_businesses(uuid[], uuid[], boolean, text[], text[], text[], boolean, uuid[], text[]),
  public.business_map_cells_apply(), public.business_map_team_cells_add(jsonb, integer),
  public.business_map_team_cells_apply(), public.business_map_team_cells_before_business(),
  public.business_map_team_cells_after_business()
  from public;
grant execute on function
  public.fold_greek(text), public.map_cell_x(double precision, integer), public.map_cell_y(double precision, integer),
  public.map_cell_box(integer, integer, integer), public.map_grid_max_zoom(), public.lead_today(),
  public.lead_match(uuid, box, uuid[], uuid[], boolean, text[], text[], text[], boolean, uuid[], text[]),
  public.lead_box(double precision, double precision, double precision, double precision), public.lead_world(),
  public.lead_business_rows(uuid, uuid[]), public.lead_filter_is_sparse(text[], text[], boolean, uuid[], text[]),
  public.like_literal(text), public.lead_filter_needs_team(text[], text[], text[]),
  public.business_pins(double precision, double precision, double precision, double precision, integer, uuid[], uuid[], boolean, text[], text[], text[], boolean, uuid[], text[]),
  public.business_clusters(double precision, double precision, double precision, double precision, integer, uuid[], uuid[], boolean, text[], text[], text[], boolean, uuid[], text[]),
  public.businesses_in_bbox(double precision, double precision, double precision, double precision, integer, uuid[], uuid[], boolean, text[], text[], text[], boolean, uuid[], text[]),
  public.status_counts(uuid[], uuid[], boolean, text[], text[], text[], boolean, uuid[], text[]),
  public.business_by_id(text), public.search_businesses(text, integer),
  public.export_businesses(uuid[], uuid[], boolean, text[], text[], text[], boolean, uuid[], text[])
  to authenticated, service_role;
