-- Pins of wide boxes stop at their 3,000 whatever the filter.
--
-- A box of zoom 6 to 9 holds a good part of the country, and `business_pins` still read far more
-- than the 3,000 it returns when a filter other than the box's own decided the match:
-- * A category filter read the category's every business through `businesses_category_idx` into
--   a bitmap (about 30,000 for three categories at a million businesses) and then visited each
--   one in the table. The index on the category now carries, like the pins' index of 0700, what a
--   pin and the filters read, so the scan runs from the category's first business in the box and
--   stops at the limit without visiting the table. It takes the place of the old index (which
--   the key on `categories` also uses, so it covers hidden businesses as well) instead of adding a
--   third index on the category for every write of a business to keep up.
-- * "Only new" read the new businesses through `businesses_new_idx`, which lacked the id and
--   the name, so every pin visited the table too. The index keeps its key and its condition and
--   now carries those as well (the clusters read it by a range of first-seen times, as before).
-- * A tag filter tested each business of the box for the tag (hundreds of thousands in a wide
--   box, for a few thousand tagged businesses of the team). `lead_match` keeps that test, which
--   its other readers plan around, and the pins of a tag filter ask in addition for the team's
--   tagged businesses as a join, so the planner can start from those and look up each one's
--   business, or still start from a small box.
-- * A wide box's statements cost far above the JIT threshold, and compiling their expressions
--   took about half of a 25 ms call that then ran them over 3,000 rows once (as for the export
--   in 0660). The pins and the list now run without JIT.
-- The rows are the same businesses when the box holds 3,000 or fewer matches; when it holds
-- more, which 3,000 was never fixed and is not now.

create index businesses_category_pins_idx on public.businesses (category_id, lat, lng)
  include (id, name, area_id, is_chain, website_status, discovered, first_seen_at, hidden);
drop index public.businesses_category_idx;
alter index public.businesses_category_pins_idx rename to businesses_category_idx;

create index businesses_new_pins_idx on public.businesses (first_seen_at)
  include (lat, lng, category_id, area_id, is_chain, website_status, id, name, discovered)
  where discovered and not hidden;
drop index public.businesses_new_idx;
alter index public.businesses_new_pins_idx rename to businesses_new_idx;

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
  t_ids uuid[] := coalesce(p_tag_ids, '{}');
begin
  if cardinality(t_ids) = 0 then
    return query
    select m.id, m.lat, m.lng, m.status, m.category_id, m.name, m.is_new
    from public.lead_match(v_team, public.lead_box(p_min_lat, p_min_lng, p_max_lat, p_max_lng),
                           coalesce(p_category_ids, '{}'), coalesce(p_area_ids, '{}'), coalesce(p_include_chains, false),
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
                         coalesce(p_category_ids, '{}'), coalesce(p_area_ids, '{}'), coalesce(p_include_chains, false),
                         coalesce(p_statuses, '{}'), coalesce(p_callbacks, '{}'), coalesce(p_web, '{}'),
                         coalesce(p_only_new, false), t_ids, coalesce(p_stages, '{}')) m
  where m.id in (select t.business_id from public.business_tags t where t.team_id = v_team and t.tag_id = any (t_ids))
  limit least(greatest(coalesce(p_limit, 3000), 0), 3000);
end
$$;

alter function public.businesses_in_bbox(double precision, double precision, double precision, double precision, integer,
                                         uuid[], uuid[], boolean, text[], text[], text[], boolean, uuid[], text[])
  set jit = off;
