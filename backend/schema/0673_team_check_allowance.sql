-- The daily allowance of company checks belongs to the team: its members share it, so a team has
-- the same number of checks however many sellers it has, and a user without a team has none.
-- The per-user counts stay, so a team can see who used the checks.
create table public.company_check_team_usage (
  team_id uuid not null references public.teams (id) on delete cascade,
  day date not null,
  checks integer not null default 0,
  primary key (team_id, day)
);
alter table public.company_check_team_usage enable row level security;
create policy company_check_team_usage_own on public.company_check_team_usage for select to authenticated
  using (team_id = (select public.current_team_id()));
grant select on public.company_check_team_usage to authenticated;
grant all on public.company_check_team_usage to service_role;

comment on column public.company_check_settings.daily_limit is 'company checks per team and day';

-- Counts one company check of the caller's current team for today; false once the team's
-- allowance is used up. The team's counter row is taken and raised in one statement, so
-- parallel checks cannot pass the allowance.
create or replace function public.use_company_check() returns boolean
language plpgsql volatile security definer set search_path = '' as $$
declare
  v_user uuid := auth.uid();
  v_team uuid := public.current_team_id();
  v_limit integer := coalesce((select s.daily_limit from public.company_check_settings s), 200);
  v_used integer;
begin
  if v_user is null then
    raise exception 'Only signed-in users can do this' using errcode = '42501';
  end if;
  if v_team is null then
    raise exception 'Company checks come with a team: join a team to run them' using errcode = '42501';
  end if;
  if v_limit <= 0 then
    return false;
  end if;
  insert into public.company_check_team_usage as u (team_id, day, checks)
  values (v_team, public.team_local_day(), 1)
  on conflict (team_id, day) do update set checks = u.checks + 1
    where u.checks < v_limit
  returning u.checks into v_used;
  if v_used is null then
    return false;
  end if;
  insert into public.company_check_usage as u (user_id, day, checks)
  values (v_user, public.team_local_day(), 1)
  on conflict (user_id, day) do update set checks = u.checks + 1;
  return true;
end
$$;
