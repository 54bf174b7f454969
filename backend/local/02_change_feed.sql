-- The change feed. Tables join the feed the way the hosted service has it, by being added to the
-- publication `supabase_realtime`; an event trigger keeps a row trigger on each of them that
-- queues the change and wakes the gateway with NOTIFY (payloads carry only ids).
create schema if not exists realtime;
revoke all on schema realtime from public;
grant usage on schema realtime to authenticator;

create table if not exists realtime.changes (
  id bigserial primary key,
  schema_name text not null,
  table_name text not null,
  relid oid not null,
  op text not null check (op in ('INSERT', 'UPDATE', 'DELETE')),
  columns jsonb not null,
  primary_key text[] not null,
  record jsonb,          -- values as the feed sends them
  old_record jsonb,
  raw_record jsonb,      -- to_jsonb of the row, for typed re-reads
  raw_old_record jsonb,
  commit_timestamp timestamptz not null default now()
);
grant select, delete on realtime.changes to authenticator;

-- Every captured row turns its new and old values into the feed's form with `wire_record`, in
-- PL/pgSQL so that the session keeps the plan of its statement over the catalogue; it and the
-- capture's list of columns read each column's type by its key.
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

-- Puts the capture trigger on every table of the publication and takes it off the others.
create or replace function realtime.sync_feed_triggers() returns void
language plpgsql as $$
declare
  r record;
begin
  for r in
    select c.oid::regclass as rel from pg_trigger tg join pg_class c on c.oid = tg.tgrelid
    where tg.tgname = 'brontavela_realtime_capture'
      and not exists (select 1 from pg_publication_rel pr join pg_publication p on p.oid = pr.prpubid
                      where p.pubname = 'supabase_realtime' and pr.prrelid = c.oid)
  loop
    execute format('drop trigger brontavela_realtime_capture on %s', r.rel);
  end loop;
  for r in
    select format('%I.%I', pt.schemaname, pt.tablename) as rel
    from pg_publication_tables pt where pt.pubname = 'supabase_realtime'
  loop
    execute format('create or replace trigger brontavela_realtime_capture after insert or update or delete on %s '
                   'for each row execute function realtime.capture_change()', r.rel);
  end loop;
end
$$;

create or replace function realtime.on_publication_change() returns event_trigger
language plpgsql as $$
begin
  perform realtime.sync_feed_triggers();
end
$$;

do $$
begin
  if not exists (select 1 from pg_publication where pubname = 'supabase_realtime') then
    create publication supabase_realtime;
  end if;
  if not exists (select 1 from pg_event_trigger where evtname = 'brontavela_realtime_publication') then
    create event trigger brontavela_realtime_publication on ddl_command_end
      when tag in ('CREATE PUBLICATION', 'ALTER PUBLICATION')
      execute function realtime.on_publication_change();
  end if;
end
$$;

select realtime.sync_feed_triggers();
