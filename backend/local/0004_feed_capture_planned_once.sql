-- The change feed's capture plans once per session and looks types up by key.
--
-- Every captured row turns its new and old values into the feed's form with `wire_record`. As a
-- SQL function its statement over the catalogue was parsed and planned again at every call (once
-- or twice a row, in every write of a published table: about 0.3 ms each); in PL/pgSQL the
-- session keeps the plan. That plan, like the capture's list of columns, joined the table's
-- columns to their types by hashing every type of the database (775 rows, about 0.3 ms a row
-- captured); each column's type is now read by its key. The records are the same.

create or replace function realtime.wire_record(rel oid, raw jsonb, texts extensions.hstore)
returns jsonb language plpgsql stable set search_path = pg_catalog, extensions as $$
begin
  -- Numbers, booleans and JSON stay JSON values; everything else goes in PostgreSQL text form.
  return (select coalesce(jsonb_object_agg(a.attname,
                   case
                     when texts -> a.attname::text is null then 'null'::jsonb
                     when (select t.typcategory in ('N', 'B') or t.typname in ('json', 'jsonb')
                           from pg_type t where t.oid = a.atttypid) then raw -> a.attname::text
                     else to_jsonb(texts -> a.attname::text)
                   end), '{}'::jsonb)
          from pg_attribute a
          where a.attrelid = rel and a.attnum > 0 and not a.attisdropped);
end
$$;

create or replace function realtime.capture_change() returns trigger
language plpgsql security definer set search_path = pg_catalog, extensions as $$
declare
  cols jsonb;
  pk text[];
  change_id bigint;
begin
  select jsonb_agg(jsonb_build_object('name', a.attname,
                                      'type', (select t.typname from pg_type t where t.oid = a.atttypid))
                   order by a.attnum)
    into cols
    from pg_attribute a
    where a.attrelid = TG_RELID and a.attnum > 0 and not a.attisdropped;
  select coalesce(array_agg(a.attname::text order by k.ord), '{}')
    into pk
    from pg_index i
    cross join lateral unnest(i.indkey) with ordinality as k(attnum, ord)
    join pg_attribute a on a.attrelid = i.indrelid and a.attnum = k.attnum
    where i.indrelid = TG_RELID and i.indisprimary;
  insert into realtime.changes (schema_name, table_name, relid, op, columns, primary_key,
                                record, old_record, raw_record, raw_old_record)
  values (TG_TABLE_SCHEMA, TG_TABLE_NAME, TG_RELID, TG_OP, cols, pk,
          case when TG_OP <> 'DELETE' then realtime.wire_record(TG_RELID, to_jsonb(NEW), hstore(NEW)) end,
          case when TG_OP <> 'INSERT' then realtime.wire_record(TG_RELID, to_jsonb(OLD), hstore(OLD)) end,
          case when TG_OP <> 'DELETE' then to_jsonb(NEW) end,
          case when TG_OP <> 'INSERT' then to_jsonb(OLD) end)
  returning id into change_id;
  perform pg_notify('brontavela_realtime', change_id::text);
  return null;
end
$$;
