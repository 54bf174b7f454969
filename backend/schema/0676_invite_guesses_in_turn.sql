-- Wrong invitation codes are counted one try at a time per user. Before, every try read the count
-- first and recorded its failure after, so tries sent together all read the same count and passed
-- the limit together. Each try now waits for the user's previous one to finish, then counts and
-- records within the same turn.
create or replace function public.accept_team_invite(p_code text) returns json
language plpgsql volatile security definer set search_path = '' as $$
declare
  v_user uuid := auth.uid();
  v_invite public.team_invitations;
  v_refusal text;
begin
  if v_user is null then
    raise exception 'Sign in to join a team' using errcode = '42501';
  end if;
  perform pg_catalog.pg_advisory_xact_lock(pg_catalog.hashtext('accept_team_invite:' || v_user::text));
  if (select count(*) from public.team_invite_failures f
      where f.user_id = v_user and f.failed_at > now() - interval '1 hour') >= 10 then
    raise exception 'Too many wrong invitation codes. Try again in an hour' using errcode = 'P0001';
  end if;
  if coalesce(btrim(p_code), '') = '' then
    raise exception 'Enter the invitation code' using errcode = '22023';
  end if;
  select * into v_invite from public.team_invitations i where i.code_hash = public.invite_code_hash(p_code);
  if not found then
    v_refusal := 'Invalid invitation code';
  elsif v_invite.used_at is not null then
    v_refusal := 'This invitation code has already been used';
  elsif v_invite.expires_at <= now() then
    v_refusal := 'This invitation code has expired';
  end if;
  if v_refusal is not null then
    insert into public.team_invite_failures (user_id) values (v_user);
    perform pg_catalog.set_config('response.status', '400', true);
    return json_build_object('code', 'P0001', 'message', v_refusal, 'details', null, 'hint', null);
  end if;
  perform public.join_team_by_invite(p_code);
  -- no content, as the earlier procedure answered
  perform pg_catalog.set_config('response.status', '204', true);
  return null;
end
$$;
