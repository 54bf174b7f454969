-- Two teams with an owner and sellers each, an administrator in no team, a small area tree, and
-- businesses laid out for the agenda, the duplicate review, the do-not-call list and the import.
-- Dates are relative to the Greek calendar day the test runs on.
insert into auth.users (id, email, raw_user_meta_data) values
  ('a0000000-0000-0000-0000-000000000001', 'owner.a@test', '{}'),
  ('a0000000-0000-0000-0000-000000000002', 'seller.a@test', '{}'),
  ('a0000000-0000-0000-0000-000000000003', 'seller2.a@test', '{}'),
  ('b0000000-0000-0000-0000-000000000001', 'owner.b@test', '{}'),
  ('b0000000-0000-0000-0000-000000000002', 'seller.b@test', '{"display_name":"Νίκος Β"}'),
  ('c0000000-0000-0000-0000-000000000001', 'admin@test', '{}'),
  ('d0000000-0000-0000-0000-000000000001', 'busy@test', '{}');
insert into public.app_admins (user_id) values ('c0000000-0000-0000-0000-000000000001');

insert into public.areas (id, name, region, kind, parent_id, center_lat, center_lng) values
  ('e0000000-0000-0000-0000-000000000001', 'Αττική', 'Αττική', 'region', null, 38.0, 23.7),
  ('e0000000-0000-0000-0000-000000000002', 'Κεντρικός Τομέας', 'Αττική', 'unit', 'e0000000-0000-0000-0000-000000000001', 38.0, 23.7),
  ('e0000000-0000-0000-0000-000000000003', 'Αθήνα', 'Αττική', 'municipality', 'e0000000-0000-0000-0000-000000000002', 37.98, 23.72),
  ('e0000000-0000-0000-0000-000000000004', 'Ζωγράφου', 'Αττική', 'municipality', 'e0000000-0000-0000-0000-000000000002', 37.97, 23.77),
  ('e0000000-0000-0000-0000-000000000005', 'Κρήτη', 'Κρήτη', 'region', null, 35.3, 25.1);
insert into public.categories (id, name, section) values
  ('e1000000-0000-0000-0000-000000000001', 'Καφετέρια', 'Εστίαση'),
  ('e1000000-0000-0000-0000-000000000002', 'Φούρνος', 'Τρόφιμα');

insert into public.businesses (id, name, category_id, area_id, lat, lng, phone, address) values
  -- agenda and statistics
  ('e2000000-0000-0000-0000-000000000001', 'Καφέ Ένα', 'e1000000-0000-0000-0000-000000000001', 'e0000000-0000-0000-0000-000000000003', 37.980, 23.720, '2101000001', 'Οδός 1'),
  ('e2000000-0000-0000-0000-000000000002', 'Φούρνος Δύο', 'e1000000-0000-0000-0000-000000000002', 'e0000000-0000-0000-0000-000000000003', 37.985, 23.725, '2101000002', 'Οδός 2'),
  ('e2000000-0000-0000-0000-000000000003', 'Καφέ Τρία', 'e1000000-0000-0000-0000-000000000001', 'e0000000-0000-0000-0000-000000000003', 37.990, 23.730, '2101000003', 'Οδός 3'),
  ('e2000000-0000-0000-0000-000000000004', 'Καφέ Τέσσερα', 'e1000000-0000-0000-0000-000000000001', 'e0000000-0000-0000-0000-000000000004', 37.970, 23.770, '2101000004', 'Οδός 4'),
  -- a pair that nobody worked on: the same name written twice, 20 m apart
  ('e3000000-0000-0000-0000-000000000001', 'Ψητοπωλείο Λάμπρος', 'e1000000-0000-0000-0000-000000000001', 'e0000000-0000-0000-0000-000000000004', 37.9600, 23.7600, null, 'Α'),
  ('e3000000-0000-0000-0000-000000000002', 'ψητοπωλειο  λαμπρος', 'e1000000-0000-0000-0000-000000000002', 'e0000000-0000-0000-0000-000000000004', 37.9601, 23.7602, null, 'Β'),
  -- a pair with the same number, one of them worked on by team B
  ('e3000000-0000-0000-0000-000000000003', 'Ταβέρνα Πλάκα', 'e1000000-0000-0000-0000-000000000001', 'e0000000-0000-0000-0000-000000000004', 37.9500, 23.7500, '+30 210 555 0000', 'Γ'),
  ('e3000000-0000-0000-0000-000000000004', 'Ταβέρνα η Πλάκα', 'e1000000-0000-0000-0000-000000000001', 'e0000000-0000-0000-0000-000000000004', 37.9502, 23.7501, '2105550000', 'Δ');
