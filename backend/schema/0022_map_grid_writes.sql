-- Business writes keep the map grid in step at the cost of the cells they change.
--
-- Before this, every update or delete of businesses, a rename or a phone fix included, ran the
-- grid clean-up, whose delete step went through the viewport index and filtered thousands of rows
-- per zoom level: about a second per business at a national catalogue. Now an update counts only
-- the rows whose map values changed, and the clean-up removes exactly the cells that dropped to
-- zero, found through the primary key. The primary key carries the counts and sums, so the
-- viewport reads use it too and the second index goes (a smaller grid, the same answers).

drop index public.business_map_cells_viewport_idx;
alter table public.business_map_cells drop constraint business_map_cells_pkey;
alter table public.business_map_cells add constraint business_map_cells_pkey
  primary key (zoom, cx, cy, category_id, area_id, is_chain, web) include (n, sum_lat, sum_lng);

-- What the grid knows of a business: its position and filter values, with +1 for coming onto
-- the maps (or into a cell) and -1 for leaving.
create type public.business_map_point as (
  lat double precision, lng double precision, category_id uuid, area_id uuid, is_chain boolean, web text, sign integer);

-- Transition tables exist only for their own event, so each event names its rows in a short
-- statement of its own; one statement then applies them to every zoom. An update takes only the
-- rows whose map values changed: a rename or a phone fix leaves the grid alone.
create or replace function public.business_map_cells_apply() returns trigger
language plpgsql security definer set search_path = '' as $$
declare
  v_points public.business_map_point[];
  v_gone public.business_map_cells[];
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

  with applied as (
    insert into public.business_map_cells as c (zoom, cx, cy, category_id, area_id, is_chain, web, n, sum_lat, sum_lng)
    select z::smallint, public.map_cell_x(p.lng, z), public.map_cell_y(p.lat, z), p.category_id, p.area_id,
           p.is_chain, p.web, sum(p.sign)::integer, sum(p.sign * p.lat), sum(p.sign * p.lng)
    from unnest(v_points) p, generate_series(0, public.map_grid_max_zoom()) z
    group by 1, 2, 3, 4, 5, 6, 7
    having sum(p.sign) <> 0 or sum(p.sign * p.lat) <> 0 or sum(p.sign * p.lng) <> 0
    on conflict (zoom, cx, cy, category_id, area_id, is_chain, web) do update
      set n = c.n + excluded.n, sum_lat = c.sum_lat + excluded.sum_lat, sum_lng = c.sum_lng + excluded.sum_lng
    returning c as cell)
  select array_agg(cell) into v_gone from applied where (cell).n <= 0;
  -- Cells left empty go, each found by its key.
  if v_gone is not null then
    delete from public.business_map_cells c
    using unnest(v_gone) g
    where c.zoom = g.zoom and c.cx = g.cx and c.cy = g.cy and c.category_id = g.category_id
      and c.area_id = g.area_id and c.is_chain = g.is_chain and c.web = g.web and c.n <= 0;
  end if;
  return null;
end
$$;
revoke all on function public.business_map_cells_apply() from public;

-- A business that moves, changes its catalogue values, leaves the maps or is erased takes the
-- teams' rows about it along: they come out before the change and go back in after it. One
-- function serves both sides, and a business without such rows (most of them) costs one probe.
create function public.business_map_team_cells_business() returns trigger
language plpgsql security definer set search_path = '' as $$
declare
  v_before constant boolean := tg_when = 'BEFORE';
  v_id constant uuid := case when v_before then old.id else new.id end;
  v_rows jsonb;
begin
  select jsonb_agg(jsonb_build_object('business_id', s.business_id, 'team_id', s.team_id, 'status', s.status,
                                      'hidden', s.hidden))
    into v_rows
  from public.business_status s where s.business_id = v_id and (s.hidden or s.status <> 'open');
  if v_rows is not null then
    perform public.business_map_team_cells_add(v_rows, case when v_before then -1 else 1 end);
  end if;
  return case when not v_before then null when tg_op = 'DELETE' then old else new end;
end
$$;
revoke all on function public.business_map_team_cells_business() from public;

drop trigger business_map_team_cells_business_before on public.businesses;
drop trigger business_map_team_cells_business_delete on public.businesses;
drop trigger business_map_team_cells_business_after on public.businesses;
drop function public.business_map_team_cells_before_business();
drop function public.business_map_team_cells_after_business();

-- The same condition on both sides: only a change of what the team grid keeps moves the rows.
do $$
declare
  v_side text;
begin
  foreach v_side in array array['before', 'after'] loop
    execute format($trigger$
      create trigger business_map_team_cells_business_%1$s %1$s update on public.businesses
        for each row
        when ((old.lat, old.lng, old.category_id, old.area_id, old.is_chain, old.website_status, old.hidden,
               old.discovered, old.first_seen_at) is distinct from
              (new.lat, new.lng, new.category_id, new.area_id, new.is_chain, new.website_status, new.hidden,
               new.discovered, new.first_seen_at))
        execute function public.business_map_team_cells_business()$trigger$, v_side);
  end loop;
end
$$;
create trigger business_map_team_cells_business_delete before delete on public.businesses
  for each row execute function public.business_map_team_cells_business();
