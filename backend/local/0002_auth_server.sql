-- The auth server's tables and the change feed's capture. The gateway's login (authenticator)
-- owns no data: it gets exactly the rights the two services need, and API requests never act as
-- it because every REST transaction switches to the token's role first.

create extension if not exists hstore with schema extensions;

-- Users: the columns the auth API exposes.
alter table auth.users
  add column if not exists phone text,
  add column if not exists confirmation_sent_at timestamptz,
  add column if not exists recovery_sent_at timestamptz;

create table if not exists auth.identities (
  id uuid primary key default gen_random_uuid(),
  provider_id text not null,
  user_id uuid not null references auth.users (id) on delete cascade,
  provider text not null,
  identity_data jsonb not null default '{}'::jsonb,
  last_sign_in_at timestamptz,
  created_at timestamptz not null default now(),
  updated_at timestamptz not null default now(),
  unique (provider, provider_id)
);
create index if not exists identities_user_id_idx on auth.identities (user_id);

create table if not exists auth.sessions (
  id uuid primary key default gen_random_uuid(),
  user_id uuid not null references auth.users (id) on delete cascade,
  aal text not null default 'aal1' check (aal in ('aal1', 'aal2')),
  amr jsonb not null default '[]'::jsonb,
  created_at timestamptz not null default now(),
  updated_at timestamptz not null default now()
);
create index if not exists sessions_user_id_idx on auth.sessions (user_id);

-- Refresh tokens are kept only as SHA-256 hashes; `parent` links a rotation chain.
create table if not exists auth.refresh_tokens (
  id bigserial primary key,
  token_hash text not null unique,
  session_id uuid not null references auth.sessions (id) on delete cascade,
  user_id uuid not null references auth.users (id) on delete cascade,
  parent_hash text,
  revoked boolean not null default false,
  revoked_at timestamptz,
  created_at timestamptz not null default now()
);
create index if not exists refresh_tokens_session_idx on auth.refresh_tokens (session_id);

-- TOTP factors; the shared secret is stored encrypted with the gateway's encryption key.
create table if not exists auth.mfa_factors (
  id uuid primary key default gen_random_uuid(),
  user_id uuid not null references auth.users (id) on delete cascade,
  friendly_name text,
  factor_type text not null default 'totp',
  status text not null default 'unverified' check (status in ('unverified', 'verified')),
  secret bytea not null,
  last_challenged_at timestamptz,
  created_at timestamptz not null default now(),
  updated_at timestamptz not null default now()
);
create index if not exists mfa_factors_user_idx on auth.mfa_factors (user_id);
create unique index if not exists mfa_factors_name_key on auth.mfa_factors (user_id, friendly_name)
  where friendly_name is not null and friendly_name <> '';

create table if not exists auth.mfa_challenges (
  id uuid primary key default gen_random_uuid(),
  factor_id uuid not null references auth.mfa_factors (id) on delete cascade,
  ip_address text not null,
  created_at timestamptz not null default now(),
  verified_at timestamptz
);

-- Six-digit codes sent by mail, bcrypt-hashed. One live code per user and kind.
create table if not exists auth.one_time_codes (
  id bigserial primary key,
  user_id uuid not null references auth.users (id) on delete cascade,
  kind text not null check (kind in ('confirmation', 'recovery')),
  code_hash text not null,
  created_at timestamptz not null default now(),
  unique (user_id, kind)
);

-- PKCE flows: the authorization code is the row id, handed out once a user is attached.
create table if not exists auth.flow_state (
  id uuid primary key default gen_random_uuid(),
  user_id uuid references auth.users (id) on delete cascade,
  code_challenge text not null,
  code_challenge_method text not null check (code_challenge_method in ('s256', 'plain')),
  provider text not null,
  authentication_method text not null,
  redirect_to text,
  created_at timestamptz not null default now(),
  authenticated_at timestamptz
);

-- What the hosted service would send by mail. The code travels encrypted (same key as the TOTP
-- secrets) and is read back only through the gateway's loopback outbox endpoint.
create table if not exists auth.mail_outbox (
  id bigserial primary key,
  user_id uuid references auth.users (id) on delete cascade,
  email text not null,
  kind text not null,
  code bytea,
  created_at timestamptz not null default now()
);
create index if not exists mail_outbox_email_idx on auth.mail_outbox (lower(email), id desc);

