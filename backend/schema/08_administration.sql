-- Administration of the shared catalogue: proposals of new businesses and their review, the
-- do-not-call list, the review of records that look like duplicates, imports from CSV rows and
-- the second-factor policy. Written only through procedures; read by their owners and
-- administrators.

create table public.business_submissions (
  id uuid primary key default gen_random_uuid(),
  name text not null check (length(btrim(name)) > 0),
  category_id uuid not null references public.categories (id),
  area_id uuid not null references public.areas (id),
  address text,
  phone text,
  website text check (website is null or website = '' or website ~* '^https?://'),
  lat double precision not null check (lat between -90 and 90),
  lng double precision not null check (lng between -180 and 180),
  status text not null default 'pending' check (status in ('pending', 'approved', 'rejected', 'duplicate')),
  review_note text,
  submitted_by uuid not null default auth.uid() references auth.users (id) on delete cascade,
  existing_business_id uuid references public.businesses (id) on delete set null,
  business_id uuid references public.businesses (id) on delete set null,
  reviewed_by uuid references auth.users (id) on delete set null,
  reviewed_at timestamptz,
  created_at timestamptz not null default now()
);
create index business_submissions_pending_idx on public.business_submissions (created_at desc) where status = 'pending';
create index business_submissions_user_idx on public.business_submissions (submitted_by, created_at desc);
alter table public.business_submissions enable row level security;
alter table public.business_submissions
  add constraint business_submissions_text_sizes check (
    char_length(name) <= 300 and char_length(address) <= 500 and char_length(phone) <= 64
    and char_length(website) <= 2048 and char_length(review_note) <= 4000) not valid;

create table public.do_not_call (
  id uuid primary key default gen_random_uuid(),
  -- no foreign key: the entry must outlive an erased business so it never comes back
  business_id uuid unique,
  name text,
  phone text,
  reason text,
  erased boolean not null default false,
  created_by uuid references auth.users (id) on delete set null,
  created_at timestamptz not null default now()
);
alter table public.do_not_call enable row level security;
alter table public.do_not_call add constraint do_not_call_reason_size check (char_length(reason) <= 1000) not valid;

create table public.catalogue_pair_reviews (
  a_id uuid not null,
  b_id uuid not null,
  decision text not null check (decision in ('merge', 'separate')),
  primary_id uuid,
  reviewed_by uuid references auth.users (id) on delete set null,
  reviewed_at timestamptz not null default now(),
  primary key (a_id, b_id),
  check (a_id < b_id)
);
alter table public.catalogue_pair_reviews enable row level security;

create table public.google_lookups (
  user_id uuid not null references auth.users (id) on delete cascade,
  day date not null,
  lookups integer not null default 0 check (lookups >= 0),
  primary key (user_id, day)
);
alter table public.google_lookups enable row level security;
grant select on public.business_submissions, public.do_not_call, public.catalogue_pair_reviews, public.google_lookups
  to authenticated;
grant all on public.business_submissions, public.do_not_call, public.catalogue_pair_reviews, public.google_lookups
  to service_role;

create table public.admin_mfa_rollout (
  user_id uuid primary key references auth.users (id) on delete cascade,
  activated_at timestamptz not null default now()
);
alter table public.admin_mfa_rollout enable row level security;
grant select on public.admin_mfa_rollout to authenticated;
grant all on public.admin_mfa_rollout to service_role;

create function public.submission_daily_limit() returns integer
language sql immutable set search_path = '' as $$ select 10 $$;
revoke all on function public.submission_daily_limit() from public;
grant execute on function public.submission_daily_limit() to authenticated, service_role;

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
revoke all on function public.submission_matches(uuid) from public;
grant execute on function public.submission_matches(uuid) to authenticated, service_role;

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
revoke all on function public.review_business_submission(uuid, text, text, uuid) from public;
grant execute on function public.review_business_submission(uuid, text, text, uuid) to authenticated, service_role;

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
revoke all on function public.unmark_do_not_call(uuid) from public;
grant execute on function public.unmark_do_not_call(uuid) to authenticated, service_role;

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
revoke all on function public.possible_catalogue_duplicates() from public;
grant execute on function public.possible_catalogue_duplicates() to authenticated, service_role;

