-- Wide map views without a category or area filter read the cells' totals.
--
-- The grid keeps a row per cell and per value of the catalogue filters, so a city cell holds
-- dozens of rows and a viewport over a city tens of thousands; without a category or area filter
-- the clusters need only each cell's totals per chain mark and web status, at most eight rows.
-- The same statement triggers keep both exact; the clusters read the totals when the filter
-- allows and the full grid otherwise, with the same counts.

create table public.business_map_cell_totals (
  zoom smallint not null,
  cx integer not null,
  cy integer not null,
  is_chain boolean not null,
  web text not null,
  n integer not null,
  sum_lat double precision not null,
  sum_lng double precision not null,
  primary key (zoom, cx, cy, is_chain, web) include (n, sum_lat, sum_lng)
);

alter table public.business_map_cell_totals enable row level security;
create policy business_map_cell_totals_read on public.business_map_cell_totals for select to authenticated using (true);
grant select on public.business_map_cell_totals to authenticated;
grant all on public.business_map_cell_totals to service_role;

insert into public.business_map_cell_totals (zoom, cx, cy, is_chain, web, n, sum_lat, sum_lng)
select zoom, cx, cy, is_chain, web, sum(n), sum(sum_lat), sum(sum_lng)
from public.business_map_cells
group by 1, 2, 3, 4, 5
having sum(n) <> 0;

create or replace function public.business_map_cells_apply() returns trigger
language plpgsql security definer set search_path = '' as $$
declare
  v_points public.business_map_point[];
  v_gone public.business_map_cells[];
  v_gone_totals public.business_map_cell_totals[];
begin
  if tg_op = 'INSERT' then
    v_points := array(select row(r.lat, r.lng, r.category_id, r.area_id, r.is_chain, coalesce(r.website_status, 'none'),
                                 1)::public.business_map_point
                      from new_rows r where not r.hidden);
  elsif tg_op = 'DELETE' then
    v_points := array(select row(r.lat, r.lng, r.category_id, r.area_id, r.is_chain, coalesce(r.website_status, 'none'),
                                 -1)::public.business_map_point
                      from old_rows r where not r.hidden);
  else
    v_points := array(
      select row(m.lat, m.lng, m.category_id, m.area_id, m.is_chain, coalesce(m.website_status, 'none'),
                 m.sign)::public.business_map_point
      from old_rows o full join new_rows n on n.id = o.id
      cross join lateral (values (o.lat, o.lng, o.category_id, o.area_id, o.is_chain, o.website_status, o.hidden, -1),
                                 (n.lat, n.lng, n.category_id, n.area_id, n.is_chain, n.website_status, n.hidden, 1))
        m (lat, lng, category_id, area_id, is_chain, website_status, hidden, sign)
      -- The side a row lacks (a changed id) has no values and drops out with "not m.hidden".
      where (o.lat, o.lng, o.category_id, o.area_id, o.is_chain, o.website_status, o.hidden)
            is distinct from (n.lat, n.lng, n.category_id, n.area_id, n.is_chain, n.website_status, n.hidden)
        and not m.hidden);
  end if;
  if cardinality(v_points) = 0 then
    return null;
  end if;

  -- Each cell's change is worked out once and applied to the grid and, summed over the
  -- catalogue filters, to the cells' totals.
  with deltas as materialized (
    select z::smallint as zoom, public.map_cell_x(p.lng, z) as cx, public.map_cell_y(p.lat, z) as cy,
           p.category_id, p.area_id, p.is_chain, p.web,
           sum(p.sign)::integer as n, sum(p.sign * p.lat) as sum_lat, sum(p.sign * p.lng) as sum_lng
    from unnest(v_points) p, generate_series(0, public.map_grid_max_zoom()) z
    group by 1, 2, 3, 4, 5, 6, 7
    having sum(p.sign) <> 0 or sum(p.sign * p.lat) <> 0 or sum(p.sign * p.lng) <> 0),
  cells as (
    insert into public.business_map_cells as c (zoom, cx, cy, category_id, area_id, is_chain, web, n, sum_lat, sum_lng)
    select * from deltas
    on conflict (zoom, cx, cy, category_id, area_id, is_chain, web) do update
      set n = c.n + excluded.n, sum_lat = c.sum_lat + excluded.sum_lat, sum_lng = c.sum_lng + excluded.sum_lng
    returning c as cell),
  totals as (
    insert into public.business_map_cell_totals as c (zoom, cx, cy, is_chain, web, n, sum_lat, sum_lng)
    select d.zoom, d.cx, d.cy, d.is_chain, d.web, sum(d.n)::integer, sum(d.sum_lat), sum(d.sum_lng)
    from deltas d
    group by 1, 2, 3, 4, 5
    having sum(d.n) <> 0 or sum(d.sum_lat) <> 0 or sum(d.sum_lng) <> 0
    on conflict (zoom, cx, cy, is_chain, web) do update
      set n = c.n + excluded.n, sum_lat = c.sum_lat + excluded.sum_lat, sum_lng = c.sum_lng + excluded.sum_lng
    returning c as cell)
  select (select array_agg(cell) from cells where (cell).n <= 0), (select array_agg(cell) from totals where (cell).n <= 0)
    into v_gone, v_gone_totals;
  -- Cells left empty go, each found by its key.
  if v_gone is not null then
    delete from public.business_map_cells c
    using unnest(v_gone) g
    where c.zoom = g.zoom and c.cx = g.cx and c.cy = g.cy and c.category_id = g.category_id
      and c.area_id = g.area_id and c.is_chain = g.is_chain and c.web = g.web and c.n <= 0;
  end if;
  if v_gone_totals is not null then
    delete from public.business_map_cell_totals c
    using unnest(v_gone_totals) g
    where c.zoom = g.zoom and c.cx = g.cx and c.cy = g.cy and c.is_chain = g.is_chain and c.web = g.web
      and c.n <= 0;
  end if;
  return null;
