-- Proposals of new businesses, the do-not-call list, duplicate decisions and the daily Google
-- lookup quota. Written only through procedures; read by their owners and administrators.

create table public.business_submissions (
  id uuid primary key default gen_random_uuid(),
  name text not null check (length(btrim(name)) > 0),
  category_id uuid not null references public.categories (id),
  area_id uuid not null references public.areas (id),
  address text,
  phone text,
  website text check (website is null or website = '' or website ~* '^https?://'),
  lat double precision not null check (lat between -90 and 90),
  lng double precision not null check (lng between -180 and 180),
  status text not null default 'pending' check (status in ('pending', 'approved', 'rejected', 'duplicate')),
  review_note text,
  submitted_by uuid not null default auth.uid() references auth.users (id) on delete cascade,
  existing_business_id uuid references public.businesses (id) on delete set null,
  business_id uuid references public.businesses (id) on delete set null,
  reviewed_by uuid references auth.users (id) on delete set null,
  reviewed_at timestamptz,
  created_at timestamptz not null default now()
);
create index business_submissions_pending_idx on public.business_submissions (created_at desc) where status = 'pending';
create index business_submissions_user_idx on public.business_submissions (submitted_by, created_at desc);

create table public.do_not_call (
  id uuid primary key default gen_random_uuid(),
  -- no foreign key: the entry must outlive an erased business so it never comes back
  business_id uuid unique,
  name text,
  phone text,
  reason text,
  erased boolean not null default false,
  created_by uuid references auth.users (id) on delete set null,
  created_at timestamptz not null default now()
);

create table public.catalogue_pair_reviews (
  a_id uuid not null,
  b_id uuid not null,
  decision text not null check (decision in ('merge', 'separate')),
  primary_id uuid,
  reviewed_by uuid references auth.users (id) on delete set null,
  reviewed_at timestamptz not null default now(),
  primary key (a_id, b_id),
  check (a_id < b_id)
);

create table public.google_lookups (
  user_id uuid not null references auth.users (id) on delete cascade,
  day date not null,
  lookups integer not null default 0 check (lookups >= 0),
  primary key (user_id, day)
);

alter table public.business_submissions enable row level security;
alter table public.do_not_call enable row level security;
alter table public.catalogue_pair_reviews enable row level security;
alter table public.google_lookups enable row level security;

create policy business_submissions_read on public.business_submissions for select to authenticated
  using (submitted_by = auth.uid() or (select public.is_app_admin()));
create policy do_not_call_admin_read on public.do_not_call for select to authenticated
  using ((select public.is_app_admin()));
create policy catalogue_pair_reviews_admin_read on public.catalogue_pair_reviews for select to authenticated
  using ((select public.is_app_admin()));
create policy google_lookups_own_read on public.google_lookups for select to authenticated
  using (user_id = auth.uid());

grant select on public.business_submissions, public.do_not_call, public.catalogue_pair_reviews, public.google_lookups
  to authenticated;
grant all on public.business_submissions, public.do_not_call, public.catalogue_pair_reviews, public.google_lookups
  to service_role;
