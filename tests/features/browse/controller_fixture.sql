-- One team (an owner and two sellers), a small area tree, five businesses in central Athens and two
-- dense groups far from everything else: 1500 businesses near Larisa and 1501 near Kozani, one on
-- each side of the threshold between pins and clusters.
insert into auth.users (id, email, raw_user_meta_data) values
  ('a0000000-0000-0000-0000-000000000001', 'owner@test', '{}'),
  ('a0000000-0000-0000-0000-000000000002', 'seller@test', '{}'),
  ('a0000000-0000-0000-0000-000000000003', 'mate@test', '{}');

insert into public.areas (id, name, region, kind, parent_id, center_lat, center_lng) values
  ('e0000000-0000-0000-0000-000000000001', 'Αττική', 'Αττική', 'region', null, 38.0, 23.7),
  ('e0000000-0000-0000-0000-000000000002', 'Αθήνα', 'Αττική', 'municipality', 'e0000000-0000-0000-0000-000000000001', 37.98, 23.72),
  ('e0000000-0000-0000-0000-000000000003', 'Ζωγράφου', 'Αττική', 'municipality', 'e0000000-0000-0000-0000-000000000001', 37.97, 23.77),
  ('e0000000-0000-0000-0000-000000000004', 'Θεσσαλία', 'Θεσσαλία', 'region', null, 39.6, 22.4);
insert into public.categories (id, name, section) values
  ('e1000000-0000-0000-0000-000000000001', 'Καφετέρια', 'Εστίαση'),
  ('e1000000-0000-0000-0000-000000000002', 'Φούρνος', 'Τρόφιμα');

insert into public.businesses (id, name, category_id, area_id, lat, lng, phone, address) values
  ('e2000000-0000-0000-0000-000000000001', 'Καφέ Ένα', 'e1000000-0000-0000-0000-000000000001', 'e0000000-0000-0000-0000-000000000002', 37.980, 23.720, '2101000001', 'Οδός 1'),
  ('e2000000-0000-0000-0000-000000000002', 'Φούρνος Δύο', 'e1000000-0000-0000-0000-000000000002', 'e0000000-0000-0000-0000-000000000002', 37.981, 23.721, '2101000002', 'Οδός 2'),
  ('e2000000-0000-0000-0000-000000000003', 'Καφέ Τρία', 'e1000000-0000-0000-0000-000000000001', 'e0000000-0000-0000-0000-000000000002', 37.982, 23.722, '2101000003', 'Οδός 3'),
  ('e2000000-0000-0000-0000-000000000004', 'Καφέ Τέσσερα', 'e1000000-0000-0000-0000-000000000001', 'e0000000-0000-0000-0000-000000000003', 37.983, 23.723, '2101000004', 'Οδός 4'),
  ('e2000000-0000-0000-0000-000000000005', 'Φούρνος Πέντε', 'e1000000-0000-0000-0000-000000000002', 'e0000000-0000-0000-0000-000000000003', 37.984, 23.724, '2101000005', 'Οδός 5');

insert into public.businesses (name, category_id, area_id, lat, lng)
select 'Λάρισα ' || i, 'e1000000-0000-0000-0000-000000000001', 'e0000000-0000-0000-0000-000000000004',
       39.60 + (i % 40) * 0.0005, 22.40 + (i / 40) * 0.0005
from generate_series(0, 1499) i;
insert into public.businesses (name, category_id, area_id, lat, lng)
select 'Κοζάνη ' || i, 'e1000000-0000-0000-0000-000000000002', 'e0000000-0000-0000-0000-000000000004',
       40.30 + (i % 40) * 0.0005, 21.78 + (i / 40) * 0.0005
from generate_series(0, 1500) i;

