-- Which way business_clusters should count a box: through the grid or from the matching
-- businesses one by one (`brontavela.map_scan_below`). Both ways for every viewport, in turn
-- (which goes first alternates), over interleaved rounds, with the box's size as the call
-- estimates it; prints the medians per size of box and checks that both count the same.
-- Run by ./run --script (psql variables: runs, seed, rounds).
\set ON_ERROR_STOP 1
\pset pager off

\ir team.sql
\ir viewports.sql

select set_config('bench.rounds', :'rounds', true) \gset
create temporary table timing (round int, kind text, n int, zoom int, size bigint, ms double precision, answer text)
on commit drop;

do $$
declare
  v record;
  c record;
  t0 timestamptz;
  v_answer text;
  v_kind text;
  v_size bigint;
  v_rounds integer := current_setting('bench.rounds')::integer;
begin
  for r in 0..v_rounds loop
    for v in select * from viewport order by n loop
      select * into c from combo where k = v.n % 10;
      v_size := public.map_box_businesses(public.map_cell_x(v.min_lng, v.zoom), public.map_cell_y(v.max_lat, v.zoom),
                                          public.map_cell_x(v.max_lng, v.zoom), public.map_cell_y(v.min_lat, v.zoom), v.zoom);
      for side in 0..1 loop
        v_kind := case when (side + r + v.n) % 2 = 0 then 'grid' else 'scan' end;
        perform set_config('brontavela.map_scan_below', case v_kind when 'grid' then '0' else '1000000000' end, true);
        t0 := clock_timestamp();
        select string_agg(format('%s/%s/%s/%s', k.total, k.client, k.rejected, k.new_count), ';'
                          order by k.total desc, k.lat, k.lng) into v_answer
        from public.business_clusters(v.min_lat, v.min_lng, v.max_lat, v.max_lng, v.zoom, c.category_ids, c.area_ids,
          c.include_chains, c.statuses, c.callbacks, c.web, c.only_new, c.tag_ids, c.stages) k;
        if r > 0 then
          insert into timing values (r, v_kind, v.n, v.zoom, v_size, extract(epoch from clock_timestamp() - t0) * 1000,
                                     v_answer);
        end if;
      end loop;
    end loop;
  end loop;
end
$$;

\echo
\echo medians (ms) per size of box as estimated, over all rounds; sparse filters go one by one either way
select case when size < 1000 then 'a <1k' when size < 3000 then 'b 1k-3k' when size < 10000 then 'c 3k-10k'
            when size < 30000 then 'd 10k-30k' when size < 100000 then 'e 30k-100k' else 'f >=100k' end as box,
       count(*) / 2 as calls,
       round((percentile_cont(0.5) within group (order by ms) filter (where kind = 'grid'))::numeric, 2) as grid_ms,
       round((percentile_cont(0.5) within group (order by ms) filter (where kind = 'scan'))::numeric, 2) as scan_ms
from timing t join viewport v using (n) join combo c on c.k = t.n % 10
where not public.lead_filter_is_sparse(c.statuses, c.callbacks, c.only_new, c.tag_ids, c.stages)
group by 1 order by 1;

\echo viewports whose counts differ between the two ways (expected: 0)
select count(*) as differing from timing g join timing s on s.round = g.round and s.n = g.n and s.kind = 'scan'
where g.kind = 'grid' and g.answer is distinct from s.answer;
commit;
