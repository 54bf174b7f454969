-- What a seller does with one business beyond the plain table writes: undoing the last change,
-- taking a business off the maps, erasing it, its history and the Google place lookups.

-- The status-change log feeds the history. Logging in the BEFORE trigger counted an upsert twice
-- (its proposed insert and then the update it turned into), so the log moves to AFTER triggers,
-- which see only the change that really happened.
create or replace function public.business_status_touch() returns trigger
language plpgsql security definer set search_path = '' as $$
begin
  new.updated_at := now();
  return new;
end
$$;

create function public.business_status_log_change() returns trigger
language plpgsql security definer set search_path = '' as $$
begin
  if tg_op = 'INSERT' and new.status <> 'open' or tg_op = 'UPDATE' and new.status is distinct from old.status then
    insert into public.business_status_changes (business_id, team_id, user_id, old_status, new_status)
    values (new.business_id, new.team_id, auth.uid(), case when tg_op = 'UPDATE' then old.status end, new.status);
  end if;
  return null;
end
$$;
create trigger business_status_log_change after insert or update on public.business_status
  for each row execute function public.business_status_log_change();
revoke all on function public.business_status_log_change() from public;

-- Puts back the columns of a change, but only while the row still holds what the change wrote:
-- a teammate's later edit is never overwritten. Values compare as the column's type, so
-- "2025-03-07" and "2025-03-07T00:00:00.000" are the same callback day.
create function public.undo_business_change(p_id uuid, p_team uuid, p_expected jsonb, p_before jsonb)
returns boolean
language plpgsql volatile as $$
declare
  v_team uuid := public.current_team_id();
  v_allowed text[] := array['status', 'notes', 'callback_date', 'corrected_phone', 'contact_name', 'contact_phone',
                            'contact_role', 'appointment_at', 'appointment_note', 'deal_stage', 'deal_value'];
  v_cur public.business_status;
  v_exp public.business_status;
  v_bef public.business_status;
  v_key text;
begin
  if v_team is null or p_team is distinct from v_team then
    raise exception 'Not a member of this team' using errcode = '42501';
  end if;
  if jsonb_typeof(p_expected) is distinct from 'object' or jsonb_typeof(p_before) is distinct from 'object' then
    raise exception 'Expected and previous values must be objects' using errcode = '22023';
  end if;
  for v_key in select jsonb_object_keys(p_expected || p_before) loop
    if not v_key = any (v_allowed) then
      raise exception 'Column % cannot be undone', v_key using errcode = '22023';
    end if;
    if not (p_expected ? v_key and p_before ? v_key) then
      raise exception 'Column % needs both its expected and its previous value', v_key using errcode = '22023';
    end if;
  end loop;

  select * into v_cur from public.business_status s
  where s.business_id = p_id and s.team_id = v_team
  for update;
  if not found then
    return false;
  end if;
  v_exp := jsonb_populate_record(null::public.business_status, p_expected);
  v_bef := jsonb_populate_record(null::public.business_status, p_before);

  if (p_expected ? 'status' and v_cur.status is distinct from coalesce(v_exp.status, 'open'))
     or (p_expected ? 'notes' and v_cur.notes is distinct from v_exp.notes)
     or (p_expected ? 'callback_date' and v_cur.callback_date is distinct from v_exp.callback_date)
     or (p_expected ? 'corrected_phone' and v_cur.corrected_phone is distinct from v_exp.corrected_phone)
     or (p_expected ? 'contact_name' and v_cur.contact_name is distinct from v_exp.contact_name)
     or (p_expected ? 'contact_phone' and v_cur.contact_phone is distinct from v_exp.contact_phone)
     or (p_expected ? 'contact_role' and v_cur.contact_role is distinct from v_exp.contact_role)
     or (p_expected ? 'appointment_at' and v_cur.appointment_at is distinct from v_exp.appointment_at)
     or (p_expected ? 'appointment_note' and v_cur.appointment_note is distinct from v_exp.appointment_note)
     or (p_expected ? 'deal_stage' and v_cur.deal_stage is distinct from v_exp.deal_stage)
     or (p_expected ? 'deal_value' and v_cur.deal_value is distinct from v_exp.deal_value) then
    return false;
  end if;

  update public.business_status s set
    status = case when p_before ? 'status' then coalesce(v_bef.status, 'open') else s.status end,
    notes = case when p_before ? 'notes' then v_bef.notes else s.notes end,
    callback_date = case when p_before ? 'callback_date' then v_bef.callback_date else s.callback_date end,
    corrected_phone = case when p_before ? 'corrected_phone' then v_bef.corrected_phone else s.corrected_phone end,
    contact_name = case when p_before ? 'contact_name' then v_bef.contact_name else s.contact_name end,
    contact_phone = case when p_before ? 'contact_phone' then v_bef.contact_phone else s.contact_phone end,
    contact_role = case when p_before ? 'contact_role' then v_bef.contact_role else s.contact_role end,
    appointment_at = case when p_before ? 'appointment_at' then v_bef.appointment_at else s.appointment_at end,
    appointment_note = case when p_before ? 'appointment_note' then v_bef.appointment_note else s.appointment_note end,
    deal_stage = case when p_before ? 'deal_stage' then v_bef.deal_stage else s.deal_stage end,
    deal_value = case when p_before ? 'deal_value' then v_bef.deal_value else s.deal_value end
  where s.business_id = p_id and s.team_id = v_team;
  return true;
end
$$;

