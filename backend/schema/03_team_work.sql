-- What a team records about the catalogue. Every row belongs to one team; a member reads and
-- writes only the rows of the current team, and only the owner changes scripts and areas.
-- Which seller answers for which business, what the team knows about a record's quality, the
-- notifications of new businesses, call scripts, favourites, and a seller's writes of one
-- business beyond the plain table writes.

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
-- Row rules. `(select …)` makes the helpers run once per statement, not once per row.
alter table public.business_status enable row level security;
grant insert (business_id, team_id, status, notes, callback_date, corrected_phone, last_called_by, last_called_at,
              contact_name, contact_phone, contact_role, appointment_at, appointment_note, deal_stage, deal_value),
      update (business_id, team_id, status, notes, callback_date, corrected_phone, last_called_by, last_called_at,
              contact_name, contact_phone, contact_role, appointment_at, appointment_note, deal_stage, deal_value)
  on public.business_status to authenticated;
-- Text a user types has a sensible size. NOT VALID: rows already stored are left as they are,
-- every new or changed row is checked.
alter table public.business_status
  add constraint business_status_text_sizes check (
    char_length(notes) <= 4000 and char_length(appointment_note) <= 4000
    and char_length(corrected_phone) <= 64 and char_length(contact_phone) <= 64
    and char_length(contact_name) <= 200 and char_length(contact_role) <= 200) not valid;
-- Who called last, and when, is written by the database when a call is logged (from the caller's
-- own session, see call_log_mark_status); clients may no longer write either column.
revoke insert (last_called_by, last_called_at), update (last_called_by, last_called_at)
  on public.business_status from authenticated;

-- Every change of status, for the history, the day figures and the team statistics.
create table public.business_status_changes (
  id bigint generated always as identity primary key,
  business_id uuid not null references public.businesses (id) on delete cascade,
  team_id uuid not null references public.teams (id) on delete cascade,
  user_id uuid references auth.users (id) on delete set null,
  old_status text,
  new_status text not null,
  changed_at timestamptz not null default now(),
  -- Work of a member whose account was deleted: the figures count it on the former members' line.
  by_former_member boolean not null default false
);
create index business_status_changes_idx on public.business_status_changes (team_id, business_id, changed_at desc);
alter table public.business_status_changes enable row level security;

create table public.call_log (
  id uuid primary key default gen_random_uuid(),
  business_id uuid not null references public.businesses (id) on delete cascade,
  team_id uuid not null references public.teams (id) on delete cascade,
  user_id uuid default auth.uid() references auth.users (id) on delete set null,
  outcome text not null check (outcome in ('dialed', 'no_answer', 'callback', 'interested', 'appointment', 'not_interested')),
  note text,
  created_at timestamptz not null default now(),
  -- Work of a member whose account was deleted: the figures count it on the former members' line.
  by_former_member boolean not null default false
);
create index call_log_team_idx on public.call_log (team_id, created_at desc);
create index call_log_business_idx on public.call_log (business_id, team_id);
alter table public.call_log enable row level security;
grant insert (business_id, team_id, outcome, note), update (outcome, note) on public.call_log to authenticated;
alter table public.call_log add constraint call_log_note_size check (char_length(note) <= 4000) not valid;

create table public.team_tags (
  id uuid primary key default gen_random_uuid(),
  team_id uuid not null references public.teams (id) on delete cascade,
  name text not null check (length(btrim(name)) between 1 and 60),
  color text check (color ~ '^#[0-9A-Fa-f]{6}$'),
  created_at timestamptz not null default now(),
  unique (id, team_id)
);
create index team_tags_team_idx on public.team_tags (team_id);
alter table public.team_tags enable row level security;
grant insert (team_id, name, color), delete on public.team_tags to authenticated;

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
alter table public.business_tags enable row level security;
grant insert, update (team_id, business_id, tag_id), delete on public.business_tags to authenticated;

create table public.business_favorites (
  user_id uuid not null default auth.uid() references auth.users (id) on delete cascade,
  business_id uuid not null references public.businesses (id) on delete cascade,
  created_at timestamptz not null default now(),
  primary key (user_id, business_id)
);
alter table public.business_favorites enable row level security;
grant insert (user_id, business_id), update (user_id, business_id), delete on public.business_favorites to authenticated;

create table public.call_scripts (
  id uuid primary key default gen_random_uuid(),
  team_id uuid not null references public.teams (id) on delete cascade,
  category_id uuid references public.categories (id) on delete cascade, -- null: the general script
  body text not null check (length(btrim(body)) > 0),
  created_at timestamptz not null default now(),
  unique nulls not distinct (team_id, category_id)
);
alter table public.call_scripts enable row level security;
grant insert (team_id, category_id, body), update (body), delete on public.call_scripts to authenticated;
alter table public.call_scripts add constraint call_scripts_body_size check (char_length(body) <= 20000) not valid;

