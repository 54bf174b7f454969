-- After the browse controller's fixture: the seller's agenda for today (one overdue callback, two
-- callbacks due today, two appointments), a day far ahead with 35 appointments for the route
-- planner, and a switch that makes saving a route fail.
update public.business_status set notes = 'μετά τις 5'
  where business_id = 'e2000000-0000-0000-0000-000000000005';
insert into public.business_status (business_id, team_id, status, callback_date, notes) values
  ('e2000000-0000-0000-0000-000000000001', 'aa000000-0000-0000-0000-000000000000', 'open', public.team_local_day() - 2, null),
  ('e2000000-0000-0000-0000-000000000002', 'aa000000-0000-0000-0000-000000000000', 'open', public.team_local_day(), null);
insert into public.business_status (business_id, team_id, status, appointment_at, appointment_note) values
  ('e2000000-0000-0000-0000-000000000003', 'aa000000-0000-0000-0000-000000000000', 'open',
   public.team_day_start(public.team_local_day()) + interval '10 hours', 'δείγματα'),
  ('e2000000-0000-0000-0000-000000000004', 'aa000000-0000-0000-0000-000000000000', 'open',
   public.team_day_start(public.team_local_day()) + interval '12 hours 30 minutes', null);

-- 35 appointments on 4 March 2030, ten minutes apart, in central Athens.
insert into public.businesses (id, name, category_id, area_id, lat, lng, address)
select ('e3000000-0000-0000-0000-' || lpad(i::text, 12, '0'))::uuid, 'Στάση ' || lpad(i::text, 2, '0'),
       'e1000000-0000-0000-0000-000000000001', 'e0000000-0000-0000-0000-000000000002',
       37.95 + i * 0.002, 23.70 + i * 0.002, case when i = 2 then null else 'Λεωφόρος ' || i end
from generate_series(1, 35) i;
insert into public.business_status (business_id, team_id, status, appointment_at)
select ('e3000000-0000-0000-0000-' || lpad(i::text, 12, '0'))::uuid, 'aa000000-0000-0000-0000-000000000000', 'open',
       public.team_day_start('2030-03-04') + interval '8 hours' + i * interval '10 minutes'
from generate_series(1, 35) i;

-- Saving a route fails while this table has a row.
create table public.test_refuse_route (on_hold boolean);
grant select on public.test_refuse_route to authenticated;
create function public.test_refuse_route() returns trigger language plpgsql security definer set search_path = '' as $$
begin
  if exists (select 1 from public.test_refuse_route) then
    raise exception 'route storage failed';
  end if;
  return new;
end $$;
create trigger test_refuse_route before insert or update on public.personal_routes
  for each row execute function public.test_refuse_route();
