-- Teams and their members, the application administrators, and the helpers every row rule
-- uses: the caller's current team, whether the caller owns it, whether the caller is an admin.
-- The team's own settings, invitations and the figures of the statistics and coverage pages.
-- Every procedure works on the caller's current team (the newest membership); a team id never
-- comes from the request. Settings and membership changes are the owner's.

create table public.teams (
  id uuid primary key default gen_random_uuid(),
  name text not null check (length(btrim(name)) > 0),
  daily_call_goal integer not null default 40 check (daily_call_goal between 1 and 500),
  -- Categories of interest; empty means all.
  interests uuid[] not null default '{}',
  created_by uuid references auth.users (id) on delete set null,
  created_at timestamptz not null default now()
);
alter table public.teams enable row level security;
alter table public.teams add constraint teams_name_size check (char_length(name) <= 200) not valid;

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
alter table public.team_members enable row level security;
alter table public.team_members add constraint team_members_display_name_size check (char_length(display_name) <= 200) not valid;

create table public.team_invitations (
  id uuid primary key default gen_random_uuid(),
  team_id uuid not null references public.teams (id) on delete cascade,
  created_by uuid references auth.users (id) on delete set null,
  created_at timestamptz not null default now(),
  expires_at timestamptz not null default now() + interval '7 days',
  used_by uuid references auth.users (id) on delete set null,
  used_at timestamptz,
  -- Codes are kept only as their SHA-256: whoever reads the table cannot join with them.
  code_hash text not null unique check (code_hash ~ '^[0-9a-f]{64}$')
);
create index team_invitations_team_idx on public.team_invitations (team_id);
alter table public.team_invitations enable row level security;

create table public.app_admins (
  user_id uuid primary key references auth.users (id) on delete cascade,
  created_at timestamptz not null default now()
);
alter table public.app_admins enable row level security;
-- Changes to teams and memberships go through procedures; the tables are read-only here.
grant select on public.teams, public.team_members, public.team_invitations, public.app_admins to authenticated;
grant all on public.teams, public.team_members, public.team_invitations, public.app_admins to service_role;

-- Wrong invitation codes each user tried; the limit counts the last hour.
create table public.team_invite_failures (
  id bigint generated always as identity primary key,
  user_id uuid not null references auth.users (id) on delete cascade,
  failed_at timestamptz not null default now()
);
create index team_invite_failures_user_idx on public.team_invite_failures (user_id, failed_at desc);
alter table public.team_invite_failures enable row level security;
grant all on public.team_invite_failures to service_role;

-- The current team is the newest membership, as the application reads it.
create function public.current_team_id() returns uuid
language plpgsql stable security definer set search_path = '' as $$
begin
  -- The current team is the newest membership, as the application reads it.
  return (select m.team_id
          from public.team_members m
          where m.user_id = auth.uid()
          order by m.created_at desc, m.id desc
          limit 1);
end
$$;
revoke all on function public.current_team_id() from public;
grant execute on function public.current_team_id() to authenticated, service_role;

create function public.is_team_member(p_team uuid) returns boolean
language sql stable security definer set search_path = '' as $$
  select exists (select 1 from public.team_members m where m.team_id = p_team and m.user_id = auth.uid())
$$;
revoke all on function public.is_team_member(uuid) from public;
grant execute on function public.is_team_member(uuid) to authenticated, service_role;

-- Owner of the given team, or of the current team when none is given.
create function public.is_team_owner(p_team uuid default null) returns boolean
language sql stable security definer set search_path = '' as $$
  select exists (
    select 1 from public.team_members m
    where m.user_id = auth.uid()
      and m.role = 'owner'
      and m.team_id = coalesce(p_team, public.current_team_id()))
$$;
revoke all on function public.is_team_owner(uuid) from public;
grant execute on function public.is_team_owner(uuid) to authenticated, service_role;