create table public.personal_routes (
  user_id uuid not null default auth.uid() references auth.users (id) on delete cascade,
  team_id uuid not null references public.teams (id) on delete cascade,
  route_day date not null,
  business_ids uuid[] not null default '{}',
  updated_at timestamptz not null default now(),
  primary key (user_id, team_id, route_day)
);
alter table public.personal_routes enable row level security;
grant insert (user_id, team_id, route_day, business_ids), update (user_id, team_id, route_day, business_ids), delete
  on public.personal_routes to authenticated;

create table public.business_assignments (
  team_id uuid not null references public.teams (id) on delete cascade,
  business_id uuid not null references public.businesses (id) on delete cascade,
  user_id uuid not null references auth.users (id) on delete cascade,
  assigned_by uuid references auth.users (id) on delete set null,
  assigned_at timestamptz not null default now(),
  primary key (team_id, business_id)
);
create index business_assignments_user_idx on public.business_assignments (team_id, user_id);
alter table public.business_assignments enable row level security;

create table public.area_assignments (
  member_id uuid not null references public.team_members (id) on delete cascade,
  area_id uuid not null references public.areas (id) on delete cascade,
  created_at timestamptz not null default now(),
  primary key (member_id, area_id)
);
create index area_assignments_area_idx on public.area_assignments (area_id);
alter table public.area_assignments enable row level security;
grant insert (member_id, area_id), delete on public.area_assignments to authenticated;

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
alter table public.business_reports enable row level security;
grant insert (team_id, business_id, kind, note) on public.business_reports to authenticated;
alter table public.business_reports add constraint business_reports_note_size check (char_length(note) <= 4000) not valid;

create table public.notifications (
  id uuid primary key default gen_random_uuid(),
  user_id uuid not null references auth.users (id) on delete cascade,
  business_id uuid not null references public.businesses (id) on delete cascade,
  created_at timestamptz not null default now(),
  read_at timestamptz,
  unique (user_id, business_id)
);
create index notifications_user_idx on public.notifications (user_id, created_at desc);
alter table public.notifications enable row level security;
grant update (read_at) on public.notifications to authenticated;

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
alter table public.alert_subscriptions enable row level security;
-- Column rights: what the application writes directly, nothing more.
grant select on public.business_status, public.business_status_changes, public.call_log, public.team_tags,
  public.business_tags, public.business_favorites, public.call_scripts, public.personal_routes,
  public.business_assignments, public.area_assignments, public.business_reports, public.notifications,
  public.alert_subscriptions to authenticated;
grant insert (team_id, area_ids, category_ids, active), update (team_id, area_ids, category_ids, active), delete
  on public.alert_subscriptions to authenticated;
grant all on public.business_status, public.business_status_changes, public.call_log, public.team_tags,
  public.business_tags, public.business_favorites, public.call_scripts, public.personal_routes,
  public.business_assignments, public.area_assignments, public.business_reports, public.notifications,
  public.alert_subscriptions to service_role;

-- The status-change log is written by AFTER triggers, which see only the change that really
-- happened: in this BEFORE trigger an upsert would count twice (its proposed insert and then the
-- update it turned into).
create function public.business_status_touch() returns trigger
language plpgsql security definer set search_path = '' as $$
begin
  new.updated_at := now();
  return new;
end
$$;

-- Calls logged in batches mark their status rows in one statement, in key order. Marking them row
-- by row in the order of each request's body made two batches over the same businesses lock the
-- rows in opposite orders and deadlock; in one order, a batch waits for the other and goes on.
-- A business called twice in one batch keeps the later call.
create function public.call_log_mark_status() returns trigger
language plpgsql security definer set search_path = '' as $$
begin
  insert into public.business_status (business_id, team_id, last_called_by, last_called_at)
  select distinct on (n.business_id, n.team_id) n.business_id, n.team_id, n.user_id, n.created_at
  from new_rows n
  order by n.business_id, n.team_id, n.created_at desc, n.id desc
  on conflict (business_id, team_id)
  do update set last_called_by = excluded.last_called_by, last_called_at = excluded.last_called_at;
  return null;
end
$$;

create function public.business_status_log_change() returns trigger
language plpgsql security definer set search_path = '' as $$
begin
  if tg_op = 'INSERT' and new.status <> 'open' or tg_op = 'UPDATE' and new.status is distinct from old.status then
    insert into public.business_status_changes (business_id, team_id, user_id, old_status, new_status)
    values (new.business_id, new.team_id, auth.uid(), case when tg_op = 'UPDATE' then old.status end, new.status);
  end if;
  return null;
end
$$;
revoke all on function public.business_status_log_change() from public;

