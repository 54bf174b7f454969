-- One move and one do-not-call, each in a subtransaction that is rolled back and timed inside,
-- as bench.sql times them, each beside its peer without the map's upkeep (bare_peer.sql) in the
-- same loop: the figure beside the committed one through the gateway (rest_run). Every write
-- counts, the first ones over uncached pages too. psql variable: runs.
\set ON_ERROR_STOP 1
\pset pager off
\ir bare_peer.sql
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
  for i in 1..current_setting('bench.runs')::integer loop
    foreach v_kind in array array['move', 'move bare', 'mark_do_not_call', 'mark_do_not_call bare'] loop
      if v_kind like '% bare' then
        select id into v_id from public.bench_bare_businesses
        where not hidden and id >= md5(random()::text)::uuid order by id limit 1;
      else
        select id into v_id from public.businesses where not hidden and id >= md5(random()::text)::uuid order by id limit 1;
      end if;
      begin
        v_t0 := clock_timestamp();
        case v_kind
          when 'move' then
            update public.businesses set lat = lat + 0.013, lng = lng - 0.021 where id = v_id;
          when 'move bare' then
            update public.bench_bare_businesses set lat = lat + 0.013, lng = lng - 0.021 where id = v_id;
          when 'mark_do_not_call' then
            perform public.mark_do_not_call(v_id, 'bench');
          else
            perform public.bench_bare_mark_do_not_call(v_id, 'bench');
        end case;
        v_ms := extract(epoch from clock_timestamp() - v_t0) * 1000.0;
        raise exception using errcode = 'BRWBR';
      exception when sqlstate 'BRWBR' then
        insert into single_timing values (v_kind, v_ms);
      end;
    end loop;
  end loop;
end
$$;
with s as (
  select split_part(kind, ' bare', 1) as write, kind like '% bare' as bare,
         percentile_cont(0.5) within group (order by ms) as median, percentile_cont(0.95) within group (order by ms) as p95,
         max(ms) as max, count(*) as runs
  from single_timing group by kind)
select format('rolled back %s: runs %s, median %s ms, p95 %s ms, max %s ms; bare median %s ms, p95 %s ms; ratio %s (p95 %s)',
              o.write, o.runs, round(o.median::numeric, 2), round(o.p95::numeric, 2), round(o.max::numeric, 2),
              round(b.median::numeric, 2), round(b.p95::numeric, 2), round((o.median / b.median)::numeric, 2),
              round((o.p95 / b.p95)::numeric, 2))
from s o join s b on b.write = o.write and b.bare
where not o.bare order by o.write \g (tuples_only=on format=unaligned)
