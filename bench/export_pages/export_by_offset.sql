-- The export procedure as it was before keyed pages (every call computes the whole filter result;
-- the offset and limit of the data API cut the page), kept for the benchmark to compare against.
create or replace function bench.export_by_offset(
  p_category_ids uuid[] default '{}', p_area_ids uuid[] default '{}', p_include_chains boolean default false,
  p_statuses text[] default '{}', p_callbacks text[] default '{}', p_web text[] default '{}',
  p_only_new boolean default false, p_tag_ids uuid[] default '{}', p_stages text[] default '{}')
returns table (name text, section text, category text, area text, region text, address text, phone text,
               corrected_phone text, email text, website text, website_status text, is_chain boolean,
               status text, callback_date date, appointment_at timestamptz, appointment_note text,
               contact_name text, contact_role text, contact_phone text, deal_stage text, deal_value numeric,
               tags text, notes text, last_called_by text, last_called_at timestamptz,
               lat double precision, lng double precision)
language plpgsql stable set plan_cache_mode = force_custom_plan as $$
#variable_conflict use_column
declare
  v_team uuid := public.current_team_id();
begin
  return query
  select b.name, c.section, c.name, a.name, a.region, b.address, b.phone, s.corrected_phone, b.email, b.website,
         coalesce(b.website_status, 'none'), b.is_chain, m.status, s.callback_date, s.appointment_at,
         s.appointment_note, s.contact_name, s.contact_role, s.contact_phone, s.deal_stage, s.deal_value,
         (select string_agg(tt.name, ', ' order by tt.name) from public.business_tags bt
          join public.team_tags tt on tt.id = bt.tag_id
          where bt.team_id = v_team and bt.business_id = b.id),
         s.notes,
         coalesce((select tm.display_name from public.team_members tm
                   where tm.team_id = v_team and tm.user_id = s.last_called_by), s.last_called_by::text),
         s.last_called_at, b.lat, b.lng
  from public.lead_match(v_team, public.lead_world(),
                         coalesce(p_category_ids, '{}'), coalesce(p_area_ids, '{}'), coalesce(p_include_chains, false),
                         coalesce(p_statuses, '{}'), coalesce(p_callbacks, '{}'), coalesce(p_web, '{}'),
                         coalesce(p_only_new, false), coalesce(p_tag_ids, '{}'), coalesce(p_stages, '{}')) m
  join public.businesses b on b.id = m.id
  join public.categories c on c.id = b.category_id
  join public.areas a on a.id = b.area_id
  left join public.business_status s on s.business_id = b.id and s.team_id = v_team
  order by b.name, b.id;
end
$$;
