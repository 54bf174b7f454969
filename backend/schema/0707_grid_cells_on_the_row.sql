-- Every business keeps its cell of the grid's deepest zoom on its row.
--
-- A box counted from its businesses worked out the cell of each one from its position (two
-- clamps, a tangent, a cosine and a logarithm per business), about half of a call over a box of
-- a few thousand businesses. The cell at the deepest zoom is now a stored column of the row, and
-- the cell at any zoom above it is that one shifted right by the difference: the cells' scale is
-- a power of two, so the shift gives exactly what `map_cell_x` / `map_cell_y` give at that zoom
-- (both round down the same product, scaled by a power of two, which is exact). The pins'
-- covering index carries the two columns, so a box is counted without visiting the table.
-- `lead_match` gives them with every match.
--
-- In a small catalogue (under 30,000 businesses, where every box is counted from its
-- businesses) a box of up to 3,000 businesses is counted with the session's plan, joining the
-- team's rows and grouping the cells by hash: planning the match for the actual values cost more
-- than the whole count. The single business of a one-business cell is taken without writing
-- every business's id out as text, and where the grid counts a cell, that business is looked up
-- around the cell's position (a few of the catalogue's rows) instead of among all of the cell's
-- businesses. The answers are the same.

alter table public.businesses
  add column grid_x integer generated always as (public.map_cell_x(lng, public.map_grid_max_zoom())) stored,
  add column grid_y integer generated always as (public.map_cell_y(lat, public.map_grid_max_zoom())) stored;

