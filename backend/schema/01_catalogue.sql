-- The shared catalogue: the area tree, the categories and the businesses. Every signed-in user
-- reads it; it changes only through administrators' procedures and the service role. A
-- function's rights are granted where it is defined (functions are executable by everyone
-- unless revoked, so each names who runs it).

create extension if not exists pg_trgm with schema extensions;

-- Accent- and case-insensitive form of Greek text for search.
create function public.fold_greek(p_text text) returns text
language sql immutable parallel safe strict as $$
  select pg_catalog.translate(pg_catalog.lower(p_text), 'άέήίόύώϊϋΐΰς', 'αεηιουωιυιυσ')
$$;
revoke all on function public.fold_greek(text) from public;
grant execute on function public.fold_greek(text) to authenticated, service_role;

-- Map grid: 64-pixel cells of the Web Mercator square at zoom z, that is 2^(z+2) per side.
-- Plain expressions (not strict, no FROM) so that the planner inlines them into the queries.
create function public.map_cell_x(p_lng double precision, p_zoom integer) returns integer
language sql immutable parallel safe as $$
  select least(greatest(floor((p_lng + 180.0) / 360.0 * (2.0::double precision ^ (p_zoom + 2)))::integer, 0),
               (2 ^ (p_zoom + 2))::integer - 1)
$$;
revoke all on function public.map_cell_x(double precision, integer) from public;
grant execute on function public.map_cell_x(double precision, integer) to authenticated, service_role;

create function public.map_cell_y(p_lat double precision, p_zoom integer) returns integer
language sql immutable parallel safe as $$
  select least(greatest(floor((1.0 - ln(tan(radians(least(greatest(p_lat, -85.05112878), 85.05112878)))
                                      + 1.0 / cos(radians(least(greatest(p_lat, -85.05112878), 85.05112878)))) / pi())
                              / 2.0 * (2.0::double precision ^ (p_zoom + 2)))::integer, 0),
               (2 ^ (p_zoom + 2))::integer - 1)
$$;
revoke all on function public.map_cell_y(double precision, integer) from public;
grant execute on function public.map_cell_y(double precision, integer) to authenticated, service_role;

-- The deepest zoom kept in the grid; the map asks for single pins from zoom 16 on.
create function public.map_grid_max_zoom() returns integer
language sql immutable parallel safe as $$ select 15 $$;
revoke all on function public.map_grid_max_zoom() from public;
grant execute on function public.map_grid_max_zoom() to authenticated, service_role;

create table public.areas (
  id uuid primary key default gen_random_uuid(),
  name text not null check (length(btrim(name)) > 0),
  region text not null,
  kind text not null check (kind in ('region', 'unit', 'municipality')),
  parent_id uuid references public.areas (id) on delete cascade,
  center_lat double precision not null check (center_lat between -90 and 90),
  center_lng double precision not null check (center_lng between -180 and 180),
  check ((kind = 'region') = (parent_id is null)),
  unique (parent_id, name)
);
create index areas_parent_idx on public.areas (parent_id);
alter table public.areas enable row level security;

create table public.categories (
  id uuid primary key default gen_random_uuid(),
  name text not null unique check (length(btrim(name)) > 0),
  section text not null check (length(btrim(section)) > 0)
);
alter table public.categories enable row level security;

create table public.businesses (
  id uuid primary key default gen_random_uuid(),
  name text not null check (length(btrim(name)) > 0),
  category_id uuid not null references public.categories (id),
  area_id uuid not null references public.areas (id),
  lat double precision not null check (lat between -90 and 90),
  lng double precision not null check (lng between -180 and 180),
  address text,
  phone text,
  email text,
  website text check (website is null or website ~* '^https?://'),
  website_status text check (website_status in ('ok', 'dead', 'platform_only', 'none')),
  social jsonb check (social is null or jsonb_typeof(social) = 'object'),
  is_chain boolean not null default false,
  google_place_id text check (google_place_id ~ '^[A-Za-z0-9_-]{1,255}$'),
  discovered boolean not null default false,
  first_seen_at timestamptz not null default now(),
  -- Off the maps for every team (do-not-call); the row stays so updates cannot bring it back.
  hidden boolean not null default false,
  created_at timestamptz not null default now(),
  updated_at timestamptz not null default now(),
  -- The business's cell at the grid's deepest zoom, kept on the row: its cell at zoom z is this
  -- one shifted right by the difference of the zooms.
  grid_x integer generated always as (public.map_cell_x(lng, public.map_grid_max_zoom())) stored,
  grid_y integer generated always as (public.map_cell_y(lat, public.map_grid_max_zoom())) stored
);
create index businesses_area_idx on public.businesses (area_id);
create index businesses_phone_idx on public.businesses (phone) where phone is not null;
create index businesses_name_search_idx on public.businesses
  using gin (public.fold_greek(name) extensions.gin_trgm_ops);
create index businesses_phone_search_idx on public.businesses
  using gin (regexp_replace(phone, '\D', '', 'g') extensions.gin_trgm_ops) where phone is not null;
