-- Pins stop reading once they have their 3,000.
--
-- `business_pins` takes at most 3,000 of the businesses in the box, but in a dense box (a city
-- centre holds tens of thousands at a million businesses) the planner read the whole box first:
-- a bitmap scan of the (lat, lng) index, a heap visit per business, and a hash of the team's
-- every status row for the join, so a call grew with the box instead of the limit. An index that
-- carries what a pin and the filters read lets the scan run in index order straight from the
-- box's corner and stop at the limit without visiting the table, and the team's row of each pin
-- is looked up by key instead of hashing all of them. The rows a call returns are the same
-- businesses when the box holds 3,000 or fewer; when it holds more, which 3,000 was never
-- fixed (it follows the plan) and is not now.
create index businesses_pins_idx on public.businesses (lat, lng)
  include (id, name, category_id, area_id, is_chain, website_status, discovered, first_seen_at)
  where not hidden;

alter function public.business_pins(double precision, double precision, double precision, double precision, integer,
                                    uuid[], uuid[], boolean, text[], text[], text[], boolean, uuid[], text[])
  set enable_hashjoin = off
  set enable_mergejoin = off;
