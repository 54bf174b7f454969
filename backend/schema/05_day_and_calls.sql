-- The seller's day: figures, agenda and the appointments of the route planner. Days and weeks are
-- counted on the Greek calendar, where the catalogue is.

create function public.team_local_day(p_at timestamptz default now()) returns date
language sql stable set search_path = '' as $$ select (p_at at time zone 'Europe/Athens')::date $$;
revoke all on function public.team_local_day(timestamp with time zone) from public;
grant execute on function public.team_local_day(timestamp with time zone) to authenticated, service_role;

-- The first instant of a local day.
create function public.team_day_start(p_day date) returns timestamptz
language sql stable set search_path = '' as $$ select (p_day::timestamp at time zone 'Europe/Athens') $$;
revoke all on function public.team_day_start(date) from public;
grant execute on function public.team_day_start(date) to authenticated, service_role;

-- The caller's figures: calls today, the team's goal, clients made this week (since Monday) and
-- the value of the deals won this week on businesses the caller called last.
create function public.my_day() returns jsonb
language plpgsql stable security definer set search_path = '' as $$
declare
  v_user uuid := auth.uid();
  v_team uuid := public.require_team_member();
  v_today date := public.team_local_day();
  v_week timestamptz := public.team_day_start(v_today - (extract(isodow from v_today)::int - 1));
  v_result jsonb;
begin
  select jsonb_build_object(
           'display_name', (select m.display_name from public.team_members m
                            where m.team_id = v_team and m.user_id = v_user),
           'calls_today', (select count(*) from public.call_log c
                           where c.team_id = v_team and c.user_id = v_user
                             and c.created_at >= public.team_day_start(v_today)),
           'goal', t.daily_call_goal,
           'clients_week', (select count(distinct x.business_id) from public.business_status_changes x
                            where x.team_id = v_team and x.user_id = v_user and x.new_status = 'client'
                              and x.changed_at >= v_week),
           'won_value_week', (select coalesce(sum(s.deal_value), 0) from public.business_status s
                              where s.team_id = v_team and s.deal_stage = 'won' and s.updated_at >= v_week
                                and s.last_called_by = v_user))
  into v_result
  from public.teams t where t.id = v_team;
  return v_result;
end
$$;
revoke all on function public.my_day() from public;
grant execute on function public.my_day() to authenticated, service_role;

-- Today's callbacks, the overdue ones and today's appointments of the caller's team: the
-- businesses assigned to the caller and those assigned to nobody. Overdue first (oldest first),
-- then today's callbacks, then the appointments by time. A callback is due on a date alone.
create function public.today_agenda()
returns table (kind text, due text, business_id uuid, name text, category text, area text,
               lat double precision, lng double precision, phone text, note text, address text)
language plpgsql stable security definer set search_path = '' as $$
declare
  v_user uuid := auth.uid();
  v_team uuid := public.require_team_member();
  v_today date := public.team_local_day();
begin
  return query
  with mine as (
    select s.*, b.name as b_name, b.lat as b_lat, b.lng as b_lng, b.phone as b_phone, b.address as b_address,
           c.name as c_name, a.name as a_name
    from public.business_status s
    join public.businesses b on b.id = s.business_id
    join public.categories c on c.id = b.category_id
    join public.areas a on a.id = b.area_id
    left join public.business_assignments ba on ba.team_id = s.team_id and ba.business_id = s.business_id
    where s.team_id = v_team and not s.hidden and not b.hidden
      and (ba.user_id is null or ba.user_id = v_user)
      and (s.callback_date <= v_today
           or s.appointment_at >= public.team_day_start(v_today) and s.appointment_at < public.team_day_start(v_today + 1))
  ), items as (
    select case when m.callback_date < v_today then 'overdue' else 'callback' end as kind,
           to_char(m.callback_date, 'YYYY-MM-DD') as due, m.callback_date::timestamp as sort_at,
           case when m.callback_date < v_today then 0 else 1 end as rank,
           m.business_id, m.b_name, m.c_name, m.a_name, m.b_lat, m.b_lng,
           coalesce(nullif(btrim(m.corrected_phone), ''), m.b_phone) as phone, m.notes as note, m.b_address
    from mine m where m.callback_date <= v_today
    union all
    select 'appointment', to_char(m.appointment_at at time zone 'UTC', 'YYYY-MM-DD"T"HH24:MI:SS"Z"'),
           m.appointment_at at time zone 'UTC', 2,
           m.business_id, m.b_name, m.c_name, m.a_name, m.b_lat, m.b_lng,
           coalesce(nullif(btrim(m.corrected_phone), ''), m.b_phone), coalesce(m.appointment_note, m.notes), m.b_address
    from mine m
    where m.appointment_at >= public.team_day_start(v_today) and m.appointment_at < public.team_day_start(v_today + 1)
  )
  select i.kind, i.due, i.business_id, i.b_name, i.c_name, i.a_name, i.b_lat, i.b_lng, i.phone, i.note, i.b_address
  from items i
  order by i.rank, i.sort_at, i.b_name, i.business_id;
end
$$;
revoke all on function public.today_agenda() from public;
grant execute on function public.today_agenda() to authenticated, service_role;

-- The team's appointments of one day, by time; the route planner takes the first ones in order.
create function public.appointments_for_route(p_day text)
returns table (business_id uuid, name text, due timestamptz, address text, lat double precision,
               lng double precision, appointment_note text)
language plpgsql stable security definer set search_path = '' as $$
declare
  v_team uuid := public.require_team_member();
  v_day date;
begin
  if p_day is null or p_day !~ '^\d{4}-\d{2}-\d{2}$' then
    raise exception 'The day must be written as YYYY-MM-DD' using errcode = '22007';
  end if;
  v_day := p_day::date;
  return query
  select b.id, b.name, s.appointment_at, b.address, b.lat, b.lng, s.appointment_note
  from public.business_status s
  join public.businesses b on b.id = s.business_id
  where s.team_id = v_team and not s.hidden and not b.hidden
    and s.appointment_at >= public.team_day_start(v_day) and s.appointment_at < public.team_day_start(v_day + 1)
  order by s.appointment_at, b.name, b.id;
end
$$;
revoke all on function public.appointments_for_route(text) from public;
grant execute on function public.appointments_for_route(text) to authenticated, service_role;
