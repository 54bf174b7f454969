-- New-business notifications. When businesses enter the catalogue, every active alert
-- subscription that covers their area (or an area above it) and their category gives its user one
-- notification per business, as long as the user still belongs to the subscription's team.

create function public.notify_new_businesses() returns trigger
language plpgsql security definer set search_path = '' as $$
begin
  insert into public.notifications (user_id, business_id)
  select distinct s.user_id, n.id
  from new_rows n
  join public.alert_subscriptions s
    on coalesce(s.active, true)
   and (cardinality(s.area_ids) = 0 or s.area_ids && array(select public.area_and_ancestors(n.area_id)))
   and (cardinality(s.category_ids) = 0 or n.category_id = any (s.category_ids))
  where not n.hidden
    and exists (select 1 from public.team_members m where m.team_id = s.team_id and m.user_id = s.user_id)
  on conflict (user_id, business_id) do nothing;
  return null;
end
$$;
create trigger notify_new_businesses after insert on public.businesses
  referencing new table as new_rows
  for each statement execute function public.notify_new_businesses();

-- The caller's notifications, newest first.
create function public.my_notifications(p_limit integer default 50)
returns table (id uuid, business_id uuid, business_name text, category text, area text, lat double precision,
               lng double precision, phone text, created_at timestamptz, read_at timestamptz)
language sql stable security definer set search_path = '' as $$
  select n.id, b.id, b.name, c.name, a.name, b.lat, b.lng, b.phone, n.created_at, n.read_at
  from public.notifications n
  join public.businesses b on b.id = n.business_id
  join public.categories c on c.id = b.category_id
  join public.areas a on a.id = b.area_id
  where n.user_id = auth.uid() and not b.hidden
  order by n.created_at desc, n.id
  limit least(greatest(coalesce(p_limit, 50), 0), 200)
$$;

revoke all on function public.notify_new_businesses(), public.my_notifications(integer) from public;
grant execute on function public.my_notifications(integer) to authenticated, service_role;
