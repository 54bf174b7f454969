-- What the gateway needs to resist guessing and to notice schema changes.

-- Every DDL statement bumps a counter and tells listeners, as the hosted service's schema watch
-- does (NOTIFY pgrst, 'reload schema'). The gateway reloads its catalogue only when the counter
-- moved, so requests naming unknown tables cannot make it reload on every request.
create sequence if not exists brontavela_meta.schema_generation;
grant usage on schema brontavela_meta to authenticator;
grant select on brontavela_meta.schema_generation to authenticator;

create or replace function brontavela_meta.on_schema_change() returns event_trigger
language plpgsql security definer set search_path = pg_catalog as $$
begin
  perform nextval('brontavela_meta.schema_generation');
  perform pg_notify('pgrst', 'reload schema');
end
$$;

do $$
begin
  if not exists (select 1 from pg_event_trigger where evtname = 'brontavela_schema_ddl_watch') then
    create event trigger brontavela_schema_ddl_watch on ddl_command_end
      execute function brontavela_meta.on_schema_change();
  end if;
  if not exists (select 1 from pg_event_trigger where evtname = 'brontavela_schema_drop_watch') then
    create event trigger brontavela_schema_drop_watch on sql_drop
      execute function brontavela_meta.on_schema_change();
  end if;
end
$$;
