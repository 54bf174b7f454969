-- Saving a call script in one statement: the old script of the team and category is replaced or
-- removed together, so a save that fails leaves the old script in place.
create function public.save_call_script(p_team_id uuid, p_category_id uuid, p_body text) returns void
language plpgsql volatile security definer set search_path = '' as $$
declare
  v_team uuid := public.require_team_owner();
  v_body text := btrim(coalesce(p_body, ''));
begin
  if p_team_id is distinct from v_team then
    raise exception 'Only the team owner can do this' using errcode = '42501';
  end if;
  if p_category_id is not null and not exists (select 1 from public.categories c where c.id = p_category_id) then
    raise exception 'Unknown category' using errcode = '22023';
  end if;
  if v_body = '' then
    delete from public.call_scripts s where s.team_id = v_team and s.category_id is not distinct from p_category_id;
    return;
  end if;
  insert into public.call_scripts (team_id, category_id, body) values (v_team, p_category_id, v_body)
  on conflict (team_id, category_id) do update set body = excluded.body;
end
$$;

revoke all on function public.save_call_script(uuid, uuid, text) from public;
grant execute on function public.save_call_script(uuid, uuid, text) to authenticated, service_role;