-- Whether any team has worked on a record: a status row, a call, a tag, an assignment or a report.
create function public.business_has_team_work(p_business uuid) returns boolean
language sql stable set search_path = '' as $$
  select exists (select 1 from public.business_status s where s.business_id = p_business)
      or exists (select 1 from public.call_log c where c.business_id = p_business)
      or exists (select 1 from public.business_tags t where t.business_id = p_business)
      or exists (select 1 from public.business_assignments a where a.business_id = p_business)
      or exists (select 1 from public.business_reports r where r.business_id = p_business and r.resolved_at is null)
$$;
revoke all on function public.business_has_team_work(uuid) from public;
grant execute on function public.business_has_team_work(uuid) to service_role;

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
revoke all on function public.review_catalogue_pair(uuid, uuid, text, uuid) from public;
grant execute on function public.review_catalogue_pair(uuid, uuid, text, uuid) to authenticated, service_role;

-- Parses a decimal written with a point or a comma; null when the text is not a number.
create function public.import_number(p_text text) returns double precision
language plpgsql immutable set search_path = '' as $$
declare
  v_text text := replace(btrim(coalesce(p_text, '')), ',', '.');
begin
  if v_text !~ '^[+-]?([0-9]+\.?[0-9]*|\.[0-9]+)$' then
    return null;
  end if;
  return v_text::double precision;
end
$$;
revoke all on function public.import_number(text) from public;
grant execute on function public.import_number(text) to service_role;

-- The area of a row: by name (the deepest of several areas of that name, the nearest one when
-- coordinates are given), else the municipality whose centre is nearest to the coordinates.
create function public.import_area(p_name text, p_lat double precision, p_lng double precision) returns uuid
language sql stable set search_path = '' as $$
  select coalesce(
    (select a.id from public.areas a
     where nullif(btrim(p_name), '') is not null and public.name_key(a.name) = public.name_key(p_name)
     order by case a.kind when 'municipality' then 0 when 'unit' then 1 else 2 end,
              case when p_lat is null then 0 else public.distance_m(p_lat, p_lng, a.center_lat, a.center_lng) end,
              a.id
     limit 1),
    (select a.id from public.areas a
     where nullif(btrim(p_name), '') is null and p_lat is not null and a.kind = 'municipality'
     order by public.distance_m(p_lat, p_lng, a.center_lat, a.center_lng), a.id
     limit 1))
$$;
revoke all on function public.import_area(text, double precision, double precision) from public;
grant execute on function public.import_area(text, double precision, double precision) to service_role;

create function public.import_csv_businesses(p_rows jsonb) returns jsonb
language plpgsql volatile security definer set search_path = '' as $$
declare
  v_inserted integer := 0;
  v_updated integer := 0;
  v_unchanged integer := 0;
  v_skipped integer := 0;
  v_errors jsonb := '[]'::jsonb;
  v_row jsonb;
  v_index integer;
  v_name text;
  v_category uuid;
  v_area uuid;
  v_lat double precision;
  v_lng double precision;
  v_address text;
  v_phone text;
  v_email text;
  v_website text;
  v_existing public.businesses;
  v_reason text;