create function public.is_app_admin() returns boolean
language sql stable security definer set search_path = '' as $$
  select exists (select 1 from public.app_admins a where a.user_id = auth.uid())
$$;
revoke all on function public.is_app_admin() from public;
grant execute on function public.is_app_admin() to authenticated, service_role;

-- Refusals shared by the team procedures, so every one words them the same way.
create function public.require_team_member() returns uuid
language plpgsql stable security definer set search_path = '' as $$
declare
  v_team uuid := public.current_team_id();
begin
  if auth.uid() is null or v_team is null then
    raise exception 'Only team members can do this' using errcode = '42501';
  end if;
  return v_team;
end
$$;
revoke all on function public.require_team_member() from public;
grant execute on function public.require_team_member() to authenticated, service_role;

create function public.require_team_owner() returns uuid
language plpgsql stable security definer set search_path = '' as $$
declare
  v_team uuid := public.require_team_member();
begin
  if not public.is_team_owner(v_team) then
    raise exception 'Only the team owner can do this' using errcode = '42501';
  end if;
  return v_team;
end
$$;
revoke all on function public.require_team_owner() from public;
grant execute on function public.require_team_owner() to authenticated, service_role;

-- Administrator procedures: besides being an administrator, the session must have passed the
-- second factor whenever the policy asks one of the caller (a password-only token is not enough).
create function public.require_app_admin() returns void
language plpgsql stable security definer set search_path = '' as $$
begin
  if not public.is_app_admin() then
    raise exception 'Only administrators can do this' using errcode = '42501';
  end if;
  if coalesce(auth.jwt() ->> 'aal', '') <> 'aal2' and coalesce((public.mfa_policy() ->> 'required')::boolean, true) then
    raise exception 'This needs a session that has passed the second factor'
      using errcode = '42501', hint = 'Sign in with the second factor (aal2) and try again.';
  end if;
end
$$;
revoke all on function public.require_app_admin() from public;
grant execute on function public.require_app_admin() to authenticated, service_role;

-- An area and every area below it.
create function public.area_and_descendants(p_area uuid) returns setof uuid
language sql stable set search_path = '' as $$
  with recursive tree (id) as (
    select p_area
    union
    select a.id from public.areas a join tree t on a.parent_id = t.id
  )
  select id from tree
$$;
revoke all on function public.area_and_descendants(uuid) from public;
grant execute on function public.area_and_descendants(uuid) to authenticated, service_role;

-- An area and every area above it.
create function public.area_and_ancestors(p_area uuid) returns setof uuid
language sql stable set search_path = '' as $$
  with recursive chain (id, parent_id) as (
    select a.id, a.parent_id from public.areas a where a.id = p_area
    union
    select a.id, a.parent_id from public.areas a join chain c on a.id = c.parent_id
  )
  select id from chain
$$;
revoke all on function public.area_and_ancestors(uuid) from public;
grant execute on function public.area_and_ancestors(uuid) to authenticated, service_role;

create function public.database_ping() returns boolean
language sql stable as $$ select true $$;
revoke all on function public.database_ping() from public;
grant execute on function public.database_ping() to authenticated, service_role;

-- The current team's categories of interest; an empty list means every category.
create function public.current_team_interests() returns jsonb
language sql stable security definer set search_path = '' as $$
  select to_jsonb(t.interests) from public.teams t where t.id = public.current_team_id()
$$;
revoke all on function public.current_team_interests() from public;
grant execute on function public.current_team_interests() to authenticated, service_role;

create function public.set_team_interests(p_category_ids uuid[]) returns void
language plpgsql volatile security definer set search_path = '' as $$
declare
  v_team uuid := public.require_team_owner();
  v_ids uuid[];
