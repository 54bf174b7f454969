-- The caller's favourite businesses as full business rows with the current team's status.
create function public.my_favorite_businesses()
returns table (id uuid, name text, category_id uuid, area_id uuid, lat double precision, lng double precision,
               address text, phone text, email text, website text, website_status text, social jsonb,
               is_chain boolean, google_place_id text, discovered boolean, first_seen_at timestamptz,
               tag_ids uuid[], status text, notes text, callback_date date, corrected_phone text,
               last_called_by uuid, last_called_at timestamptz, contact_name text, contact_phone text,
               contact_role text, appointment_at timestamptz, appointment_note text, deal_stage text,
               deal_value numeric)
language plpgsql stable security definer set search_path = '' as $$
declare
  v_user uuid := auth.uid();
begin
  if v_user is null then
    raise exception 'Only signed-in users can do this' using errcode = '42501';
  end if;
  return query
  select r.* from public.lead_business_rows(
    public.current_team_id(),
    array(select f.business_id from public.business_favorites f
          join public.businesses b on b.id = f.business_id
          where f.user_id = v_user and not b.hidden
          order by f.created_at desc, f.business_id)) r;
end
$$;

revoke all on function public.my_favorite_businesses() from public;
grant execute on function public.my_favorite_businesses() to authenticated, service_role;
