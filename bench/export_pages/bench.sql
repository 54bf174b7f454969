-- Export paging benchmark: the pages of a 50,000-row export as the demo seller reads them, read
-- by key (`export_businesses` with the last name held) against the same rows read by offset from
-- a copy of the procedure as it was (every page computes the whole filter result and the gateway
-- keeps 5000 rows). Both run in interleaved rounds under the same load; a check pass compares the
-- 50,000 rows of both, in order, by hash.
-- Run from the repository's root by bench/map_queries/run --script (psql variables: runs = rounds, seed).
\set ON_ERROR_STOP 1
\pset pager off

create schema if not exists bench;
grant usage on schema bench to authenticated;

-- The procedure as it was before keyed pages, in the benchmark's schema.
\ir export_by_offset.sql
grant execute on function bench.export_by_offset(uuid[], uuid[], boolean, text[], text[], text[], boolean, uuid[], text[])
  to authenticated;

-- One export, page by page (at most ten of 5000 rows): by offset or by key. Gives the page times
-- in ms and, with p_check, a digest of every row's text in order.
create or replace function bench.export_pages(p_keyed boolean, p_category_ids uuid[], p_check boolean,
                                              out times double precision[], out digest text)
language plpgsql volatile as $$
declare
  v_names text[];
  v_text text;
  v_name text;
  v_count integer := 0;
  v_n integer;
  v_run integer;
  v_t0 timestamptz;
begin
  times := '{}';
  digest := '';
  for v_page in 0..9 loop
    v_t0 := clock_timestamp();
    if p_keyed then
      select array_agg(e.name), count(*), case when p_check then string_agg(e::text, E'\n') end
        into v_names, v_n, v_text
      from public.export_businesses(p_category_ids => p_category_ids, p_after_name => v_name,
                                    p_after_count => v_count, p_limit => 5000) e;
    else
      select array_agg(e.name), count(*), case when p_check then string_agg(e::text, E'\n') end
        into v_names, v_n, v_text
      from (select * from bench.export_by_offset(p_category_ids => p_category_ids)
            offset v_page * 5000 limit 5000) e;
    end if;
    times := times || extract(epoch from clock_timestamp() - v_t0) * 1000;
    if p_check then
      digest := md5(digest || coalesce(v_text, ''));
    end if;
    exit when v_n < 5000;
    -- The key of the next page: the last name and how many rows of that name are held.
    v_run := 0;
    while v_run < v_n and v_names[v_n - v_run] = v_names[v_n] loop
      v_run := v_run + 1;
    end loop;
    v_count := case when v_run = v_n and v_names[v_n] = v_name then v_count + v_run else v_run end;
    v_name := v_names[v_n];
  end loop;
end
$$;

select count(*) as businesses from public.businesses \gset
\echo businesses :businesses

begin;
select set_config('request.jwt.claims',
                  json_build_object('sub', (select id from auth.users where email = 'seller1@demo.brontavela.gr'),
                                    'role', 'authenticated')::text, true) \gset
set local role authenticated;

-- The broad filter of the export (every category, no chains) and a narrow one (three categories).
create temporary table filter_case (k int, label text, category_ids uuid[]) on commit drop;
insert into filter_case
select 1, 'broad: every category', '{}'::uuid[]
union all select 2, 'narrow: three categories', (select array_agg(id) from (select id from public.categories order by name limit 3) c);

create temporary table timing (label text, way text, round int, page int, ms double precision) on commit drop;

\echo check: the same rows in the same order both ways
select f.label, o.digest = k.digest as identical,
       cardinality(o.times) as pages_by_offset, cardinality(k.times) as pages_by_key
from filter_case f
cross join lateral bench.export_pages(false, f.category_ids, true) o
cross join lateral bench.export_pages(true, f.category_ids, true) k
order by f.k;

select set_config('bench.rounds', :'runs', true) \gset
do $$
declare
  f record;
  r record;
begin
  -- Interleaved: in every round each filter is read by offset and then by key.
  for v_round in 1..current_setting('bench.rounds')::integer loop
    for f in select * from filter_case order by k loop
      for r in select * from unnest(array[false, true]) w (keyed) loop
        insert into timing
        select f.label, case when r.keyed then 'by key' else 'by offset' end, v_round, t.page, t.ms
        from bench.export_pages(r.keyed, f.category_ids, false) e, unnest(e.times) with ordinality t (ms, page);
      end loop;
    end loop;
  end loop;
end
$$;

\echo
\echo per filter and way: median over the rounds of the whole fetch, and of the first and last page (ms)
with per_round as (
  select label, way, round, sum(ms) as total, max(ms) filter (where page = 1) as first_page,
         max(ms) filter (where page = (select max(page) from timing t2 where t2.label = t.label and t2.way = t.way)) as last_page,
         count(*) as pages
  from timing t group by label, way, round)
select label, way, count(*) as rounds, max(pages) as pages,
       round(percentile_cont(0.5) within group (order by total)::numeric, 1) as fetch_median_ms,
       round(min(total)::numeric, 1) as fetch_min_ms, round(max(total)::numeric, 1) as fetch_max_ms,
       round(percentile_cont(0.5) within group (order by first_page)::numeric, 1) as first_page_ms,
       round(percentile_cont(0.5) within group (order by last_page)::numeric, 1) as last_page_ms
from per_round group by label, way order by label, way desc;

\echo speed-up per round (offset total over key total): median, min, max
with per_round as (select label, way, round, sum(ms) as total from timing group by label, way, round),
ratio as (
  select o.label, o.round, o.total / k.total as x
  from per_round o join per_round k on k.label = o.label and k.round = o.round and k.way = 'by key'
  where o.way = 'by offset')
select label, round(percentile_cont(0.5) within group (order by x)::numeric, 1) as median_x,
       round(min(x)::numeric, 1) as min_x, round(max(x)::numeric, 1) as max_x
from ratio group by label order by label;
commit;
