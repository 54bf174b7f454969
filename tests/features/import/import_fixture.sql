-- An administrator and a seller, two municipalities, two categories, one business already in the
-- catalogue (same phone as a row of the file) and one on the do-not-call list. A trigger stands
-- for a batch the database refuses as a whole: inserting a business of that name fails the call.
insert into auth.users (id, email, raw_user_meta_data) values
  ('c0000000-0000-0000-0000-000000000001', 'admin@test', '{}'),
  ('a0000000-0000-0000-0000-000000000002', 'seller@test', '{}');
insert into public.app_admins (user_id) values ('c0000000-0000-0000-0000-000000000001');

insert into public.areas (id, name, region, kind, parent_id, center_lat, center_lng) values
  ('e0000000-0000-0000-0000-000000000001', 'Αττική', 'Αττική', 'region', null, 38.0, 23.7),
  ('e0000000-0000-0000-0000-000000000003', 'Αθήνα', 'Αττική', 'municipality', 'e0000000-0000-0000-0000-000000000001', 37.98, 23.72),
  ('e0000000-0000-0000-0000-000000000002', 'Δυτική Ελλάδα', 'Δυτική Ελλάδα', 'region', null, 38.3, 21.6),
  ('e0000000-0000-0000-0000-000000000004', 'Πάτρα', 'Δυτική Ελλάδα', 'municipality', 'e0000000-0000-0000-0000-000000000002', 38.25, 21.73);
insert into public.categories (id, name, section) values
  ('e1000000-0000-0000-0000-000000000001', 'Καφετέρια', 'Εστίαση'),
  ('e1000000-0000-0000-0000-000000000002', 'Φούρνος', 'Τρόφιμα');

insert into public.businesses (id, name, category_id, area_id, lat, lng, phone, address) values
  ('e2000000-0000-0000-0000-000000000001', 'Φούρνος Γωνία', 'e1000000-0000-0000-0000-000000000002',
   'e0000000-0000-0000-0000-000000000003', 37.980, 23.720, '2101000001', null),
  ('e4000000-0000-0000-0000-000000000001', 'Κλειστό', 'e1000000-0000-0000-0000-000000000001',
   'e0000000-0000-0000-0000-000000000003', 37.99, 23.70, '2109999999', null);
update public.businesses set hidden = true where id = 'e4000000-0000-0000-0000-000000000001';
insert into public.do_not_call (business_id, name, phone, reason) values
  ('e4000000-0000-0000-0000-000000000001', 'Κλειστό', '2109999999', 'asked');

create function public.test_refuse_batch() returns trigger language plpgsql as $$
begin
  if new.name = 'ΣΦΑΛΜΑ ΠΑΡΤΙΔΑΣ' then
    raise exception 'Η βάση απέρριψε την παρτίδα';
  end if;
  return new;
end
$$;
create trigger test_refuse_batch before insert on public.businesses
  for each row execute function public.test_refuse_batch();
