-- Which seller answers for which business, and what the team knows about a record's quality:
-- possible duplicates in the catalogue and the team's reports.

-- Great-circle distance in metres.
create function public.distance_m(p_lat1 double precision, p_lng1 double precision,
                                  p_lat2 double precision, p_lng2 double precision) returns double precision
language sql immutable parallel safe set search_path = '' as $$
  select 2 * 6371000 * asin(sqrt(
           power(sin(radians(p_lat2 - p_lat1) / 2), 2)
           + cos(radians(p_lat1)) * cos(radians(p_lat2)) * power(sin(radians(p_lng2 - p_lng1) / 2), 2)))
$$;

-- Only the digits of a telephone number (a leading 0030 or +30 dropped), for comparing numbers.
create function public.phone_digits(p_phone text) returns text
language sql immutable parallel safe set search_path = '' as $$
  select nullif(regexp_replace(regexp_replace(coalesce(p_phone, ''), '\D', '', 'g'), '^(0030|30)(?=\d{10}$)', ''), '')
$$;

-- A name for comparing: lower case, Greek accents folded, blanks and punctuation collapsed.
create function public.name_key(p_name text) returns text
language sql immutable parallel safe set search_path = '' as $$
  select nullif(btrim(regexp_replace(
           translate(lower(coalesce(p_name, '')), 'άέήίόύώϊϋΐΰς', 'αεηιουωιυιυσ'),
           '[^[:alnum:]]+', ' ', 'g')), '')
$$;

-- Catalogue records near a business that look like the same one: the same number within 300 m,
-- or the same name within 150 m.
create function public.nearby_duplicates(p_business uuid)
returns table (id uuid, name text, phone text, address text, category_id uuid, distance_m double precision)
language sql stable set search_path = '' as $$
  select o.id, o.name, o.phone, o.address, o.category_id, public.distance_m(b.lat, b.lng, o.lat, o.lng)
  from public.businesses b
  join public.businesses o
    on o.id <> b.id and not o.hidden
   and o.lat between b.lat - 0.003 and b.lat + 0.003
   and o.lng between b.lng - 0.004 and b.lng + 0.004
  where b.id = p_business
    and ((public.phone_digits(o.phone) = public.phone_digits(b.phone)
          and public.distance_m(b.lat, b.lng, o.lat, o.lng) <= 300)
         or (public.name_key(o.name) = public.name_key(b.name)
             and public.distance_m(b.lat, b.lng, o.lat, o.lng) <= 150))
  order by 6, o.name, o.id
$$;

-- The team's assigned businesses with the team's status, in a fixed order so pages never
-- repeat or skip a row.
create function public.business_assignments_view(p_mine_only boolean default false)
returns table (business_id uuid, business_name text, user_id uuid, display_name text, status text, notes text,
               callback_date date, appointment_at timestamptz)
language plpgsql stable security definer set search_path = '' as $$
declare
  v_team uuid := public.require_team_member();
begin
  return query
  select a.business_id, b.name, a.user_id, m.display_name, coalesce(s.status, 'open'), s.notes, s.callback_date,
         s.appointment_at
  from public.business_assignments a
  join public.businesses b on b.id = a.business_id
  left join public.team_members m on m.team_id = a.team_id and m.user_id = a.user_id
  left join public.business_status s on s.business_id = a.business_id and s.team_id = a.team_id
  where a.team_id = v_team and (not coalesce(p_mine_only, false) or a.user_id = auth.uid())
  order by b.name, a.business_id;
end
$$;

create function public.business_quality_details(p_business_id uuid) returns jsonb
language plpgsql stable security definer set search_path = '' as $$
declare
  v_team uuid := public.require_team_member();
begin
  if not exists (select 1 from public.businesses b where b.id = p_business_id) then
    raise exception 'Business not found' using errcode = 'P0001';
  end if;
  return jsonb_build_object(
    'duplicates', coalesce((select jsonb_agg(jsonb_build_object('id', d.id, 'name', d.name, 'phone', d.phone,
                                                                'address', d.address,
                                                                'distance_m', round(d.distance_m::numeric, 1))
                                             order by d.distance_m, d.id)
                            from public.nearby_duplicates(p_business_id) d), '[]'::jsonb),
    'reports', coalesce((select jsonb_agg(jsonb_build_object('id', r.id, 'kind', r.kind, 'note', r.note,
                                                             'created_at', r.created_at, 'resolved_at', r.resolved_at)
                                          order by r.created_at desc, r.id)
                         from public.business_reports r
                         where r.team_id = v_team and r.business_id = p_business_id), '[]'::jsonb));
end
$$;

-- The owner names the seller who answers for a business, or clears it with null.
create function public.set_business_assignee(p_business_id uuid, p_user_id uuid) returns void
language plpgsql volatile security definer set search_path = '' as $$
declare
  v_team uuid := public.require_team_owner();
begin
  if not exists (select 1 from public.businesses b where b.id = p_business_id) then
    raise exception 'Business not found' using errcode = 'P0001';
  end if;
  if p_user_id is null then
    delete from public.business_assignments a where a.team_id = v_team and a.business_id = p_business_id;
    return;
  end if;
  if not exists (select 1 from public.team_members m where m.team_id = v_team and m.user_id = p_user_id) then
    raise exception 'The user is not a member of this team' using errcode = '22023';
  end if;
  insert into public.business_assignments (team_id, business_id, user_id, assigned_by)
  values (v_team, p_business_id, p_user_id, auth.uid())
  on conflict (team_id, business_id)
  do update set user_id = excluded.user_id, assigned_by = excluded.assigned_by, assigned_at = now();
end
$$;

-- Closes a report: the owner of the report's team, or an administrator. A closed report stays
-- closed as it was.
create function public.resolve_business_report(p_report_id uuid) returns void
language plpgsql volatile security definer set search_path = '' as $$
declare
  v_report public.business_reports;
begin
  select * into v_report from public.business_reports r where r.id = p_report_id for update;
  if not found or not (public.is_app_admin()
                       or (v_report.team_id = public.current_team_id() and public.is_team_owner(v_report.team_id))) then
    raise exception 'Only the team owner or an administrator can do this' using errcode = '42501';
  end if;
  update public.business_reports r set resolved_at = now(), resolved_by = auth.uid()
  where r.id = v_report.id and r.resolved_at is null;
end
$$;

revoke all on function public.distance_m(double precision, double precision, double precision, double precision),
  public.phone_digits(text), public.name_key(text), public.nearby_duplicates(uuid),
  public.business_assignments_view(boolean), public.business_quality_details(uuid),
  public.set_business_assignee(uuid, uuid), public.resolve_business_report(uuid) from public;
grant execute on function public.distance_m(double precision, double precision, double precision, double precision),
  public.phone_digits(text), public.name_key(text), public.business_assignments_view(boolean),
  public.business_quality_details(uuid), public.set_business_assignee(uuid, uuid),
  public.resolve_business_report(uuid) to authenticated, service_role;
grant execute on function public.nearby_duplicates(uuid) to service_role;