-- on the do-not-call list
insert into public.businesses (id, name, category_id, area_id, lat, lng, phone, hidden) values
  ('e4000000-0000-0000-0000-000000000001', 'Κλειστό', 'e1000000-0000-0000-0000-000000000001', 'e0000000-0000-0000-0000-000000000003', 37.99, 23.70, '2109999999', true);
insert into public.do_not_call (id, business_id, name, phone, reason) values
  ('dc000000-0000-0000-0000-000000000001', 'e4000000-0000-0000-0000-000000000001', 'Κλειστό', '2109999999', 'asked');
insert into public.do_not_call (id, business_id, name, phone, reason, erased) values
  ('dc000000-0000-0000-0000-000000000002', null, 'Σβησμένο', '2108888888', 'erased', true);

insert into public.teams (id, name) values
  ('aa000000-0000-0000-0000-000000000000', 'Team A'), ('bb000000-0000-0000-0000-000000000000', 'Team B');
insert into public.team_members (id, team_id, user_id, display_name, role, created_at) values
  ('aa000000-0000-0000-0000-000000000001', 'aa000000-0000-0000-0000-000000000000', 'a0000000-0000-0000-0000-000000000001', 'Owner A', 'owner', now() - interval '3 days'),
  ('aa000000-0000-0000-0000-000000000002', 'aa000000-0000-0000-0000-000000000000', 'a0000000-0000-0000-0000-000000000002', 'Seller A', 'seller', now() - interval '3 days'),
  ('aa000000-0000-0000-0000-000000000003', 'aa000000-0000-0000-0000-000000000000', 'a0000000-0000-0000-0000-000000000003', 'Seller A2', 'seller', now() - interval '3 days'),
  ('bb000000-0000-0000-0000-000000000001', 'bb000000-0000-0000-0000-000000000000', 'b0000000-0000-0000-0000-000000000001', 'Owner B', 'owner', now() - interval '3 days'),
  ('bb000000-0000-0000-0000-000000000002', 'bb000000-0000-0000-0000-000000000000', 'b0000000-0000-0000-0000-000000000002', 'Seller B', 'seller', now() - interval '3 days'),
  ('bb000000-0000-0000-0000-000000000003', 'bb000000-0000-0000-0000-000000000000', 'd0000000-0000-0000-0000-000000000001', 'Busy', 'seller', now() - interval '3 days');

-- Team A's day: an overdue callback, one today, one today for the other seller, an appointment.
insert into public.business_status (business_id, team_id, status, notes, callback_date, appointment_at, appointment_note) values
  ('e2000000-0000-0000-0000-000000000001', 'aa000000-0000-0000-0000-000000000000', 'open', 'πάρε ξανά', public.team_local_day() - 2, null, null),
  ('e2000000-0000-0000-0000-000000000002', 'aa000000-0000-0000-0000-000000000000', 'open', null, public.team_local_day(), null, null),
  ('e2000000-0000-0000-0000-000000000003', 'aa000000-0000-0000-0000-000000000000', 'open', null, public.team_local_day(), null, null),
  ('e2000000-0000-0000-0000-000000000004', 'aa000000-0000-0000-0000-000000000000', 'open', null, null,
   public.team_day_start(public.team_local_day()) + interval '12 hours', 'με κατάλογο'),
  ('e3000000-0000-0000-0000-000000000004', 'bb000000-0000-0000-0000-000000000000', 'open', 'δουλεμένο', null, null, null);
