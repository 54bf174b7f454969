-- Two catalogue records that each look like a second copy of a neighbour, for the duplicate review:
-- the second of each pair becomes a copy of the first 40 m away, with its name, category, address,
-- area and phone, as a business listed twice by two sources would be. Run after demo.sql.
with pick as (
  select b.id, b.name, b.category_id, b.address, b.phone, b.lat, b.lng, b.area_id, row_number() over (order by b.id) as n
  from public.businesses b
  where b.phone is not null and not b.is_chain and not b.hidden
  order by b.id
  limit 4
)
update public.businesses t
set name = a.name, category_id = a.category_id, address = a.address, phone = a.phone,
    lat = a.lat + 0.0003, lng = a.lng + 0.0002, area_id = a.area_id
from pick a join pick c on c.n = a.n + 1
where a.n in (1, 3) and t.id = c.id;
