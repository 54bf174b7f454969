-- The statistics page's figures, and invitation codes that cannot be guessed by trying or outlive
-- a newer code.

-- One row per team-calendar day and current member with activity in the last p_days days
-- (today included): the member's calls (every press of the call button leaves a call-log row)
-- and the businesses the member made a client or rejected that day.
create function public.team_daily_stats(p_days integer)
returns table (day date, user_id uuid, display_name text, calls bigint, clients bigint, rejected bigint)
language plpgsql stable security definer set search_path = '' as $$
declare
  v_team uuid := public.require_team_member();
  v_first date;
begin
  if p_days is null or p_days < 1 or p_days > 366 then
    raise exception 'The period must be between 1 and 366 days' using errcode = '22023';
  end if;
  v_first := public.team_local_day() - (p_days - 1);
  return query
  with calls as (
    select public.team_local_day(c.created_at) as d, c.user_id as u, count(*) as n
    from public.call_log c
    where c.team_id = v_team and c.user_id is not null and c.created_at >= public.team_day_start(v_first)
    group by 1, 2
  ), changes as (
    select public.team_local_day(x.changed_at) as d, x.user_id as u,
           count(distinct x.business_id) filter (where x.new_status = 'client') as clients,
           count(distinct x.business_id) filter (where x.new_status = 'rejected') as rejected
    from public.business_status_changes x
    where x.team_id = v_team and x.user_id is not null and x.changed_at >= public.team_day_start(v_first)
      and x.new_status in ('client', 'rejected')
    group by 1, 2
  ), days as (
    select coalesce(c.d, s.d) as d, coalesce(c.u, s.u) as u, coalesce(c.n, 0) as n,
           coalesce(s.clients, 0) as clients, coalesce(s.rejected, 0) as rejected
    from calls c full join changes s on s.d = c.d and s.u = c.u
  )
  select a.d, a.u, m.display_name, a.n, a.clients, a.rejected
  from days a
  join public.team_members m on m.team_id = v_team and m.user_id = a.u
  order by a.d, m.display_name, a.u;
end
$$;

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

-- Wrong invitation codes each user tried; the limit counts the last hour.
create table public.team_invite_failures (
  id bigint generated always as identity primary key,
  user_id uuid not null references auth.users (id) on delete cascade,
  failed_at timestamptz not null default now()
);
create index team_invite_failures_user_idx on public.team_invite_failures (user_id, failed_at desc);
alter table public.team_invite_failures enable row level security;
grant all on public.team_invite_failures to service_role;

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
create trigger team_invitation_withdraw_open before insert on public.team_invitations
  for each row execute function public.team_invitation_withdraw_open();
revoke all on function public.team_invitation_withdraw_open() from public;

-- Joining by code counts the wrong tries. The joining itself stays with the earlier procedure,
-- which is no longer called directly: every call passes the limit below.
alter function public.accept_team_invite(text) rename to join_team_by_invite;
revoke all on function public.join_team_by_invite(text) from public, authenticated;

-- A wrong, used or expired code is a failed try. The refusal must keep the record of the try, so
-- it is not raised (that would undo the record with the rest of the call): the answer is the
-- error object with the response status 400, which the data API sends as a refusal. After ten
-- failed tries within an hour every code is refused until the oldest of them is an hour old.
create function public.accept_team_invite(p_code text) returns json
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

revoke all on function public.team_daily_stats(integer), public.team_pipeline(), public.accept_team_invite(text) from public;
grant execute on function public.team_daily_stats(integer), public.team_pipeline(), public.accept_team_invite(text)
  to authenticated, service_role;