-- Puts back the columns of a change, but only while the row still holds what the change wrote:
-- a teammate's later edit is never overwritten. Values compare as the column's type, so
-- "2025-03-07" and "2025-03-07T00:00:00.000" are the same callback day.
create function public.undo_business_change(p_id uuid, p_team uuid, p_expected jsonb, p_before jsonb)
returns boolean
language plpgsql volatile as $$
declare
  v_team uuid := public.current_team_id();
  v_allowed text[] := array['status', 'notes', 'callback_date', 'corrected_phone', 'contact_name', 'contact_phone',
                            'contact_role', 'appointment_at', 'appointment_note', 'deal_stage', 'deal_value'];
  v_cur public.business_status;
  v_exp public.business_status;
  v_bef public.business_status;
  v_key text;
begin
  if v_team is null or p_team is distinct from v_team then
    raise exception 'Not a member of this team' using errcode = '42501';
  end if;
  if jsonb_typeof(p_expected) is distinct from 'object' or jsonb_typeof(p_before) is distinct from 'object' then
    raise exception 'Expected and previous values must be objects' using errcode = '22023';
  end if;
  for v_key in select jsonb_object_keys(p_expected || p_before) loop
    if not v_key = any (v_allowed) then
      raise exception 'Column % cannot be undone', v_key using errcode = '22023';
    end if;
    if not (p_expected ? v_key and p_before ? v_key) then
      raise exception 'Column % needs both its expected and its previous value', v_key using errcode = '22023';
    end if;
  end loop;

  select * into v_cur from public.business_status s
  where s.business_id = p_id and s.team_id = v_team
  for update;
  if not found then
    return false;
  end if;
  v_exp := jsonb_populate_record(null::public.business_status, p_expected);
  v_bef := jsonb_populate_record(null::public.business_status, p_before);

  if (p_expected ? 'status' and v_cur.status is distinct from coalesce(v_exp.status, 'open'))
     or (p_expected ? 'notes' and v_cur.notes is distinct from v_exp.notes)
     or (p_expected ? 'callback_date' and v_cur.callback_date is distinct from v_exp.callback_date)
     or (p_expected ? 'corrected_phone' and v_cur.corrected_phone is distinct from v_exp.corrected_phone)
     or (p_expected ? 'contact_name' and v_cur.contact_name is distinct from v_exp.contact_name)
     or (p_expected ? 'contact_phone' and v_cur.contact_phone is distinct from v_exp.contact_phone)
     or (p_expected ? 'contact_role' and v_cur.contact_role is distinct from v_exp.contact_role)
     or (p_expected ? 'appointment_at' and v_cur.appointment_at is distinct from v_exp.appointment_at)
     or (p_expected ? 'appointment_note' and v_cur.appointment_note is distinct from v_exp.appointment_note)
     or (p_expected ? 'deal_stage' and v_cur.deal_stage is distinct from v_exp.deal_stage)
     or (p_expected ? 'deal_value' and v_cur.deal_value is distinct from v_exp.deal_value) then
    return false;
  end if;

  update public.business_status s set
    status = case when p_before ? 'status' then coalesce(v_bef.status, 'open') else s.status end,
    notes = case when p_before ? 'notes' then v_bef.notes else s.notes end,
    callback_date = case when p_before ? 'callback_date' then v_bef.callback_date else s.callback_date end,
    corrected_phone = case when p_before ? 'corrected_phone' then v_bef.corrected_phone else s.corrected_phone end,
    contact_name = case when p_before ? 'contact_name' then v_bef.contact_name else s.contact_name end,
    contact_phone = case when p_before ? 'contact_phone' then v_bef.contact_phone else s.contact_phone end,
    contact_role = case when p_before ? 'contact_role' then v_bef.contact_role else s.contact_role end,
    appointment_at = case when p_before ? 'appointment_at' then v_bef.appointment_at else s.appointment_at end,
    appointment_note = case when p_before ? 'appointment_note' then v_bef.appointment_note else s.appointment_note end,
    deal_stage = case when p_before ? 'deal_stage' then v_bef.deal_stage else s.deal_stage end,
    deal_value = case when p_before ? 'deal_value' then v_bef.deal_value else s.deal_value end
  where s.business_id = p_id and s.team_id = v_team;
  return true;
end
$$;
revoke all on function public.undo_business_change(uuid, uuid, jsonb, jsonb) from public;
grant execute on function public.undo_business_change(uuid, uuid, jsonb, jsonb) to authenticated, service_role;

-- Takes a business off every team's maps and puts it on the do-not-call list.
create function public.mark_do_not_call(p_business_id uuid, p_reason text default null)
returns void
language plpgsql volatile security definer set search_path = '' as $$
declare
  v_team uuid := public.current_team_id();
  v_business public.businesses;
