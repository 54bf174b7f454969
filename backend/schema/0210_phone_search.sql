-- Telephone numbers compared through one key, whatever form they were written in: the digits
-- alone, an international prefix "00" dropped, and Greece's country code 30 dropped before a
-- ten-digit national number. "+30 693 3584858", "0030 6933584858", "306933584858" and
-- "6933584858" share the key 6933584858; "+357 99 123456" and "00357 99123456" share 35799123456.
create or replace function public.phone_digits(p_phone text) returns text
language sql immutable parallel safe set search_path = '' as $$
  select nullif(regexp_replace(regexp_replace(regexp_replace(coalesce(p_phone, ''), '\D', '', 'g'),
                                              '^00(?=\d)', ''),
                               '^30(?=\d{10}$)', ''), '')
$$;

-- The key of a search text that may be only the start of a number. Written with "+" or "00" it
-- names the country: Greece's code is dropped at once, so that "+30 693" already finds
-- 6933584858; any other country keeps its code, as the stored key does.
create function public.phone_query_digits(p_query text) returns text
language sql immutable parallel safe set search_path = '' as $$
  select case
    when coalesce(p_query, '') ~ '^\s*\(?\s*(\+|00)'
      then regexp_replace(regexp_replace(regexp_replace(p_query, '\D', '', 'g'), '^00', ''), '^30', '')
    else public.phone_digits(p_query)
  end
$$;

-- As before, with the number compared through the keys above.
create or replace function public.search_businesses(p_query text, p_limit integer default 12)
returns table (id uuid, lat double precision, lng double precision, status text, name text, category text,
               area text, phone text)
language plpgsql stable set plan_cache_mode = force_custom_plan as $$
#variable_conflict use_column
declare
  v_team uuid := public.current_team_id();
  v_text text := public.fold_greek(btrim(coalesce(p_query, '')));
  v_digits text := coalesce(public.phone_query_digits(p_query), '');
  v_limit integer := least(greatest(coalesce(p_limit, 12), 0), 50);
begin
  if length(v_text) < 2 then
    return;
  end if;
  if length(v_digits) < 3 then
    v_digits := null;
  end if;
  return query
  select b.id, b.lat, b.lng, coalesce(s.status, 'open'), b.name, c.name, a.name, b.phone
  from public.businesses b
  join public.categories c on c.id = b.category_id
  join public.areas a on a.id = b.area_id
  left join public.business_status s on s.business_id = b.id and s.team_id = v_team
  where not b.hidden and not coalesce(s.hidden, false)
    and (public.fold_greek(b.name) like '%' || public.like_literal(v_text) || '%'
         or (v_digits is not null and b.phone is not null
             and public.phone_digits(b.phone) like '%' || v_digits || '%'))
  order by public.fold_greek(b.name) like public.like_literal(v_text) || '%' desc, b.name, b.id
  limit v_limit;
end
$$;

revoke all on function public.phone_query_digits(text) from public;
grant execute on function public.phone_query_digits(text) to authenticated, service_role;
