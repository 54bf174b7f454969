-- The spreadsheet export reads its pages by key instead of by offset.
--
-- A PL/pgSQL function hands back its whole result, so with offset paging every page of an export
-- matched, joined and sorted the entire filter result (a national catalogue with a broad filter:
-- about a million rows per page) only for the gateway to keep 5000 of them. Now a call names the
-- last row it already holds (its name, and how many rows of that name it holds, since names repeat)
-- and the page size, and the procedure reads just the rows that follow, in the same order: for a
-- broad filter along the name index, for a narrow one from its matches. The rows, their columns,
-- their order and the rights they obey are those of the whole result read in one go; without the
-- three paging parameters the procedure still answers with the whole result.

-- The export's order, carrying what the matching tests, so that walking it reads no table rows;
-- only the rows of the page are read from the table, once.
create index businesses_export_order_idx on public.businesses (name, id)
  include (hidden, is_chain, lat, lng, category_id, area_id, website_status, discovered, first_seen_at);

drop function public.export_businesses(uuid[], uuid[], boolean, text[], text[], text[], boolean, uuid[], text[]);

create function public.export_businesses(
  p_category_ids uuid[] default '{}', p_area_ids uuid[] default '{}', p_include_chains boolean default false,
  p_statuses text[] default '{}', p_callbacks text[] default '{}', p_web text[] default '{}',
  p_only_new boolean default false, p_tag_ids uuid[] default '{}', p_stages text[] default '{}',
  p_after_name text default null, p_after_count integer default 0, p_limit integer default null)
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
  c_ids uuid[] := coalesce(p_category_ids, '{}');
  a_ids uuid[] := coalesce(p_area_ids, '{}');
  chains boolean := coalesce(p_include_chains, false);
  sts text[] := coalesce(p_statuses, '{}');
  cbs text[] := coalesce(p_callbacks, '{}');
  webs text[] := coalesce(p_web, '{}');
  only_new boolean := coalesce(p_only_new, false);
  t_ids uuid[] := coalesce(p_tag_ids, '{}');
  stgs text[] := coalesce(p_stages, '{}');
  -- No limit reads to the end.
  v_limit integer := case when p_limit is not null then greatest(p_limit, 0) end;
  v_skip integer := greatest(coalesce(p_after_count, 0), 0);
begin
  return query
  with page as materialized (
    select k.id, k.name, k.status
    from (
      -- The rows after the last name held …
      (select m.id, m.name, m.status
       from public.lead_match(v_team, public.lead_world(), c_ids, a_ids, chains, sts, cbs, webs, only_new, t_ids, stgs) m
       where p_after_name is null or m.name > p_after_name
       order by m.name, m.id
       limit v_limit)
      union all
      -- … and those of that name not yet held.
      (select m.id, m.name, m.status
       from public.lead_match(v_team, public.lead_world(), c_ids, a_ids, chains, sts, cbs, webs, only_new, t_ids, stgs) m
       where m.name = p_after_name
       order by m.id
       offset v_skip)) k
    order by k.name, k.id
    limit v_limit)
  select b.name, c.section, c.name, a.name, a.region, b.address, b.phone, s.corrected_phone, b.email, b.website,
         coalesce(b.website_status, 'none'), b.is_chain, p.status, s.callback_date, s.appointment_at,
         s.appointment_note, s.contact_name, s.contact_role, s.contact_phone, s.deal_stage, s.deal_value,
         (select string_agg(tt.name, ', ' order by tt.name) from public.business_tags bt
          join public.team_tags tt on tt.id = bt.tag_id
          where bt.team_id = v_team and bt.business_id = b.id),
         s.notes,
         coalesce((select tm.display_name from public.team_members tm
                   where tm.team_id = v_team and tm.user_id = s.last_called_by), s.last_called_by::text),
         s.last_called_at, b.lat, b.lng
  from page p
  join public.businesses b on b.id = p.id
  join public.categories c on c.id = b.category_id
  join public.areas a on a.id = b.area_id
  left join public.business_status s on s.business_id = b.id and s.team_id = v_team
  order by p.name, p.id;
end
$$;

revoke all on function public.export_businesses(uuid[], uuid[], boolean, text[], text[], text[], boolean, uuid[], text[],
                                                text, integer, integer) from public;
grant execute on function public.export_businesses(uuid[], uuid[], boolean, text[], text[], text[], boolean, uuid[], text[],
                                                   text, integer, integer) to authenticated, service_role;
