-- Wrong invitation codes are counted one try at a time per user. Before, every try read the count
-- first and recorded its failure after, so tries sent together all read the same count and passed
-- the limit together. Each try now waits for the user's previous one to finish, then counts and
-- records within the same turn; the counting procedure is no longer called directly.
alter function public.accept_team_invite(text) rename to accept_team_invite_counted;
revoke all on function public.accept_team_invite_counted(text) from public, authenticated;

create function public.accept_team_invite(p_code text) returns json
language plpgsql volatile security definer set search_path = '' as $$
begin
  if auth.uid() is null then
    raise exception 'Sign in to join a team' using errcode = '42501';
  end if;
  perform pg_catalog.pg_advisory_xact_lock(pg_catalog.hashtext('accept_team_invite:' || auth.uid()::text));
  return public.accept_team_invite_counted(p_code);
end
$$;
revoke all on function public.accept_team_invite(text) from public;
grant execute on function public.accept_team_invite(text) to authenticated, service_role;
