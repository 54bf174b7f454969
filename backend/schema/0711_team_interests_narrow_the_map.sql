-- The team's categories of interest narrow the map, the list, the counts, the search and the
-- export.
--
-- The owner chooses the categories the team works on and the screens promise that the team sees
-- only those businesses, but only the coverage figures kept to them: every map read answered
-- for the whole catalogue. Each read now takes its categories from `lead_categories`: the
-- categories asked for when the team has no interests; the team's interests when none are asked
-- for; otherwise the asked ones among the interests. When none of the asked ones is among them
-- (a filter kept from before the interests changed), the list holds one null, which no business's
-- category equals, so nothing matches while every reader still treats the list as a filter.
--
-- The interests reach the statements as a list of categories in the place of the user's own
-- category filter, so each read is planned exactly as for a filter of those categories: the
-- grids' category columns, `businesses_category_idx`, the export's order index. The definitions
-- below are the earlier ones with that one change (and, for the search, the same condition on the
-- category); a business opened by its id (a notification, a favourite) still opens.

create function public.lead_categories(p_category_ids uuid[]) returns uuid[]
language plpgsql stable security definer set search_path = '' as $$
declare
  v_asked uuid[] := coalesce(p_category_ids, '{}');
  v_interests uuid[];
begin
  select t.interests into v_interests from public.teams t where t.id = public.current_team_id();
  if coalesce(cardinality(v_interests), 0) = 0 then
    return v_asked;
  end if;
  if cardinality(v_asked) = 0 then
    return v_interests;
  end if;
  return coalesce(nullif(array(select x.id from unnest(v_asked) with ordinality as x (id, ord)
                               where x.id = any (v_interests) order by x.ord), '{}'),
                  array[null]::uuid[]);
end
$$;
revoke all on function public.lead_categories(uuid[]) from public;
grant execute on function public.lead_categories(uuid[]) to authenticated, service_role;

create or replace function public.business_pins(
  p_min_lat double precision, p_min_lng double precision, p_max_lat double precision, p_max_lng double precision,
  p_limit integer default 3000,
  p_category_ids uuid[] default '{}', p_area_ids uuid[] default '{}', p_include_chains boolean default false,
  p_statuses text[] default '{}', p_callbacks text[] default '{}', p_web text[] default '{}',
  p_only_new boolean default false, p_tag_ids uuid[] default '{}', p_stages text[] default '{}')
returns table (id uuid, lat double precision, lng double precision, status text, category_id uuid, name text,
               is_new boolean)
language plpgsql stable
set plan_cache_mode = force_custom_plan
set enable_hashjoin = off
set enable_mergejoin = off
set jit = off
as $$
declare
  -- A plain value, not a subquery: lead_match is only inlined when its arguments are simple.
  v_team uuid := public.current_team_id();
  c_ids uuid[] := public.lead_categories(p_category_ids);
  t_ids uuid[] := coalesce(p_tag_ids, '{}');
begin
  if cardinality(t_ids) = 0 then
    return query
    select m.id, m.lat, m.lng, m.status, m.category_id, m.name, m.is_new
    from public.lead_match(v_team, public.lead_box(p_min_lat, p_min_lng, p_max_lat, p_max_lng),
                           c_ids, coalesce(p_area_ids, '{}'), coalesce(p_include_chains, false),
                           coalesce(p_statuses, '{}'), coalesce(p_callbacks, '{}'), coalesce(p_web, '{}'),
                           coalesce(p_only_new, false), t_ids, coalesce(p_stages, '{}')) m
    limit least(greatest(coalesce(p_limit, 3000), 0), 3000);
    return;
  end if;

  -- The same matches; the join to the team's tagged businesses (which lead_match's own test of
  -- the tag cannot be, as it also has to let every business through when no tag is asked for)
  -- lets the plan start from those.
  return query
  select m.id, m.lat, m.lng, m.status, m.category_id, m.name, m.is_new
  from public.lead_match(v_team, public.lead_box(p_min_lat, p_min_lng, p_max_lat, p_max_lng),
                         c_ids, coalesce(p_area_ids, '{}'), coalesce(p_include_chains, false),
                         coalesce(p_statuses, '{}'), coalesce(p_callbacks, '{}'), coalesce(p_web, '{}'),
                         coalesce(p_only_new, false), t_ids, coalesce(p_stages, '{}')) m
  where m.id in (select t.business_id from public.business_tags t where t.team_id = v_team and t.tag_id = any (t_ids))
  limit least(greatest(coalesce(p_limit, 3000), 0), 3000);
