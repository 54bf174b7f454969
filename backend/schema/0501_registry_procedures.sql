-- The registry procedures of the business card, the registry radar page, the radar form and the
-- digest switch. Every one needs a team member; radars and leads belong to the caller's team.

-- The registry company linked to a business, or none.
create function public.gemi_linked_company(p_business uuid) returns bigint
language sql stable security definer set search_path = '' as $$
  select l.ar_gemi from public.gemi_business_links l where l.business_id = p_business
$$;

-- The registry record of the business's linked company, or null while it is not linked.
create function public.business_gemi(p_business uuid) returns jsonb
language plpgsql stable security definer set search_path = '' as $$
declare
  v_result jsonb;
begin
  perform public.require_team_member();
  select jsonb_build_object(
           'ar_gemi', c.ar_gemi, 'afm', c.afm, 'name', c.name, 'legal_type', c.legal_type, 'status', c.status,
           'is_active', c.is_active, 'incorporation_date', c.incorporation_date,
           'last_status_change', c.record -> 'last_status_change',
           'kad', to_jsonb(c.kad), 'kad_descr', to_jsonb(c.kad_descr),
           'objective', c.record -> 'objective', 'gemi_office', c.record -> 'gemi_office',
           'activity_history', coalesce(c.record -> 'activity_history', '[]'::jsonb),
           'branch_list', coalesce(c.record -> 'branch_list', '[]'::jsonb),
           'branch_count', coalesce(c.record -> 'branch_count',
                                    to_jsonb(jsonb_array_length(coalesce(c.record -> 'branch_list', '[]'::jsonb)))),
           'decisions', coalesce(c.record -> 'decisions', '[]'::jsonb),
           'capital', c.record -> 'capital', 'capital_currency', c.record -> 'capital_currency',
           'capital_extra', c.record -> 'capital_extra', 'capital_guarantee', c.record -> 'capital_guarantee',
           'stocks', coalesce(c.record -> 'stocks', '[]'::jsonb))
  into v_result
  from public.gemi_business_links l
  join public.gemi_companies c on c.ar_gemi = l.ar_gemi
  where l.business_id = p_business;
  return v_result;
end
$$;

-- Candidates for a business that is not linked yet, best first; none once it is linked.
create function public.business_gemi_suggestions(p_business uuid) returns jsonb
language plpgsql stable security definer set search_path = '' as $$
begin
  perform public.require_team_member();
  if public.gemi_linked_company(p_business) is not null then
    return '[]'::jsonb;
  end if;
  return coalesce((
    select jsonb_agg(jsonb_build_object(
             'ar_gemi', c.ar_gemi, 'name', c.name, 'afm', c.afm, 'titles', to_jsonb(c.titles),
             'legal_type', c.legal_type, 'address', nullif(concat_ws(' ', c.street, c.street_number), ''),
             'city', c.city, 'is_active', c.is_active, 'reasons', s.reasons, 'score', s.score)
           order by s.score desc, c.ar_gemi)
    from public.gemi_link_suggestions s
    join public.gemi_companies c on c.ar_gemi = s.ar_gemi
    where s.business_id = p_business
      and not exists (select 1 from public.gemi_rejected_links r
                      where r.business_id = s.business_id and r.ar_gemi = s.ar_gemi)), '[]'::jsonb);
end
$$;

-- Confirms a candidate as the business's registry company, or rejects it for good.
create function public.gemi_link_decide(p_business uuid, p_ar_gemi bigint, p_confirm boolean) returns void
language plpgsql volatile security definer set search_path = '' as $$
declare
  v_user uuid := auth.uid();
