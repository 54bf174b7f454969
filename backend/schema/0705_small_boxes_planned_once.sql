-- Clusters of small boxes cost less than their planning.
--
-- On a small catalogue (and for the boxes of few businesses on a larger one) the clusters are
-- counted from the matching businesses, and a call of a millisecond or two went mostly to
-- planning: the match is inlined, so every call parsed and folded it anew, and the helpers the
-- call runs first (the team of the caller, the size of the box) were SQL functions whose
-- statements were planned again in every statement that used them.
--
-- - A box of few businesses is counted with the statement's generic plan, made once per session
--   (with so few rows, evaluating the filters row by row costs less than planning them away).
--   Larger boxes keep plans made for their values; the grid's paths are unchanged, and only they
--   read the new-business window.
-- - `current_team_id` and `map_box_businesses` are PL/pgSQL, so a session keeps their plans. The
--   first is in every row-security policy of the team's tables: every statement on them saves
--   its planning.
-- - The cells' scale is a power of two in double precision instead of numeric: the same exact
--   value, and a generic plan does not compute a numeric power for every row.
-- The answers are the same.

create or replace function public.current_team_id() returns uuid
language plpgsql stable security definer set search_path = '' as $$
begin
  -- The current team is the newest membership, as the application reads it.
  return (select m.team_id
          from public.team_members m
          where m.user_id = auth.uid()
          order by m.created_at desc, m.id desc
          limit 1);
end
$$;

create or replace function public.map_box_businesses(p_x0 integer, p_y0 integer, p_x1 integer, p_y1 integer,
                                                     p_zoom integer)
returns bigint
language plpgsql stable parallel safe set plan_cache_mode = force_generic_plan as $$
begin
  return (select coalesce(sum(t.n), 0)::bigint
          from public.business_map_cell_totals t
          where t.zoom = greatest(p_zoom - 3, 0)
            and t.cx between p_x0 >> least(p_zoom, 3) and p_x1 >> least(p_zoom, 3)
            and t.cy between p_y0 >> least(p_zoom, 3) and p_y1 >> least(p_zoom, 3));
end
$$;

create or replace function public.map_cell_x(p_lng double precision, p_zoom integer) returns integer
language sql immutable parallel safe as $$
  select least(greatest(floor((p_lng + 180.0) / 360.0 * (2.0::double precision ^ (p_zoom + 2)))::integer, 0),
               (2 ^ (p_zoom + 2))::integer - 1)
$$;

create or replace function public.map_cell_y(p_lat double precision, p_zoom integer) returns integer
language sql immutable parallel safe as $$
  select least(greatest(floor((1.0 - ln(tan(radians(least(greatest(p_lat, -85.05112878), 85.05112878)))
                                      + 1.0 / cos(radians(least(greatest(p_lat, -85.05112878), 85.05112878)))) / pi())
                              / 2.0 * (2.0::double precision ^ (p_zoom + 2)))::integer, 0),
               (2 ^ (p_zoom + 2))::integer - 1)
$$;

create function public.business_map_scan_cells(
  p_team uuid, p_cells box, p_zoom integer, c_ids uuid[], a_ids uuid[], chains boolean, sts text[], cbs text[],
  webs text[], only_new boolean, t_ids uuid[], stgs text[])
returns table (lat double precision, lng double precision, total integer, client integer, rejected integer,
               new_count integer, business_id uuid)
language plpgsql stable set jit = off as $$
#variable_conflict use_column
begin
  return query
  with m as (
    select public.map_cell_x(m.lng, p_zoom) as cx, public.map_cell_y(m.lat, p_zoom) as cy, m.*
    from public.lead_match(p_team, p_cells, c_ids, a_ids, chains, sts, cbs, webs, only_new, t_ids, stgs) m)
  select avg(m.lat), avg(m.lng), count(*)::integer, (count(*) filter (where m.status = 'client'))::integer,
         (count(*) filter (where m.status = 'rejected'))::integer, (count(*) filter (where m.is_new))::integer,
         case when count(*) = 1 then min(m.id::text)::uuid end
  from m group by m.cx, m.cy
  order by 3 desc, 1, 2;
end
$$;
revoke all on function public.business_map_scan_cells(uuid, box, integer, uuid[], uuid[], boolean, text[], text[], text[],
                                                      boolean, uuid[], text[]) from public;
grant execute on function public.business_map_scan_cells(uuid, box, integer, uuid[], uuid[], boolean, text[], text[], text[],
                                                         boolean, uuid[], text[]) to authenticated, service_role;

