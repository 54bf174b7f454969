-- The second-factor policy: administrators must pass a second factor. Until an administrator has
-- verified one, the roll-out is pending for that administrator; the sign-in screen ends it after a
-- successful verification.

create table public.admin_mfa_rollout (
  user_id uuid primary key references auth.users (id) on delete cascade,
  activated_at timestamptz not null default now()
);

alter table public.admin_mfa_rollout enable row level security;
create policy admin_mfa_rollout_read on public.admin_mfa_rollout for select to authenticated
  using (user_id = auth.uid());
grant select on public.admin_mfa_rollout to authenticated;
grant all on public.admin_mfa_rollout to service_role;

-- What the router and the second-factor screen read for the caller.
create function public.mfa_policy() returns jsonb
language sql stable security definer set search_path = '' as $$
  with me as (select public.is_app_admin() as admin)
  select jsonb_build_object(
    'required', me.admin,
    'admin', me.admin,
    'rollout_pending', me.admin and not exists (
      select 1 from public.admin_mfa_rollout r where r.user_id = auth.uid()))
  from me
$$;

-- Ends the caller's roll-out. Only an administrator whose session has passed the second factor
-- may do so; otherwise anyone could mark the roll-out done without a factor.
create function public.activate_admin_mfa() returns void
language plpgsql volatile security definer set search_path = '' as $$
begin
  if auth.uid() is null or not public.is_app_admin() then
    raise exception 'only administrators have a second-factor roll-out' using errcode = '42501';
  end if;
  if coalesce(auth.jwt() ->> 'aal', '') <> 'aal2' then
    raise exception 'the second factor has not been passed in this session' using errcode = '42501';
  end if;
  insert into public.admin_mfa_rollout (user_id) values (auth.uid())
  on conflict (user_id) do nothing;
end
$$;

revoke execute on function public.mfa_policy(), public.activate_admin_mfa() from public;
grant execute on function public.mfa_policy(), public.activate_admin_mfa() to authenticated, service_role;