begin
  perform public.require_team_member();
  if p_business is null or p_ar_gemi is null or p_confirm is null then
    raise exception 'Business, registry number and decision are required' using errcode = '22023';
  end if;
  if not exists (select 1 from public.businesses b where b.id = p_business) then
    raise exception 'Unknown business' using errcode = '22023';
  end if;
  if not exists (select 1 from public.gemi_companies c where c.ar_gemi = p_ar_gemi) then
    raise exception 'Unknown registry company' using errcode = '22023';
  end if;
  if p_confirm then
    insert into public.gemi_business_links (business_id, ar_gemi, decided_by)
    values (p_business, p_ar_gemi, v_user)
    on conflict (business_id) do update
      set ar_gemi = excluded.ar_gemi, decided_by = excluded.decided_by, decided_at = now();
    delete from public.gemi_rejected_links r where r.business_id = p_business and r.ar_gemi = p_ar_gemi;
  else
    insert into public.gemi_rejected_links (business_id, ar_gemi, decided_by)
    values (p_business, p_ar_gemi, v_user)
    on conflict (business_id, ar_gemi) do update set decided_by = excluded.decided_by, decided_at = now();
    delete from public.gemi_business_links l where l.business_id = p_business and l.ar_gemi = p_ar_gemi;
  end if;
end
$$;

-- An activity code as digits only, so that "56.10" and "5610" both cover "56.10.11".
create function public.gemi_kad_digits(p_code text) returns text
language sql immutable parallel safe strict set search_path = '' as $$
  select pg_catalog.regexp_replace(p_code, '\D', '', 'g')
$$;

-- The companies a radar finds: founded in the last 45 days, with an activity code under one of
-- the radar's codes, in one of its prefectures and of one of its legal forms (an empty list does
-- not restrict), each with the reason it matched.
create function public.gemi_radar_matches(p_radar uuid)
returns table (ar_gemi bigint, reason jsonb)
language sql stable security definer set search_path = '' as $$
  select c.ar_gemi,
         jsonb_build_object('radar', r.name)
         || case when cardinality(r.kad) > 0 then jsonb_build_object('kad', to_jsonb(k.codes)) else '{}'::jsonb end
         || case when cardinality(r.prefectures) > 0 then jsonb_build_object('prefecture', c.prefecture) else '{}'::jsonb end
         || case when cardinality(r.legal_types) > 0 then jsonb_build_object('legal_type', c.legal_type) else '{}'::jsonb end
  from public.gemi_radars r
  join public.gemi_companies c
    on c.incorporation_date >= (now() at time zone 'Europe/Athens')::date - 45
   and (cardinality(r.prefectures) = 0 or c.prefecture = any (r.prefectures))
   and (cardinality(r.legal_types) = 0 or c.legal_type = any (r.legal_types))
  cross join lateral (
    select array_agg(rk order by rk) as codes
    from unnest(r.kad) rk
    where exists (select 1 from unnest(c.kad) ck
                  where public.gemi_kad_digits(ck) like public.gemi_kad_digits(rk) || '%')
  ) k
  where r.id = p_radar and (cardinality(r.kad) = 0 or k.codes is not null)
$$;

-- Saves a radar of the caller's team (a new one without an id) and, when it is active, adds the
-- companies it finds now to the team's leads. Answers {"matched": the companies found}.
create function public.gemi_radar_save(p_id uuid, p_name text, p_kad text[], p_prefectures text[],
                                       p_legal_types text[], p_active boolean) returns jsonb
language plpgsql volatile security definer set search_path = '' as $$
declare
  v_team uuid := public.require_team_member();
  v_radar public.gemi_radars;
  v_matched integer := 0;
begin
  if p_id is null then
    insert into public.gemi_radars (team_id, name, kad, prefectures, legal_types, active, created_by)
    values (v_team, btrim(p_name), coalesce(p_kad, '{}'), coalesce(p_prefectures, '{}'),
            coalesce(p_legal_types, '{}'), coalesce(p_active, true), auth.uid())
    returning * into v_radar;
  else
    update public.gemi_radars r
    set name = btrim(p_name), kad = coalesce(p_kad, '{}'), prefectures = coalesce(p_prefectures, '{}'),
        legal_types = coalesce(p_legal_types, '{}'), active = coalesce(p_active, true)
    where r.id = p_id and r.team_id = v_team
    returning * into v_radar;
    if not found then
      raise exception 'Unknown radar' using errcode = 'P0002';
    end if;
  end if;
  if v_radar.active then
    insert into public.gemi_leads (team_id, ar_gemi, radar_id, reason, business_id)
    select v_team, m.ar_gemi, v_radar.id, m.reason,
           (select l.business_id from public.gemi_business_links l where l.ar_gemi = m.ar_gemi
            order by l.decided_at desc limit 1)
    from public.gemi_radar_matches(v_radar.id) m
    on conflict (team_id, ar_gemi) do nothing;
    select count(*) into v_matched from public.gemi_radar_matches(v_radar.id);
  end if;
  return jsonb_build_object('matched', v_matched);