insert into public.teams (id, name) values ('aa000000-0000-0000-0000-000000000000', 'Team A');
insert into public.team_members (id, team_id, user_id, display_name, role, created_at) values
  ('aa000000-0000-0000-0000-000000000001', 'aa000000-0000-0000-0000-000000000000', 'a0000000-0000-0000-0000-000000000001', 'Owner A', 'owner', now() - interval '3 days'),
  ('aa000000-0000-0000-0000-000000000002', 'aa000000-0000-0000-0000-000000000000', 'a0000000-0000-0000-0000-000000000002', 'Seller A', 'seller', now() - interval '3 days'),
  ('aa000000-0000-0000-0000-000000000003', 'aa000000-0000-0000-0000-000000000000', 'a0000000-0000-0000-0000-000000000003', 'Mate A', 'seller', now() - interval '3 days');
-- The seller works Athens only.
insert into public.area_assignments (member_id, area_id) values
  ('aa000000-0000-0000-0000-000000000002', 'e0000000-0000-0000-0000-000000000002');
-- One callback today, so the agenda is not empty.
insert into public.business_status (business_id, team_id, status, callback_date) values
  ('e2000000-0000-0000-0000-000000000005', 'aa000000-0000-0000-0000-000000000000', 'open', public.team_local_day());
insert into public.call_scripts (team_id, category_id, body) values
  ('aa000000-0000-0000-0000-000000000000', null, 'Γενικό'),
  ('aa000000-0000-0000-0000-000000000000', 'e1000000-0000-0000-0000-000000000001', 'Για καφέ');

-- A save of the team-status row with these notes fails inside the statement.
create function public.test_refuse_status() returns trigger language plpgsql as $$
begin
  if new.notes = 'σπάει' then
    raise exception 'storage failed';
  end if;
  return new;
end $$;
create trigger test_refuse_status before insert or update on public.business_status
  for each row execute function public.test_refuse_status();

-- Answers made slow on demand, so a test decides the order in which they arrive. The map and count
-- procedures sleep when the deal stages hold 'slow', the business read when it is asked for
-- Καφέ Τέσσερα, and the ping while test_slow_ping has a row. A sleeping call shows in
-- pg_stat_activity with the wait event PgSleep.
create table public.test_slow_ping (on_hold boolean);
create function public.test_pause(p_slow boolean) returns void
language plpgsql volatile set search_path = '' as $$
begin
  if coalesce(p_slow, false) then
    perform pg_sleep(1.5);
  end if;
end $$;
do $$
declare
  f record;
  v_args text;
  v_slow text;
begin
  for f in select p.oid, p.proname, p.proargnames, pg_get_function_arguments(p.oid) as args,
                  pg_get_function_result(p.oid) as result, pg_get_function_identity_arguments(p.oid) as ident
           from pg_proc p join pg_namespace n on n.oid = p.pronamespace
           where n.nspname = 'public'
             and p.proname in ('business_pins', 'business_clusters', 'businesses_in_bbox', 'status_counts',
                               'business_by_id', 'database_ping')
  loop
    execute format('alter function public.%I(%s) rename to %I', f.proname, f.ident, f.proname || '_inner');
    select coalesce(string_agg(format('%1$I => %1$I', a), ', '), '') into v_args
      from unnest(coalesce(f.proargnames, '{}'::text[])) a where a like 'p\_%';
    v_slow := case
      when 'p_stages' = any(coalesce(f.proargnames, '{}')) then '''slow'' = any(p_stages)'
      when f.proname = 'business_by_id' then 'p_id = ''e2000000-0000-0000-0000-000000000004'''
      else 'exists (select 1 from public.test_slow_ping)' end;
    execute format('create function public.%I(%s) returns %s language sql volatile set search_path = '''' as '
                   '$w$ select public.test_pause(%s); select %s public.%I(%s) $w$',
                   f.proname, f.args, f.result, v_slow,
                   case when f.result like 'TABLE%' then '* from' else '' end, f.proname || '_inner', v_args);
  end loop;
end $$;
grant select on public.test_slow_ping to anon, authenticated;
