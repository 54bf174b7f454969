-- Every confirmed user works in a team, and a member's name is the one the user gave.
--
-- The application reads the user's newest membership and cannot start without one, so an account
-- that has just confirmed its address, or a seller whom the owner removed, could do nothing at
-- all, not even enter an invitation code. Now a confirmed user left without any membership gets a
-- team of his own with himself as its owner: when the address is confirmed (or the account is
-- made confirmed, as a sign-in through Google does), and when his last membership goes while the
-- account stays. The check runs when the transaction commits, so whoever creates a user and his
-- membership together (the demo data, an administrator's script) gives him no extra team.
--
-- Joining another team by code keeps that team of one's own as an earlier membership: the joined
-- team is the newest, so it is the current one, and a member who later leaves it or is removed
-- from it is back in his own team with whatever he did there. Deleting the account deletes the
-- own team with it while nobody else is in it (delete_my_account).
--
-- The name a membership is made with is the one typed at registration. The sign-up sends it in
-- the user data as `full_name` (the hosted auth service keeps the data as sent); a Google account
-- brings `full_name` and `name`; `display_name` is read after them for accounts made otherwise.
-- Only without any of them is it the e-mail address's local part.

create function public.user_member_name(p_user uuid) returns text
language sql stable security definer set search_path = '' as $$
  select left(coalesce(nullif(btrim(u.raw_user_meta_data ->> 'full_name'), ''),
                       nullif(btrim(u.raw_user_meta_data ->> 'name'), ''),
                       nullif(btrim(u.raw_user_meta_data ->> 'display_name'), ''),
                       nullif(btrim(split_part(u.email, '@', 1)), ''),
                       'Μέλος'), 200)
  from auth.users u where u.id = p_user
$$;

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

create function public.team_own_team_for_user() returns trigger
language plpgsql security definer set search_path = '' as $$
begin
  perform public.team_give_own_team(new.id);
  return null;
end
$$;

create function public.team_own_team_after_leaving() returns trigger
language plpgsql security definer set search_path = '' as $$
begin
  perform public.team_give_own_team(old.user_id);
  return null;
end
$$;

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

-- Joins the team of a valid code (the checks and the counting of wrong codes stay in front of it,
-- in accept_team_invite). The new membership is made the newest even when the clock has not moved
-- on since the user's last one, so the invited team is the current one.
create or replace function public.join_team_by_invite(p_code text) returns void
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

-- Members who joined before this took the e-mail address's local part although they had given a
-- name: they go by that name now.
update public.team_members m set display_name = public.user_member_name(m.user_id)
from auth.users u
where u.id = m.user_id
  and m.display_name = split_part(u.email, '@', 1)
  and coalesce(nullif(btrim(u.raw_user_meta_data ->> 'full_name'), ''),
               nullif(btrim(u.raw_user_meta_data ->> 'name'), '')) is not null;

-- Confirmed users who are in no team yet get their own now.
select public.team_give_own_team(u.id)
from auth.users u
where u.email_confirmed_at is not null
  and not exists (select 1 from public.team_members m where m.user_id = u.id)
order by u.created_at, u.id;

revoke all on function public.user_member_name(uuid), public.team_give_own_team(uuid),
  public.team_own_team_for_user(), public.team_own_team_after_leaving(), public.join_team_by_invite(text)
  from public, authenticated;
grant execute on function public.user_member_name(uuid), public.team_give_own_team(uuid) to service_role;