end
$$;

create or replace function public.businesses_in_bbox(
  p_min_lat double precision, p_min_lng double precision, p_max_lat double precision, p_max_lng double precision,
  p_limit integer default 3000,
  p_category_ids uuid[] default '{}', p_area_ids uuid[] default '{}', p_include_chains boolean default false,
  p_statuses text[] default '{}', p_callbacks text[] default '{}', p_web text[] default '{}',
  p_only_new boolean default false, p_tag_ids uuid[] default '{}', p_stages text[] default '{}')
returns table (id uuid, name text, category_id uuid, area_id uuid, lat double precision, lng double precision,
               address text, phone text, email text, website text, website_status text, social jsonb,
               is_chain boolean, google_place_id text, discovered boolean, first_seen_at timestamptz,
               tag_ids uuid[], status text, notes text, callback_date date, corrected_phone text,
               last_called_by uuid, last_called_at timestamptz, contact_name text, contact_phone text,
               contact_role text, appointment_at timestamptz, appointment_note text, deal_stage text,
               deal_value numeric)
language plpgsql stable set plan_cache_mode = force_custom_plan set jit = off as $$
declare
  v_team uuid := public.current_team_id();
  c_ids uuid[] := public.lead_categories(p_category_ids);
  v_ids uuid[];
begin
  select array_agg(m.id order by m.name, m.id) into v_ids
  from (select m.id, m.name
        from public.lead_match(v_team, public.lead_box(p_min_lat, p_min_lng, p_max_lat, p_max_lng),
                               c_ids, coalesce(p_area_ids, '{}'),
                               coalesce(p_include_chains, false), coalesce(p_statuses, '{}'),
                               coalesce(p_callbacks, '{}'), coalesce(p_web, '{}'), coalesce(p_only_new, false),
                               coalesce(p_tag_ids, '{}'), coalesce(p_stages, '{}')) m
        limit least(greatest(coalesce(p_limit, 3000), 0), 3000)) m;
  return query select * from public.lead_business_rows(v_team, coalesce(v_ids, '{}'));
end
$$;

create or replace function public.business_clusters(
  p_min_lat double precision, p_min_lng double precision, p_max_lat double precision, p_max_lng double precision,
  p_zoom integer,
  p_category_ids uuid[] default '{}', p_area_ids uuid[] default '{}', p_include_chains boolean default false,
  p_statuses text[] default '{}', p_callbacks text[] default '{}', p_web text[] default '{}',
  p_only_new boolean default false, p_tag_ids uuid[] default '{}', p_stages text[] default '{}')
returns table (lat double precision, lng double precision, total integer, client integer, rejected integer,
               new_count integer, business_id uuid)
language plpgsql stable set plan_cache_mode = force_custom_plan set jit = off set enable_nestloop = on
  set enable_sort = on as $$
