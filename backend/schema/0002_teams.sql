-- Teams and their members, the application administrators, and the helpers every row rule
-- uses: the caller's current team, whether the caller owns it, whether the caller is an admin.

create table public.teams (
  id uuid primary key default gen_random_uuid(),
  name text not null check (length(btrim(name)) > 0),
  daily_call_goal integer not null default 40 check (daily_call_goal between 1 and 500),
  -- Categories of interest; empty means all.
  interests uuid[] not null default '{}',
  created_by uuid references auth.users (id) on delete set null,
  created_at timestamptz not null default now()
);

create table public.team_members (
  id uuid primary key default gen_random_uuid(),
  team_id uuid not null references public.teams (id) on delete cascade,
  user_id uuid not null references auth.users (id) on delete cascade,
  display_name text not null check (length(btrim(display_name)) > 0),
  role text not null default 'seller' check (role in ('owner', 'seller')),
  created_at timestamptz not null default now(),
  unique (team_id, user_id)
);
create index team_members_user_idx on public.team_members (user_id, created_at desc);
create index team_members_team_idx on public.team_members (team_id);

create table public.team_invitations (
  id uuid primary key default gen_random_uuid(),
  team_id uuid not null references public.teams (id) on delete cascade,
  code text not null unique check (code ~ '^[A-Z0-9]{8}$'),
  created_by uuid references auth.users (id) on delete set null,
  created_at timestamptz not null default now(),
  expires_at timestamptz not null default now() + interval '7 days',
  used_by uuid references auth.users (id) on delete set null,
  used_at timestamptz
);
create index team_invitations_team_idx on public.team_invitations (team_id);

create table public.app_admins (
  user_id uuid primary key references auth.users (id) on delete cascade,
  created_at timestamptz not null default now()
);

-- The current team is the newest membership, as the application reads it.
create function public.current_team_id() returns uuid
language sql stable security definer set search_path = '' as $$
  select m.team_id
  from public.team_members m
  where m.user_id = auth.uid()
  order by m.created_at desc, m.id desc
  limit 1
$$;

create function public.is_team_member(p_team uuid) returns boolean
language sql stable security definer set search_path = '' as $$
  select exists (select 1 from public.team_members m where m.team_id = p_team and m.user_id = auth.uid())
$$;

-- Owner of the given team, or of the current team when none is given.
create function public.is_team_owner(p_team uuid default null) returns boolean
language sql stable security definer set search_path = '' as $$
  select exists (
    select 1 from public.team_members m
    where m.user_id = auth.uid()
      and m.role = 'owner'
      and m.team_id = coalesce(p_team, public.current_team_id()))
$$;

create function public.is_app_admin() returns boolean
language sql stable security definer set search_path = '' as $$
  select exists (select 1 from public.app_admins a where a.user_id = auth.uid())
$$;

revoke execute on function public.current_team_id(), public.is_team_member(uuid), public.is_team_owner(uuid),
  public.is_app_admin() from public;
grant execute on function public.current_team_id(), public.is_team_member(uuid), public.is_team_owner(uuid),
  public.is_app_admin() to authenticated, service_role;

alter table public.teams enable row level security;
alter table public.team_members enable row level security;
alter table public.team_invitations enable row level security;
alter table public.app_admins enable row level security;

create policy teams_read on public.teams for select to authenticated using (public.is_team_member(id));
-- Own memberships (to find the current team) and the current team's roster.
create policy team_members_read on public.team_members for select to authenticated
  using (user_id = auth.uid() or team_id = (select public.current_team_id()));
create policy team_invitations_read on public.team_invitations for select to authenticated
  using (public.is_team_owner(team_id));
create policy app_admins_read on public.app_admins for select to authenticated using (user_id = auth.uid());

-- Changes to teams and memberships go through procedures; the tables are read-only here.
grant select on public.teams, public.team_members, public.team_invitations, public.app_admins to authenticated;
grant all on public.teams, public.team_members, public.team_invitations, public.app_admins to service_role;