begin
  -- duplicates dropped, first appearance kept
  select coalesce(array_agg(u.id order by u.first), '{}') into v_ids
  from (select x.id, min(x.ord) as first
        from unnest(coalesce(p_category_ids, '{}')) with ordinality as x (id, ord)
        where x.id is not null group by x.id) u;
  if exists (select 1 from unnest(v_ids) x (id) where not exists (select 1 from public.categories c where c.id = x.id)) then
    raise exception 'Unknown category' using errcode = '22023';
  end if;
  update public.teams t set interests = v_ids where t.id = v_team;
end
$$;
revoke all on function public.set_team_interests(uuid[]) from public;
grant execute on function public.set_team_interests(uuid[]) to authenticated, service_role;

create function public.set_daily_call_goal(p_goal integer) returns void
language plpgsql volatile security definer set search_path = '' as $$
declare
  v_team uuid := public.require_team_owner();
begin
  if p_goal is null or p_goal < 1 or p_goal > 500 then
    raise exception 'The daily call goal must be between 1 and 500' using errcode = '22023';
  end if;
  update public.teams t set daily_call_goal = p_goal where t.id = v_team;
end
$$;
revoke all on function public.set_daily_call_goal(integer) from public;
grant execute on function public.set_daily_call_goal(integer) to authenticated, service_role;

create function public.invite_code_hash(p_code text) returns text
language sql immutable set search_path = '' as $$
  select encode(extensions.digest(upper(btrim(p_code)), 'sha256'), 'hex')
$$;
revoke all on function public.invite_code_hash(text) from public;

-- A one-time code for the owner's team: eight capitals and digits, valid for seven days and one
-- person. Letters and digits that read alike (0/O, 1/I) are left out of the alphabet.
create function public.create_team_invite() returns text
language plpgsql volatile security definer set search_path = '' as $$
declare
  v_team uuid := public.require_team_owner();
  v_alphabet constant text := 'ABCDEFGHJKLMNPQRSTUVWXYZ23456789';
  v_code text;
  v_bytes bytea;
begin
  loop
    v_bytes := extensions.gen_random_bytes(8);
    v_code := '';
    for i in 0 .. 7 loop
      v_code := v_code || substr(v_alphabet, 1 + get_byte(v_bytes, i) % length(v_alphabet), 1);
    end loop;
    begin
      insert into public.team_invitations (team_id, code_hash, created_by)
      values (v_team, public.invite_code_hash(v_code), auth.uid());
      return v_code;
    exception when unique_violation then
      -- a clash with an earlier code: draw again
    end;
  end loop;
end
$$;
revoke all on function public.create_team_invite() from public;
grant execute on function public.create_team_invite() to authenticated, service_role;

-- The owner removes a seller. Statuses, notes and calls stay with the team; the member's area and
-- business assignments go with the membership.
create function public.remove_team_member(p_member_id uuid) returns void
language plpgsql volatile security definer set search_path = '' as $$
declare
  v_team uuid := public.require_team_owner();
  v_member public.team_members;
begin
  select * into v_member from public.team_members m where m.id = p_member_id and m.team_id = v_team for update;
  if not found then
    raise exception 'No such member in this team' using errcode = 'P0001';
  end if;
  if v_member.role = 'owner' then
    raise exception 'The team owner cannot be removed' using errcode = 'P0001';
  end if;
  delete from public.business_assignments a where a.team_id = v_team and a.user_id = v_member.user_id;
  delete from public.team_members m where m.id = v_member.id;
end
$$;
revoke all on function public.remove_team_member(uuid) from public;
grant execute on function public.remove_team_member(uuid) to authenticated, service_role;