#variable_conflict use_column
declare
  v_team uuid := public.current_team_id();
  v_z integer := least(greatest(coalesce(p_zoom, 0), 0), public.map_grid_max_zoom());
  v_x0 integer := public.map_cell_x(least(p_min_lng, p_max_lng), v_z);
  v_x1 integer := public.map_cell_x(greatest(p_min_lng, p_max_lng), v_z);
  v_y0 integer := public.map_cell_y(greatest(p_min_lat, p_max_lat), v_z);
  v_y1 integer := public.map_cell_y(least(p_min_lat, p_max_lat), v_z);
  -- The businesses of the box as the cell totals three zooms up count them (a handful of rows).
  v_box_n bigint := public.map_box_businesses(v_x0, v_y0, v_x1, v_y1, v_z);
  -- The whole catalogue, the same way.
  v_all_n bigint := public.map_box_businesses(0, 0, 3, 3, 0);
  v_cells box;
  c_ids uuid[] := public.lead_categories(p_category_ids);
  a_ids uuid[] := coalesce(p_area_ids, '{}');
  chains boolean := coalesce(p_include_chains, false);
  sts text[] := coalesce(p_statuses, '{}');
  cbs text[] := coalesce(p_callbacks, '{}');
  webs text[] := coalesce(p_web, '{}');
  only_new boolean := coalesce(p_only_new, false);
  t_ids uuid[] := coalesce(p_tag_ids, '{}');
  stgs text[] := coalesce(p_stages, '{}');
  v_scan_below bigint := coalesce(nullif(current_setting('brontavela.map_scan_below', true), '')::bigint, 3000);
  -- A catalogue whose every box is counted one by one.
  v_small boolean := v_all_n < 10 * v_scan_below;
  v_after timestamptz;
  v_shift integer := public.map_grid_max_zoom() - v_z;
  -- Boxes below this many businesses are counted with the session's plan: 1,000, or as many as
  -- are counted one by one in a small catalogue.
  v_generic_below bigint := coalesce(nullif(current_setting('brontavela.map_generic_below', true), '')::bigint,
                                     case when v_small then v_scan_below else 1000 end);
  -- Only statuses, none of them open: the team grid holds exactly those businesses.
  v_team_only boolean := cardinality(sts) > 0 and not 'open' = any (sts) and cardinality(cbs) = 0
                         and cardinality(t_ids) = 0 and cardinality(stgs) = 0 and not only_new;
