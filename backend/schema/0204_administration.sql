-- Administration of the shared catalogue: the do-not-call list and the review of records that
-- look like duplicates. Administrators only.

-- Takes a business off the do-not-call list and back onto the maps. An erased business has no
-- record left to restore.
create function public.unmark_do_not_call(p_id uuid) returns void
language plpgsql volatile security definer set search_path = '' as $$
declare
  v_entry public.do_not_call;
begin
  perform public.require_app_admin();
  select * into v_entry from public.do_not_call d where d.id = p_id for update;
  if not found then
    raise exception 'Entry not found' using errcode = 'P0001';
  end if;
  if v_entry.erased then
    raise exception 'An erased business cannot be restored' using errcode = 'P0001';
  end if;
  delete from public.do_not_call d where d.id = v_entry.id;
  if v_entry.business_id is not null then
    update public.businesses b set hidden = false, updated_at = now() where b.id = v_entry.business_id and b.hidden;
    -- the team rows carry the change to every map
    update public.business_status s set hidden = false where s.business_id = v_entry.business_id and s.hidden;
  end if;
end
$$;

-- Pairs of visible records that may be one business: the same number within 300 m or the same
-- name within 150 m, nearest first. Pairs already decided are not offered again.
create function public.possible_catalogue_duplicates()
returns table (a_id uuid, b_id uuid, distance_m double precision,
               a_name text, a_category text, a_address text, a_phone text,
               b_name text, b_category text, b_address text, b_phone text)
language plpgsql stable security definer set search_path = '' as $$
begin
  perform public.require_app_admin();
  return query
  with keyed as (
    select b.id, b.name, b.category_id, b.address, b.phone, b.lat, b.lng,
           public.phone_digits(b.phone) as phone_key, public.name_key(b.name) as name_key
    from public.businesses b where not b.hidden
  ), pairs as (
    select x.id as a, y.id as b, public.distance_m(x.lat, x.lng, y.lat, y.lng) as dist
    from keyed x join keyed y on x.phone_key = y.phone_key and x.id < y.id
    where public.distance_m(x.lat, x.lng, y.lat, y.lng) <= 300
    union
    select x.id, y.id, public.distance_m(x.lat, x.lng, y.lat, y.lng)
    from keyed x join keyed y on x.name_key = y.name_key and x.id < y.id
    where public.distance_m(x.lat, x.lng, y.lat, y.lng) <= 150
  )
  select p.a, p.b, round(p.dist::numeric, 1)::double precision,
         ba.name, ca.name, ba.address, ba.phone, bb.name, cb.name, bb.address, bb.phone
  from pairs p
  join public.businesses ba on ba.id = p.a
  join public.categories ca on ca.id = ba.category_id
  join public.businesses bb on bb.id = p.b
  join public.categories cb on cb.id = bb.category_id
  where not exists (select 1 from public.catalogue_pair_reviews r where r.a_id = p.a and r.b_id = p.b)
  order by p.dist, p.a, p.b
  limit 500;
end
$$;

-- Whether any team has worked on a record: a status row, a call, a tag, an assignment or a report.
create function public.business_has_team_work(p_business uuid) returns boolean
language sql stable set search_path = '' as $$
  select exists (select 1 from public.business_status s where s.business_id = p_business)
      or exists (select 1 from public.call_log c where c.business_id = p_business)
      or exists (select 1 from public.business_tags t where t.business_id = p_business)
      or exists (select 1 from public.business_assignments a where a.business_id = p_business)
      or exists (select 1 from public.business_reports r where r.business_id = p_business and r.resolved_at is null)
$$;

-- merge: the record that is not the primary leaves the maps and is linked to the primary; its
-- favourites move to the primary. A record that carries teams' work is never merged away.
-- separate: the pair is not offered again.
create function public.review_catalogue_pair(p_a uuid, p_b uuid, p_action text, p_primary uuid) returns void
language plpgsql volatile security definer set search_path = '' as $$
declare
  v_low uuid := least(p_a, p_b);
  v_high uuid := greatest(p_a, p_b);
  v_other uuid;
begin
  perform public.require_app_admin();
  if p_a is null or p_b is null or p_a = p_b then
    raise exception 'Two different businesses are needed' using errcode = '22023';
  end if;
  -- both records locked, in a fixed order, so two reviews of one pair cannot cross
  perform 1 from public.businesses b where b.id in (v_low, v_high) order by b.id for update;
  if (select count(*) from public.businesses b where b.id in (v_low, v_high)) <> 2 then
    raise exception 'Business not found' using errcode = 'P0001';
  end if;
  case p_action
    when 'separate' then
      insert into public.catalogue_pair_reviews (a_id, b_id, decision, primary_id, reviewed_by)
      values (v_low, v_high, 'separate', null, auth.uid())
      on conflict (a_id, b_id) do update
        set decision = 'separate', primary_id = null, reviewed_by = excluded.reviewed_by, reviewed_at = now();
    when 'merge' then
      if p_primary is null or p_primary not in (p_a, p_b) then
        raise exception 'The record that stays must be one of the pair' using errcode = '22023';
      end if;
      v_other := case when p_primary = p_a then p_b else p_a end;
      if public.business_has_team_work(v_other) then
        raise exception 'Existing work requires manual review';
      end if;
      insert into public.business_favorites (user_id, business_id)
      select f.user_id, p_primary from public.business_favorites f where f.business_id = v_other
      on conflict do nothing;
      delete from public.business_favorites f where f.business_id = v_other;
      update public.businesses b set hidden = true, updated_at = now() where b.id = v_other;
      insert into public.catalogue_pair_reviews (a_id, b_id, decision, primary_id, reviewed_by)
      values (v_low, v_high, 'merge', p_primary, auth.uid())
      on conflict (a_id, b_id) do update
        set decision = 'merge', primary_id = excluded.primary_id, reviewed_by = excluded.reviewed_by, reviewed_at = now();
    else
      raise exception 'Unknown review action' using errcode = '22023';
  end case;
end
$$;

revoke all on function public.unmark_do_not_call(uuid), public.possible_catalogue_duplicates(),
  public.business_has_team_work(uuid), public.review_catalogue_pair(uuid, uuid, text, uuid) from public;
grant execute on function public.unmark_do_not_call(uuid), public.possible_catalogue_duplicates(),
  public.review_catalogue_pair(uuid, uuid, text, uuid) to authenticated, service_role;
grant execute on function public.business_has_team_work(uuid) to service_role;
