-- Two sellers of a team may work on one business at the same moment. A field the card saves as a
-- whole value (the notes, the contact person, the corrected phone, the deal value, the
-- appointment note) is saved against the value the seller started from: while the row still holds
-- that value the save is applied, and when a teammate saved the field meanwhile it is refused, so
-- neither save silently replaces the other. A dictated line is added to the notes as they are
-- stored at that moment, so two dictations never refuse each other.
--
-- POST /rest/v1/rpc/save_business_status with
--   p_business_id, p_team_id  the row (the team must be the caller's current team);
--   p_changes                 status columns to their new values (null clears);
--   p_base                    status columns to the values the seller started from; each must
--                             still be stored (compared as the column's type, an empty text as none);
--   p_notes_line              a line added under the stored notes (not together with "notes").
-- Answers the stored row as an object. A refusal is 409 with the code "PT409" and, in "details",
-- the JSON text {"columns": [the columns that changed], "row": the stored row}.
create function public.save_business_status(p_business_id uuid, p_team_id uuid, p_changes jsonb default '{}',
                                            p_base jsonb default '{}', p_notes_line text default null)
returns jsonb
language plpgsql volatile set search_path = '' as $$
declare
  v_team uuid := public.current_team_id();
  v_allowed text[] := array['status', 'notes', 'callback_date', 'corrected_phone', 'contact_name', 'contact_phone',
                            'contact_role', 'appointment_at', 'appointment_note', 'deal_stage', 'deal_value'];
  v_changes jsonb := coalesce(p_changes, '{}');
  v_given jsonb := coalesce(p_base, '{}');
  v_line text := nullif(btrim(p_notes_line), '');
  v_key text;
  v_cur public.business_status;
  v_base public.business_status;
  v_new public.business_status;
  v_changed text[];
  v_stored boolean;
begin
  if v_team is null or p_team_id is distinct from v_team then
    raise exception 'Not a member of this team' using errcode = '42501';
  end if;
  if p_business_id is null then
    raise exception 'No business given' using errcode = '22004';
  end if;
  if jsonb_typeof(v_changes) <> 'object' or jsonb_typeof(v_given) <> 'object' then
    raise exception 'Changes and starting values must be objects' using errcode = '22023';
  end if;
  for v_key in select jsonb_object_keys(v_changes || v_given) loop
    if not v_key = any (v_allowed) then
      raise exception 'Column % cannot be saved here', v_key using errcode = '22023';
    end if;
  end loop;
  if v_line is not null and v_changes ? 'notes' then
    raise exception 'Notes are either saved whole or added to, not both' using errcode = '22023';
  end if;
  v_new := jsonb_populate_record(null::public.business_status, v_changes);
  v_base := jsonb_populate_record(null::public.business_status, v_given);

  loop
    select * into v_cur from public.business_status s
    where s.business_id = p_business_id and s.team_id = v_team
    for update;
    v_stored := found;
    if not v_stored then
      -- No row yet: the seller started from the empty one.
      v_cur := jsonb_populate_record(null::public.business_status,
                                     jsonb_build_object('business_id', p_business_id, 'team_id', v_team, 'status', 'open'));
    end if;

    select coalesce(array_agg(c.name order by c.n), '{}') into v_changed
    from (values
      (1, 'status', v_given ? 'status' and v_cur.status is distinct from coalesce(v_base.status, 'open')),
      (2, 'notes', v_given ? 'notes' and nullif(v_cur.notes, '') is distinct from nullif(v_base.notes, '')),
      (3, 'callback_date', v_given ? 'callback_date' and v_cur.callback_date is distinct from v_base.callback_date),
      (4, 'corrected_phone', v_given ? 'corrected_phone'
                             and nullif(v_cur.corrected_phone, '') is distinct from nullif(v_base.corrected_phone, '')),
      (5, 'contact_name', v_given ? 'contact_name'
                          and nullif(v_cur.contact_name, '') is distinct from nullif(v_base.contact_name, '')),
      (6, 'contact_phone', v_given ? 'contact_phone'
                           and nullif(v_cur.contact_phone, '') is distinct from nullif(v_base.contact_phone, '')),
      (7, 'contact_role', v_given ? 'contact_role'
                          and nullif(v_cur.contact_role, '') is distinct from nullif(v_base.contact_role, '')),
      (8, 'appointment_at', v_given ? 'appointment_at' and v_cur.appointment_at is distinct from v_base.appointment_at),
      (9, 'appointment_note', v_given ? 'appointment_note'
                              and nullif(v_cur.appointment_note, '') is distinct from nullif(v_base.appointment_note, '')),
      (10, 'deal_stage', v_given ? 'deal_stage' and v_cur.deal_stage is distinct from v_base.deal_stage),
      (11, 'deal_value', v_given ? 'deal_value' and v_cur.deal_value is distinct from v_base.deal_value)
    ) as c(n, name, differs)
    where c.differs;
    if cardinality(v_changed) > 0 then
      raise exception 'Changed meanwhile by a teammate' using errcode = 'PT409',
        detail = jsonb_build_object('columns', to_jsonb(v_changed), 'row', to_jsonb(v_cur))::text,
        hint = 'Show the stored value and save again on purpose.';
    end if;

    if v_stored then
      update public.business_status s set
        status = case when v_changes ? 'status' then coalesce(v_new.status, 'open') else s.status end,
        notes = case when v_changes ? 'notes' then v_new.notes
                     when v_line is not null then concat_ws(E'\n', nullif(btrim(s.notes), ''), v_line)
                     else s.notes end,
        callback_date = case when v_changes ? 'callback_date' then v_new.callback_date else s.callback_date end,
        corrected_phone = case when v_changes ? 'corrected_phone' then v_new.corrected_phone else s.corrected_phone end,
        contact_name = case when v_changes ? 'contact_name' then v_new.contact_name else s.contact_name end,
        contact_phone = case when v_changes ? 'contact_phone' then v_new.contact_phone else s.contact_phone end,
        contact_role = case when v_changes ? 'contact_role' then v_new.contact_role else s.contact_role end,
        appointment_at = case when v_changes ? 'appointment_at' then v_new.appointment_at else s.appointment_at end,
        appointment_note = case when v_changes ? 'appointment_note' then v_new.appointment_note else s.appointment_note end,
        deal_stage = case when v_changes ? 'deal_stage' then v_new.deal_stage else s.deal_stage end,
        deal_value = case when v_changes ? 'deal_value' then v_new.deal_value else s.deal_value end
      where s.business_id = p_business_id and s.team_id = v_team
      returning * into v_cur;
      return to_jsonb(v_cur);
    end if;

    insert into public.business_status (business_id, team_id, status, notes, callback_date, corrected_phone,
                                        contact_name, contact_phone, contact_role, appointment_at, appointment_note,
                                        deal_stage, deal_value)
    values (p_business_id, v_team, coalesce(v_new.status, 'open'), coalesce(v_new.notes, v_line), v_new.callback_date,
            v_new.corrected_phone, v_new.contact_name, v_new.contact_phone, v_new.contact_role, v_new.appointment_at,
            v_new.appointment_note, v_new.deal_stage, v_new.deal_value)
    on conflict (business_id, team_id) do nothing
    returning * into v_cur;
    if found then
      return to_jsonb(v_cur);
    end if;
    -- A teammate's first save of this row came in between: decide again against it.
  end loop;
end
$$;

revoke all on function public.save_business_status(uuid, uuid, jsonb, jsonb, text) from public;
grant execute on function public.save_business_status(uuid, uuid, jsonb, jsonb, text) to authenticated, service_role;
