-- One session's writes in order, the first ones of the session apart: a move (as the gateway's
-- sessions see moves before a do-not-call), then do-not-calls, each rolled back and timed inside,
-- on the real tables or on the peer's (bare_peer.sql; psql variable bare = true or false).
-- Adds a row (kind, n: the write's place in the session, ms) to public.first_writes_timing for each.
\set ON_ERROR_STOP 1
\pset pager off
select set_config('request.jwt.claims', json_build_object('sub', u.id, 'role', 'authenticated')::text, false)
from auth.users u where u.email = 'seller1@demo.brontavela.gr' \gset
select set_config('bench.runs', :'runs', false), set_config('bench.bare', :'bare', false) \gset
do $$
declare
  v_bare constant boolean := current_setting('bench.bare')::boolean;
  v_id uuid;
  v_t0 timestamptz;
  v_ms double precision;
begin
  for i in 0..current_setting('bench.runs')::integer loop
    if v_bare then
      select id into v_id from public.bench_bare_businesses
      where not hidden and id >= md5(random()::text)::uuid order by id limit 1;
    else
      select id into v_id from public.businesses where not hidden and id >= md5(random()::text)::uuid order by id limit 1;
    end if;
    begin
      v_t0 := clock_timestamp();
      if i = 0 and v_bare then
        update public.bench_bare_businesses set lat = lat + 0.013, lng = lng - 0.021 where id = v_id;
      elsif i = 0 then
        update public.businesses set lat = lat + 0.013, lng = lng - 0.021 where id = v_id;
      elsif v_bare then
        perform public.bench_bare_mark_do_not_call(v_id, 'bench');
      else
        perform public.mark_do_not_call(v_id, 'bench');
      end if;
      v_ms := extract(epoch from clock_timestamp() - v_t0) * 1000.0;
      raise exception using errcode = 'BRWBR';
    exception when sqlstate 'BRWBR' then
      insert into public.first_writes_timing
      values (case when i = 0 then 'move' else 'mark_do_not_call' end || case when v_bare then ' bare' else '' end, i, v_ms);
    end;
  end loop;
end
$$;
