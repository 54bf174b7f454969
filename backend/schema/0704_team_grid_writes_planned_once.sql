-- The team grid's writes are planned once per session.
--
-- Every write of a team's status row, and every move or hiding of a business with team rows,
-- runs `business_map_team_cells_add` once or twice. As a SQL function its statement was parsed
-- and planned again on every call, about a millisecond each time, and putting a business on the
-- do-not-call list calls it five times (for rows that mostly change nothing: the business is off
-- the maps by then). In PL/pgSQL the session keeps the statement's plan; what it writes is the
-- same.

create or replace function public.business_map_team_cells_add(p_rows jsonb, p_sign integer) returns void
language plpgsql volatile security definer set search_path = '' as $$
begin
  insert into public.business_map_team_cells as c
    (team_id, zoom, cx, cy, category_id, area_id, is_chain, web, status, hidden, new_since, n, sum_lat, sum_lng)
  select r.team_id, z::smallint, public.map_cell_x(b.lng, z), public.map_cell_y(b.lat, z), b.category_id, b.area_id,
         b.is_chain, coalesce(b.website_status, 'none'), r.status, r.hidden,
         case when b.discovered then b.first_seen_at end,
         sum(p_sign)::integer, sum(p_sign * b.lat), sum(p_sign * b.lng)
  from jsonb_to_recordset(p_rows) as r (business_id uuid, team_id uuid, status text, hidden boolean)
  join public.businesses b on b.id = r.business_id and not b.hidden
  cross join generate_series(0, public.map_grid_max_zoom()) z
  where r.hidden or r.status <> 'open'
  group by 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11
  on conflict (team_id, zoom, cx, cy, category_id, area_id, is_chain, web, status, hidden, new_since) do update
    set n = c.n + excluded.n, sum_lat = c.sum_lat + excluded.sum_lat, sum_lng = c.sum_lng + excluded.sum_lng;
end
$$;
