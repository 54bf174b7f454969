-- What keeping the cell totals adds to map-changing writes: the grid trigger as it was before
-- the totals (read from 0022_map_grid_writes.sql) against the current one, in interleaved
-- rounds on the same catalogue. Every write is rolled back; the trigger is swapped between the
-- two inside each round and the current one is back at the end.
-- Run from the repository's root: bench/map_queries/run --script bench/map_writes/totals_cost.sql --runs ROUNDS
\set ON_ERROR_STOP 1
\pset pager off
\set old_trigger `sed -n '/^create or replace function public.business_map_cells_apply/,/^\$\$;/p' "backend/schema/0022_map_grid_writes.sql"`

select count(*) as businesses from public.businesses \gset
\echo businesses :businesses

create temporary table trigger_variant (name text, definition text not null);
insert into trigger_variant
values ('without totals', nullif(:'old_trigger', '')),
       ('with totals', pg_get_functiondef('public.business_map_cells_apply()'::regprocedure));
create temporary table cost_timing (variant text, round int, batch int, ms double precision);

select set_config('bench.rounds', :'runs', false) \gset
do $$
declare
  v record;
  v_ids uuid[];
  v_batch integer;
  v_t0 timestamptz;
  v_ms double precision;
begin
  perform setseed(0.42);
  for v_round in 1..current_setting('bench.rounds')::integer loop
    for v in select * from trigger_variant order by name desc loop
      execute v.definition;
      -- Ten single moves, then one statement moving 1,000 (the first single move of a round
      -- warms the new definition and is not counted).
      for i in 0..10 loop
        foreach v_batch in array array[1, 1000] loop
          continue when v_batch = 1000 and i < 10;
          select array_agg(id) into v_ids
          from (select id from public.businesses where not hidden and id >= md5(random()::text)::uuid
                order by id limit v_batch) t;
          begin
            v_t0 := clock_timestamp();
            update public.businesses set lat = lat + 0.013, lng = lng - 0.021 where id = any (v_ids);
            v_ms := extract(epoch from clock_timestamp() - v_t0) * 1000.0;
            raise exception using errcode = 'BRWBR';
          exception when sqlstate 'BRWBR' then
            if i > 0 then
              insert into cost_timing values (v.name, v_round, cardinality(v_ids), v_ms);
            end if;
          end;
        end loop;
      end loop;
    end loop;
  end loop;
  execute (select definition from trigger_variant where name = 'with totals');
end
$$;

\echo moves per variant: median and 95th percentile (ms) over the rounds
select variant, batch as businesses, count(*) as runs,
       round(percentile_cont(0.5) within group (order by ms)::numeric, 2) as median_ms,
       round(percentile_cont(0.95) within group (order by ms)::numeric, 2) as p95_ms
from cost_timing group by variant, batch order by batch, variant desc;