create or replace function public.business_clusters(
  p_min_lat double precision, p_min_lng double precision, p_max_lat double precision, p_max_lng double precision,
  p_zoom integer,
  p_category_ids uuid[] default '{}', p_area_ids uuid[] default '{}', p_include_chains boolean default false,
  p_statuses text[] default '{}', p_callbacks text[] default '{}', p_web text[] default '{}',
  p_only_new boolean default false, p_tag_ids uuid[] default '{}', p_stages text[] default '{}')
returns table (lat double precision, lng double precision, total integer, client integer, rejected integer,
               new_count integer, business_id uuid)
language plpgsql stable set plan_cache_mode = force_custom_plan set jit = off as $$
#variable_conflict use_column
declare
  v_team uuid := public.current_team_id();
  v_z integer := least(greatest(coalesce(p_zoom, 0), 0), public.map_grid_max_zoom());
  v_box box := public.lead_box(p_min_lat, p_min_lng, p_max_lat, p_max_lng);
  v_x0 integer := public.map_cell_x(least(p_min_lng, p_max_lng), v_z);
  v_x1 integer := public.map_cell_x(greatest(p_min_lng, p_max_lng), v_z);
  v_y0 integer := public.map_cell_y(greatest(p_min_lat, p_max_lat), v_z);
  v_y1 integer := public.map_cell_y(least(p_min_lat, p_max_lat), v_z);
  -- The businesses of the box as the cell totals three zooms up count them (a handful of rows).
  v_box_n bigint := public.map_box_businesses(v_x0, v_y0, v_x1, v_y1, v_z);
  v_cells box;
  c_ids uuid[] := coalesce(p_category_ids, '{}');
  a_ids uuid[] := coalesce(p_area_ids, '{}');
  chains boolean := coalesce(p_include_chains, false);
  sts text[] := coalesce(p_statuses, '{}');
  cbs text[] := coalesce(p_callbacks, '{}');
  webs text[] := coalesce(p_web, '{}');
  only_new boolean := coalesce(p_only_new, false);
  t_ids uuid[] := coalesce(p_tag_ids, '{}');
  stgs text[] := coalesce(p_stages, '{}');
  v_scan_below bigint := coalesce(nullif(current_setting('brontavela.map_scan_below', true), '')::bigint, 3000);
  v_after timestamptz;
  v_generic_below bigint := coalesce(nullif(current_setting('brontavela.map_generic_below', true), '')::bigint, 1000);
  -- Only statuses, none of them open: the team grid holds exactly those businesses.
  v_team_only boolean := cardinality(sts) > 0 and not 'open' = any (sts) and cardinality(cbs) = 0
                         and cardinality(t_ids) = 0 and cardinality(stgs) = 0 and not only_new;
begin
  -- Clusters stand for whole cells: every cell the box touches counts completely, so a cluster
  -- does not change while the map pans over it.
  v_cells := box((public.map_cell_box(v_x0, v_y1, v_z))[1], (public.map_cell_box(v_x1, v_y0, v_z))[0]);
  -- Few businesses in the box are counted faster one by one than through the grid, whose reads
  -- cost about the same however few businesses a cell holds.
  if (public.lead_filter_is_sparse(sts, cbs, only_new, t_ids, stgs) and not v_team_only)
     or public.map_box_businesses(0, 0, 3, 3, 0) < 10 * v_scan_below
     or (v_box_n < v_scan_below and public.map_box_businesses(0, 0, 3, 3, 0) < 100 * v_scan_below) then
    -- A box of few businesses: its statement's plan is the session's (planning it for the actual
    -- values costs more than testing every filter on each of its rows).
    if v_box_n < v_generic_below then
      perform set_config('plan_cache_mode', 'force_generic_plan', true);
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
             (select m.id from public.lead_match(v_team, public.map_cell_box(t.cx, t.cy, v_z), c_ids, a_ids, chains,
                                                 sts, cbs, webs, only_new, t_ids, stgs) m
              where public.map_cell_x(m.lng, v_z) = t.cx and public.map_cell_y(m.lat, v_z) = t.cy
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
           (select m.id from public.lead_match(v_team, public.map_cell_box(c.cx, c.cy, v_z), c_ids, a_ids, chains,
                                               sts, cbs, webs, only_new, t_ids, stgs) m
            where public.map_cell_x(m.lng, v_z) = c.cx and public.map_cell_y(m.lat, v_z) = c.cy
            limit 1)
         end
  from cells c
  where c.total > 0
  order by 3 desc, 1, 2;
end
$$;
