-- The journeys' accounts, after the demo catalogue. Journeys that change team data each work in a
-- team of their own, so that one journey's calls, statuses and routes never show in another's
-- lists while they run side by side. Password of every account: Brontavela-demo-2026.
create function pg_temp.journey_user(p_email text, p_name text, p_team text, p_role text, p_admin boolean default false)
returns uuid language plpgsql as $$
declare
  v_user uuid := md5('journey:user:' || p_email)::uuid;
  v_team uuid := md5('journey:team:' || p_team)::uuid;
begin
  insert into auth.users (id, email, encrypted_password, email_confirmed_at, raw_app_meta_data, raw_user_meta_data)
  values (v_user, p_email, extensions.crypt('Brontavela-demo-2026', extensions.gen_salt('bf', 4)),
          now(), '{"provider":"email","providers":["email"]}'::jsonb, jsonb_build_object('full_name', p_name));
  insert into public.teams (id, name, daily_call_goal, created_by)
  values (v_team, p_team, 40, v_user) on conflict (id) do nothing;
  insert into public.team_members (team_id, user_id, display_name, role) values (v_team, v_user, p_name, p_role);
  if p_admin then
    insert into public.app_admins (user_id) values (v_user);
  end if;
  return v_user;
end $$;

select pg_temp.journey_user('caller@journey.test', 'Κώστας Καλών', 'Ομάδα Κλήσεων', 'seller');
select pg_temp.journey_user('status@journey.test', 'Σοφία Καταστάσεων', 'Ομάδα Καταστάσεων', 'seller');
select pg_temp.journey_user('exporter@journey.test', 'Άννα Εξαγωγών', 'Ομάδα Εξαγωγών', 'seller');
select pg_temp.journey_user('router@journey.test', 'Νίκος Διαδρομών', 'Ομάδα Διαδρομών', 'seller');
select pg_temp.journey_user('proposer@journey.test', 'Πέτρος Προτάσεων', 'Ομάδα Προτάσεων', 'seller');
select pg_temp.journey_user('reviewer@journey.test', 'Ελένη Ελέγχου', 'Διαχείριση Ελέγχου', 'owner', true);
select pg_temp.journey_user('english@journey.test', 'Mary English', 'Ομάδα Γλώσσας', 'seller');
select pg_temp.journey_user('narrow@journey.test', 'Λίνα Στενού', 'Ομάδα Στενού', 'seller');
select pg_temp.journey_user('searcher@journey.test', 'Άρης Αναζητήσεων', 'Ομάδα Αναζητήσεων', 'seller');
select pg_temp.journey_user('keyboard@journey.test', 'Τάσος Πληκτρολογίου', 'Ομάδα Πληκτρολογίου', 'seller');
select pg_temp.journey_user('twocalls@journey.test', 'Ρένα Δύο Κλήσεων', 'Ομάδα Δύο Κλήσεων', 'seller');

-- The route journey's day: a callback due today and two appointments, in central Athens.
insert into public.business_status (business_id, team_id, status, callback_date, appointment_at, appointment_note)
select b.id, md5('journey:team:Ομάδα Διαδρομών')::uuid, 'open',
       case when b.n = 1 then public.team_local_day() end,
       case when b.n > 1 then public.team_day_start(public.team_local_day()) + (8 + b.n) * interval '1 hour' end,
       case when b.n > 1 then 'Ραντεβού ' || b.n end
from (select id, row_number() over (order by name, id) as n
      from public.businesses where name not like 'Στάση %' order by name, id limit 3) b;

-- The overlapping calls' day: one callback due today, in central Athens, so Today starts a session.
insert into public.business_status (business_id, team_id, status, callback_date)
select b.id, md5('journey:team:Ομάδα Δύο Κλήσεων')::uuid, 'open', public.team_local_day()
from public.businesses b where b.name not like 'Στάση %' order by b.name, b.id offset 3 limit 1;

-- The callback journey's business sits among neighbours close enough that the date picker, open
-- over the map, lies over some of their pins: a press on a day that went through would open one.
insert into public.businesses (id, name, category_id, area_id, lat, lng, address, phone, first_seen_at, created_at, updated_at)
select md5('journey:neighbour:' || i || ':' || j)::uuid,
       case when i = 0 and j = 0 then 'Ζαχαροπλαστείο Καλημέρα' else 'Γείτονας ' || (i + 6) || '-' || (j + 6) end,
       (select id from public.categories order by name limit 1), a.id,
       a.center_lat + i * 0.0009, a.center_lng + j * 0.0011, 'Οδός Γειτόνων ' || ((i + 6) * 13 + j + 6) || ', Πάτρα',
       '2610' || lpad(((i + 6) * 13 + j + 6)::text, 6, '0'),
       timestamptz '2025-01-01 00:00:00+00', timestamptz '2025-01-01 00:00:00+00', timestamptz '2025-01-01 00:00:00+00'
from generate_series(-6, 6) i, generate_series(-6, 6) j,
     (select id, center_lat, center_lng from public.areas where kind = 'municipality' and name = 'Πάτρα' limit 1) a;