begin
  -- A box needs all four edges.
  perform public.lead_box(p_min_lat, p_min_lng, p_max_lat, p_max_lng);
  -- Clusters stand for whole cells: every cell the box touches counts completely, so a cluster
  -- does not change while the map pans over it.
  v_cells := box((public.map_cell_box(v_x0, v_y1, v_z))[1], (public.map_cell_box(v_x1, v_y0, v_z))[0]);
  -- Few businesses in the box are counted faster one by one than through the grid, whose reads
  -- cost about the same however few businesses a cell holds.
  if (public.lead_filter_is_sparse(sts, cbs, only_new, t_ids, stgs) and not v_team_only)
     or v_small or (v_box_n < v_scan_below and v_all_n < 100 * v_scan_below) then
    -- A box of few businesses: its statement's plan is the session's (planning it for the actual
    -- values costs more than testing every filter on each of its rows).
    if v_box_n < v_generic_below then
      perform set_config('plan_cache_mode', 'force_generic_plan', true);
      -- In a small catalogue a team holds few status rows and a box few businesses: hashing
      -- them costs less than looking up each business's row and sorting the box by cell. (The
      -- function's own settings put both back when it returns.)
      if v_small then
        perform set_config('enable_nestloop', 'off', true), set_config('enable_sort', 'off', true);
      end if;
    end if;
    return query
    select * from public.business_map_scan_cells(v_team, v_cells, v_z, c_ids, a_ids, chains, sts, cbs, webs, only_new,
                                                 t_ids, stgs);
    return;
  end if;

  if v_team_only then
    return query
    with t as (
      select t.cx, t.cy, sum(t.n) as total, sum(t.sum_lat) as slat, sum(t.sum_lng) as slng,
             coalesce(sum(t.n) filter (where t.status = 'client'), 0) as client,
             coalesce(sum(t.n) filter (where t.status = 'rejected'), 0) as rejected,
             coalesce(sum(t.n) filter (where t.new_since > now() - interval '30 days'), 0) as new_count
      from public.business_map_team_cells t
      where t.team_id = v_team and t.zoom = v_z and t.cx between v_x0 and v_x1 and t.cy between v_y0 and v_y1
        and not t.hidden and t.status = any (sts)
        and (cardinality(c_ids) = 0 or t.category_id = any (c_ids))
        and (cardinality(a_ids) = 0 or t.area_id = any (a_ids))
        and (chains or not t.is_chain)
        and (cardinality(webs) = 0 or t.web = any (webs))
      group by t.cx, t.cy)
    select t.slat / t.total, t.slng / t.total, t.total::integer, t.client::integer, t.rejected::integer,
           t.new_count::integer,
           case when t.total = 1 then
             (select m.id
              from public.lead_match(v_team, public.map_near_box(t.slat / t.total, t.slng / t.total),
                                     c_ids, a_ids, chains, sts, cbs, webs, only_new, t_ids, stgs) m
              where m.grid_x >> v_shift = t.cx and m.grid_y >> v_shift = t.cy
              limit 1)
           end
    from t
    where t.total > 0
    order by 3 desc, 1, 2;
    return;
  end if;

  v_after := (select w.new_after from public.business_map_new_window w);
  return query
  with base as materialized (
    -- Without a category or area filter the cells' totals answer; only one of the two branches
    -- runs (the plan is made for the actual filter).
    select g.cx, g.cy, sum(g.n)::bigint as n, sum(g.sum_lat) as slat, sum(g.sum_lng) as slng, sum(g.new_n)::bigint as new_n
    from public.business_map_cell_totals g
    where cardinality(c_ids) = 0 and cardinality(a_ids) = 0
      and g.zoom = v_z and g.cx between v_x0 and v_x1 and g.cy between v_y0 and v_y1
      and (chains or not g.is_chain)
      and (cardinality(webs) = 0 or g.web = any (webs))
    group by g.cx, g.cy
    union all
    select g.cx, g.cy, sum(g.n)::bigint as n, sum(g.sum_lat) as slat, sum(g.sum_lng) as slng, sum(g.new_n)::bigint as new_n
    from public.business_map_cells g
    where (cardinality(c_ids) > 0 or cardinality(a_ids) > 0)
      and g.zoom = v_z and g.cx between v_x0 and v_x1 and g.cy between v_y0 and v_y1
      and (cardinality(c_ids) = 0 or g.category_id = any (c_ids))
      and (cardinality(a_ids) = 0 or g.area_id = any (a_ids))
      and (chains or not g.is_chain)
      and (cardinality(webs) = 0 or g.web = any (webs))
    group by g.cx, g.cy),
  -- The team's rows that change a cell: hidden, or of a status the filter leaves out, or counted.
  adj as materialized (
    select t.cx, t.cy,
           sum(t.n) filter (where t.hidden or (cardinality(sts) > 0 and not t.status = any (sts))) as ex_n,
           coalesce(sum(t.sum_lat) filter (where t.hidden or (cardinality(sts) > 0 and not t.status = any (sts))), 0) as ex_lat,
           coalesce(sum(t.sum_lng) filter (where t.hidden or (cardinality(sts) > 0 and not t.status = any (sts))), 0) as ex_lng,
           coalesce(sum(t.n) filter (where not t.hidden and t.status = 'client'
                                       and (cardinality(sts) = 0 or t.status = any (sts))), 0) as client,
           coalesce(sum(t.n) filter (where not t.hidden and t.status = 'rejected'
                                       and (cardinality(sts) = 0 or t.status = any (sts))), 0) as rejected,
           coalesce(sum(t.n) filter (where (t.hidden or (cardinality(sts) > 0 and not t.status = any (sts)))
                                       and t.new_since > now() - interval '30 days'), 0) as ex_new
    from public.business_map_team_cells t
    where t.team_id = v_team and t.zoom = v_z and t.cx between v_x0 and v_x1 and t.cy between v_y0 and v_y1
      and (cardinality(c_ids) = 0 or t.category_id = any (c_ids))
      and (cardinality(a_ids) = 0 or t.area_id = any (a_ids))
      and (chains or not t.is_chain)
      and (cardinality(webs) = 0 or t.web = any (webs))
    group by t.cx, t.cy),
  moved as materialized (
    select * from public.business_map_new_moved(v_after, v_cells, v_z, c_ids, a_ids, chains, webs)),
  cells as (
    select base.cx, base.cy, base.n - coalesce(adj.ex_n, 0) as total,
           (base.slat - coalesce(adj.ex_lat, 0)) as slat, (base.slng - coalesce(adj.ex_lng, 0)) as slng,
           coalesce(adj.client, 0) as client, coalesce(adj.rejected, 0) as rejected,
           greatest(base.new_n + coalesce(moved.n, 0) - coalesce(adj.ex_new, 0), 0) as new_count
    from base
    left join adj on adj.cx = base.cx and adj.cy = base.cy
    left join moved on moved.cx = base.cx and moved.cy = base.cy)
  select c.slat / c.total, c.slng / c.total, c.total::integer, c.client::integer, c.rejected::integer,
         c.new_count::integer,
         case when c.total = 1 then
           (select m.id
            from public.lead_match(v_team, public.map_near_box(c.slat / c.total, c.slng / c.total),
                                   c_ids, a_ids, chains, sts, cbs, webs, only_new, t_ids, stgs) m
            where m.grid_x >> v_shift = c.cx and m.grid_y >> v_shift = c.cy
            limit 1)
         end
  from cells c
  where c.total > 0
  order by 3 desc, 1, 2;
