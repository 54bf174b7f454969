-- The change feed's capture plans its record once per session.
--
-- Every captured row turns its new and old values into the feed's form with `wire_record`. As a
-- SQL function its statement over the catalogue was parsed and planned again at every call (once
-- or twice a row, in every write of a published table: about 0.3 ms each); in PL/pgSQL the
-- session keeps the plan. The records are the same.

create or replace function realtime.wire_record(rel oid, raw jsonb, texts extensions.hstore)
returns jsonb language plpgsql stable set search_path = pg_catalog, extensions as $$
begin
  -- Numbers, booleans and JSON stay JSON values; everything else goes in PostgreSQL text form.
  return (select coalesce(jsonb_object_agg(a.attname,
                   case
                     when texts -> a.attname::text is null then 'null'::jsonb
                     when t.typcategory in ('N', 'B') or t.typname in ('json', 'jsonb') then raw -> a.attname::text
                     else to_jsonb(texts -> a.attname::text)
                   end), '{}'::jsonb)
          from pg_attribute a join pg_type t on t.oid = a.atttypid
          where a.attrelid = rel and a.attnum > 0 and not a.attisdropped);
end
$$;