end
$$;

-- Deletes a radar of the caller's team; the leads it found stay.
create function public.gemi_radar_delete(p_id uuid) returns void
language plpgsql volatile security definer set search_path = '' as $$
declare
  v_team uuid := public.require_team_member();
begin
  delete from public.gemi_radars r where r.id = p_id and r.team_id = v_team;
end
$$;

-- The caller's team's leads, newest first. The query matches the name or a distinctive title
-- (accents and case ignored) or the start of the VAT number.
create function public.gemi_leads_list(p_radar uuid, p_status text, p_favorites boolean, p_query text,
                                       p_limit integer default 1000) returns jsonb
language plpgsql stable security definer set search_path = '' as $$
declare
  v_team uuid := public.require_team_member();
  v_text text := public.fold_greek(btrim(coalesce(p_query, '')));
  v_like text := '%' || public.like_literal(public.fold_greek(btrim(coalesce(p_query, '')))) || '%';
begin
  return coalesce((
    select jsonb_agg(x.lead order by x.created_at desc, x.ar_gemi)
    from (
      select l.created_at, l.ar_gemi, jsonb_build_object(
               'ar_gemi', c.ar_gemi, 'name', c.name, 'afm', c.afm, 'titles', to_jsonb(c.titles),
               'legal_type', c.legal_type, 'street', c.street, 'street_number', c.street_number,
               'zip_code', c.zip_code, 'city', c.city, 'municipality', c.municipality, 'prefecture', c.prefecture,
               'email', c.email, 'website', c.website, 'kad', to_jsonb(c.kad), 'kad_descr', to_jsonb(c.kad_descr),
               'incorporation_date', c.incorporation_date, 'radar_id', l.radar_id, 'reason', l.reason,
               'status', l.status, 'favorite', l.favorite, 'note', l.note, 'created_at', l.created_at,
               'business_id', l.business_id) as lead
      from public.gemi_leads l
      join public.gemi_companies c on c.ar_gemi = l.ar_gemi
      where l.team_id = v_team
        and (p_radar is null or l.radar_id = p_radar)
        and (p_status is null or l.status = p_status)
        and (not coalesce(p_favorites, false) or l.favorite)
        and (v_text = ''
             or public.fold_greek(c.name) like v_like
             or exists (select 1 from unnest(c.titles) t where public.fold_greek(t) like v_like)
             or c.afm like public.like_literal(v_text) || '%')
      order by l.created_at desc, l.ar_gemi
      limit least(greatest(coalesce(p_limit, 1000), 0), 1000)
    ) x), '[]'::jsonb);
end
$$;

-- Changes a lead of the caller's team: a null status or note leaves it as it is.
create function public.gemi_lead_update(p_ar_gemi bigint, p_status text, p_favorite boolean, p_note text)
returns void
language plpgsql volatile security definer set search_path = '' as $$
declare
  v_team uuid := public.require_team_member();
begin
  update public.gemi_leads l
  set status = coalesce(p_status, l.status), favorite = coalesce(p_favorite, l.favorite),
      note = coalesce(p_note, l.note), updated_at = now()
  where l.team_id = v_team and l.ar_gemi = p_ar_gemi;
  if not found then
    raise exception 'Unknown lead' using errcode = 'P0002';
  end if;
end
$$;

