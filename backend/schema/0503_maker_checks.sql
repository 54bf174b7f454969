-- What the local gateway answers in place of the maker's API server: the VIES and sanctions checks
-- (from the registry companies and a local copy of the sanctions lists, counted against the daily
-- allowance of company checks) and the industry-statistics file.

create table public.sanctions_list_entries (
  id bigint generated always as identity primary key,
  name text not null check (length(btrim(name)) > 0),
  list text not null check (list in ('EU', 'UN', 'OFAC')),
  program text,
  type text check (type in ('entity', 'individual', 'vessel'))
);

create table public.sanctions_list_meta (
  id boolean primary key default true check (id),
  generated_at timestamptz not null default now()
);

-- Statistics of one activity division (the first two digits of an activity code).
create table public.industry_division_stats (
  division text primary key check (division ~ '^[0-9]{2}$'),
  period text,
  enterprises numeric,
  employed numeric,
  turnover_meur numeric,
  gross_operating_rate_pct numeric,
  indices jsonb not null default '[]'::jsonb check (jsonb_typeof(indices) = 'array')
);
create table public.industry_stats_meta (
  id boolean primary key default true check (id),
  source text not null
);

alter table public.sanctions_list_entries enable row level security;
alter table public.sanctions_list_meta enable row level security;
alter table public.industry_division_stats enable row level security;
alter table public.industry_stats_meta enable row level security;
grant all on public.sanctions_list_entries, public.sanctions_list_meta, public.industry_division_stats,
  public.industry_stats_meta to service_role;

-- Names compared without accents, case, punctuation or repeated blanks.
create function public.sanctions_fold(p_name text) returns text
language sql immutable parallel safe strict set search_path = '' as $$
  select btrim(pg_catalog.regexp_replace(public.fold_greek(p_name), '[^[:alnum:]]+', ' ', 'g'))
$$;

-- The VIES answer for a Greek VAT number: valid while the registry company is active. Null when
-- the caller's daily allowance of checks is used up.
create function public.vies_check(p_vat text) returns jsonb
language plpgsql volatile security definer set search_path = '' as $$
declare
  v_company public.gemi_companies;
begin
  if p_vat is null or p_vat !~ '^[0-9]{9}$' then
    raise exception 'A VAT number has nine digits' using errcode = '22023';
  end if;
  if not public.use_company_check() then
    return null;
  end if;
  select c.* into v_company from public.gemi_companies c where c.afm = p_vat order by c.ar_gemi limit 1;
  return jsonb_build_object(
    'valid', coalesce(v_company.is_active, false),
    'name', v_company.name,
    'address', nullif(concat_ws(', ', nullif(concat_ws(' ', v_company.street, v_company.street_number), ''),
                                nullif(concat_ws(' ', v_company.zip_code, v_company.city), '')), ''),
    'checked_at', to_char(now() at time zone 'UTC', 'YYYY-MM-DD"T"HH24:MI:SS"Z"'));
end
$$;

-- Screens a name against the sanctions lists: the same name is an exact match, a name sharing a
-- word of four or more letters a similar one. Null when the daily allowance is used up.
create function public.sanctions_screen(p_name text) returns jsonb
language plpgsql volatile security definer set search_path = '' as $$
declare
  v_name text := public.sanctions_fold(coalesce(p_name, ''));
begin
  if v_name = '' then
    raise exception 'A name is required' using errcode = '22023';
  end if;
  if not public.use_company_check() then
    return null;
  end if;
  return jsonb_build_object(
    'matches', coalesce((
      select jsonb_agg(jsonb_build_object('name', e.name, 'match', case when e.exact then 'exact' else 'similar' end,
                                          'list', e.list, 'program', e.program, 'type', e.type)
                       order by e.exact desc, e.name, e.id)
      from (select s.*, public.sanctions_fold(s.name) = v_name as exact
            from public.sanctions_list_entries s
            where public.sanctions_fold(s.name) = v_name
               or exists (select 1 from regexp_split_to_table(public.sanctions_fold(s.name), ' ') w
                          where length(w) >= 4 and w = any (regexp_split_to_array(v_name, ' ')))
            limit 20) e), '[]'::jsonb),
    'lists_generated_at', (select to_char(m.generated_at at time zone 'UTC', 'YYYY-MM-DD"T"HH24:MI:SS"Z"')
                           from public.sanctions_list_meta m));
end
$$;

-- The industry-statistics file: {"source", "divisions": {"56": {"year": {...}, "indices": [...]}}}.
create function public.industry_stats_file() returns jsonb
language sql stable security definer set search_path = '' as $$
  select jsonb_build_object(
    'source', (select m.source from public.industry_stats_meta m),
    'divisions', coalesce((select jsonb_object_agg(d.division, jsonb_build_object(
                                    'year', jsonb_build_object('period', d.period, 'enterprises', d.enterprises,
                                                               'employed', d.employed, 'turnover_meur', d.turnover_meur,
                                                               'gross_operating_rate_pct', d.gross_operating_rate_pct),
                                    'indices', d.indices))
                           from public.industry_division_stats d), '{}'::jsonb))
$$;

revoke all on function public.sanctions_fold(text), public.vies_check(text), public.sanctions_screen(text),
  public.industry_stats_file() from public;
grant execute on function public.vies_check(text), public.sanctions_screen(text) to authenticated, service_role;
grant execute on function public.industry_stats_file() to anon, authenticated, service_role;
grant execute on function public.sanctions_fold(text) to service_role;
