-- A radar or lead id that is not the team's is the caller's mistake: refused with 400 and the
-- message, as the other registry procedures refuse unknown ids, rather than a server error.
create or replace function public.gemi_radar_save(p_id uuid, p_name text, p_kad text[], p_prefectures text[],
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
      raise exception 'Unknown radar' using errcode = '22023';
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

create or replace function public.gemi_lead_update(p_ar_gemi bigint, p_status text, p_favorite boolean, p_note text)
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
    raise exception 'Unknown lead' using errcode = '22023';
  end if;
end
$$;