-- One index on the position serves every reader of a box. With the plain (lat, lng) index beside
-- it, the plan made once for the small catalogues' boxes took that one for being the smaller and
-- visited the table for every business of the box (on a catalogue indexed before it was loaded,
-- as the seeded demo is). This one carries the hidden flag instead of leaving the hidden
-- businesses out, so the readers that also see them (a submission's neighbours) read it too.
drop index public.businesses_pins_idx;
drop index public.businesses_position_idx;
create index businesses_pins_idx on public.businesses (lat, lng)
  include (id, name, category_id, area_id, is_chain, website_status, discovered, first_seen_at, grid_x, grid_y, hidden);

-- The same matches, with their cells.
drop function public.lead_match(uuid, box, uuid[], uuid[], boolean, text[], text[], text[], boolean, uuid[], text[]);
create function public.lead_match(
  p_team uuid, p_box box,
  p_category_ids uuid[], p_area_ids uuid[], p_include_chains boolean, p_statuses text[],
  p_callbacks text[], p_web text[], p_only_new boolean, p_tag_ids uuid[], p_stages text[])
returns table (id uuid, name text, category_id uuid, area_id uuid, lat double precision, lng double precision,
               status text, is_new boolean, grid_x integer, grid_y integer)
language sql stable as $$
  select b.id, b.name, b.category_id, b.area_id, b.lat, b.lng, coalesce(s.status, 'open'),
         b.discovered and b.first_seen_at > now() - interval '30 days', b.grid_x, b.grid_y
  from public.businesses b
  left join public.business_status s on s.business_id = b.id and s.team_id = p_team
  -- Plain ranges rather than a box operator: the planner estimates them from the column
  -- statistics and so knows when the team's rows are the better place to start.
  where b.lat between (p_box[1])[1] and (p_box[0])[1] and b.lng between (p_box[1])[0] and (p_box[0])[0]
    and not b.hidden
    and not coalesce(s.hidden, false)
    -- Folds to a plain condition on the team's row when the filter needs one, which lets the
    -- planner start from the team's few rows instead of the whole catalogue.
    and (not public.lead_filter_needs_team(p_statuses, p_callbacks, p_stages) or s.team_id is not null)
    and (cardinality(p_category_ids) = 0 or b.category_id = any (p_category_ids))
    and (cardinality(p_area_ids) = 0 or b.area_id = any (p_area_ids))
    and (p_include_chains or not b.is_chain)
    and (cardinality(p_web) = 0 or coalesce(b.website_status, 'none') = any (p_web))
    and (not p_only_new or (b.discovered and b.first_seen_at > now() - interval '30 days'))
    and (cardinality(p_statuses) = 0 or coalesce(s.status, 'open') = any (p_statuses))
    and (cardinality(p_callbacks) = 0
         or ('today' = any (p_callbacks) and s.callback_date = public.lead_today())
         or ('overdue' = any (p_callbacks) and s.callback_date < public.lead_today())
         or ('appointments' = any (p_callbacks) and s.appointment_at is not null))
    and (cardinality(p_stages) = 0 or s.deal_stage = any (p_stages))
    and (cardinality(p_tag_ids) = 0
         or exists (select 1 from public.business_tags t
                    where t.team_id = p_team and t.business_id = b.id and t.tag_id = any (p_tag_ids)))
$$;

create or replace function public.business_map_scan_cells(
  p_team uuid, p_cells box, p_zoom integer, c_ids uuid[], a_ids uuid[], chains boolean, sts text[], cbs text[],
  webs text[], only_new boolean, t_ids uuid[], stgs text[])
returns table (lat double precision, lng double precision, total integer, client integer, rejected integer,
               new_count integer, business_id uuid)
language plpgsql stable set jit = off as $$
#variable_conflict use_column
declare
  -- From the deepest zoom's cells to the asked zoom's.
  v_shift integer := public.map_grid_max_zoom() - least(greatest(coalesce(p_zoom, 0), 0), public.map_grid_max_zoom());
begin
  return query
  with m as (
    select m.grid_x >> v_shift as cx, m.grid_y >> v_shift as cy, m.*
    from public.lead_match(p_team, p_cells, c_ids, a_ids, chains, sts, cbs, webs, only_new, t_ids, stgs) m)
  select avg(m.lat), avg(m.lng), count(*)::integer, (count(*) filter (where m.status = 'client'))::integer,
         (count(*) filter (where m.status = 'rejected'))::integer, (count(*) filter (where m.is_new))::integer,
         case when count(*) = 1 then (array_agg(m.id))[1] end
  from m group by m.cx, m.cy
  order by 3 desc, 1, 2;
end
$$;

-- The few metres around a one-business cell's position, where that business is looked up (the
-- cell's sums of positions are kept by adding and subtracting, so they can stray from the exact
-- position by far less than this).
create function public.map_near_box(p_lat double precision, p_lng double precision) returns box
language sql immutable parallel safe as $$
  select box(point(p_lng - 1e-5, p_lat - 1e-5), point(p_lng + 1e-5, p_lat + 1e-5))
$$;

-- Signed-in callers only, as the match's earlier form was (a new function is everyone's).
revoke all on function
  public.lead_match(uuid, box, uuid[], uuid[], boolean, text[], text[], text[], boolean, uuid[], text[]),
  public.map_near_box(double precision, double precision)
  from public;
grant execute on function
  public.lead_match(uuid, box, uuid[], uuid[], boolean, text[], text[], text[], boolean, uuid[], text[]),
  public.map_near_box(double precision, double precision)
  to authenticated, service_role;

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
  v_box box := public.lead_box(p_min_lat, p_min_lng, p_max_lat, p_max_lng);
  v_x0 integer := public.map_cell_x(least(p_min_lng, p_max_lng), v_z);
  v_x1 integer := public.map_cell_x(greatest(p_min_lng, p_max_lng), v_z);
  v_y0 integer := public.map_cell_y(greatest(p_min_lat, p_max_lat), v_z);
  v_y1 integer := public.map_cell_y(least(p_min_lat, p_max_lat), v_z);
  -- The businesses of the box as the cell totals three zooms up count them (a handful of rows).
  v_box_n bigint := public.map_box_businesses(v_x0, v_y0, v_x1, v_y1, v_z);
  -- The whole catalogue, the same way.
  v_all_n bigint := public.map_box_businesses(0, 0, 3, 3, 0);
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