-- The radar form's lists: the prefectures and legal forms of the registry and the descriptions of
-- the given activity codes, in the order asked (json keeps it).
create function public.gemi_options(p_kad text[] default '{}') returns json
language plpgsql stable security definer set search_path = '' as $$
begin
  perform public.require_team_member();
  return json_build_object(
    'prefectures', coalesce((select json_agg(p.prefecture order by p.prefecture)
                             from (select distinct c.prefecture from public.gemi_companies c
                                   where c.prefecture is not null) p), '[]'::json),
    'legal_types', coalesce((select json_agg(t.legal_type order by t.legal_type)
                             from (select distinct c.legal_type from public.gemi_companies c
                                   where c.legal_type is not null) t), '[]'::json),
    'kad', coalesce((select json_object_agg(k.code, coalesce(d.descr, k.code) order by k.ord)
                     from (select distinct on (u.code) u.code, u.ord
                           from unnest(coalesce(p_kad, '{}')) with ordinality u(code, ord)
                           order by u.code, u.ord) k
                     left join public.gemi_kad_codes d on d.code = k.code), '{}'::json));
end
$$;

-- Activity codes by code (the start of the digits) or by a word of the description; at most 50.
create function public.gemi_activity_search(p_query text) returns jsonb
language plpgsql stable security definer set search_path = '' as $$
declare
  v_text text := public.fold_greek(btrim(coalesce(p_query, '')));
  v_digits text := public.gemi_kad_digits(coalesce(p_query, ''));
begin
  perform public.require_team_member();
  if v_text = '' then
    return '[]'::jsonb;
  end if;
  return coalesce((
    select jsonb_agg(jsonb_build_object('id', k.code, 'descr', k.descr) order by k.code)
    from (select d.code, d.descr from public.gemi_kad_codes d
          where case when v_text ~ '^[0-9. ]+$'
                     then public.gemi_kad_digits(d.code) like v_digits || '%'
                     else public.fold_greek(d.descr) like '%' || public.like_literal(v_text) || '%' end
          order by d.code
          limit 50) k), '[]'::jsonb);
end
$$;

-- The caller's choice of the morning digest; on unless switched off.
create function public.gemi_digest_get() returns boolean
language plpgsql stable security definer set search_path = '' as $$
begin
  if auth.uid() is null then
    raise exception 'Only signed-in users can do this' using errcode = '42501';
  end if;
  return coalesce((select s.enabled from public.gemi_digest_settings s where s.user_id = auth.uid()), true);
end
$$;

create function public.gemi_digest_set(p_enabled boolean) returns void
language plpgsql volatile security definer set search_path = '' as $$
begin
  if auth.uid() is null then
    raise exception 'Only signed-in users can do this' using errcode = '42501';
  end if;
  insert into public.gemi_digest_settings (user_id, enabled) values (auth.uid(), coalesce(p_enabled, true))
  on conflict (user_id) do update set enabled = excluded.enabled, updated_at = now();
end
$$;

revoke all on function public.gemi_linked_company(uuid), public.business_gemi(uuid),
  public.business_gemi_suggestions(uuid), public.gemi_link_decide(uuid, bigint, boolean),
  public.gemi_kad_digits(text), public.gemi_radar_matches(uuid),
  public.gemi_radar_save(uuid, text, text[], text[], text[], boolean), public.gemi_radar_delete(uuid),
  public.gemi_leads_list(uuid, text, boolean, text, integer), public.gemi_lead_update(bigint, text, boolean, text),
  public.gemi_options(text[]), public.gemi_activity_search(text), public.gemi_digest_get(),
  public.gemi_digest_set(boolean) from public;
grant execute on function public.business_gemi(uuid), public.business_gemi_suggestions(uuid),
  public.gemi_link_decide(uuid, bigint, boolean), public.gemi_radar_save(uuid, text, text[], text[], text[], boolean),
  public.gemi_radar_delete(uuid), public.gemi_leads_list(uuid, text, boolean, text, integer),
  public.gemi_lead_update(bigint, text, boolean, text), public.gemi_options(text[]),
  public.gemi_activity_search(text), public.gemi_digest_get(), public.gemi_digest_set(boolean)
  to authenticated, service_role;
grant execute on function public.gemi_linked_company(uuid), public.gemi_kad_digits(text),
  public.gemi_radar_matches(uuid) to service_role;