-- The export's order, carrying what the matching tests, so that walking it reads no table rows;
-- only the rows of the page are read from the table, once.
create index businesses_export_order_idx on public.businesses (name, id)
  include (hidden, is_chain, lat, lng, category_id, area_id, website_status, discovered, first_seen_at);
-- The pins' and the list's indexes carry what a pin and the filters read, so a scan in index
-- order from the box's corner (or the category's first business in the box) stops at its limit
-- without visiting the table. The one on the category also serves the key on `categories`.
create index businesses_category_idx on public.businesses (category_id, lat, lng)
  include (id, name, area_id, is_chain, website_status, discovered, first_seen_at, hidden);
create index businesses_new_idx on public.businesses (first_seen_at)
  include (lat, lng, category_id, area_id, is_chain, website_status, id, name, discovered, grid_x, grid_y)
  where discovered and not hidden;
create index businesses_pins_idx on public.businesses (lat, lng)
  include (id, name, category_id, area_id, is_chain, website_status, discovered, first_seen_at, grid_x, grid_y, hidden);
-- The same in columns of cells (zoom 11, the cell's column at zoom 15 shifted right by four,
-- about 0.044 degrees of longitude) and north within each: the pins of a box read its columns,
-- each one a range of latitude inside the box's width, instead of a range of latitude that runs
-- across the country. The id closes the key, so that the order is total and the team's rows
-- (`business_map_team_points_cells_idx`, in the same order) are merged in.
create index businesses_pins_cells_idx on public.businesses ((grid_x >> 4), lat, lng, id)
  include (name, category_id, area_id, is_chain, website_status, discovered, first_seen_at, grid_x, grid_y, hidden);
-- The same for the businesses on the maps without a web site (about half of them), which the pins
-- of that filter read: a wide box then hands out its pins after reading as many rows, not twice
-- as many. It carries only what those pins read.
create index businesses_pins_no_web_idx on public.businesses ((grid_x >> 4), lat, lng, id)
  include (name, category_id, is_chain, discovered, first_seen_at, grid_x)
  where coalesce(website_status, 'none') = 'none' and not hidden;
-- The same for the discovered businesses alone (one in twenty), which the "only new" filter
-- reads: a small box walks its own few rows instead of every business of its band of latitude
-- (a wide one reads the thirty days of the index on the first-seen time, which carries the
-- cells too, so that neither visits the table).
create index businesses_discovered_pins_idx on public.businesses (lat, lng)
  include (id, name, category_id, area_id, is_chain, website_status, first_seen_at, grid_x, grid_y)
  where discovered and not hidden;
-- The discovered businesses in columns of cells, as `businesses_pins_cells_idx` has all of them:
-- the pins of "only new" read a box's columns and merge the team's rows of the same columns in
-- (`business_map_team_points_cells_idx`), instead of walking the thirty days of the first-seen
-- index and looking up the team's row of every pin. The column's own value comes from `grid_x`.
create index businesses_discovered_cells_idx on public.businesses ((grid_x >> 4), lat, lng, id)
  include (name, category_id, area_id, is_chain, website_status, first_seen_at, grid_x)
  where discovered and not hidden;
alter table public.businesses enable row level security;
grant select on public.areas, public.categories, public.businesses to authenticated;
grant all on public.areas, public.categories, public.businesses to service_role;

-- Telephone numbers compared through one key, whatever form they were written in: the digits
-- alone, an international prefix "00" dropped, and Greece's country code 30 dropped before a
-- ten-digit national number. "+30 693 3584858", "0030 6933584858", "306933584858" and
-- "6933584858" share the key 6933584858; "+357 99 123456" and "00357 99123456" share 35799123456.
create function public.phone_digits(p_phone text) returns text
language sql immutable parallel safe set search_path = '' as $$
  select nullif(regexp_replace(regexp_replace(regexp_replace(coalesce(p_phone, ''), '\D', '', 'g'),
                                              '^00(?=\d)', ''),
                               '^30(?=\d{10}$)', ''), '')
$$;
revoke all on function public.phone_digits(text) from public;
grant execute on function public.phone_digits(text) to authenticated, service_role;

-- The key of a search text that may be only the start of a number. Written with "+" or "00" it
-- names the country: Greece's code is dropped at once, so that "+30 693" already finds
-- 6933584858; any other country keeps its code, as the stored key does.
create function public.phone_query_digits(p_query text) returns text
language sql immutable parallel safe set search_path = '' as $$
  select case
    when coalesce(p_query, '') ~ '^\s*\(?\s*(\+|00)'
      then regexp_replace(regexp_replace(regexp_replace(p_query, '\D', '', 'g'), '^00', ''), '^30', '')
    else public.phone_digits(p_query)
  end
$$;
revoke all on function public.phone_query_digits(text) from public;
grant execute on function public.phone_query_digits(text) to authenticated, service_role;

create policy areas_read on public.areas for select to authenticated using (true);
create policy categories_read on public.categories for select to authenticated using (true);
create policy businesses_read on public.businesses for select to authenticated using (true);
