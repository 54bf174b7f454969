-- Deleting one's own account from the settings page. The caller names the fixed confirmation
-- word, so a stray call deletes nothing. Teams in which the caller is the only member go with the
-- account (their rows follow through the team's cascades); a team with other members stays.
create function public.delete_my_account(p_confirmation text) returns void
language plpgsql volatile security definer set search_path = '' as $$
declare
  v_user uuid := auth.uid();
begin
  if v_user is null then
    raise exception 'Sign in to delete your account' using errcode = '42501';
  end if;
  if p_confirmation is distinct from 'DELETE' then
    raise exception 'The deletion was not confirmed' using errcode = '22023';
  end if;
  delete from public.teams t
  where t.id in (select m.team_id from public.team_members m where m.user_id = v_user)
    and not exists (select 1 from public.team_members o where o.team_id = t.id and o.user_id <> v_user);
  delete from auth.users u where u.id = v_user;
end
$$;

revoke all on function public.delete_my_account(text) from public;
grant execute on function public.delete_my_account(text) to authenticated;
