-- One move and one do-not-call, each in a subtransaction that is rolled back and timed inside,
-- as bench.sql times them: the figure beside the committed one through the gateway (rest_run).
-- psql variable: runs.
\set ON_ERROR_STOP 1
\pset pager off
select set_config('request.jwt.claims', json_build_object('sub', u.id, 'role', 'authenticated')::text, false) as claims
from auth.users u where u.email = 'seller1@demo.brontavela.gr' \gset
select set_config('bench.runs', :'runs', false) \gset
create temporary table single_timing (kind text, ms double precision);
do $$
declare
  v_id uuid;
  v_t0 timestamptz;
  v_ms double precision;
  v_kind text;
begin
  for i in 0..current_setting('bench.runs')::integer loop
    foreach v_kind in array array['move', 'mark_do_not_call'] loop
      select id into v_id from public.businesses where not hidden and id >= md5(random()::text)::uuid order by id limit 1;
      begin
        v_t0 := clock_timestamp();
        if v_kind = 'move' then
          update public.businesses set lat = lat + 0.013, lng = lng - 0.021 where id = v_id;
        else
          perform public.mark_do_not_call(v_id, 'bench');
        end if;
        v_ms := extract(epoch from clock_timestamp() - v_t0) * 1000.0;
        raise exception using errcode = 'BRWBR';
      exception when sqlstate 'BRWBR' then
        if i > 0 then
          insert into single_timing values (v_kind, v_ms);
        end if;
      end;
    end loop;
  end loop;
end
$$;
select format('rolled back %s: runs %s, median %s ms, p95 %s ms, max %s ms', kind, count(*),
              round(percentile_cont(0.5) within group (order by ms)::numeric, 2),
              round(percentile_cont(0.95) within group (order by ms)::numeric, 2), round(max(ms)::numeric, 2))
from single_timing group by kind order by kind \g (tuples_only=on format=unaligned)
