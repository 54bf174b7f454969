-- The export's pages can be read side by side.
--
-- Each page named where it starts by the last row of the page before, so an export read its ten
-- pages one after another, and most of a page's time is not the query but its rows on the way to
-- the program. Now the program can first ask where every page starts (`export_page_starts`: the
-- name and id of every page's last row, read along the name index without the table's rows),
-- then read the pages at once: a page runs from one start, exclusive, to the next, inclusive. The
-- bounds are rows, not counts, so pages neither overlap nor leave a gap even when businesses come
-- or go between the calls. The paging by name and count and the whole result without paging
-- stay as they were.

create function public.export_page_starts(
  p_category_ids uuid[] default '{}', p_area_ids uuid[] default '{}', p_include_chains boolean default false,
  p_statuses text[] default '{}', p_callbacks text[] default '{}', p_web text[] default '{}',
  p_only_new boolean default false, p_tag_ids uuid[] default '{}', p_stages text[] default '{}',
  p_page integer default 5000, p_max integer default 50000)
returns table (name text, id uuid)
language plpgsql stable set plan_cache_mode = force_custom_plan set jit = off as $$
#variable_conflict use_column
declare
  v_team uuid := public.current_team_id();
  v_page integer := greatest(coalesce(p_page, 5000), 1);
  v_max integer := greatest(coalesce(p_max, 0), 0);
begin
  -- The last row of every whole page before the last one that the export reads: rows page,
  -- 2 x page, … below max.
  return query
  select k.name, k.id
  from (select m.name, m.id, row_number() over (order by m.name, m.id) as n
        from (select m.name, m.id
              from public.lead_match(v_team, public.lead_world(), coalesce(p_category_ids, '{}'),
                                     coalesce(p_area_ids, '{}'), coalesce(p_include_chains, false),
                                     coalesce(p_statuses, '{}'), coalesce(p_callbacks, '{}'), coalesce(p_web, '{}'),
                                     coalesce(p_only_new, false), coalesce(p_tag_ids, '{}'), coalesce(p_stages, '{}')) m
              order by m.name, m.id
              limit v_max) m) k
  where k.n % v_page = 0 and k.n < v_max
  order by k.n;
end
$$;

revoke all on function public.export_page_starts(uuid[], uuid[], boolean, text[], text[], text[], boolean, uuid[], text[],
                                                 integer, integer) from public;
grant execute on function public.export_page_starts(uuid[], uuid[], boolean, text[], text[], text[], boolean, uuid[], text[],
                                                    integer, integer) to authenticated, service_role;

drop function public.export_businesses(uuid[], uuid[], boolean, text[], text[], text[], boolean, uuid[], text[],
                                       text, integer, integer);

create function public.export_businesses(
  p_category_ids uuid[] default '{}', p_area_ids uuid[] default '{}', p_include_chains boolean default false,
  p_statuses text[] default '{}', p_callbacks text[] default '{}', p_web text[] default '{}',
  p_only_new boolean default false, p_tag_ids uuid[] default '{}', p_stages text[] default '{}',
  p_after_name text default null, p_after_count integer default 0, p_limit integer default null,
  p_after_id uuid default null, p_upto_name text default null, p_upto_id uuid default null)
returns table (name text, section text, category text, area text, region text, address text, phone text,
               corrected_phone text, email text, website text, website_status text, is_chain boolean,
               status text, callback_date date, appointment_at timestamptz, appointment_note text,
               contact_name text, contact_role text, contact_phone text, deal_stage text, deal_value numeric,
               tags text, notes text, last_called_by text, last_called_at timestamptz,
               lat double precision, lng double precision)
language plpgsql stable set plan_cache_mode = force_custom_plan set jit = off as $$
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
  -- A page from one row to another (after p_after_name and p_after_id, up to p_upto_name and
  -- p_upto_id), or after the last name held and the number of rows of that name held.
  v_by_row boolean := p_after_id is not null;
begin
  if (p_after_id is not null and p_after_name is null) or ((p_upto_name is null) <> (p_upto_id is null)) then
    raise exception 'A page bound needs both its name and its id' using errcode = '22023';
  end if;
  return query
  with page as materialized (
    select k.id, k.name, k.status
    from (
      -- The rows after the last row held (or the last name held) …
      (select m.id, m.name, m.status
       from public.lead_match(v_team, public.lead_world(), c_ids, a_ids, chains, sts, cbs, webs, only_new, t_ids, stgs) m
       where (p_after_name is null or (v_by_row and (m.name, m.id) > (p_after_name, p_after_id))
              or (not v_by_row and m.name > p_after_name))
         and (p_upto_name is null or (m.name, m.id) <= (p_upto_name, p_upto_id))
       order by m.name, m.id
       limit v_limit)
      union all
      -- … and, paged by name, those of that name not yet held.
      (select m.id, m.name, m.status
       from public.lead_match(v_team, public.lead_world(), c_ids, a_ids, chains, sts, cbs, webs, only_new, t_ids, stgs) m
       where not v_by_row and m.name = p_after_name
         and (p_upto_name is null or (m.name, m.id) <= (p_upto_name, p_upto_id))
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
                                                text, integer, integer, uuid, text, uuid) from public;
grant execute on function public.export_businesses(uuid[], uuid[], boolean, text[], text[], text[], boolean, uuid[], text[],
                                                   text, integer, integer, uuid, text, uuid) to authenticated, service_role;
