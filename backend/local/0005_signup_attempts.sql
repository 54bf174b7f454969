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

-- Accounts signed up before: their one sign-up is what the account holds.
insert into auth.signup_attempts (user_id, encrypted_password, raw_user_meta_data)
select u.id, u.encrypted_password, u.raw_user_meta_data from auth.users u
where u.email_confirmed_at is null
  and not exists (select 1 from auth.signup_attempts s where s.user_id = u.id);

grant select, insert, update, delete on auth.signup_attempts to authenticator;
grant usage on sequence auth.signup_attempts_id_seq to authenticator;