end
$$;

create or replace function public.status_counts(
  p_category_ids uuid[] default '{}', p_area_ids uuid[] default '{}', p_include_chains boolean default false,
  p_statuses text[] default '{}', p_callbacks text[] default '{}', p_web text[] default '{}',
  p_only_new boolean default false, p_tag_ids uuid[] default '{}', p_stages text[] default '{}')
returns jsonb
language plpgsql stable set plan_cache_mode = force_custom_plan set jit = off as $$
#variable_conflict use_column
declare
  v_team uuid := public.current_team_id();
  c_ids uuid[] := public.lead_categories(p_category_ids);
  a_ids uuid[] := coalesce(p_area_ids, '{}');
  chains boolean := coalesce(p_include_chains, false);
  sts text[] := coalesce(p_statuses, '{}');
  cbs text[] := coalesce(p_callbacks, '{}');
  webs text[] := coalesce(p_web, '{}');
  only_new boolean := coalesce(p_only_new, false);
  t_ids uuid[] := coalesce(p_tag_ids, '{}');
  stgs text[] := coalesce(p_stages, '{}');
  v_total bigint;
  v_client bigint;
  v_rejected bigint;
  v_new bigint;
  v_after timestamptz := (select w.new_after from public.business_map_new_window w);
begin
  if public.lead_filter_is_sparse(sts, cbs, only_new, t_ids, stgs) then
    select count(*), count(*) filter (where m.status = 'client'), count(*) filter (where m.status = 'rejected'),
           count(*) filter (where m.is_new)
      into v_total, v_client, v_rejected, v_new
    from public.lead_match(v_team, public.lead_world(), c_ids, a_ids, chains, sts, cbs, webs, only_new, t_ids, stgs) m;
  else
    -- Zoom 0 of the grid holds the whole catalogue in a handful of cells.
    select coalesce(sum(g.n), 0) into v_total
    from public.business_map_cells g
    where g.zoom = 0
      and (cardinality(c_ids) = 0 or g.category_id = any (c_ids))
      and (cardinality(a_ids) = 0 or g.area_id = any (a_ids))
      and (chains or not g.is_chain)
      and (cardinality(webs) = 0 or g.web = any (webs));
    select v_total - coalesce(sum(t.n) filter (where t.hidden or (cardinality(sts) > 0 and not t.status = any (sts))), 0),
           coalesce(sum(t.n) filter (where not t.hidden and t.status = 'client'
                                       and (cardinality(sts) = 0 or t.status = any (sts))), 0),
           coalesce(sum(t.n) filter (where not t.hidden and t.status = 'rejected'
                                       and (cardinality(sts) = 0 or t.status = any (sts))), 0),
           - coalesce(sum(t.n) filter (where (t.hidden or (cardinality(sts) > 0 and not t.status = any (sts)))
                                         and t.new_since > now() - interval '30 days'), 0)
      into v_total, v_client, v_rejected, v_new
    from public.business_map_team_cells t
    where t.team_id = v_team and t.zoom = 0
      and (cardinality(c_ids) = 0 or t.category_id = any (c_ids))
      and (cardinality(a_ids) = 0 or t.area_id = any (a_ids))
      and (chains or not t.is_chain)
      and (cardinality(webs) = 0 or t.web = any (webs));
    select v_new + coalesce(sum(g.new_n), 0) into v_new
    from public.business_map_cells g
    where g.zoom = 0
      and (cardinality(c_ids) = 0 or g.category_id = any (c_ids))
      and (cardinality(a_ids) = 0 or g.area_id = any (a_ids))
      and (chains or not g.is_chain)
      and (cardinality(webs) = 0 or g.web = any (webs));
    select v_new + coalesce(sum(m.n), 0) into v_new
    from public.business_map_new_moved(v_after, public.lead_world(), 0, c_ids, a_ids, chains, webs) m;
  end if;
  return jsonb_build_object('total', v_total, 'open', v_total - v_client - v_rejected, 'client', v_client,
                            'rejected', v_rejected, 'new', v_new);
