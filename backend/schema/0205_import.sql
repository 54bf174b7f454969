-- Administrators add businesses to the shared catalogue from CSV rows. Each row stands alone: a
-- refused row is reported with its index and the rest go on. An existing business of the same
-- area with the same number or name only gets its empty details filled.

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

revoke all on function public.import_number(text), public.import_area(text, double precision, double precision),
  public.import_csv_businesses(jsonb) from public;
grant execute on function public.import_csv_businesses(jsonb) to authenticated, service_role;
grant execute on function public.import_number(text), public.import_area(text, double precision, double precision)
  to service_role;
