-- Wrong tries at a mailed code count per client address: an address that tried it wrong too
-- often may try it no more, and the owner's right code from another address still works. A
-- code that was used is marked as such instead of being counted full.

alter table auth.one_time_codes
  add column if not exists used boolean not null default false,
  add column if not exists failed_by jsonb not null default '{}'::jsonb;

update auth.one_time_codes set used = true where failed_attempts >= 5 and not used;
