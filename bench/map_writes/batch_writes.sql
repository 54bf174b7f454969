-- Batch moves and the fold of single moves at a million businesses, each rolled back, with the
-- grid's indexes' sizes (bench/README.md, "Business writes"):
--   bench/map_queries/run --keep --script bench/map_writes/batch_writes.sql
\set ON_ERROR_STOP 1
\pset pager off
create or replace function public.bench_move(p_id uuid) returns void language sql volatile as $$
  update public.businesses set lat = lat + 0.013, lng = lng - 0.021 where id = p_id
$$;
create temporary table write_case (k int, kind text, batch int, runs int);
insert into write_case values (7, 'move, 50 in one statement', 50, 12), (8, 'move, 1000 in one statement', 1000, 4),
  (10, 'fold of 200 single moves (400 pending rows)', 200, 6);
create temporary table write_timing (k int, ms double precision);
do $$
declare c record; v_ids uuid[]; v_t0 timestamptz; v_ms double precision;
begin
  perform setseed(0.42);
  for c in select * from write_case order by k loop
    for i in 0 .. c.runs loop
      select array_agg(id) into v_ids
      from (select id from public.businesses where not hidden and id >= md5(random()::text)::uuid order by id limit c.batch) t;
      begin
        if c.k = 10 then
          perform count(*) from unnest(v_ids) as u(bid), lateral (select public.bench_move(u.bid)) m;
          v_t0 := clock_timestamp();
          perform public.business_map_cells_pending_fold();
        else
          v_t0 := clock_timestamp();
          update public.businesses set lat = lat + 0.013, lng = lng - 0.021 where id = any (v_ids);
        end if;
        v_ms := extract(epoch from clock_timestamp() - v_t0) * 1000.0;
        raise exception using errcode = 'BRWBR';
      exception when sqlstate 'BRWBR' then
        if i > 0 then insert into write_timing values (c.k, v_ms); end if;
      end;
    end loop;
  end loop;
end $$;
drop function public.bench_move(uuid);
select c.k, c.kind, count(*) as runs,
       round((percentile_cont(0.5) within group (order by t.ms))::numeric, 2) as median_ms,
       round((percentile_cont(0.95) within group (order by t.ms))::numeric, 2) as p95_ms
from write_timing t join write_case c using (k) group by c.k, c.kind order by c.k;
select c.relname, pg_size_pretty(pg_relation_size(c.oid)) as size, pg_relation_size(c.oid) as bytes, c.reltuples::bigint as entries
from pg_class c join pg_index i on i.indexrelid = c.oid where i.indrelid = 'public.business_map_cells'::regclass order by 1;
select zoom >= 10 as deep, count(*) from public.business_map_cells group by 1 order by 1;
