-- The shared catalogue: the area tree, the categories and the businesses. Every signed-in user
-- reads it; it changes only through administrators' procedures and the service role.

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

create table public.categories (
  id uuid primary key default gen_random_uuid(),
  name text not null unique check (length(btrim(name)) > 0),
  section text not null check (length(btrim(section)) > 0)
);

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
  updated_at timestamptz not null default now()
);
create index businesses_area_idx on public.businesses (area_id);
create index businesses_category_idx on public.businesses (category_id);
create index businesses_position_idx on public.businesses (lat, lng);
create index businesses_phone_idx on public.businesses (phone) where phone is not null;

alter table public.areas enable row level security;
alter table public.categories enable row level security;
alter table public.businesses enable row level security;

create policy areas_read on public.areas for select to authenticated using (true);
create policy categories_read on public.categories for select to authenticated using (true);
create policy businesses_read on public.businesses for select to authenticated using (true);

grant select on public.areas, public.categories, public.businesses to authenticated;
grant all on public.areas, public.categories, public.businesses to service_role;
