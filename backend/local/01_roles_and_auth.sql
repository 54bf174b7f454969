-- What the application schema relies on and the hosted service already has: the API roles, the
-- extensions schema and the auth schema with the auth server's tables. The gateway's login
-- (authenticator) owns no data: it gets exactly the rights the auth server and the change feed
-- need, and API requests never act as it because every REST transaction switches to the token's
-- role first.

do $$
begin
  if not exists (select 1 from pg_roles where rolname = 'anon') then
    create role anon nologin noinherit;
  end if;
  if not exists (select 1 from pg_roles where rolname = 'authenticated') then
    create role authenticated nologin noinherit;
  end if;
  if not exists (select 1 from pg_roles where rolname = 'service_role') then
    create role service_role nologin noinherit bypassrls;
  end if;
  if not exists (select 1 from pg_roles where rolname = 'authenticator') then
    -- The gateway logs in as this role and switches to one of the three per request.
    create role authenticator login noinherit;
  end if;
end
$$;

grant anon, authenticated, service_role to authenticator;

create schema if not exists extensions;
grant usage on schema extensions to anon, authenticated, service_role;
create extension if not exists pgcrypto with schema extensions;
create extension if not exists hstore with schema extensions;

grant usage on schema public to anon, authenticated, service_role;

create schema if not exists auth;
grant usage on schema auth to anon, authenticated, service_role;

create table if not exists auth.users (
  id uuid primary key default gen_random_uuid(),
  aud text not null default 'authenticated',
  role text not null default 'authenticated',
  email text,
  encrypted_password text,
  email_confirmed_at timestamptz,
  last_sign_in_at timestamptz,
  raw_app_meta_data jsonb not null default '{}'::jsonb,
  raw_user_meta_data jsonb not null default '{}'::jsonb,
  is_anonymous boolean not null default false,
  banned_until timestamptz,
  created_at timestamptz not null default now(),
  updated_at timestamptz not null default now(),
  phone text,
  confirmation_sent_at timestamptz,
  recovery_sent_at timestamptz
);
create unique index if not exists users_email_key on auth.users (lower(email)) where email is not null;

-- Claims arrive per transaction in request.jwt.claims; the older per-claim settings are read too.
create or replace function auth.jwt() returns jsonb
language sql stable as $$
  select coalesce(nullif(current_setting('request.jwt.claim', true), ''),
                  nullif(current_setting('request.jwt.claims', true), ''))::jsonb
$$;

create or replace function auth.uid() returns uuid
language sql stable as $$
  select coalesce(nullif(current_setting('request.jwt.claim.sub', true), ''),
                  (nullif(current_setting('request.jwt.claims', true), '')::jsonb ->> 'sub'))::uuid
$$;

create or replace function auth.role() returns text
language sql stable as $$
  select coalesce(nullif(current_setting('request.jwt.claim.role', true), ''),
                  (nullif(current_setting('request.jwt.claims', true), '')::jsonb ->> 'role'))::text
$$;

create or replace function auth.email() returns text
language sql stable as $$
  select coalesce(nullif(current_setting('request.jwt.claim.email', true), ''),
                  (nullif(current_setting('request.jwt.claims', true), '')::jsonb ->> 'email'))::text
$$;

grant execute on function auth.jwt(), auth.uid(), auth.role(), auth.email()
  to anon, authenticated, service_role;
grant select on auth.users to service_role;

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
  updated_at timestamptz not null default now(),
  -- the last time step a code was accepted for: a code is good once
  last_used_step bigint
);
create index if not exists mfa_factors_user_idx on auth.mfa_factors (user_id);
create unique index if not exists mfa_factors_name_key on auth.mfa_factors (user_id, friendly_name)
  where friendly_name is not null and friendly_name <> '';

create table if not exists auth.mfa_challenges (
  id uuid primary key default gen_random_uuid(),
  factor_id uuid not null references auth.mfa_factors (id) on delete cascade,
  ip_address text not null,
  created_at timestamptz not null default now(),
  verified_at timestamptz,
  -- wrong codes: the challenge dies after a few
  failed_attempts integer not null default 0
);

-- Six-digit codes sent by mail, bcrypt-hashed. One live code per user and kind. Wrong tries
-- count per client address (`failed_by`): an address that tried it wrong too often may try it no
-- more, and the owner's right code from another address still works. A code that was used is
-- marked as such instead of being counted full.
create table if not exists auth.one_time_codes (
  id bigserial primary key,
  user_id uuid not null references auth.users (id) on delete cascade,
  kind text not null check (kind in ('confirmation', 'recovery')),
  code_hash text not null,
  created_at timestamptz not null default now(),
  failed_attempts integer not null default 0,
  used boolean not null default false,
  failed_by jsonb not null default '{}'::jsonb,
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

-- Sign-ups of an address nobody has confirmed yet. Anyone can sign up any address, so an
-- unconfirmed account belongs to nobody: each sign-up with its own password (and each code
-- sign-in or reset asked for the account, without one) is kept here with its data. The first
-- confirmation decides: when only one of them is on record, its password and data become the
-- account's; when several compete, the code does not tell whose mailbox read it, so the account
-- is confirmed with none of their passwords or data (the confirmed user is signed in and sets a
-- password). Either way the others go.

create table if not exists auth.signup_attempts (
  id bigserial primary key,
  user_id uuid not null references auth.users (id) on delete cascade,
  encrypted_password text,
  raw_user_meta_data jsonb not null default '{}'::jsonb,
  created_at timestamptz not null default now()
);
create index if not exists signup_attempts_user_idx on auth.signup_attempts (user_id, id desc);

grant usage on schema auth to authenticator;
grant select, insert, update, delete on
  auth.users, auth.identities, auth.sessions, auth.refresh_tokens, auth.mfa_factors,
  auth.mfa_challenges, auth.one_time_codes, auth.flow_state, auth.mail_outbox
  to authenticator;
grant usage on all sequences in schema auth to authenticator;
grant usage on schema extensions to authenticator;
grant select, insert, update, delete on auth.signup_attempts to authenticator;
grant usage on sequence auth.signup_attempts_id_seq to authenticator;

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