begin
  perform public.require_app_admin();
  if p_rows is null or jsonb_typeof(p_rows) <> 'array' then
    raise exception 'The rows must be a list' using errcode = '22023';
  end if;
  if jsonb_array_length(p_rows) > 500 then
    raise exception 'At most 500 rows per call' using errcode = '22023';
  end if;

  for v_row, v_index in select r.value, (r.ord - 1)::integer from jsonb_array_elements(p_rows) with ordinality as r (value, ord)
  loop
    v_reason := null;
    begin
      if jsonb_typeof(v_row) <> 'object' then
        v_reason := 'The row is not an object';
      else
        v_name := nullif(btrim(v_row ->> 'name'), '');
        v_address := nullif(btrim(v_row ->> 'address'), '');
        v_phone := nullif(btrim(v_row ->> 'phone'), '');
        v_email := nullif(btrim(v_row ->> 'email'), '');
        v_website := nullif(btrim(v_row ->> 'website'), '');
        v_lat := public.import_number(v_row ->> 'lat');
        v_lng := public.import_number(v_row ->> 'lng');
        select c.id into v_category from public.categories c
        where public.name_key(c.name) = public.name_key(v_row ->> 'category') limit 1;

        if v_name is null then
          v_reason := 'Missing name';
        elsif nullif(btrim(v_row ->> 'category'), '') is null then
          v_reason := 'Missing category';
        elsif v_category is null then
          v_reason := 'Unknown category: ' || btrim(v_row ->> 'category');
        elsif (nullif(btrim(v_row ->> 'lat'), '') is not null or nullif(btrim(v_row ->> 'lng'), '') is not null)
              and (v_lat is null or v_lng is null or v_lat not between -90 and 90 or v_lng not between -180 and 180) then
          v_reason := 'Invalid coordinates';
        elsif v_website is not null and v_website !~* '^https?://[^\s/?#]+([/?#]\S*)?$' then
          v_reason := 'Invalid website';
        else
          v_area := public.import_area(v_row ->> 'area', v_lat, v_lng);
          if v_area is null then
            v_reason := case when nullif(btrim(v_row ->> 'area'), '') is null then 'Missing area or coordinates'
                             else 'Unknown area: ' || btrim(v_row ->> 'area') end;
          end if;
        end if;
      end if;

      if v_reason is not null then
        v_errors := v_errors || jsonb_build_object('row', v_index, 'reason', v_reason);
        continue;
      end if;

      if v_lat is null then
        select a.center_lat, a.center_lng into v_lat, v_lng from public.areas a where a.id = v_area;
      end if;

      -- a business on the do-not-call list, or erased, never comes back
      if exists (select 1 from public.do_not_call d
                 where public.phone_digits(d.phone) = public.phone_digits(v_phone)
                    or d.phone is null and v_phone is null and public.name_key(d.name) = public.name_key(v_name)) then
        v_skipped := v_skipped + 1;
        continue;
      end if;

      select b.* into v_existing from public.businesses b
      where b.area_id = v_area
        and (public.phone_digits(b.phone) = public.phone_digits(v_phone) or public.name_key(b.name) = public.name_key(v_name))
      order by (public.phone_digits(b.phone) = public.phone_digits(v_phone)) desc nulls last, b.created_at, b.id
      limit 1 for update;

      if found then
        if v_existing.hidden or exists (select 1 from public.do_not_call d where d.business_id = v_existing.id) then
          v_skipped := v_skipped + 1;
        elsif v_existing.address is null and v_address is not null or v_existing.phone is null and v_phone is not null
              or v_existing.email is null and v_email is not null or v_existing.website is null and v_website is not null then
          update public.businesses b
          set address = coalesce(b.address, v_address), phone = coalesce(b.phone, v_phone),
              email = coalesce(b.email, v_email), website = coalesce(b.website, v_website), updated_at = now()
          where b.id = v_existing.id;
          v_updated := v_updated + 1;
        else
          v_unchanged := v_unchanged + 1;
        end if;
      else
        insert into public.businesses (name, category_id, area_id, lat, lng, address, phone, email, website,
                                       discovered, first_seen_at)
        values (v_name, v_category, v_area, v_lat, v_lng, v_address, v_phone, v_email, v_website, true, now());
        v_inserted := v_inserted + 1;
      end if;
    exception when check_violation or not_null_violation or foreign_key_violation or string_data_right_truncation
                   or invalid_text_representation or numeric_value_out_of_range then
      v_errors := v_errors || jsonb_build_object('row', v_index, 'reason', 'Invalid values: ' || sqlerrm);
    end;
  end loop;

  return jsonb_build_object('inserted', v_inserted, 'updated', v_updated, 'unchanged', v_unchanged,
                            'skipped', v_skipped, 'errors', v_errors);
