-- What a team records about the catalogue. Every row belongs to one team; a member reads and
-- writes only the rows of the current team, and only the owner changes scripts and areas.

create table public.business_status (
  business_id uuid not null references public.businesses (id) on delete cascade,
  team_id uuid not null references public.teams (id) on delete cascade,
  status text not null default 'open' check (status in ('open', 'client', 'rejected')),
  notes text,
  callback_date date,
  corrected_phone text,
  last_called_by uuid references auth.users (id) on delete set null,
  last_called_at timestamptz,
  contact_name text,
  contact_phone text,
  contact_role text,
  appointment_at timestamptz,
  appointment_note text,
  deal_stage text check (deal_stage in ('lead', 'offer', 'negotiation', 'won', 'lost')),
  deal_value numeric(14, 2) check (deal_value >= 0),
  hidden boolean not null default false,
  updated_at timestamptz not null default now(),
  primary key (business_id, team_id)
);
create index business_status_team_idx on public.business_status (team_id);
create index business_status_callback_idx on public.business_status (team_id, callback_date) where callback_date is not null;
create index business_status_appointment_idx on public.business_status (team_id, appointment_at) where appointment_at is not null;

-- Every change of status, for the history, the day figures and the team statistics.
create table public.business_status_changes (
  id bigint generated always as identity primary key,
  business_id uuid not null references public.businesses (id) on delete cascade,
  team_id uuid not null references public.teams (id) on delete cascade,
  user_id uuid references auth.users (id) on delete set null,
  old_status text,
  new_status text not null,
  changed_at timestamptz not null default now()
);
create index business_status_changes_idx on public.business_status_changes (team_id, business_id, changed_at desc);

create function public.business_status_touch() returns trigger
language plpgsql security definer set search_path = '' as $$
begin
  new.updated_at := now();
  if tg_op = 'INSERT' and new.status <> 'open' or tg_op = 'UPDATE' and new.status is distinct from old.status then
    insert into public.business_status_changes (business_id, team_id, user_id, old_status, new_status)
    values (new.business_id, new.team_id, auth.uid(), case when tg_op = 'UPDATE' then old.status end, new.status);
  end if;
  return new;
end
$$;
create trigger business_status_touch before insert or update on public.business_status
  for each row execute function public.business_status_touch();

create table public.call_log (
  id uuid primary key default gen_random_uuid(),
  business_id uuid not null references public.businesses (id) on delete cascade,
  team_id uuid not null references public.teams (id) on delete cascade,
  user_id uuid default auth.uid() references auth.users (id) on delete set null,
  outcome text not null check (outcome in ('dialed', 'no_answer', 'callback', 'interested', 'appointment', 'not_interested')),
  note text,
  created_at timestamptz not null default now()
);
create index call_log_team_idx on public.call_log (team_id, created_at desc);
create index call_log_business_idx on public.call_log (business_id, team_id);

-- A call marks the team's status row, so teammates see who called last.
create function public.call_log_mark_status() returns trigger
language plpgsql security definer set search_path = '' as $$
begin
  insert into public.business_status (business_id, team_id, last_called_by, last_called_at)
  values (new.business_id, new.team_id, new.user_id, new.created_at)
  on conflict (business_id, team_id)
  do update set last_called_by = excluded.last_called_by, last_called_at = excluded.last_called_at;
  return new;
end
$$;
create trigger call_log_mark_status after insert on public.call_log
  for each row execute function public.call_log_mark_status();

create table public.team_tags (
  id uuid primary key default gen_random_uuid(),
  team_id uuid not null references public.teams (id) on delete cascade,
  name text not null check (length(btrim(name)) between 1 and 60),
  color text check (color ~ '^#[0-9A-Fa-f]{6}$'),
  created_at timestamptz not null default now(),
  unique (id, team_id)
);
create index team_tags_team_idx on public.team_tags (team_id);

create table public.business_tags (
  team_id uuid not null references public.teams (id) on delete cascade,
  business_id uuid not null references public.businesses (id) on delete cascade,
  tag_id uuid not null,
  created_at timestamptz not null default now(),
  primary key (team_id, business_id, tag_id),
  -- a tag is only ever put on by its own team
  foreign key (tag_id, team_id) references public.team_tags (id, team_id) on delete cascade
);
create index business_tags_tag_idx on public.business_tags (tag_id);

create table public.business_favorites (
  user_id uuid not null default auth.uid() references auth.users (id) on delete cascade,
  business_id uuid not null references public.businesses (id) on delete cascade,
  created_at timestamptz not null default now(),
  primary key (user_id, business_id)
);