-- One line per area that the team has assigned or worked in: the businesses there (within the
-- team's categories of interest), how many the team approached (called, or given a status), its
-- clients and rejections, and who is assigned. An assigned area counts the areas below it.
create function public.team_area_coverage()
returns table (area_id uuid, area_name text, total bigint, touched bigint, clients bigint, rejected bigint,
               assigned_to text)
language plpgsql stable security definer set search_path = '' as $$
declare
  v_team uuid := public.require_team_member();
  v_interests uuid[];
begin
  select t.interests into v_interests from public.teams t where t.id = v_team;
  return query
  with assigned as (
    select aa.area_id, string_agg(m.display_name, ', ' order by m.display_name) as names
    from public.area_assignments aa join public.team_members m on m.id = aa.member_id
    where m.team_id = v_team
    group by aa.area_id
  ), worked as (
    select distinct b.area_id
    from public.business_status s join public.businesses b on b.id = s.business_id
    where s.team_id = v_team
  ), shown as (
    select a.area_id from assigned a union select w.area_id from worked w
  )
  select a.id, a.name, coalesce(f.total, 0), coalesce(f.touched, 0), coalesce(f.clients, 0),
         coalesce(f.rejected, 0), (select x.names from assigned x where x.area_id = a.id)
  from shown sh
  join public.areas a on a.id = sh.area_id
  cross join lateral (
    -- a call always leaves a status row, so a row means called or given a status
    select count(*) as total, count(s.business_id) as touched,
           count(*) filter (where s.status = 'client') as clients,
           count(*) filter (where s.status = 'rejected') as rejected
    from public.businesses b
    left join public.business_status s on s.business_id = b.id and s.team_id = v_team
    where b.area_id in (select public.area_and_descendants(a.id))
      and not b.hidden and not coalesce(s.hidden, false)
      and (cardinality(v_interests) = 0 or b.category_id = any (v_interests))
  ) f
  order by a.name, a.id;
end
$$;
revoke all on function public.team_area_coverage() from public;
grant execute on function public.team_area_coverage() to authenticated, service_role;

-- The team's current deals per stage: how many and their summed value in euros.
create function public.team_pipeline()
returns table (deal_stage text, deals bigint, total numeric)
language plpgsql stable security definer set search_path = '' as $$
declare
  v_team uuid := public.require_team_member();
begin
  return query
  select s.deal_stage, count(*), coalesce(sum(s.deal_value), 0)
  from public.business_status s
  join public.businesses b on b.id = s.business_id
  where s.team_id = v_team and s.deal_stage is not null and not b.hidden and not coalesce(s.hidden, false)
  group by s.deal_stage
  order by s.deal_stage;
end
$$;
revoke all on function public.team_pipeline() from public;
grant execute on function public.team_pipeline() to authenticated, service_role;

-- A new code withdraws the team's earlier codes that nobody used yet, so a code that went astray
-- can be ended by making another.
create function public.team_invitation_withdraw_open() returns trigger
language plpgsql security definer set search_path = '' as $$
begin
  update public.team_invitations i set expires_at = now()
  where i.team_id = new.team_id and i.used_at is null and i.expires_at > now();
  return new;
end
$$;
revoke all on function public.team_invitation_withdraw_open() from public;

-- Joins the team of a valid code (the checks and the counting of wrong codes stay in front of it,
-- in accept_team_invite). The new membership is made the newest even when the clock has not moved
-- on since the user's last one, so the invited team is the current one.
create function public.join_team_by_invite(p_code text) returns void
language plpgsql volatile security definer set search_path = '' as $$
declare
  v_user uuid := auth.uid();
  v_invite public.team_invitations;
  v_name text;
  v_latest timestamptz;
begin
  if v_user is null then
    raise exception 'Sign in to join a team' using errcode = '42501';
  end if;
  if coalesce(btrim(p_code), '') = '' then
    raise exception 'Enter the invitation code' using errcode = '22023';
  end if;
  select * into v_invite from public.team_invitations i
  where i.code_hash = public.invite_code_hash(p_code) for update;
  if not found then
    raise exception 'Invalid invitation code' using errcode = 'P0001';
  end if;
  if v_invite.used_at is not null then
    raise exception 'This invitation code has already been used' using errcode = 'P0001';
  end if;
  if v_invite.expires_at <= now() then
    raise exception 'This invitation code has expired' using errcode = 'P0001';
  end if;
  if exists (select 1 from public.team_members m where m.team_id = v_invite.team_id and m.user_id = v_user) then
    raise exception 'You are already a member of this team' using errcode = 'P0001';
  end if;
  -- the name the user goes by in his current team, else the one he gave
  select m.display_name, m.created_at into v_name, v_latest
  from public.team_members m where m.user_id = v_user order by m.created_at desc, m.id desc limit 1;
  v_name := coalesce(v_name, public.user_member_name(v_user), 'Μέλος');
  insert into public.team_members (team_id, user_id, display_name, role, created_at)
  values (v_invite.team_id, v_user, v_name, 'seller',
          greatest(now(), coalesce(v_latest + interval '1 microsecond', now())));
  update public.team_invitations i set used_by = v_user, used_at = now() where i.id = v_invite.id;
end
$$;
revoke all on function public.join_team_by_invite(text) from public;
grant execute on function public.join_team_by_invite(text) to service_role;

-- Deleting one's own account from the settings page. The caller names the fixed confirmation
-- word, so a stray call deletes nothing. Teams in which the caller is the only member go with the
-- account (their rows follow through the team's cascades); a team with other members stays.
create function public.delete_my_account(p_confirmation text) returns void
language plpgsql volatile security definer set search_path = '' as $$
declare
  v_user uuid := auth.uid();
begin
  if v_user is null then
    raise exception 'Sign in to delete your account' using errcode = '42501';
  end if;
  if p_confirmation is distinct from 'DELETE' then
    raise exception 'The deletion was not confirmed' using errcode = '22023';
  end if;
  delete from public.teams t
  where t.id in (select m.team_id from public.team_members m where m.user_id = v_user)
    and not exists (select 1 from public.team_members o where o.team_id = t.id and o.user_id <> v_user);
  delete from auth.users u where u.id = v_user;
end
$$;
revoke all on function public.delete_my_account(text) from public;
grant execute on function public.delete_my_account(text) to authenticated;

-- A team always has an owner while it has members. When the last owner leaves (the account is
-- deleted, or an administrator removes the user), ownership passes to the member who has been in
-- the team longest (earliest membership, then the lower membership id), so somebody can still
-- invite, set the goal, save scripts and remove members. A team whose last member leaves is
-- deleted with the account.
create function public.team_keep_owner() returns trigger
language plpgsql security definer set search_path = '' as $$
declare
  v_team uuid;
begin
  for v_team in
    select distinct o.team_id from old_rows o where o.role = 'owner' order by o.team_id
  loop
    -- one pass per team at a time, so two owners leaving together still leave exactly one heir
    perform 1 from public.teams t where t.id = v_team for update;
    if found and not exists (select 1 from public.team_members m where m.team_id = v_team and m.role = 'owner') then
      update public.team_members m set role = 'owner'
      where m.id = (select h.id from public.team_members h where h.team_id = v_team
                    order by h.created_at, h.id limit 1);
    end if;
  end loop;
  return null;
end
$$;
revoke all on function public.team_keep_owner() from public;

-- A wrong, used or expired code is a failed try. The refusal must keep the record of the try, so
-- it is not raised (that would undo the record with the rest of the call): the answer is the
-- error object with the response status 400, which the data API sends as a refusal. After ten
-- failed tries within an hour every code is refused until the oldest of them is an hour old.
create function public.accept_team_invite_counted(p_code text) returns json
language plpgsql volatile security definer set search_path = '' as $$
declare
  v_user uuid := auth.uid();
  v_invite public.team_invitations;
  v_refusal text;
begin
  if v_user is null then
    raise exception 'Sign in to join a team' using errcode = '42501';
  end if;
  if (select count(*) from public.team_invite_failures f
      where f.user_id = v_user and f.failed_at > now() - interval '1 hour') >= 10 then
    raise exception 'Too many wrong invitation codes. Try again in an hour' using errcode = 'P0001';
  end if;
  if coalesce(btrim(p_code), '') = '' then
    raise exception 'Enter the invitation code' using errcode = '22023';
  end if;
  select * into v_invite from public.team_invitations i where i.code_hash = public.invite_code_hash(p_code);
  if not found then
    v_refusal := 'Invalid invitation code';
  elsif v_invite.used_at is not null then
    v_refusal := 'This invitation code has already been used';
  elsif v_invite.expires_at <= now() then
    v_refusal := 'This invitation code has expired';
  end if;
  if v_refusal is not null then
    insert into public.team_invite_failures (user_id) values (v_user);
    perform pg_catalog.set_config('response.status', '400', true);
    return json_build_object('code', 'P0001', 'message', v_refusal, 'details', null, 'hint', null);
  end if;
  perform public.join_team_by_invite(p_code);
  -- no content, as the earlier procedure answered
  perform pg_catalog.set_config('response.status', '204', true);
  return null;
end
$$;
revoke all on function public.accept_team_invite_counted(text) from public;
grant execute on function public.accept_team_invite_counted(text) to service_role;

-- Wrong invitation codes are counted one try at a time per user: each try waits for the user's
-- previous one to finish, then counts and records within the same turn, so tries sent together
-- cannot all read the same count and pass the limit together.
create function public.accept_team_invite(p_code text) returns json
language plpgsql volatile security definer set search_path = '' as $$
begin
  if auth.uid() is null then
    raise exception 'Sign in to join a team' using errcode = '42501';
  end if;
  perform pg_catalog.pg_advisory_xact_lock(pg_catalog.hashtext('accept_team_invite:' || auth.uid()::text));
  return public.accept_team_invite_counted(p_code);
end
$$;
revoke all on function public.accept_team_invite(text) from public;
grant execute on function public.accept_team_invite(text) to authenticated, service_role;

create function public.user_member_name(p_user uuid) returns text
language sql stable security definer set search_path = '' as $$
  select left(coalesce(nullif(btrim(u.raw_user_meta_data ->> 'full_name'), ''),
                       nullif(btrim(u.raw_user_meta_data ->> 'name'), ''),
                       nullif(btrim(u.raw_user_meta_data ->> 'display_name'), ''),
                       nullif(btrim(split_part(u.email, '@', 1)), ''),
                       'Μέλος'), 200)
  from auth.users u where u.id = p_user
$$;
revoke all on function public.user_member_name(uuid) from public;
grant execute on function public.user_member_name(uuid) to service_role;

-- A team of his own for a confirmed user who has none left; nothing for anyone else (an unknown
-- or deleted user, an unconfirmed address, a user with a membership).
create function public.team_give_own_team(p_user uuid) returns uuid
language plpgsql volatile security definer set search_path = '' as $$
declare
  v_name text;
  v_team uuid;
begin
  if p_user is null then
    return null;
  end if;
  -- one decision per user at a time: a confirmation and a removal committing together make one team
  perform pg_catalog.pg_advisory_xact_lock(pg_catalog.hashtext('team_give_own_team:' || p_user::text));
  if not exists (select 1 from auth.users u where u.id = p_user and u.email_confirmed_at is not null)
     or exists (select 1 from public.team_members m where m.user_id = p_user) then
    return null;
  end if;
  v_name := public.user_member_name(p_user);
  insert into public.teams (name, created_by) values (v_name, p_user) returning id into v_team;
  insert into public.team_members (team_id, user_id, display_name, role) values (v_team, p_user, v_name, 'owner');
  return v_team;
end
$$;
revoke all on function public.team_give_own_team(uuid) from public;
grant execute on function public.team_give_own_team(uuid) to service_role;

create function public.team_own_team_for_user() returns trigger
language plpgsql security definer set search_path = '' as $$
begin
  perform public.team_give_own_team(new.id);
  return null;
end
$$;
revoke all on function public.team_own_team_for_user() from public;

create function public.team_own_team_after_leaving() returns trigger
language plpgsql security definer set search_path = '' as $$
begin
  perform public.team_give_own_team(old.user_id);
  return null;
end
$$;
revoke all on function public.team_own_team_after_leaving() from public;

create function public.team_history_keep_author() returns trigger
language plpgsql security definer set search_path = '' as $$
begin
  update public.call_log c set by_former_member = true where c.user_id = old.id;
  update public.business_status_changes x set by_former_member = true where x.user_id = old.id;
  return old;
end
$$;
revoke all on function public.team_history_keep_author() from public;

create function public.team_daily_stats(p_days integer)
returns table (day date, user_id uuid, display_name text, calls bigint, clients bigint, rejected bigint,
               former boolean)
language plpgsql stable security definer set search_path = '' as $$
declare
  v_team uuid := public.require_team_member();
  v_first date;
  v_former constant uuid := '00000000-0000-0000-0000-000000000000'::uuid;
begin
  if p_days is null or p_days < 1 or p_days > 366 then
    raise exception 'The period must be between 1 and 366 days' using errcode = '22023';
  end if;
  v_first := public.team_local_day() - (p_days - 1);
  return query
  with members as (
    select m.user_id, m.display_name from public.team_members m where m.team_id = v_team
  ), calls as (
    select public.team_local_day(c.created_at) as d, coalesce(mm.user_id, v_former) as u, count(*) as n
    from public.call_log c
    left join members mm on mm.user_id = c.user_id
    where c.team_id = v_team and c.created_at >= public.team_day_start(v_first)
      and (c.user_id is not null or c.by_former_member)
    group by 1, 2
  ), changes as (
    -- each user's businesses, then the former members' added up
    select y.d, coalesce(mm.user_id, v_former) as u, sum(y.clients)::bigint as clients,
           sum(y.rejected)::bigint as rejected
    from (select public.team_local_day(x.changed_at) as d, x.user_id,
                 count(distinct x.business_id) filter (where x.new_status = 'client') as clients,
                 count(distinct x.business_id) filter (where x.new_status = 'rejected') as rejected
          from public.business_status_changes x
          where x.team_id = v_team and x.changed_at >= public.team_day_start(v_first)
            and x.new_status in ('client', 'rejected') and (x.user_id is not null or x.by_former_member)
          group by 1, 2) y
    left join members mm on mm.user_id = y.user_id
    group by 1, 2
  ), days as (
    select coalesce(c.d, s.d) as d, coalesce(c.u, s.u) as u, coalesce(c.n, 0) as n,
           coalesce(s.clients, 0) as clients, coalesce(s.rejected, 0) as rejected
    from calls c full join changes s on s.d = c.d and s.u = c.u
  )
  select a.d, a.u, coalesce(mm.display_name, 'Πρώην μέλος'), a.n, a.clients, a.rejected, mm.user_id is null
  from days a
  left join members mm on mm.user_id = a.u
  order by a.d, mm.user_id is null, mm.display_name, a.u;
end
$$;
revoke all on function public.team_daily_stats(integer) from public;
grant execute on function public.team_daily_stats(integer) to authenticated, service_role;

create function public.team_member_stats()
returns table (member_id uuid, user_id uuid, display_name text, is_owner boolean, calls bigint, calls_7d bigint,
               clients bigint, rejected bigint, open_assigned bigint, former boolean)
language plpgsql stable security definer set search_path = '' as $$
declare
  v_team uuid := public.require_team_member();
  v_interests uuid[];
  v_week timestamptz := public.team_day_start(public.team_local_day() - 6);
begin
  select t.interests into v_interests from public.teams t where t.id = v_team;
  return query
  with members as (
    select m.id, m.user_id, m.display_name, m.role from public.team_members m where m.team_id = v_team
  ), calls as (
    select mm.user_id as u, count(*) as n, count(*) filter (where c.created_at >= v_week) as n_7d
    from public.call_log c
    left join members mm on mm.user_id = c.user_id
    where c.team_id = v_team and (c.user_id is not null or c.by_former_member)
    group by 1
  ), changes as (
    -- each user's businesses, then the former members' added up
    select mm.user_id as u, sum(y.clients)::bigint as clients, sum(y.rejected)::bigint as rejected
    from (select x.user_id,
                 count(distinct x.business_id) filter (where x.new_status = 'client') as clients,
                 count(distinct x.business_id) filter (where x.new_status = 'rejected') as rejected
          from public.business_status_changes x
          where x.team_id = v_team and x.new_status in ('client', 'rejected') and (x.user_id is not null or x.by_former_member)
          group by 1) y
    left join members mm on mm.user_id = y.user_id
    group by 1
  ), lines as (
    select m.id, m.user_id, m.display_name, m.role = 'owner' as is_owner,
           coalesce((select c.n from calls c where c.u = m.user_id), 0) as calls,
           coalesce((select c.n_7d from calls c where c.u = m.user_id), 0) as calls_7d,
           coalesce((select x.clients from changes x where x.u = m.user_id), 0) as clients,
           coalesce((select x.rejected from changes x where x.u = m.user_id), 0) as rejected,
           (select count(*) from public.businesses b
            left join public.business_status s on s.business_id = b.id and s.team_id = v_team
            where b.area_id in (select d from public.area_assignments aa, public.area_and_descendants(aa.area_id) d
                                where aa.member_id = m.id)
              and not b.hidden and not coalesce(s.hidden, false) and coalesce(s.status, 'open') = 'open'
              and (cardinality(v_interests) = 0 or b.category_id = any (v_interests))) as open_assigned,
           false as former
    from members m
    union all
    select null, null, 'Πρώην μέλος', false,
           coalesce((select c.n from calls c where c.u is null), 0),
           coalesce((select c.n_7d from calls c where c.u is null), 0),
           coalesce((select x.clients from changes x where x.u is null), 0),
           coalesce((select x.rejected from changes x where x.u is null), 0),
           0, true
  )
  select l.id, l.user_id, l.display_name, l.is_owner, l.calls, l.calls_7d, l.clients, l.rejected, l.open_assigned,
         l.former
  from lines l
  where not l.former or l.calls > 0 or l.clients > 0 or l.rejected > 0
  order by l.former, l.is_owner desc, l.display_name, l.id;
end
$$;
revoke all on function public.team_member_stats() from public;
grant execute on function public.team_member_stats() to authenticated, service_role;

create policy teams_read on public.teams for select to authenticated using (public.is_team_member(id));
-- Own memberships (to find the current team) and the current team's roster.
create policy team_members_read on public.team_members for select to authenticated
  using (user_id = auth.uid() or team_id = (select public.current_team_id()));
create policy team_invitations_read on public.team_invitations for select to authenticated
  using (public.is_team_owner(team_id));
create policy app_admins_read on public.app_admins for select to authenticated using (user_id = auth.uid());

create trigger team_invitation_withdraw_open before insert on public.team_invitations
  for each row execute function public.team_invitation_withdraw_open();

create trigger team_keep_owner after delete on public.team_members
  referencing old table as old_rows
  for each statement execute function public.team_keep_owner();

create constraint trigger team_own_team_on_signup after insert on auth.users
  deferrable initially deferred
  for each row when (new.email_confirmed_at is not null)
  execute function public.team_own_team_for_user();

create constraint trigger team_own_team_on_confirmation after update of email_confirmed_at on auth.users
  deferrable initially deferred
  for each row when (new.email_confirmed_at is not null and old.email_confirmed_at is null)
  execute function public.team_own_team_for_user();

create constraint trigger team_own_team_on_leaving after delete on public.team_members
  deferrable initially deferred
  for each row execute function public.team_own_team_after_leaving();

create trigger team_history_keep_author before delete on auth.users
  for each row execute function public.team_history_keep_author();
