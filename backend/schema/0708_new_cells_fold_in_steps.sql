-- The window of new businesses moves in steps of a few hundred businesses.
--
-- Each move holds the grids' write lock (writers share it) while it takes the businesses whose
-- thirty days ended out of the new counts: 1 to 2 ms a business at a million businesses, 32
-- grid rows each, and more when their pages are not cached. Every hour that is a few dozen, but a backend started after a day or a week
-- off had hundreds or thousands to take out at once, and every write of the map's values waited
-- behind them for seconds, long enough to fail on the lock's time limit. Now one call moves the
-- window by at most `p_step` businesses (all of those first seen at the step's last moment,
-- so none is left half counted) and returns how many it took out; the caller calls again, each
-- in its own transaction, until it returns 0. The counts are exact after every step, as they
-- were after every move.
drop function public.business_map_new_cells_fold();
create function public.business_map_new_cells_fold(p_step integer default 200) returns integer
language plpgsql security definer set search_path = '' as $$
declare
  v_from timestamptz;
  v_to timestamptz := now() - interval '30 days';
  v_cut timestamptz;
  v_left integer;
begin
  if p_step is null or p_step < 1 then
    raise exception 'a step holds at least one business' using errcode = '22023';
  end if;
  perform pg_catalog.pg_advisory_xact_lock(public.business_map_new_window_lock());
  select w.new_after into v_from from public.business_map_new_window w for update;
  if v_to <= v_from then
    return 0;
  end if;
  select b.first_seen_at into v_cut
  from public.businesses b
  where b.discovered and not b.hidden and b.first_seen_at > v_from and b.first_seen_at <= v_to
  order by b.first_seen_at
  offset p_step - 1 limit 1;
  if v_cut is not null then
    v_to := v_cut;
  end if;
  with gone as materialized (
    select z::smallint as zoom, public.map_cell_x(b.lng, z) as cx, public.map_cell_y(b.lat, z) as cy, b.category_id,
           b.area_id, b.is_chain, coalesce(b.website_status, 'none') as web, count(*)::integer as n
    from public.businesses b, generate_series(0, public.map_grid_max_zoom()) z
    where b.discovered and not b.hidden and b.first_seen_at > v_from and b.first_seen_at <= v_to
    group by 1, 2, 3, 4, 5, 6, 7),
  cells as (
    update public.business_map_cells c set new_n = c.new_n - g.n
    from gone g
    where c.zoom = g.zoom and c.cx = g.cx and c.cy = g.cy and c.category_id = g.category_id and c.area_id = g.area_id
      and c.is_chain = g.is_chain and c.web = g.web
    returning 1),
  totals as (
    update public.business_map_cell_totals c set new_n = c.new_n - g.n
    from (select zoom, cx, cy, is_chain, web, sum(n)::integer as n from gone group by 1, 2, 3, 4, 5) g
    where c.zoom = g.zoom and c.cx = g.cx and c.cy = g.cy and c.is_chain = g.is_chain and c.web = g.web
    returning 1)
  -- Both updates run to their end whether read or not.
  select coalesce(sum(g.n) filter (where g.zoom = 0), 0)::integer into v_left from gone g;
  update public.business_map_new_window set new_after = v_to;
  return v_left;
end
$$;
revoke all on function public.business_map_new_cells_fold(integer) from public;
grant execute on function public.business_map_new_cells_fold(integer) to service_role;
