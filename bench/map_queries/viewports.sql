-- Opens the measuring transaction as the bench team's owner and makes the viewports (psql
-- variables runs and seed) and the filter combinations the map query scripts use in turn
-- (included by them with \ir; the tables go at commit).
begin;
select set_config('request.jwt.claims',
                  '{"sub":"bbbbbbbb-0000-0000-0000-000000000001","role":"authenticated"}', true) \gset
set local role authenticated;

-- Viewports of 1280x720 pixels centred on random businesses, so that they land where the
-- catalogue is (mostly cities), at a random zoom 6..15.
select setseed(:seed::double precision / 1000.0) \gset
create temporary table viewport on commit drop as
select v.*,
       ((public.map_cell_box(public.map_cell_x(v.min_lng, v.zoom), public.map_cell_y(v.min_lat, v.zoom), v.zoom))[1])[1] as cell_min_lat,
       ((public.map_cell_box(public.map_cell_x(v.min_lng, v.zoom), public.map_cell_y(v.min_lat, v.zoom), v.zoom))[1])[0] as cell_min_lng,
       ((public.map_cell_box(public.map_cell_x(v.max_lng, v.zoom), public.map_cell_y(v.max_lat, v.zoom), v.zoom))[0])[1] as cell_max_lat,
       ((public.map_cell_box(public.map_cell_x(v.max_lng, v.zoom), public.map_cell_y(v.max_lat, v.zoom), v.zoom))[0])[0] as cell_max_lng
from (
select v.n, v.zoom, v.lat - v.half_h as min_lat, v.lng - v.half_w as min_lng, v.lat + v.half_h as max_lat,
       v.lng + v.half_w as max_lng
from (
  select n, z as zoom, b.lat, b.lng,
         (1280.0 / 256.0) * 360.0 / 2 ^ z / 2 as half_w,
         (720.0 / 256.0) * 360.0 / 2 ^ z * cos(radians(b.lat)) / 2 as half_h
  from (select n, 6 + floor(random() * 10)::int as z, md5(random()::text)::uuid as pick
        from generate_series(1, :runs) n) r
  cross join lateral (select lat, lng from public.businesses where id >= r.pick order by id limit 1) b) v) v;

-- Typical filter combinations, used in turn.
create temporary table combo (k int, category_ids uuid[], area_ids uuid[], include_chains boolean, statuses text[],
                              callbacks text[], web text[], only_new boolean, tag_ids uuid[], stages text[])
on commit drop;
insert into combo
select 0, '{}'::uuid[], '{}'::uuid[], false, '{}'::text[], '{}'::text[], '{}'::text[], false, '{}'::uuid[], '{}'::text[]
union all select 1, (select array_agg(id) from (select id from public.categories order by name limit 3) c), '{}', false, '{}', '{}', '{}', false, '{}', '{}'
union all select 2, '{}', '{}', false, '{open}', '{}', '{}', false, '{}', '{}'
union all select 3, '{}', '{}', true, '{}', '{}', '{none}', false, '{}', '{}'
union all select 4, '{}', (select array_agg(id) from public.areas where kind <> 'municipality'), false, '{}', '{}', '{}', false, '{}', '{}'
union all select 5, '{}', '{}', false, '{}', '{}', '{}', true, '{}', '{}'
union all select 6, '{}', '{}', false, '{client}', '{}', '{}', false, '{}', '{}'
union all select 7, '{}', '{}', false, '{}', '{today,overdue}', '{}', false, '{}', '{}'
union all select 8, (select array_agg(id) from (select id from public.categories order by name limit 10) c), '{}', false, '{open,client}', '{}', '{ok,dead}', false, '{}', '{}'
union all select 9, '{}', '{}', false, '{}', '{}', '{}', false, '{bbbbbbbb-0000-0000-0000-0000000000a1}', '{}';
