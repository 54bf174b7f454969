-- The caller's favourite businesses as full business rows with the current team's status, newest
-- favourite first; businesses off the maps are left out.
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
  v_team uuid := public.current_team_id();
begin
  if v_user is null then
    raise exception 'Only signed-in users can do this' using errcode = '42501';
  end if;
  return query
  select r.* from public.lead_business_rows(
    v_team,
    array(select f.business_id
          from public.business_favorites f
          join public.businesses b on b.id = f.business_id
          left join public.business_status s on s.business_id = b.id and s.team_id = v_team
          where f.user_id = v_user and not b.hidden and not coalesce(s.hidden, false)
          order by f.created_at desc, f.business_id)) r;
end
$$;

revoke all on function public.my_favorite_businesses() from public;
grant execute on function public.my_favorite_businesses() to authenticated, service_role;
