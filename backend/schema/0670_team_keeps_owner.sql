-- A team always has an owner while it has members. When the last owner leaves (the account is
-- deleted, or an administrator removes the user), ownership passes to the member who has been in
-- the team longest (earliest membership, then the lower membership id), so somebody can still
-- invite, set the goal, save scripts and remove members. A team whose last member leaves is
-- deleted with the account, as before.
create function public.team_keep_owner() returns trigger
language plpgsql security definer set search_path = '' as $$
declare
  v_team uuid;
begin
  for v_team in
    select distinct o.team_id from old_rows o where o.role = 'owner' order by o.team_id
  loop
    -- one pass per team at a time, so two owners leaving together still leave exactly one heir
    perform 1 from public.teams t where t.id = v_team for update;
    if found and not exists (select 1 from public.team_members m where m.team_id = v_team and m.role = 'owner') then
      update public.team_members m set role = 'owner'
      where m.id = (select h.id from public.team_members h where h.team_id = v_team
                    order by h.created_at, h.id limit 1);
    end if;
  end loop;
  return null;
end
$$;
create trigger team_keep_owner after delete on public.team_members
  referencing old table as old_rows
  for each statement execute function public.team_keep_owner();
revoke all on function public.team_keep_owner() from public;

-- Teams that lost their owner before this rule existed get one now by the same rule.
update public.team_members m set role = 'owner'
where m.id in (select distinct on (h.team_id) h.id from public.team_members h
               where not exists (select 1 from public.team_members o where o.team_id = h.team_id and o.role = 'owner')
               order by h.team_id, h.created_at, h.id);