begin
  if auth.uid() is null or v_team is null then
    raise exception 'Only team members can do this' using errcode = '42501';
  end if;
  select * into v_business from public.businesses b where b.id = p_business_id for update;
  if not found then
    raise exception 'Business not found';
  end if;
  insert into public.do_not_call (business_id, name, phone, reason, created_by)
  values (v_business.id, v_business.name, v_business.phone, nullif(btrim(p_reason), ''), auth.uid())
  on conflict (business_id) do nothing;
  update public.businesses b set hidden = true, updated_at = now() where b.id = v_business.id and not b.hidden;
  -- Team rows carry the change to every teammate's map.
  insert into public.business_status (business_id, team_id, hidden) values (v_business.id, v_team, true)
  on conflict (business_id, team_id) do update set hidden = true;
  -- Other teams' rows, when there are any still on their maps (most businesses have none: the
  -- update of no row would still run its statement triggers).
  if exists (select 1 from public.business_status s where s.business_id = v_business.id and not s.hidden) then
    update public.business_status s set hidden = true where s.business_id = v_business.id and not s.hidden;
  end if;
end
$$;
revoke all on function public.mark_do_not_call(uuid, text) from public;
grant execute on function public.mark_do_not_call(uuid, text) to authenticated, service_role;

-- Administrators only (through the same check as every administrator procedure): removes the
-- business and every team's work on it; the do-not-call entry stays behind (marked erased) so
-- catalogue updates cannot bring it back.
create function public.erase_business(p_business_id uuid, p_reason text)
returns void
language plpgsql volatile security definer set search_path = '' as $$
declare
  v_business public.businesses;
begin
  perform public.require_app_admin();
  if p_business_id is null then
    raise exception 'No business given' using errcode = '22004';
  end if;
  select * into v_business from public.businesses b where b.id = p_business_id for update;
  if not found then
    raise exception 'Business not found';
  end if;
  insert into public.do_not_call (business_id, name, phone, reason, erased, created_by)
  values (v_business.id, v_business.name, v_business.phone, nullif(btrim(p_reason), ''), true, auth.uid())
  on conflict (business_id) do update
    set erased = true, reason = coalesce(excluded.reason, public.do_not_call.reason);
  delete from public.businesses b where b.id = v_business.id;
end
$$;
revoke all on function public.erase_business(uuid, text) from public;
grant execute on function public.erase_business(uuid, text) to authenticated, service_role;

-- Calls and status changes of the business by the caller's team, newest first.
create function public.business_history(p_business_id uuid)
returns table (at timestamptz, kind text, who text, outcome text, note text, old_status text, new_status text)
language sql stable as $$
  with team as (select public.current_team_id() as id),
  events as (
    select c.created_at as at, 'call'::text as kind, c.user_id, c.outcome, c.note,
           null::text as old_status, null::text as new_status, c.id::text as tie
    from public.call_log c, team
    where c.business_id = p_business_id and c.team_id = team.id
    union all
    select h.changed_at, 'status', h.user_id, null, null, h.old_status, h.new_status, h.id::text
    from public.business_status_changes h, team
    where h.business_id = p_business_id and h.team_id = team.id)
  select e.at, e.kind,
         (select m.display_name from public.team_members m, team where m.team_id = team.id and m.user_id = e.user_id),
         e.outcome, e.note, e.old_status, e.new_status
  from events e
  order by e.at desc, e.kind, e.tie desc
$$;
revoke all on function public.business_history(uuid) from public;
grant execute on function public.business_history(uuid) to authenticated, service_role;

-- Google place lookups a user may make per day.
create function public.google_lookup_daily_quota() returns integer
language sql immutable as $$ select 100 $$;
revoke all on function public.google_lookup_daily_quota() from public;
grant execute on function public.google_lookup_daily_quota() to authenticated, service_role;

-- Counts one lookup for the caller today and answers how many are left; none left is an error,
-- so that no lookup runs past the quota.
create function public.register_google_lookup(p_business_id uuid)
returns integer
language plpgsql volatile security definer set search_path = '' as $$
declare
  v_day date := public.lead_today();
  v_used integer;
begin
  if auth.uid() is null then
    raise exception 'Sign in first' using errcode = '42501';
  end if;
  if not exists (select 1 from public.businesses b where b.id = p_business_id and not b.hidden) then
    raise exception 'Business not found';
  end if;
  insert into public.google_lookups as g (user_id, day, lookups) values (auth.uid(), v_day, 1)
  on conflict (user_id, day) do update set lookups = g.lookups + 1
    where g.lookups < public.google_lookup_daily_quota()
  returning g.lookups into v_used;
  if v_used is null then
    raise exception 'No Google lookups left for today';
  end if;
  return public.google_lookup_daily_quota() - v_used;
end
$$;
revoke all on function public.register_google_lookup(uuid) from public;
grant execute on function public.register_google_lookup(uuid) to authenticated, service_role;

create function public.set_google_place_id(p_business_id uuid, p_place_id text)
returns void
language plpgsql volatile security definer set search_path = '' as $$
begin
  if public.current_team_id() is null then
    raise exception 'Only team members can do this' using errcode = '42501';
  end if;
  -- The id goes into request paths later: letters, digits, "_" and "-" only.
  if p_place_id is null or p_place_id !~ '^[A-Za-z0-9_-]{1,255}$' then
    raise exception 'Invalid place id' using errcode = '22023';
  end if;
  update public.businesses b set google_place_id = p_place_id, updated_at = now()
  where b.id = p_business_id and not b.hidden;
  if not found then
    raise exception 'Business not found';
  end if;