-- Takes a business off every team's maps and puts it on the do-not-call list.
create function public.mark_do_not_call(p_business_id uuid, p_reason text default null)
returns void
language plpgsql volatile security definer set search_path = '' as $$
declare
  v_team uuid := public.current_team_id();
  v_business public.businesses;
begin
  if auth.uid() is null or v_team is null then
    raise exception 'Only team members can do this' using errcode = '42501';
  end if;
  select * into v_business from public.businesses b where b.id = p_business_id for update;
  if not found then
    raise exception 'Business not found';
  end if;
  insert into public.do_not_call (business_id, name, phone, reason, created_by)
  values (v_business.id, v_business.name, v_business.phone, nullif(btrim(p_reason), ''), auth.uid())
  on conflict (business_id) do nothing;
  update public.businesses b set hidden = true, updated_at = now() where b.id = v_business.id and not b.hidden;
  -- Team rows carry the change to every teammate's map.
  insert into public.business_status (business_id, team_id, hidden) values (v_business.id, v_team, true)
  on conflict (business_id, team_id) do update set hidden = true;
  update public.business_status s set hidden = true where s.business_id = v_business.id and not s.hidden;
end
$$;

-- Administrators only: removes the business and every team's work on it; the do-not-call entry
-- stays behind (marked erased) so catalogue updates cannot bring it back.
create function public.erase_business(p_business_id uuid, p_reason text)
returns void
language plpgsql volatile security definer set search_path = '' as $$
declare
  v_business public.businesses;
begin
  if not public.is_app_admin() then
    raise exception 'Only administrators can erase a business' using errcode = '42501';
  end if;
  if p_business_id is null then
    raise exception 'No business given' using errcode = '22004';
  end if;
  select * into v_business from public.businesses b where b.id = p_business_id for update;
  if not found then
    raise exception 'Business not found';
  end if;
  insert into public.do_not_call (business_id, name, phone, reason, erased, created_by)
  values (v_business.id, v_business.name, v_business.phone, nullif(btrim(p_reason), ''), true, auth.uid())
  on conflict (business_id) do update
    set erased = true, reason = coalesce(excluded.reason, public.do_not_call.reason);
  delete from public.businesses b where b.id = v_business.id;
end
$$;

-- Calls and status changes of the business by the caller's team, newest first.
create function public.business_history(p_business_id uuid)
returns table (at timestamptz, kind text, who text, outcome text, note text, old_status text, new_status text)
language sql stable as $$
  with team as (select public.current_team_id() as id),
  events as (
    select c.created_at as at, 'call'::text as kind, c.user_id, c.outcome, c.note,
           null::text as old_status, null::text as new_status, c.id::text as tie
    from public.call_log c, team
    where c.business_id = p_business_id and c.team_id = team.id
    union all
    select h.changed_at, 'status', h.user_id, null, null, h.old_status, h.new_status, h.id::text
    from public.business_status_changes h, team
    where h.business_id = p_business_id and h.team_id = team.id)
  select e.at, e.kind,
         (select m.display_name from public.team_members m, team where m.team_id = team.id and m.user_id = e.user_id),
         e.outcome, e.note, e.old_status, e.new_status
  from events e
  order by e.at desc, e.kind, e.tie desc
$$;

-- Google place lookups a user may make per day.
create function public.google_lookup_daily_quota() returns integer
language sql immutable as $$ select 100 $$;

-- Counts one lookup for the caller today and answers how many are left; none left is an error,
-- so that no lookup runs past the quota.
create function public.register_google_lookup(p_business_id uuid)
returns integer
language plpgsql volatile security definer set search_path = '' as $$
declare
  v_day date := public.lead_today();
  v_used integer;
begin
  if auth.uid() is null then
    raise exception 'Sign in first' using errcode = '42501';
  end if;
  if not exists (select 1 from public.businesses b where b.id = p_business_id and not b.hidden) then
    raise exception 'Business not found';
  end if;
  insert into public.google_lookups as g (user_id, day, lookups) values (auth.uid(), v_day, 1)
  on conflict (user_id, day) do update set lookups = g.lookups + 1
    where g.lookups < public.google_lookup_daily_quota()
  returning g.lookups into v_used;
  if v_used is null then
    raise exception 'No Google lookups left for today';
  end if;
  return public.google_lookup_daily_quota() - v_used;
end
$$;

create function public.set_google_place_id(p_business_id uuid, p_place_id text)
returns void
language plpgsql volatile security definer set search_path = '' as $$
begin
  if public.current_team_id() is null then
    raise exception 'Only team members can do this' using errcode = '42501';
  end if;
  -- The id goes into request paths later: letters, digits, "_" and "-" only.
  if p_place_id is null or p_place_id !~ '^[A-Za-z0-9_-]{1,255}$' then
    raise exception 'Invalid place id' using errcode = '22023';
  end if;
  update public.businesses b set google_place_id = p_place_id, updated_at = now()
  where b.id = p_business_id and not b.hidden;
  if not found then
    raise exception 'Business not found';
  end if;
end
$$;

revoke all on function
  public.undo_business_change(uuid, uuid, jsonb, jsonb), public.mark_do_not_call(uuid, text),
  public.erase_business(uuid, text), public.business_history(uuid), public.google_lookup_daily_quota(),
  public.register_google_lookup(uuid), public.set_google_place_id(uuid, text)
  from public;
grant execute on function
  public.undo_business_change(uuid, uuid, jsonb, jsonb), public.mark_do_not_call(uuid, text),
  public.erase_business(uuid, text), public.business_history(uuid), public.google_lookup_daily_quota(),
  public.register_google_lookup(uuid), public.set_google_place_id(uuid, text)
  to authenticated, service_role;