end
$$;
revoke all on function public.import_csv_businesses(jsonb) from public;
grant execute on function public.import_csv_businesses(jsonb) to authenticated, service_role;

-- What the router and the second-factor screen read for the caller.
create function public.mfa_policy() returns jsonb
language sql stable security definer set search_path = '' as $$
  with me as (select public.is_app_admin() as admin)
  select jsonb_build_object(
    'required', me.admin,
    'admin', me.admin,
    'rollout_pending', me.admin and not exists (
      select 1 from public.admin_mfa_rollout r where r.user_id = auth.uid()))
  from me
$$;
revoke all on function public.mfa_policy() from public;
grant execute on function public.mfa_policy() to authenticated, service_role;

-- Ends the caller's roll-out. Only an administrator whose session has passed the second factor
-- may do so; otherwise anyone could mark the roll-out done without a factor.
create function public.activate_admin_mfa() returns void
language plpgsql volatile security definer set search_path = '' as $$
begin
  if auth.uid() is null or not public.is_app_admin() then
    raise exception 'only administrators have a second-factor roll-out' using errcode = '42501';
  end if;
  if coalesce(auth.jwt() ->> 'aal', '') <> 'aal2' then
    raise exception 'the second factor has not been passed in this session' using errcode = '42501';
  end if;
  insert into public.admin_mfa_rollout (user_id) values (auth.uid())
  on conflict (user_id) do nothing;
end
$$;
revoke all on function public.activate_admin_mfa() from public;
grant execute on function public.activate_admin_mfa() to authenticated, service_role;

create function public.submit_business_checked(p_name text, p_category_id uuid, p_area_id uuid, p_address text,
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
revoke all on function public.submit_business_checked(text, uuid, uuid, text, double precision, double precision, text, text) from public;
grant execute on function public.submit_business_checked(text, uuid, uuid, text, double precision, double precision, text, text) to service_role;

-- Proposals come from team members only: joining a team takes an invitation from its owner, so
-- the administrators' queue cannot be filled by free sign-ups. Each member keeps the daily
-- limit of proposals.
create function public.submit_business(p_name text, p_category_id uuid, p_area_id uuid, p_address text,
                                       p_lat double precision, p_lng double precision, p_phone text,
                                       p_website text) returns text
language plpgsql volatile security definer set search_path = '' as $$
begin
  if auth.uid() is null then
    raise exception 'Sign in to propose a business' using errcode = '42501';
  end if;
  if public.current_team_id() is null then
    raise exception 'Only team members can propose businesses' using errcode = '42501';
  end if;
  return public.submit_business_checked(p_name, p_category_id, p_area_id, p_address, p_lat, p_lng, p_phone, p_website);
end
$$;
revoke all on function public.submit_business(text, uuid, uuid, text, double precision, double precision, text, text) from public;
grant execute on function public.submit_business(text, uuid, uuid, text, double precision, double precision, text, text) to authenticated, service_role;

create policy business_submissions_read on public.business_submissions for select to authenticated
  using (submitted_by = auth.uid() or (select public.is_app_admin()));
create policy do_not_call_admin_read on public.do_not_call for select to authenticated
  using ((select public.is_app_admin()));
create policy catalogue_pair_reviews_admin_read on public.catalogue_pair_reviews for select to authenticated
  using ((select public.is_app_admin()));
create policy google_lookups_own_read on public.google_lookups for select to authenticated
  using (user_id = auth.uid());
create policy admin_mfa_rollout_read on public.admin_mfa_rollout for select to authenticated
  using (user_id = auth.uid());