end
$$;
revoke all on function public.set_google_place_id(uuid, text) from public;
grant execute on function public.set_google_place_id(uuid, text) to authenticated, service_role;

-- Great-circle distance in metres.
create function public.distance_m(p_lat1 double precision, p_lng1 double precision,
                                  p_lat2 double precision, p_lng2 double precision) returns double precision
language sql immutable parallel safe set search_path = '' as $$
  select 2 * 6371000 * asin(sqrt(
           power(sin(radians(p_lat2 - p_lat1) / 2), 2)
           + cos(radians(p_lat1)) * cos(radians(p_lat2)) * power(sin(radians(p_lng2 - p_lng1) / 2), 2)))
$$;
revoke all on function public.distance_m(double precision, double precision, double precision, double precision) from public;
grant execute on function public.distance_m(double precision, double precision, double precision, double precision) to authenticated, service_role;

-- A name for comparing: lower case, Greek accents folded, blanks and punctuation collapsed.
create function public.name_key(p_name text) returns text
language sql immutable parallel safe set search_path = '' as $$
  select nullif(btrim(regexp_replace(
           translate(lower(coalesce(p_name, '')), 'άέήίόύώϊϋΐΰς', 'αεηιουωιυιυσ'),
           '[^[:alnum:]]+', ' ', 'g')), '')
$$;
revoke all on function public.name_key(text) from public;
grant execute on function public.name_key(text) to authenticated, service_role;

-- Catalogue records near a business that look like the same one: the same number within 300 m,
-- or the same name within 150 m.
create function public.nearby_duplicates(p_business uuid)
returns table (id uuid, name text, phone text, address text, category_id uuid, distance_m double precision)
language sql stable set search_path = '' as $$
  select o.id, o.name, o.phone, o.address, o.category_id, public.distance_m(b.lat, b.lng, o.lat, o.lng)
  from public.businesses b
  join public.businesses o
    on o.id <> b.id and not o.hidden
   and o.lat between b.lat - 0.003 and b.lat + 0.003
   and o.lng between b.lng - 0.004 and b.lng + 0.004
  where b.id = p_business
    and ((public.phone_digits(o.phone) = public.phone_digits(b.phone)
          and public.distance_m(b.lat, b.lng, o.lat, o.lng) <= 300)
         or (public.name_key(o.name) = public.name_key(b.name)
             and public.distance_m(b.lat, b.lng, o.lat, o.lng) <= 150))
  order by 6, o.name, o.id
$$;
revoke all on function public.nearby_duplicates(uuid) from public;
grant execute on function public.nearby_duplicates(uuid) to service_role;

-- The team's assigned businesses with the team's status, in a fixed order so pages never
-- repeat or skip a row.
create function public.business_assignments_view(p_mine_only boolean default false)
returns table (business_id uuid, business_name text, user_id uuid, display_name text, status text, notes text,
               callback_date date, appointment_at timestamptz)
language plpgsql stable security definer set search_path = '' as $$
declare
  v_team uuid := public.require_team_member();
begin
  return query
  select a.business_id, b.name, a.user_id, m.display_name, coalesce(s.status, 'open'), s.notes, s.callback_date,
         s.appointment_at
  from public.business_assignments a
  join public.businesses b on b.id = a.business_id
  left join public.team_members m on m.team_id = a.team_id and m.user_id = a.user_id
  left join public.business_status s on s.business_id = a.business_id and s.team_id = a.team_id
  where a.team_id = v_team and (not coalesce(p_mine_only, false) or a.user_id = auth.uid())
  order by b.name, a.business_id;
end
$$;
revoke all on function public.business_assignments_view(boolean) from public;
grant execute on function public.business_assignments_view(boolean) to authenticated, service_role;

create function public.business_quality_details(p_business_id uuid) returns jsonb
language plpgsql stable security definer set search_path = '' as $$
declare
  v_team uuid := public.require_team_member();
begin
  if not exists (select 1 from public.businesses b where b.id = p_business_id) then
    raise exception 'Business not found' using errcode = 'P0001';
  end if;
  return jsonb_build_object(
    'duplicates', coalesce((select jsonb_agg(jsonb_build_object('id', d.id, 'name', d.name, 'phone', d.phone,
                                                                'address', d.address,
                                                                'distance_m', round(d.distance_m::numeric, 1))
                                             order by d.distance_m, d.id)
                            from public.nearby_duplicates(p_business_id) d), '[]'::jsonb),
    'reports', coalesce((select jsonb_agg(jsonb_build_object('id', r.id, 'kind', r.kind, 'note', r.note,
                                                             'created_at', r.created_at, 'resolved_at', r.resolved_at)
                                          order by r.created_at desc, r.id)
                         from public.business_reports r
                         where r.team_id = v_team and r.business_id = p_business_id), '[]'::jsonb));
