-- The team's figures keep the work of members who left, and "seven days" is one period.
--
-- The statistics and the coverage page counted only the calls and status changes of the team's
-- current members, so a member who deleted her account (her rows stay, without a user) or whom
-- the owner removed took her part of the team's past with her: the totals of days long gone
-- dropped. Their rows now count as the work of the former members, one line named «Πρώην μέλος»
-- and flagged `former` (its user id is the nil id on the statistics, where every line has one).
-- A deleted account's rows lose their user, so they are marked as a former member's before it
-- goes; rows that never had a member (written by the service itself, as the demo's first
-- statuses are) stay out of the figures as before. Calls are only ever made by signed-in users,
-- so the calls that lost their user to a deletion before this are marked too.
--
-- The coverage page's calls of the last seven days counted the last 168 hours, the statistics
-- page's seven days are the last seven calendar days with today. Both count calendar days now.

alter table public.call_log add column by_former_member boolean not null default false;
alter table public.business_status_changes add column by_former_member boolean not null default false;

update public.call_log c set by_former_member = true where c.user_id is null;

create function public.team_history_keep_author() returns trigger
language plpgsql security definer set search_path = '' as $$
begin
  update public.call_log c set by_former_member = true where c.user_id = old.id;
  update public.business_status_changes x set by_former_member = true where x.user_id = old.id;
  return old;
end
$$;
create trigger team_history_keep_author before delete on auth.users
  for each row execute function public.team_history_keep_author();
revoke all on function public.team_history_keep_author() from public;

drop function public.team_daily_stats(integer);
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

-- One line per member (calls in all and in the last seven calendar days with today, the
-- businesses the member made a client or rejected, the open businesses in the member's assigned
-- areas), then the former members' line when they left any of that behind.
drop function public.team_member_stats();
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

revoke all on function public.team_daily_stats(integer), public.team_member_stats() from public;
grant execute on function public.team_daily_stats(integer), public.team_member_stats() to authenticated, service_role;
