-- What the grid of new businesses (0701_map_new_cells.sql) adds to writes: its triggers off and
-- on in turn inside each of the interleaved rounds, on the same catalogue. Every write is rolled
-- back and the triggers are on again at the end. A random business is new once in forty; the
-- "new business" rows move only new ones, which write 16 rows more.
-- Run: bench/map_queries/run --script bench/map_writes/new_cells_cost.sql --runs ROUNDS
\set ON_ERROR_STOP 1
\pset pager off

\ir ../map_queries/team.sql
-- mark_do_not_call acts as a member of a team: the bench team's owner.
select set_config('request.jwt.claims', '{"sub":"bbbbbbbb-0000-0000-0000-000000000001","role":"authenticated"}', false) \gset

select count(*) as businesses from public.businesses \gset
\echo businesses :businesses

create temporary table cost_timing (variant text, round int, write text, ms double precision);
select set_config('bench.rounds', :'runs', false) \gset
do $$
declare
  v_variant text;
  v_write text;
  v_ids uuid[];
  v_t0 timestamptz;
  v_ms double precision;
begin
  perform setseed(0.42);
  for v_round in 1..current_setting('bench.rounds')::integer loop
    foreach v_variant in array case when v_round % 2 = 0 then array['with', 'without'] else array['without', 'with'] end loop
      execute format('alter table public.businesses %s trigger business_map_new_cells_insert,'
                     ' %1$s trigger business_map_new_cells_update, %1$s trigger business_map_new_cells_delete',
                     case v_variant when 'with' then 'enable' else 'disable' end);
      -- Ten of each write (the first of a round warms the plans and is not counted), then one
      -- statement moving 1,000.
      for i in 0..10 loop
        foreach v_write in array array['move', 'move a new business', 'mark_do_not_call', 'move 1,000'] loop
          continue when v_write = 'move 1,000' and i < 10;
          select array_agg(id) into v_ids
          from (select id from public.businesses
                where not hidden and id >= md5(random()::text)::uuid
                  and (v_write <> 'move a new business' or (discovered and first_seen_at > now() - interval '30 days'))
                order by id limit case v_write when 'move 1,000' then 1000 else 1 end) t;
          begin
            v_t0 := clock_timestamp();
            if v_write = 'mark_do_not_call' then
              perform public.mark_do_not_call(v_ids[1], 'bench');
            else
              update public.businesses set lat = lat + 0.013, lng = lng - 0.021 where id = any (v_ids);
            end if;
            v_ms := extract(epoch from clock_timestamp() - v_t0) * 1000.0;
            raise exception using errcode = 'BRWBR';
          exception when sqlstate 'BRWBR' then
            if i > 0 then
              insert into cost_timing values (v_variant, v_round, v_write, v_ms);
            end if;
          end;
        end loop;
      end loop;
    end loop;
  end loop;
  alter table public.businesses enable trigger business_map_new_cells_insert,
    enable trigger business_map_new_cells_update, enable trigger business_map_new_cells_delete;
end
$$;

\echo writes per variant: median and 95th percentile (ms) over the rounds
select write, variant, count(*) as runs,
       round(percentile_cont(0.5) within group (order by ms)::numeric, 2) as median_ms,
       round(percentile_cont(0.95) within group (order by ms)::numeric, 2) as p95_ms
from cost_timing group by write, variant order by write, variant desc;
\echo medians per round, without / with
select write, round, round((percentile_cont(0.5) within group (order by ms) filter (where variant = 'without'))::numeric, 2) as without_ms,
       round((percentile_cont(0.5) within group (order by ms) filter (where variant = 'with'))::numeric, 2) as with_ms
from cost_timing group by write, round order by write, round;