end
$$;
revoke all on function public.business_quality_details(uuid) from public;
grant execute on function public.business_quality_details(uuid) to authenticated, service_role;

-- The owner names the seller who answers for a business, or clears it with null.
create function public.set_business_assignee(p_business_id uuid, p_user_id uuid) returns void
language plpgsql volatile security definer set search_path = '' as $$
declare
  v_team uuid := public.require_team_owner();
begin
  if not exists (select 1 from public.businesses b where b.id = p_business_id) then
    raise exception 'Business not found' using errcode = 'P0001';
  end if;
  if p_user_id is null then
    delete from public.business_assignments a where a.team_id = v_team and a.business_id = p_business_id;
    return;
  end if;
  if not exists (select 1 from public.team_members m where m.team_id = v_team and m.user_id = p_user_id) then
    raise exception 'The user is not a member of this team' using errcode = '22023';
  end if;
  insert into public.business_assignments (team_id, business_id, user_id, assigned_by)
  values (v_team, p_business_id, p_user_id, auth.uid())
  on conflict (team_id, business_id)
  do update set user_id = excluded.user_id, assigned_by = excluded.assigned_by, assigned_at = now();
end
$$;
revoke all on function public.set_business_assignee(uuid, uuid) from public;
grant execute on function public.set_business_assignee(uuid, uuid) to authenticated, service_role;

-- Closes a report: the owner of the report's team, or an administrator. A closed report stays
-- closed as it was.
create function public.resolve_business_report(p_report_id uuid) returns void
language plpgsql volatile security definer set search_path = '' as $$
declare
  v_report public.business_reports;
begin
  select * into v_report from public.business_reports r where r.id = p_report_id for update;
  if not found or not (public.is_app_admin()
                       or (v_report.team_id = public.current_team_id() and public.is_team_owner(v_report.team_id))) then
    raise exception 'Only the team owner or an administrator can do this' using errcode = '42501';
  end if;
  update public.business_reports r set resolved_at = now(), resolved_by = auth.uid()
  where r.id = v_report.id and r.resolved_at is null;
end
$$;
revoke all on function public.resolve_business_report(uuid) from public;
grant execute on function public.resolve_business_report(uuid) to authenticated, service_role;

create function public.notify_new_businesses() returns trigger
language plpgsql security definer set search_path = '' as $$
begin
  insert into public.notifications (user_id, business_id)
  select distinct s.user_id, n.id
  from new_rows n
  join public.alert_subscriptions s
    on coalesce(s.active, true)
   and (cardinality(s.area_ids) = 0 or s.area_ids && array(select public.area_and_ancestors(n.area_id)))
   and (cardinality(s.category_ids) = 0 or n.category_id = any (s.category_ids))
  where not n.hidden
    and exists (select 1 from public.team_members m where m.team_id = s.team_id and m.user_id = s.user_id)
  on conflict (user_id, business_id) do nothing;
  return null;
end
$$;
revoke all on function public.notify_new_businesses() from public;

-- The caller's notifications, newest first.
create function public.my_notifications(p_limit integer default 50)
returns table (id uuid, business_id uuid, business_name text, category text, area text, lat double precision,
               lng double precision, phone text, created_at timestamptz, read_at timestamptz)
language sql stable security definer set search_path = '' as $$
  select n.id, b.id, b.name, c.name, a.name, b.lat, b.lng, b.phone, n.created_at, n.read_at
  from public.notifications n
  join public.businesses b on b.id = n.business_id
  join public.categories c on c.id = b.category_id
  join public.areas a on a.id = b.area_id
  where n.user_id = auth.uid() and not b.hidden
  order by n.created_at desc, n.id
  limit least(greatest(coalesce(p_limit, 50), 0), 200)
$$;
revoke all on function public.my_notifications(integer) from public;
grant execute on function public.my_notifications(integer) to authenticated, service_role;

-- Saving a call script in one statement: the old script of the team and category is replaced or
-- removed together, so a save that fails leaves the old script in place.
create function public.save_call_script(p_team_id uuid, p_category_id uuid, p_body text) returns void
language plpgsql volatile security definer set search_path = '' as $$
declare
  v_team uuid := public.require_team_owner();
  v_body text := btrim(coalesce(p_body, ''));
begin
  if p_team_id is distinct from v_team then
    raise exception 'Only the team owner can do this' using errcode = '42501';
  end if;
  if p_category_id is not null and not exists (select 1 from public.categories c where c.id = p_category_id) then
    raise exception 'Unknown category' using errcode = '22023';
  end if;
  if v_body = '' then
    delete from public.call_scripts s where s.team_id = v_team and s.category_id is not distinct from p_category_id;
    return;
  end if;
  insert into public.call_scripts (team_id, category_id, body) values (v_team, p_category_id, v_body)
  on conflict (team_id, category_id) do update set body = excluded.body;