end
$$;
revoke all on function public.business_map_cells_apply() from public;

create or replace function public.business_clusters(
  p_min_lat double precision, p_min_lng double precision, p_max_lat double precision, p_max_lng double precision,
  p_zoom integer,
  p_category_ids uuid[] default '{}', p_area_ids uuid[] default '{}', p_include_chains boolean default false,
  p_statuses text[] default '{}', p_callbacks text[] default '{}', p_web text[] default '{}',
  p_only_new boolean default false, p_tag_ids uuid[] default '{}', p_stages text[] default '{}')
returns table (lat double precision, lng double precision, total integer, client integer, rejected integer,
               new_count integer, business_id uuid)
language plpgsql stable set plan_cache_mode = force_custom_plan as $$
#variable_conflict use_column
declare
  v_team uuid := public.current_team_id();
  v_z integer := least(greatest(coalesce(p_zoom, 0), 0), public.map_grid_max_zoom());
  v_box box := public.lead_box(p_min_lat, p_min_lng, p_max_lat, p_max_lng);
  v_x0 integer := public.map_cell_x(least(p_min_lng, p_max_lng), v_z);
  v_x1 integer := public.map_cell_x(greatest(p_min_lng, p_max_lng), v_z);
  v_y0 integer := public.map_cell_y(greatest(p_min_lat, p_max_lat), v_z);
  v_y1 integer := public.map_cell_y(least(p_min_lat, p_max_lat), v_z);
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
begin
  -- Clusters stand for whole cells: every cell the box touches counts completely, so a cluster
  -- does not change while the map pans over it.
  v_cells := box((public.map_cell_box(v_x0, v_y1, v_z))[1], (public.map_cell_box(v_x1, v_y0, v_z))[0]);
  if public.lead_filter_is_sparse(sts, cbs, only_new, t_ids, stgs) then
    return query
    with m as (
      select public.map_cell_x(m.lng, v_z) as cx, public.map_cell_y(m.lat, v_z) as cy, m.*
      from public.lead_match(v_team, v_cells, c_ids, a_ids, chains, sts, cbs, webs, only_new, t_ids, stgs) m)
    select avg(m.lat), avg(m.lng), count(*)::integer, (count(*) filter (where m.status = 'client'))::integer,
           (count(*) filter (where m.status = 'rejected'))::integer, (count(*) filter (where m.is_new))::integer,
           case when count(*) = 1 then min(m.id::text)::uuid end
    from m group by m.cx, m.cy
    order by 3 desc, 1, 2;
    return;
  end if;

  return query
  with base as materialized (
    -- Without a category or area filter the cells' totals answer; only one of the two branches
    -- runs (the plan is made for the actual filter).
    select g.cx, g.cy, sum(g.n)::bigint as n, sum(g.sum_lat) as slat, sum(g.sum_lng) as slng
    from public.business_map_cell_totals g
    where cardinality(c_ids) = 0 and cardinality(a_ids) = 0
      and g.zoom = v_z and g.cx between v_x0 and v_x1 and g.cy between v_y0 and v_y1
      and (chains or not g.is_chain)
      and (cardinality(webs) = 0 or g.web = any (webs))
    group by g.cx, g.cy
    union all
    select g.cx, g.cy, sum(g.n)::bigint as n, sum(g.sum_lat) as slat, sum(g.sum_lng) as slng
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
  fresh as materialized (
    select public.map_cell_x(b.lng, v_z) as cx, public.map_cell_y(b.lat, v_z) as cy, count(*) as n
    from public.businesses b
    where b.discovered and not b.hidden and b.first_seen_at > now() - interval '30 days'
      and b.lat between (v_cells[1])[1] and (v_cells[0])[1] and b.lng between (v_cells[1])[0] and (v_cells[0])[0]
      and (cardinality(c_ids) = 0 or b.category_id = any (c_ids))
      and (cardinality(a_ids) = 0 or b.area_id = any (a_ids))
      and (chains or not b.is_chain)
      and (cardinality(webs) = 0 or coalesce(b.website_status, 'none') = any (webs))
    group by 1, 2),
  cells as (
    select base.cx, base.cy, base.n - coalesce(adj.ex_n, 0) as total,
           (base.slat - coalesce(adj.ex_lat, 0)) as slat, (base.slng - coalesce(adj.ex_lng, 0)) as slng,
           coalesce(adj.client, 0) as client, coalesce(adj.rejected, 0) as rejected,
           greatest(coalesce(fresh.n, 0) - coalesce(adj.ex_new, 0), 0) as new_count
    from base
    left join adj on adj.cx = base.cx and adj.cy = base.cy
    left join fresh on fresh.cx = base.cx and fresh.cy = base.cy)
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

