-- A team with an owner and a seller, a user alone in a team of her own, three categories in two
-- sections and a script and a tag of the team.
insert into auth.users (id, email, raw_user_meta_data) values
  ('5a000000-0000-0000-0000-000000000001', 'owner.settings@test', '{}'),
  ('5a000000-0000-0000-0000-000000000002', 'seller.settings@test', '{}'),
  ('5a000000-0000-0000-0000-000000000003', 'alone.settings@test', '{}');

insert into public.areas (id, name, region, kind, parent_id, center_lat, center_lng) values
  ('5e000000-0000-0000-0000-000000000001', 'Αττική', 'Αττική', 'region', null, 37.98, 23.72);
insert into public.categories (id, name, section) values
  ('5c000000-0000-0000-0000-000000000001', 'Καφετέρια', 'Εστίαση'),
  ('5c000000-0000-0000-0000-000000000002', 'Ταβέρνα', 'Εστίαση'),
  ('5c000000-0000-0000-0000-000000000003', 'Φούρνος', 'Τρόφιμα');
insert into public.businesses (id, name, category_id, area_id, lat, lng, phone) values
  ('5b000000-0000-0000-0000-000000000001', 'Καφέ Ρυθμίσεων', '5c000000-0000-0000-0000-000000000001',
   '5e000000-0000-0000-0000-000000000001', 37.980, 23.720, '2101000001');

insert into public.teams (id, name) values
  ('55000000-0000-0000-0000-000000000000', 'Team Settings'),
  ('56000000-0000-0000-0000-000000000000', 'Alone');
insert into public.team_members (id, team_id, user_id, display_name, role) values
  ('55000000-0000-0000-0000-000000000001', '55000000-0000-0000-0000-000000000000', '5a000000-0000-0000-0000-000000000001', 'Owner S', 'owner'),
  ('55000000-0000-0000-0000-000000000002', '55000000-0000-0000-0000-000000000000', '5a000000-0000-0000-0000-000000000002', 'Seller S', 'seller'),
  ('56000000-0000-0000-0000-000000000001', '56000000-0000-0000-0000-000000000000', '5a000000-0000-0000-0000-000000000003', 'Alone', 'owner');

insert into public.team_tags (id, team_id, name, color) values
  ('57000000-0000-0000-0000-000000000001', '55000000-0000-0000-0000-000000000000', 'θέλει ταμειακή', '#22C55E');
insert into public.call_scripts (team_id, category_id, body) values
  ('55000000-0000-0000-0000-000000000000', null, 'Καλημέρα, λέγομαι Όνομα.');
