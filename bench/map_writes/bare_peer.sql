-- The peer of the map's writes: the same writes of the same kind of rows with nothing of the map's
-- upkeep. Copies of the three tables a move or a do-not-call writes, with their columns,
-- defaults, checks and indexes (so the row's own update costs what it costs on the real table)
-- and the status rows' own triggers, but none of the map's; the real tables keep theirs, so the
-- grids stay exact for every reader while the peer runs beside them. Made once per catalogue
-- (kept with it) by a superuser session; idempotent.
\set ON_ERROR_STOP 1
select not exists (select 1 from pg_class where oid = to_regclass('public.bench_bare_businesses')) as bare_missing \gset
\if :bare_missing
\echo making the peer tables without the map triggers (a copy of the catalogue: a minute or two)
begin;
create table public.bench_bare_businesses (like public.businesses including all);
-- Rows in the real table's order, so that the copy's pages hold the same neighbours.
insert into public.bench_bare_businesses
  (id, name, category_id, area_id, lat, lng, address, phone, email, website, website_status, social, is_chain,
   google_place_id, discovered, first_seen_at, hidden, created_at, updated_at)
select id, name, category_id, area_id, lat, lng, address, phone, email, website, website_status, social, is_chain,
       google_place_id, discovered, first_seen_at, hidden, created_at, updated_at
from public.businesses order by ctid;
create table public.bench_bare_business_status (like public.business_status including all);
insert into public.bench_bare_business_status select * from public.business_status;
create table public.bench_bare_do_not_call (like public.do_not_call including all);
insert into public.bench_bare_do_not_call select * from public.do_not_call;
-- The status rows' own triggers (their time stamp and their change log), not the map's.
do $$
declare
  v_def text;
begin
  for v_def in
    select pg_get_triggerdef(t.oid) from pg_trigger t
    where t.tgrelid = 'public.business_status'::regclass and not t.tgisinternal
      and t.tgname not like 'business_map%'
  loop
    execute replace(v_def, ' ON public.business_status ', ' ON public.bench_bare_business_status ');
  end loop;
end
$$;
grant all on public.bench_bare_businesses, public.bench_bare_business_status, public.bench_bare_do_not_call
  to service_role;
commit;
vacuum analyze public.bench_bare_businesses, public.bench_bare_business_status, public.bench_bare_do_not_call;
\endif

-- The procedure as it is, on the copies: made from its own definition, so the two never differ.
do $$
begin
  execute replace(replace(replace(replace(replace(
            pg_get_functiondef('public.mark_do_not_call(uuid, text)'::regprocedure),
            'CREATE OR REPLACE FUNCTION public.mark_do_not_call(', 'CREATE OR REPLACE FUNCTION public.bench_bare_mark_do_not_call('),
            'public.businesses', 'public.bench_bare_businesses'),
            'public.do_not_call', 'public.bench_bare_do_not_call'),
            'public.business_status', 'public.bench_bare_business_status'),
            'public.bench_bare_business_status_', 'public.business_status_');
end
$$;
revoke all on function public.bench_bare_mark_do_not_call(uuid, text) from public;
grant execute on function public.bench_bare_mark_do_not_call(uuid, text) to authenticated, service_role;
-- A gateway already running reads the new tables and procedure into its catalogue.
notify pgrst, 'reload schema';
