-- Business write benchmark: what single and batched writes of businesses cost with the map
-- grid's triggers, at the size of the seeded catalogue. Run by ./run (psql variable: runs).
-- Every write runs in a subtransaction that is rolled back, so the catalogue stays as seeded;
-- the time is taken inside, after the statement and its triggers, before the rollback.
\set ON_ERROR_STOP 1
\pset pager off

select count(*) as businesses from public.businesses \gset
select count(*) as grid_rows, pg_size_pretty(pg_total_relation_size('public.business_map_cells')) as grid_size
from public.business_map_cells \gset
select count(*) as team_rows from public.business_status \gset
\echo businesses :businesses, team status rows :team_rows, grid rows :grid_rows (:grid_size)

-- The demo administrator: a team owner (do-not-call) and an application administrator (erase),
-- signed in with the second factor as erasing asks.
select set_config('request.jwt.claims',
                  json_build_object('sub', u.id, 'role', 'authenticated', 'aal', 'aal2')::text, false) as claims
from auth.users u where u.email = 'admin@demo.brontavela.gr' \gset

create temporary table write_case (k int, kind text, batch int, runs int, sql text);
insert into write_case values
  (1, 'rename', 1, :runs, 'update public.businesses set name = name || '' (bench)'' where id = any ($1)'),
  (2, 'phone fix', 1, :runs, 'update public.businesses set phone = ''2101234567'' where id = any ($1)'),
  (3, 'move', 1, :runs, 'update public.businesses set lat = lat + 0.013, lng = lng - 0.021 where id = any ($1)'),
  (4, 'mark_do_not_call', 1, :runs, 'select public.mark_do_not_call(($1)[1], ''bench'')'),
  (5, 'erase_business', 1, :runs, 'select public.erase_business(($1)[1], ''bench'')'),
  (6, 'rename', 10, :runs, 'update public.businesses set name = name || '' (bench)'' where id = any ($1)'),
  (7, 'move', 50, :runs, 'update public.businesses set lat = lat + 0.013, lng = lng - 0.021 where id = any ($1)'),
  (8, 'move, one statement', 1000, greatest(:runs / 10, 5),
   'update public.businesses set lat = lat + 0.013, lng = lng - 0.021 where id = any ($1)'),
  -- The CSV import's way: one statement per matched row.
  (9, 'move, one statement each', 1000, greatest(:runs / 20, 3),
   'select count(*) from unnest($1) i, lateral (select public.bench_move(i)) m');

create function public.bench_move(p_id uuid) returns void language sql volatile as $$
  update public.businesses set lat = lat + 0.013, lng = lng - 0.021 where id = p_id
$$;

create temporary table write_timing (k int, ms double precision);

do $$
declare
  c record;
  v_ids uuid[];
  v_t0 timestamptz;
  v_ms double precision;
begin
  perform setseed(0.42);
  for c in select * from write_case order by k loop
    -- Round 0 warms the plan caches and is not counted.
    for i in 0 .. c.runs loop
      select array_agg(id) into v_ids
      from (select id from public.businesses
            where not hidden and id >= md5(random()::text)::uuid order by id limit c.batch) t;
      begin
        v_t0 := clock_timestamp();
        execute c.sql using v_ids;
        v_ms := extract(epoch from clock_timestamp() - v_t0) * 1000.0;
        raise exception using errcode = 'BRWBR';
      exception when sqlstate 'BRWBR' then
        if i > 0 then
          insert into write_timing values (c.k, v_ms);
        end if;
      end;
    end loop;
  end loop;
end
$$;

drop function public.bench_move(uuid);

select c.kind, c.batch as businesses, count(*) as runs,
       round((percentile_cont(0.5) within group (order by t.ms))::numeric, 2) as median_ms,
       round((percentile_cont(0.95) within group (order by t.ms))::numeric, 2) as p95_ms,
       round(max(t.ms)::numeric, 2) as max_ms,
       round((percentile_cont(0.5) within group (order by t.ms) / c.batch)::numeric, 3) as median_ms_per_business
from write_timing t join write_case c using (k)
group by c.k, c.kind, c.batch order by c.k;