end
$$;

create or replace function public.search_businesses(p_query text, p_limit integer default 12)
returns table (id uuid, lat double precision, lng double precision, status text, name text, category text,
               area text, phone text)
language plpgsql stable set plan_cache_mode = force_custom_plan as $$
#variable_conflict use_column
declare
  v_team uuid := public.current_team_id();
  c_ids uuid[] := public.lead_categories('{}');
  v_text text := public.fold_greek(btrim(coalesce(p_query, '')));
  v_digits text := coalesce(public.phone_query_digits(p_query), '');
  v_limit integer := least(greatest(coalesce(p_limit, 12), 0), 50);
begin
  if length(v_text) < 2 then
    return;
  end if;
  if length(v_digits) < 3 then
    v_digits := null;
  end if;
  return query
  select b.id, b.lat, b.lng, coalesce(s.status, 'open'), b.name, c.name, a.name, b.phone
  from public.businesses b
  join public.categories c on c.id = b.category_id
  join public.areas a on a.id = b.area_id
  left join public.business_status s on s.business_id = b.id and s.team_id = v_team
  where not b.hidden and not coalesce(s.hidden, false)
    and (cardinality(c_ids) = 0 or b.category_id = any (c_ids))
    and (public.fold_greek(b.name) like '%' || public.like_literal(v_text) || '%'
         or (v_digits is not null and b.phone is not null
             and public.phone_digits(b.phone) like '%' || v_digits || '%'))
  order by public.fold_greek(b.name) like public.like_literal(v_text) || '%' desc, b.name, b.id
  limit v_limit;
end
$$;

create or replace function public.export_page_starts(
  p_category_ids uuid[] default '{}', p_area_ids uuid[] default '{}', p_include_chains boolean default false,
  p_statuses text[] default '{}', p_callbacks text[] default '{}', p_web text[] default '{}',
  p_only_new boolean default false, p_tag_ids uuid[] default '{}', p_stages text[] default '{}',
  p_page integer default 5000, p_max integer default 50000)
returns table (name text, id uuid)
language plpgsql stable set plan_cache_mode = force_custom_plan set jit = off as $$
#variable_conflict use_column
declare
  v_team uuid := public.current_team_id();
  c_ids uuid[] := public.lead_categories(p_category_ids);
  v_page integer := greatest(coalesce(p_page, 5000), 1);
  v_max integer := greatest(coalesce(p_max, 0), 0);
begin
  -- The last row of every whole page before the last one that the export reads: rows page,
  -- 2 x page, … below max.
  return query
  select k.name, k.id
  from (select m.name, m.id, row_number() over (order by m.name, m.id) as n
        from (select m.name, m.id
              from public.lead_match(v_team, public.lead_world(), c_ids,
                                     coalesce(p_area_ids, '{}'), coalesce(p_include_chains, false),
                                     coalesce(p_statuses, '{}'), coalesce(p_callbacks, '{}'), coalesce(p_web, '{}'),
                                     coalesce(p_only_new, false), coalesce(p_tag_ids, '{}'), coalesce(p_stages, '{}')) m
              order by m.name, m.id
              limit v_max) m) k
  where k.n % v_page = 0 and k.n < v_max
  order by k.n;
end
$$;

create or replace function public.export_businesses(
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
  c_ids uuid[] := public.lead_categories(p_category_ids);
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
