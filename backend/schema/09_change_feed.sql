-- The tables the application watches through the change feed: each team's status rows and each
-- user's notifications. Joining the publication is all the feed needs (here and on the hosted
-- service); who receives which row is left to the tables' row security.
do $$
declare
  t text;
begin
  foreach t in array array['business_status', 'notifications'] loop
    if not exists (select 1 from pg_publication_tables
                   where pubname = 'supabase_realtime' and schemaname = 'public' and tablename = t) then
      execute format('alter publication supabase_realtime add table public.%I', t);
    end if;
  end loop;
end
$$;
