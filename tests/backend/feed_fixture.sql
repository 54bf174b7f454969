-- Two teams of the application's own schema, a few catalogue businesses for their rows, and a
-- table that is not on the change feed.
insert into public.areas (id, name, region, kind, center_lat, center_lng)
values ('0a000000-0000-4000-8000-000000000001', 'Αττική', 'Αττική', 'region', 37.98, 23.73);
insert into public.categories (id, name, section)
values ('0c000000-0000-4000-8000-000000000001', 'Καφέ', 'Εστίαση');
insert into public.businesses (id, name, category_id, area_id, lat, lng)
select ('00000000-0000-4000-8000-' || lpad(n::text, 12, '0'))::uuid, 'Επιχείρηση ' || n,
       '0c000000-0000-4000-8000-000000000001', '0a000000-0000-4000-8000-000000000001', 37.98, 23.73
from generate_series(1, 99) n;
insert into public.teams (id, name) values
  ('aaaaaaaa-0000-4000-8000-000000000001', 'Ομάδα Α'),
  ('bbbbbbbb-0000-4000-8000-000000000002', 'Ομάδα Β');

create table public.unwatched (id int primary key, note text);
grant select on public.unwatched to authenticated;
