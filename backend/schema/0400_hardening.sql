-- Limits and rights that hold whoever calls: text sizes where the columns had none, the second
-- factor for administrator procedures, the call marks set only by the database.

-- Text a user types has a sensible size. NOT VALID: rows already stored are left as they are,
-- every new or changed row is checked.
alter table public.business_status
  add constraint business_status_text_sizes check (
    char_length(notes) <= 4000 and char_length(appointment_note) <= 4000
    and char_length(corrected_phone) <= 64 and char_length(contact_phone) <= 64
    and char_length(contact_name) <= 200 and char_length(contact_role) <= 200) not valid;
alter table public.call_log add constraint call_log_note_size check (char_length(note) <= 4000) not valid;
alter table public.business_reports add constraint business_reports_note_size check (char_length(note) <= 4000) not valid;
alter table public.teams add constraint teams_name_size check (char_length(name) <= 200) not valid;
alter table public.team_members add constraint team_members_display_name_size check (char_length(display_name) <= 200) not valid;
alter table public.call_scripts add constraint call_scripts_body_size check (char_length(body) <= 20000) not valid;
alter table public.business_submissions
  add constraint business_submissions_text_sizes check (
    char_length(name) <= 300 and char_length(address) <= 500 and char_length(phone) <= 64
    and char_length(website) <= 2048 and char_length(review_note) <= 4000) not valid;
alter table public.do_not_call add constraint do_not_call_reason_size check (char_length(reason) <= 1000) not valid;

-- Administrator procedures: besides being an administrator, the session must have passed the
-- second factor whenever the policy asks one of the caller (a password-only token is not enough).
create or replace function public.require_app_admin() returns void
language plpgsql stable security definer set search_path = '' as $$
begin
  if not public.is_app_admin() then
    raise exception 'Only administrators can do this' using errcode = '42501';
  end if;
  if coalesce(auth.jwt() ->> 'aal', '') <> 'aal2' and coalesce((public.mfa_policy() ->> 'required')::boolean, true) then
    raise exception 'This needs a session that has passed the second factor'
      using errcode = '42501', hint = 'Sign in with the second factor (aal2) and try again.';
  end if;
end
$$;

-- Erasing a business goes through the same check as every administrator procedure.
create or replace function public.erase_business(p_business_id uuid, p_reason text)
returns void
language plpgsql volatile security definer set search_path = '' as $$
declare
  v_business public.businesses;
begin
  perform public.require_app_admin();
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

-- Who called last, and when, is written by the database when a call is logged (from the caller's
-- own session, see call_log_mark_status); clients may no longer write either column.
revoke insert (last_called_by, last_called_at), update (last_called_by, last_called_at)
  on public.business_status from authenticated;