create table public.call_scripts (
  id uuid primary key default gen_random_uuid(),
  team_id uuid not null references public.teams (id) on delete cascade,
  category_id uuid references public.categories (id) on delete cascade, -- null: the general script
  body text not null check (length(btrim(body)) > 0),
  created_at timestamptz not null default now(),
  unique nulls not distinct (team_id, category_id)
);

create table public.personal_routes (
  user_id uuid not null default auth.uid() references auth.users (id) on delete cascade,
  team_id uuid not null references public.teams (id) on delete cascade,
  route_day date not null,
  business_ids uuid[] not null default '{}',
  updated_at timestamptz not null default now(),
  primary key (user_id, team_id, route_day)
);

create table public.business_assignments (
  team_id uuid not null references public.teams (id) on delete cascade,
  business_id uuid not null references public.businesses (id) on delete cascade,
  user_id uuid not null references auth.users (id) on delete cascade,
  assigned_by uuid references auth.users (id) on delete set null,
  assigned_at timestamptz not null default now(),
  primary key (team_id, business_id)
);
create index business_assignments_user_idx on public.business_assignments (team_id, user_id);

create table public.area_assignments (
  member_id uuid not null references public.team_members (id) on delete cascade,
  area_id uuid not null references public.areas (id) on delete cascade,
  created_at timestamptz not null default now(),
  primary key (member_id, area_id)
);
create index area_assignments_area_idx on public.area_assignments (area_id);

create table public.business_reports (
  id uuid primary key default gen_random_uuid(),
  team_id uuid not null references public.teams (id) on delete cascade,
  -- reports outlive an erased business
  business_id uuid references public.businesses (id) on delete set null,
  user_id uuid default auth.uid() references auth.users (id) on delete set null,
  kind text not null check (kind in ('closed', 'wrong_phone', 'duplicate', 'wrong_location', 'other')),
  note text,
  created_at timestamptz not null default now(),
  resolved_at timestamptz,
  resolved_by uuid references auth.users (id) on delete set null
);
create index business_reports_open_idx on public.business_reports (created_at desc) where resolved_at is null;
create index business_reports_team_idx on public.business_reports (team_id, business_id);

create table public.notifications (
  id uuid primary key default gen_random_uuid(),
  user_id uuid not null references auth.users (id) on delete cascade,
  business_id uuid not null references public.businesses (id) on delete cascade,
  created_at timestamptz not null default now(),
  read_at timestamptz,
  unique (user_id, business_id)
);
create index notifications_user_idx on public.notifications (user_id, created_at desc);

create table public.alert_subscriptions (
  id uuid primary key default gen_random_uuid(),
  user_id uuid not null default auth.uid() references auth.users (id) on delete cascade,
  team_id uuid not null references public.teams (id) on delete cascade,
  area_ids uuid[] not null default '{}',     -- empty: every area
  category_ids uuid[] not null default '{}', -- empty: every category
  active boolean default true,
  created_at timestamptz not null default now()
);
create index alert_subscriptions_user_idx on public.alert_subscriptions (user_id);

-- Row rules. `(select …)` makes the helpers run once per statement, not once per row.
alter table public.business_status enable row level security;
alter table public.business_status_changes enable row level security;
alter table public.call_log enable row level security;
alter table public.team_tags enable row level security;
alter table public.business_tags enable row level security;
alter table public.business_favorites enable row level security;
alter table public.call_scripts enable row level security;
alter table public.personal_routes enable row level security;
alter table public.business_assignments enable row level security;
alter table public.area_assignments enable row level security;
alter table public.business_reports enable row level security;
alter table public.notifications enable row level security;
alter table public.alert_subscriptions enable row level security;

create policy business_status_read on public.business_status for select to authenticated
  using (team_id = (select public.current_team_id()));
create policy business_status_insert on public.business_status for insert to authenticated
  with check (team_id = (select public.current_team_id()));
create policy business_status_update on public.business_status for update to authenticated
  using (team_id = (select public.current_team_id()))
  with check (team_id = (select public.current_team_id()));

create policy business_status_changes_read on public.business_status_changes for select to authenticated
  using (team_id = (select public.current_team_id()));

create policy call_log_read on public.call_log for select to authenticated
  using (team_id = (select public.current_team_id()));
create policy call_log_insert on public.call_log for insert to authenticated
  with check (team_id = (select public.current_team_id()) and user_id = auth.uid());
create policy call_log_update on public.call_log for update to authenticated
  using (team_id = (select public.current_team_id()) and user_id = auth.uid())
  with check (team_id = (select public.current_team_id()) and user_id = auth.uid());

create policy team_tags_read on public.team_tags for select to authenticated
  using (team_id = (select public.current_team_id()));
create policy team_tags_insert on public.team_tags for insert to authenticated
  with check (team_id = (select public.current_team_id()));