grant usage on schema auth to authenticator;
grant select, insert, update, delete on
  auth.users, auth.identities, auth.sessions, auth.refresh_tokens, auth.mfa_factors,
  auth.mfa_challenges, auth.one_time_codes, auth.flow_state, auth.mail_outbox
  to authenticator;
grant usage on all sequences in schema auth to authenticator;
grant usage on schema extensions to authenticator;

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

-- Numbers, booleans and JSON stay JSON values; everything else goes in PostgreSQL text form.
create or replace function realtime.wire_record(rel oid, raw jsonb, texts extensions.hstore)
returns jsonb language sql stable set search_path = pg_catalog, extensions as $$
  select coalesce(jsonb_object_agg(a.attname,
           case
             when texts -> a.attname::text is null then 'null'::jsonb
             when t.typcategory in ('N', 'B') or t.typname in ('json', 'jsonb') then raw -> a.attname::text
             else to_jsonb(texts -> a.attname::text)
           end), '{}'::jsonb)
  from pg_attribute a join pg_type t on t.oid = a.atttypid
  where a.attrelid = rel and a.attnum > 0 and not a.attisdropped
$$;

create or replace function realtime.capture_change() returns trigger
language plpgsql security definer set search_path = pg_catalog, extensions as $$
declare
  cols jsonb;
  pk text[];
  change_id bigint;
begin
  select jsonb_agg(jsonb_build_object('name', a.attname, 'type', t.typname) order by a.attnum)
    into cols
    from pg_attribute a join pg_type t on t.oid = a.atttypid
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

-- The auth API's JSON forms, built where the data is.
create or replace function auth.wire_time(t timestamptz) returns text
language sql immutable as $$
  select to_char(t at time zone 'UTC', 'YYYY-MM-DD"T"HH24:MI:SS.US"Z"')
$$;

create or replace function auth.user_json(uid uuid) returns jsonb
language sql stable as $$
  select jsonb_build_object(
           'id', u.id, 'aud', u.aud, 'role', u.role,
           'email', coalesce(u.email, ''), 'phone', coalesce(u.phone, ''),
           'app_metadata', u.raw_app_meta_data, 'user_metadata', u.raw_user_meta_data,
           'identities', coalesce((
             select jsonb_agg(jsonb_build_object(
                      'identity_id', i.id, 'id', i.provider_id, 'user_id', i.user_id,
                      'identity_data', i.identity_data, 'provider', i.provider,
                      'last_sign_in_at', auth.wire_time(i.last_sign_in_at),
                      'created_at', auth.wire_time(i.created_at), 'updated_at', auth.wire_time(i.updated_at),
                      'email', coalesce(i.identity_data ->> 'email', ''))
                    order by i.created_at)
             from auth.identities i where i.user_id = u.id), '[]'::jsonb),
           'created_at', auth.wire_time(u.created_at), 'updated_at', auth.wire_time(u.updated_at),
           'is_anonymous', u.is_anonymous)
         || jsonb_strip_nulls(jsonb_build_object(
           'email_confirmed_at', auth.wire_time(u.email_confirmed_at),
           'confirmed_at', auth.wire_time(u.email_confirmed_at),
           'confirmation_sent_at', auth.wire_time(u.confirmation_sent_at),
           'recovery_sent_at', auth.wire_time(u.recovery_sent_at),
           'last_sign_in_at', auth.wire_time(u.last_sign_in_at),
           'banned_until', auth.wire_time(u.banned_until)))
         || coalesce((
           select jsonb_build_object('factors', jsonb_agg(jsonb_build_object(
                    'id', f.id, 'friendly_name', coalesce(f.friendly_name, ''), 'factor_type', f.factor_type,
                    'status', f.status, 'created_at', auth.wire_time(f.created_at),
                    'updated_at', auth.wire_time(f.updated_at),
                    'last_challenged_at', auth.wire_time(f.last_challenged_at), 'phone', '')
                  order by f.created_at))
           from auth.mfa_factors f where f.user_id = u.id having count(*) > 0), '{}'::jsonb)
  from auth.users u where u.id = uid
$$;