end
$$;
revoke all on function public.save_call_script(uuid, uuid, text) from public;
grant execute on function public.save_call_script(uuid, uuid, text) to authenticated, service_role;

-- The caller's favourite businesses as full business rows with the current team's status, newest
-- favourite first; businesses off the maps are left out.
create function public.my_favorite_businesses()
returns table (id uuid, name text, category_id uuid, area_id uuid, lat double precision, lng double precision,
               address text, phone text, email text, website text, website_status text, social jsonb,
               is_chain boolean, google_place_id text, discovered boolean, first_seen_at timestamptz,
               tag_ids uuid[], status text, notes text, callback_date date, corrected_phone text,
               last_called_by uuid, last_called_at timestamptz, contact_name text, contact_phone text,
               contact_role text, appointment_at timestamptz, appointment_note text, deal_stage text,
               deal_value numeric)
language plpgsql stable security definer set search_path = '' as $$
declare
  v_user uuid := auth.uid();
  v_team uuid := public.current_team_id();
begin
  if v_user is null then
    raise exception 'Only signed-in users can do this' using errcode = '42501';
  end if;
  return query
  select r.* from public.lead_business_rows(
    v_team,
    array(select f.business_id
          from public.business_favorites f
          join public.businesses b on b.id = f.business_id
          left join public.business_status s on s.business_id = b.id and s.team_id = v_team
          where f.user_id = v_user and not b.hidden and not coalesce(s.hidden, false)
          order by f.created_at desc, f.business_id)) r;
end
$$;
revoke all on function public.my_favorite_businesses() from public;
grant execute on function public.my_favorite_businesses() to authenticated, service_role;

