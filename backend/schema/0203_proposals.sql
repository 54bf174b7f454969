-- Proposals of businesses missing from the catalogue, and their review by administrators. The
-- proposal page matches the refusals "Already submitted" and "Submission limit reached" exactly.

create function public.submission_daily_limit() returns integer
language sql immutable set search_path = '' as $$ select 10 $$;

create function public.submit_business(p_name text, p_category_id uuid, p_area_id uuid, p_address text,
                                       p_lat double precision, p_lng double precision, p_phone text,
                                       p_website text) returns text
language plpgsql volatile security definer set search_path = '' as $$
declare
  v_user uuid := auth.uid();
  v_name text := btrim(coalesce(p_name, ''));
  v_address text := btrim(coalesce(p_address, ''));
  v_phone text := btrim(coalesce(p_phone, ''));
  v_website text := coalesce(p_website, '');
  v_id uuid;
begin
  if v_user is null then
    raise exception 'Sign in to propose a business' using errcode = '42501';
  end if;
  -- the page checks the same; the website opens from every user's card, so it is checked here too
  if length(v_name) < 2 or length(v_name) > 180 then
    raise exception 'The name needs 2 to 180 characters' using errcode = '22023';
  end if;
  if length(v_address) < 3 or length(v_address) > 300 then
    raise exception 'The address needs 3 to 300 characters' using errcode = '22023';
  end if;
  if length(v_phone) > 30 or (regexp_replace(v_phone, '[\s()-]', '', 'g') <> ''
                              and regexp_replace(v_phone, '[\s()-]', '', 'g') !~ '^\+?[0-9]{7,15}$') then
    raise exception 'Invalid phone number' using errcode = '22023';
  end if;
  if btrim(v_website) = '' then
    v_website := '';
  elsif length(v_website) > 500 or v_website !~* '^https?://[^\s/?#]+([/?#]\S*)?$' then
    raise exception 'The website must be a full http:// or https:// address' using errcode = '22023';
  end if;
  if p_lat is null or p_lng is null or p_lat not between -90 and 90 or p_lng not between -180 and 180 then
    raise exception 'Invalid position' using errcode = '22023';
  end if;
  if not exists (select 1 from public.categories c where c.id = p_category_id) then
    raise exception 'Unknown category' using errcode = '22023';
  end if;
  if not exists (select 1 from public.areas a where a.id = p_area_id) then
    raise exception 'Unknown area' using errcode = '22023';
  end if;

  -- one proposer at a time, so the daily limit holds under concurrent requests
  perform pg_advisory_xact_lock(hashtext('submit_business:' || v_user::text));
  if exists (select 1 from public.business_submissions s
             where s.submitted_by = v_user and s.status <> 'rejected' and s.area_id = p_area_id
               and public.name_key(s.name) = public.name_key(v_name)) then
    raise exception 'Already submitted';
  end if;
  if (select count(*) from public.business_submissions s
      where s.submitted_by = v_user
        and s.created_at >= public.team_day_start(public.team_local_day())) >= public.submission_daily_limit() then
    raise exception 'Submission limit reached';
  end if;

  insert into public.business_submissions (name, category_id, area_id, address, phone, website, lat, lng, submitted_by)
  values (v_name, p_category_id, p_area_id, v_address, nullif(v_phone, ''), nullif(v_website, ''), p_lat, p_lng, v_user)
  returning id into v_id;
  return v_id::text;
end
$$;

-- Catalogue records that may be the proposed business: the same number or name near it, or
-- anything within 50 m. `blocked`: on the do-not-call list.
create function public.submission_matches(p_id uuid)
returns table (id uuid, name text, address text, phone text, blocked boolean, distance_m double precision)
language plpgsql stable security definer set search_path = '' as $$
declare
  v_sub public.business_submissions;
begin
  perform public.require_app_admin();
  select * into v_sub from public.business_submissions s where s.id = p_id;
  if not found then
    raise exception 'Proposal not found' using errcode = 'P0001';
  end if;
  return query
  select b.id, b.name, b.address, b.phone,
         exists (select 1 from public.do_not_call d where d.business_id = b.id),
         public.distance_m(v_sub.lat, v_sub.lng, b.lat, b.lng) as dist
  from public.businesses b
  where b.lat between v_sub.lat - 0.003 and v_sub.lat + 0.003
    and b.lng between v_sub.lng - 0.004 and v_sub.lng + 0.004
    and (public.distance_m(v_sub.lat, v_sub.lng, b.lat, b.lng) <= 50
         or public.name_key(b.name) = public.name_key(v_sub.name)
            and public.distance_m(v_sub.lat, v_sub.lng, b.lat, b.lng) <= 300
         or public.phone_digits(b.phone) = public.phone_digits(v_sub.phone)
            and public.distance_m(v_sub.lat, v_sub.lng, b.lat, b.lng) <= 300)
  order by dist, b.name, b.id;
end
$$;

-- approve: the business enters the catalogue (refused while it has possible matches);
-- reject: the note tells the proposer why; duplicate: linked to the catalogue record it repeats.
create function public.review_business_submission(p_id uuid, p_action text, p_note text, p_existing uuid)
returns void
language plpgsql volatile security definer set search_path = '' as $$
declare
  v_sub public.business_submissions;
  v_business uuid;
begin
  perform public.require_app_admin();
  select * into v_sub from public.business_submissions s where s.id = p_id for update;
  if not found then
    raise exception 'Proposal not found' using errcode = 'P0001';
  end if;
  if v_sub.status <> 'pending' then
    raise exception 'This proposal has already been reviewed' using errcode = 'P0001';
  end if;
  case p_action
    when 'approve' then
      if exists (select 1 from public.submission_matches(p_id)) then
        raise exception 'Possible matches in the catalogue must be checked first' using errcode = 'P0001';
      end if;
      insert into public.businesses (name, category_id, area_id, lat, lng, address, phone, website, discovered, first_seen_at)
      values (v_sub.name, v_sub.category_id, v_sub.area_id, v_sub.lat, v_sub.lng, nullif(v_sub.address, ''),
              nullif(v_sub.phone, ''), nullif(v_sub.website, ''), true, now())
      returning id into v_business;
      update public.business_submissions s
      set status = 'approved', business_id = v_business, review_note = nullif(btrim(p_note), ''),
          reviewed_by = auth.uid(), reviewed_at = now()
      where s.id = p_id;
    when 'reject' then
      update public.business_submissions s
      set status = 'rejected', review_note = nullif(btrim(p_note), ''), reviewed_by = auth.uid(), reviewed_at = now()
      where s.id = p_id;
    when 'duplicate' then
      if p_existing is null or not exists (select 1 from public.businesses b where b.id = p_existing) then
        raise exception 'The existing business is missing' using errcode = '22023';
      end if;
      update public.business_submissions s
      set status = 'duplicate', existing_business_id = p_existing, review_note = nullif(btrim(p_note), ''),
          reviewed_by = auth.uid(), reviewed_at = now()
      where s.id = p_id;
    else
      raise exception 'Unknown review action' using errcode = '22023';
  end case;
end
$$;

revoke all on function public.submission_daily_limit(),
  public.submit_business(text, uuid, uuid, text, double precision, double precision, text, text),
  public.submission_matches(uuid), public.review_business_submission(uuid, text, text, uuid) from public;
grant execute on function public.submission_daily_limit(),
  public.submit_business(text, uuid, uuid, text, double precision, double precision, text, text),
  public.submission_matches(uuid), public.review_business_submission(uuid, text, text, uuid)
  to authenticated, service_role;
