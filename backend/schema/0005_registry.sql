-- The business registry: companies, their links to catalogue businesses, the teams' radars and
-- leads, and each user's digest choice. Filled by the service role and by procedures.

create table public.gemi_companies (
  ar_gemi bigint primary key,
  afm text check (afm ~ '^[0-9]{9}$'),
  name text not null,
  titles text[] not null default '{}',
  legal_type text,
  status text,
  is_active boolean,
  incorporation_date date,
  street text,
  street_number text,
  zip_code text,
  city text,
  municipality text,
  prefecture text,
  email text,
  website text,
  kad text[] not null default '{}',
  kad_descr text[] not null default '{}',
  record jsonb not null default '{}'::jsonb, -- the rest of the registry record as fetched
  updated_at timestamptz not null default now()
);
create index gemi_companies_afm_idx on public.gemi_companies (afm);
create index gemi_companies_incorporation_idx on public.gemi_companies (incorporation_date);

create table public.gemi_business_links (
  business_id uuid primary key references public.businesses (id) on delete cascade,
  ar_gemi bigint not null references public.gemi_companies (ar_gemi) on delete cascade,
  decided_by uuid references auth.users (id) on delete set null,
  decided_at timestamptz not null default now()
);

create table public.gemi_rejected_links (
  business_id uuid not null references public.businesses (id) on delete cascade,
  ar_gemi bigint not null references public.gemi_companies (ar_gemi) on delete cascade,
  decided_by uuid references auth.users (id) on delete set null,
  decided_at timestamptz not null default now(),
  primary key (business_id, ar_gemi)
);

create table public.gemi_radars (
  id uuid primary key default gen_random_uuid(),
  team_id uuid not null references public.teams (id) on delete cascade,
  name text not null check (length(btrim(name)) > 0),
  kad text[] not null default '{}' check (cardinality(kad) <= 25),
  prefectures text[] not null default '{}',
  legal_types text[] not null default '{}',
  active boolean default true,
  created_by uuid references auth.users (id) on delete set null,
  created_at timestamptz not null default now()
);
create index gemi_radars_team_idx on public.gemi_radars (team_id);

create table public.gemi_leads (
  team_id uuid not null references public.teams (id) on delete cascade,
  ar_gemi bigint not null references public.gemi_companies (ar_gemi) on delete cascade,
  radar_id uuid references public.gemi_radars (id) on delete set null,
  status text not null default 'new' check (status in ('new', 'contacted', 'interested', 'client', 'rejected')),
  favorite boolean not null default false,
  note text check (length(note) <= 4000),
  reason jsonb not null default '{}'::jsonb,
  business_id uuid references public.businesses (id) on delete set null,
  created_at timestamptz not null default now(),
  updated_at timestamptz not null default now(),
  primary key (team_id, ar_gemi)
);

create table public.gemi_digest_settings (
  user_id uuid primary key references auth.users (id) on delete cascade,
  enabled boolean not null default true,
  updated_at timestamptz not null default now()
);

alter table public.gemi_companies enable row level security;
alter table public.gemi_business_links enable row level security;
alter table public.gemi_rejected_links enable row level security;
alter table public.gemi_radars enable row level security;
alter table public.gemi_leads enable row level security;
alter table public.gemi_digest_settings enable row level security;

create policy gemi_companies_read on public.gemi_companies for select to authenticated using (true);
create policy gemi_business_links_read on public.gemi_business_links for select to authenticated using (true);
create policy gemi_rejected_links_read on public.gemi_rejected_links for select to authenticated using (true);
create policy gemi_radars_read on public.gemi_radars for select to authenticated
  using (team_id = (select public.current_team_id()));
create policy gemi_leads_read on public.gemi_leads for select to authenticated
  using (team_id = (select public.current_team_id()));
create policy gemi_digest_settings_own on public.gemi_digest_settings for select to authenticated
  using (user_id = auth.uid());

grant select on public.gemi_companies, public.gemi_business_links, public.gemi_rejected_links, public.gemi_radars,
  public.gemi_leads, public.gemi_digest_settings to authenticated;
grant all on public.gemi_companies, public.gemi_business_links, public.gemi_rejected_links, public.gemi_radars,
  public.gemi_leads, public.gemi_digest_settings to service_role;