-- Two sellers of a team may work on one business at the same moment. A field the card saves as a
-- whole value (the notes, the contact person, the corrected phone, the deal value, the
-- appointment note) is saved against the value the seller started from: while the row still holds
-- that value the save is applied, and when a teammate saved the field meanwhile it is refused, so
-- neither save silently replaces the other. A dictated line is added to the notes as they are
-- stored at that moment, so two dictations never refuse each other.
--
-- POST /rest/v1/rpc/save_business_status with
--   p_business_id, p_team_id  the row (the team must be the caller's current team);
--   p_changes                 status columns to their new values (null clears);
--   p_base                    status columns to the values the seller started from; each must
--                             still be stored (compared as the column's type, an empty text as none);
--   p_notes_line              a line added under the stored notes (not together with "notes").
-- Answers the stored row as an object. A refusal is 409 with the code "PT409" and, in "details",
-- the JSON text {"columns": [the columns that changed], "row": the stored row}.
create function public.save_business_status(p_business_id uuid, p_team_id uuid, p_changes jsonb default '{}',
                                            p_base jsonb default '{}', p_notes_line text default null)
returns jsonb
language plpgsql volatile set search_path = '' as $$
declare
  v_team uuid := public.current_team_id();
  v_allowed text[] := array['status', 'notes', 'callback_date', 'corrected_phone', 'contact_name', 'contact_phone',
                            'contact_role', 'appointment_at', 'appointment_note', 'deal_stage', 'deal_value'];
  v_changes jsonb := coalesce(p_changes, '{}');
  v_given jsonb := coalesce(p_base, '{}');
  v_line text := nullif(btrim(p_notes_line), '');
  v_key text;
  v_cur public.business_status;
  v_base public.business_status;
  v_new public.business_status;
  v_changed text[];
  v_stored boolean;
begin
  if v_team is null or p_team_id is distinct from v_team then
    raise exception 'Not a member of this team' using errcode = '42501';
  end if;
  if p_business_id is null then
    raise exception 'No business given' using errcode = '22004';
  end if;
  if jsonb_typeof(v_changes) <> 'object' or jsonb_typeof(v_given) <> 'object' then
    raise exception 'Changes and starting values must be objects' using errcode = '22023';
  end if;
  for v_key in select jsonb_object_keys(v_changes || v_given) loop
    if not v_key = any (v_allowed) then
      raise exception 'Column % cannot be saved here', v_key using errcode = '22023';
    end if;
  end loop;
  if v_line is not null and v_changes ? 'notes' then
    raise exception 'Notes are either saved whole or added to, not both' using errcode = '22023';
  end if;
  v_new := jsonb_populate_record(null::public.business_status, v_changes);
  v_base := jsonb_populate_record(null::public.business_status, v_given);

  loop
    select * into v_cur from public.business_status s
    where s.business_id = p_business_id and s.team_id = v_team
    for update;
    v_stored := found;
    if not v_stored then
      -- No row yet: the seller started from the empty one.
      v_cur := jsonb_populate_record(null::public.business_status,
                                     jsonb_build_object('business_id', p_business_id, 'team_id', v_team, 'status', 'open'));
    end if;

    select coalesce(array_agg(c.name order by c.n), '{}') into v_changed
    from (values
      (1, 'status', v_given ? 'status' and v_cur.status is distinct from coalesce(v_base.status, 'open')),
      (2, 'notes', v_given ? 'notes' and nullif(v_cur.notes, '') is distinct from nullif(v_base.notes, '')),
      (3, 'callback_date', v_given ? 'callback_date' and v_cur.callback_date is distinct from v_base.callback_date),
      (4, 'corrected_phone', v_given ? 'corrected_phone'
                             and nullif(v_cur.corrected_phone, '') is distinct from nullif(v_base.corrected_phone, '')),
      (5, 'contact_name', v_given ? 'contact_name'
                          and nullif(v_cur.contact_name, '') is distinct from nullif(v_base.contact_name, '')),
      (6, 'contact_phone', v_given ? 'contact_phone'
                           and nullif(v_cur.contact_phone, '') is distinct from nullif(v_base.contact_phone, '')),
      (7, 'contact_role', v_given ? 'contact_role'
                          and nullif(v_cur.contact_role, '') is distinct from nullif(v_base.contact_role, '')),
      (8, 'appointment_at', v_given ? 'appointment_at' and v_cur.appointment_at is distinct from v_base.appointment_at),
      (9, 'appointment_note', v_given ? 'appointment_note'
                              and nullif(v_cur.appointment_note, '') is distinct from nullif(v_base.appointment_note, '')),
      (10, 'deal_stage', v_given ? 'deal_stage' and v_cur.deal_stage is distinct from v_base.deal_stage),
      (11, 'deal_value', v_given ? 'deal_value' and v_cur.deal_value is distinct from v_base.deal_value)
    ) as c(n, name, differs)
    where c.differs;
    if cardinality(v_changed) > 0 then
      raise exception 'Changed meanwhile by a teammate' using errcode = 'PT409',
        detail = jsonb_build_object('columns', to_jsonb(v_changed), 'row', to_jsonb(v_cur))::text,
        hint = 'Show the stored value and save again on purpose.';
    end if;

    if v_stored then
      update public.business_status s set
        status = case when v_changes ? 'status' then coalesce(v_new.status, 'open') else s.status end,
        notes = case when v_changes ? 'notes' then v_new.notes
                     when v_line is not null then concat_ws(E'\n', nullif(btrim(s.notes), ''), v_line)
                     else s.notes end,
        callback_date = case when v_changes ? 'callback_date' then v_new.callback_date else s.callback_date end,
        corrected_phone = case when v_changes ? 'corrected_phone' then v_new.corrected_phone else s.corrected_phone end,
        contact_name = case when v_changes ? 'contact_name' then v_new.contact_name else s.contact_name end,
        contact_phone = case when v_changes ? 'contact_phone' then v_new.contact_phone else s.contact_phone end,
        contact_role = case when v_changes ? 'contact_role' then v_new.contact_role else s.contact_role end,
        appointment_at = case when v_changes ? 'appointment_at' then v_new.appointment_at else s.appointment_at end,
        appointment_note = case when v_changes ? 'appointment_note' then v_new.appointment_note else s.appointment_note end,
        deal_stage = case when v_changes ? 'deal_stage' then v_new.deal_stage else s.deal_stage end,
        deal_value = case when v_changes ? 'deal_value' then v_new.deal_value else s.deal_value end
      where s.business_id = p_business_id and s.team_id = v_team
      returning * into v_cur;
      return to_jsonb(v_cur);
    end if;

    insert into public.business_status (business_id, team_id, status, notes, callback_date, corrected_phone,
                                        contact_name, contact_phone, contact_role, appointment_at, appointment_note,
                                        deal_stage, deal_value)
    values (p_business_id, v_team, coalesce(v_new.status, 'open'), coalesce(v_new.notes, v_line), v_new.callback_date,
            v_new.corrected_phone, v_new.contact_name, v_new.contact_phone, v_new.contact_role, v_new.appointment_at,
            v_new.appointment_note, v_new.deal_stage, v_new.deal_value)
    on conflict (business_id, team_id) do nothing
    returning * into v_cur;
    if found then
      return to_jsonb(v_cur);
    end if;
    -- A teammate's first save of this row came in between: decide again against it.
  end loop;
end
$$;
revoke all on function public.save_business_status(uuid, uuid, jsonb, jsonb, text) from public;
grant execute on function public.save_business_status(uuid, uuid, jsonb, jsonb, text) to authenticated, service_role;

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

create trigger business_status_touch before insert or update on public.business_status
  for each row execute function public.business_status_touch();

create trigger business_status_log_change after insert or update on public.business_status
  for each row execute function public.business_status_log_change();

create trigger notify_new_businesses after insert on public.businesses
  referencing new table as new_rows
  for each statement execute function public.notify_new_businesses();

create trigger call_log_mark_status after insert on public.call_log
  referencing new table as new_rows
  for each statement execute function public.call_log_mark_status();