create policy team_tags_delete on public.team_tags for delete to authenticated
  using (team_id = (select public.current_team_id()));

create policy business_tags_all on public.business_tags for all to authenticated
  using (team_id = (select public.current_team_id()))
  with check (team_id = (select public.current_team_id()));

create policy business_favorites_own on public.business_favorites for all to authenticated
  using (user_id = auth.uid()) with check (user_id = auth.uid());

create policy call_scripts_read on public.call_scripts for select to authenticated
  using (team_id = (select public.current_team_id()));
create policy call_scripts_owner_insert on public.call_scripts for insert to authenticated
  with check (team_id = (select public.current_team_id()) and (select public.is_team_owner()));
create policy call_scripts_owner_update on public.call_scripts for update to authenticated
  using (team_id = (select public.current_team_id()) and (select public.is_team_owner()))
  with check (team_id = (select public.current_team_id()) and (select public.is_team_owner()));
create policy call_scripts_owner_delete on public.call_scripts for delete to authenticated
  using (team_id = (select public.current_team_id()) and (select public.is_team_owner()));

create policy personal_routes_own on public.personal_routes for all to authenticated
  using (user_id = auth.uid())
  with check (user_id = auth.uid() and team_id = (select public.current_team_id()));

create policy business_assignments_read on public.business_assignments for select to authenticated
  using (team_id = (select public.current_team_id()));

create policy area_assignments_read on public.area_assignments for select to authenticated
  using (exists (select 1 from public.team_members m
                 where m.id = member_id and m.team_id = (select public.current_team_id())));
create policy area_assignments_owner_insert on public.area_assignments for insert to authenticated
  with check ((select public.is_team_owner())
              and exists (select 1 from public.team_members m
                          where m.id = member_id and m.team_id = (select public.current_team_id())));
create policy area_assignments_owner_delete on public.area_assignments for delete to authenticated
  using ((select public.is_team_owner())
         and exists (select 1 from public.team_members m
                     where m.id = member_id and m.team_id = (select public.current_team_id())));

create policy business_reports_read on public.business_reports for select to authenticated
  using (team_id = (select public.current_team_id()) or (select public.is_app_admin()));
create policy business_reports_insert on public.business_reports for insert to authenticated
  with check (team_id = (select public.current_team_id()) and user_id = auth.uid());

create policy notifications_own_read on public.notifications for select to authenticated
  using (user_id = auth.uid());
create policy notifications_own_update on public.notifications for update to authenticated
  using (user_id = auth.uid()) with check (user_id = auth.uid());

create policy alert_subscriptions_own on public.alert_subscriptions for all to authenticated
  using (user_id = auth.uid())
  with check (user_id = auth.uid() and team_id = (select public.current_team_id()));

-- Column rights: what the application writes directly, nothing more.
grant select on public.business_status, public.business_status_changes, public.call_log, public.team_tags,
  public.business_tags, public.business_favorites, public.call_scripts, public.personal_routes,
  public.business_assignments, public.area_assignments, public.business_reports, public.notifications,
  public.alert_subscriptions to authenticated;
grant insert (business_id, team_id, status, notes, callback_date, corrected_phone, last_called_by, last_called_at,
              contact_name, contact_phone, contact_role, appointment_at, appointment_note, deal_stage, deal_value),
      update (business_id, team_id, status, notes, callback_date, corrected_phone, last_called_by, last_called_at,
              contact_name, contact_phone, contact_role, appointment_at, appointment_note, deal_stage, deal_value)
  on public.business_status to authenticated;
grant insert (business_id, team_id, outcome, note), update (outcome, note) on public.call_log to authenticated;
grant insert (team_id, name, color), delete on public.team_tags to authenticated;
grant insert, update (team_id, business_id, tag_id), delete on public.business_tags to authenticated;
grant insert (user_id, business_id), update (user_id, business_id), delete on public.business_favorites to authenticated;
grant insert (team_id, category_id, body), update (body), delete on public.call_scripts to authenticated;
grant insert (user_id, team_id, route_day, business_ids), update (user_id, team_id, route_day, business_ids), delete
  on public.personal_routes to authenticated;
grant insert (member_id, area_id), delete on public.area_assignments to authenticated;
grant insert (team_id, business_id, kind, note) on public.business_reports to authenticated;
grant update (read_at) on public.notifications to authenticated;
grant insert (team_id, area_ids, category_ids, active), update (team_id, area_ids, category_ids, active), delete
  on public.alert_subscriptions to authenticated;

grant all on public.business_status, public.business_status_changes, public.call_log, public.team_tags,
  public.business_tags, public.business_favorites, public.call_scripts, public.personal_routes,
  public.business_assignments, public.area_assignments, public.business_reports, public.notifications,
  public.alert_subscriptions to service_role;