insert into public.business_assignments (team_id, business_id, user_id) values
  ('aa000000-0000-0000-0000-000000000000', 'e2000000-0000-0000-0000-000000000003', 'a0000000-0000-0000-0000-000000000003'),
  ('aa000000-0000-0000-0000-000000000000', 'e2000000-0000-0000-0000-000000000001', 'a0000000-0000-0000-0000-000000000002');
insert into public.area_assignments (member_id, area_id) values
  ('aa000000-0000-0000-0000-000000000002', 'e0000000-0000-0000-0000-000000000002');

-- Seller A's work: three calls today, one of them a week ago; Καφέ Ένα became a client.
insert into public.call_log (business_id, team_id, user_id, outcome, created_at) values
  ('e2000000-0000-0000-0000-000000000001', 'aa000000-0000-0000-0000-000000000000', 'a0000000-0000-0000-0000-000000000002', 'interested', now()),
  ('e2000000-0000-0000-0000-000000000002', 'aa000000-0000-0000-0000-000000000000', 'a0000000-0000-0000-0000-000000000002', 'no_answer', now()),
  ('e2000000-0000-0000-0000-000000000001', 'aa000000-0000-0000-0000-000000000000', 'a0000000-0000-0000-0000-000000000002', 'dialed', now() - interval '10 days');
insert into public.business_status_changes (business_id, team_id, user_id, old_status, new_status, changed_at) values
  ('e2000000-0000-0000-0000-000000000004', 'aa000000-0000-0000-0000-000000000000', 'a0000000-0000-0000-0000-000000000002', 'open', 'client', now());

insert into public.business_reports (id, team_id, business_id, user_id, kind, note) values
  ('4a000000-0000-0000-0000-000000000001', 'aa000000-0000-0000-0000-000000000000', 'e2000000-0000-0000-0000-000000000001', 'a0000000-0000-0000-0000-000000000002', 'wrong_phone', 'άλλο νούμερο'),
  ('4b000000-0000-0000-0000-000000000001', 'bb000000-0000-0000-0000-000000000000', 'e2000000-0000-0000-0000-000000000001', 'b0000000-0000-0000-0000-000000000001', 'closed', null);

insert into public.call_scripts (team_id, category_id, body) values
  ('aa000000-0000-0000-0000-000000000000', null, 'Γενικό A'),
  ('bb000000-0000-0000-0000-000000000000', null, 'Γενικό B');

-- Alerts: Seller A follows cafés in all of Attica; Owner B follows bakeries only; Seller B's
-- subscription is switched off.
insert into public.alert_subscriptions (user_id, team_id, area_ids, category_ids, active) values
  ('a0000000-0000-0000-0000-000000000002', 'aa000000-0000-0000-0000-000000000000', '{e0000000-0000-0000-0000-000000000001}', '{e1000000-0000-0000-0000-000000000001}', true),
  ('b0000000-0000-0000-0000-000000000001', 'bb000000-0000-0000-0000-000000000000', '{}', '{e1000000-0000-0000-0000-000000000002}', null),
  ('b0000000-0000-0000-0000-000000000002', 'bb000000-0000-0000-0000-000000000000', '{}', '{}', false);

-- Nine proposals of today already: the tenth passes, the eleventh does not.
insert into public.business_submissions (name, category_id, area_id, lat, lng, submitted_by)
select 'Πρόταση ' || i, 'e1000000-0000-0000-0000-000000000001', 'e0000000-0000-0000-0000-000000000003', 37.5, 23.5,
       'd0000000-0000-0000-0000-000000000001'
from generate_series(1, 9) i;

-- A save that breaks halfway: changing the general script of team A to this text fails inside
-- the statement.
create function public.test_refuse_script() returns trigger language plpgsql as $$
begin
  if new.body = 'σπάει' then
    raise exception 'storage failed';
  end if;
  return new;
end $$;
create trigger test_refuse_script before insert or update on public.call_scripts
  for each row execute function public.test_refuse_script();
