-- Two teams, their status rows and per-user notifications, each readable only by its own people.
create table public.teams (id uuid primary key, name text not null);
create table public.team_members (
  id uuid primary key default gen_random_uuid(),
  team_id uuid not null references public.teams (id),
  user_id uuid not null,
  display_name text not null);
create table public.business_status (
  business_id text not null,
  team_id uuid not null references public.teams (id),
  status text not null default 'open',
  notes text,
  callback_date date,
  deal_value numeric,
  hidden boolean not null default false,
  tags text[],
  updated_at timestamptz not null default now(),
  primary key (business_id, team_id));
create table public.notifications (
  id bigint generated always as identity primary key,
  user_id uuid not null,
  business_id text not null,
  created_at timestamptz not null default now(),
  read_at timestamptz);
create table public.unwatched (id int primary key, note text);

create function public.my_team_ids() returns setof uuid language sql stable security definer
  set search_path = public as $$ select team_id from public.team_members where user_id = auth.uid() $$;

alter table public.business_status enable row level security;
alter table public.notifications enable row level security;
create policy team_reads on public.business_status for select to authenticated
  using (team_id in (select public.my_team_ids()));
create policy team_writes on public.business_status for all to authenticated
  using (team_id in (select public.my_team_ids())) with check (team_id in (select public.my_team_ids()));
create policy own_notifications on public.notifications for select to authenticated using (user_id = auth.uid());
grant select, insert, update, delete on public.business_status to authenticated;
grant select on public.notifications to authenticated;
grant select on public.unwatched to authenticated;

alter publication supabase_realtime add table public.business_status, public.notifications;

insert into public.teams values
  ('aaaaaaaa-0000-4000-8000-000000000001', 'Ομάδα Α'),
  ('bbbbbbbb-0000-4000-8000-000000000002', 'Ομάδα Β');
