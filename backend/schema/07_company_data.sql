-- Company insight of the business card: filed statements, related companies, the large-debtor
-- check and public money, all through the business's linked registry company.
--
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
alter table public.sanctions_list_entries enable row level security;

create table public.sanctions_list_meta (
  id boolean primary key default true check (id),
  generated_at timestamptz not null default now()
);
alter table public.sanctions_list_meta enable row level security;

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
alter table public.industry_division_stats enable row level security;

create table public.industry_stats_meta (
  id boolean primary key default true check (id),
  source text not null
);
alter table public.industry_stats_meta enable row level security;
grant all on public.sanctions_list_entries, public.sanctions_list_meta, public.industry_division_stats,
  public.industry_stats_meta to service_role;

-- The daily allowance of company checks belongs to the team: its members share it, so a team has
-- the same number of checks however many sellers it has, and a user without a team has none.
-- The per-user counts stay, so a team can see who used the checks.
create table public.company_check_team_usage (
  team_id uuid not null references public.teams (id) on delete cascade,
  day date not null,
  checks integer not null default 0,
  primary key (team_id, day)
);
alter table public.company_check_team_usage enable row level security;
grant select on public.company_check_team_usage to authenticated;
grant all on public.company_check_team_usage to service_role;

-- Counts one company check of the caller's current team for today; false once the team's
-- allowance is used up. The team's counter row is taken and raised in one statement, so
-- parallel checks cannot pass the allowance.
create function public.use_company_check() returns boolean
language plpgsql volatile security definer set search_path = '' as $$
declare
  v_user uuid := auth.uid();
  v_team uuid := public.current_team_id();
  v_limit integer := coalesce((select s.daily_limit from public.company_check_settings s), 200);
  v_used integer;
begin
  if v_user is null then
    raise exception 'Only signed-in users can do this' using errcode = '42501';
  end if;
  if v_team is null then
    raise exception 'Company checks come with a team: join a team to run them' using errcode = '42501';
  end if;
  if v_limit <= 0 then
    return false;
  end if;
  insert into public.company_check_team_usage as u (team_id, day, checks)
  values (v_team, public.team_local_day(), 1)
  on conflict (team_id, day) do update set checks = u.checks + 1
    where u.checks < v_limit
  returning u.checks into v_used;
  if v_used is null then
    return false;
  end if;
  insert into public.company_check_usage as u (user_id, day, checks)
  values (v_user, public.team_local_day(), 1)
  on conflict (user_id, day) do update set checks = u.checks + 1;
  return true;
end
$$;
revoke all on function public.use_company_check() from public;
grant execute on function public.use_company_check() to authenticated, service_role;

-- The statements of the linked company, newest year first; null while the business is not linked.
create function public.business_financials(p_business uuid) returns jsonb
language plpgsql stable security definer set search_path = '' as $$
declare
  v_company public.gemi_companies;
begin
  perform public.require_team_member();
  select c.* into v_company from public.gemi_companies c where c.ar_gemi = public.gemi_linked_company(p_business);
  if not found then
    return null;
  end if;
  return jsonb_build_object(
    'has_statements', exists (select 1 from public.gemi_financial_years y where y.ar_gemi = v_company.ar_gemi),
    'pending', coalesce((select r.pending from public.gemi_financial_reads r where r.ar_gemi = v_company.ar_gemi), false),
    'years', coalesce((select jsonb_agg(jsonb_build_object(
                                'fiscal_year', y.fiscal_year, 'turnover', y.turnover, 'gross_profit', y.gross_profit,
                                'profit_before_tax', y.profit_before_tax, 'net_profit', y.net_profit,
                                'equity', y.equity, 'total_assets', y.total_assets, 'employees', y.employees)
                              order by y.fiscal_year desc)
                       from public.gemi_financial_years y where y.ar_gemi = v_company.ar_gemi), '[]'::jsonb),
    'main_kad', v_company.kad[1],
    'source', coalesce((select r.source from public.gemi_financial_reads r where r.ar_gemi = v_company.ar_gemi),
                       'ΓΕΜΗ'));
end
$$;
revoke all on function public.business_financials(uuid) from public;
grant execute on function public.business_financials(uuid) to authenticated, service_role;

-- A related company in the card's shape: its latest turnover and the catalogue business linked to it.
create function public.gemi_related_row(p_ar_gemi bigint, p_similarity integer) returns jsonb
language sql stable security definer set search_path = '' as $$
  select jsonb_build_object(
           'name', c.name, 'legal_type', c.legal_type, 'city', c.city,
           'turnover', (select y.turnover from public.gemi_financial_years y
                        where y.ar_gemi = c.ar_gemi and y.turnover is not null
                        order by y.fiscal_year desc limit 1),
           'business_id', (select l.business_id from public.gemi_business_links l where l.ar_gemi = c.ar_gemi
                           order by l.decided_at desc limit 1),
           'afm', c.afm, 'similarity', p_similarity)
  from public.gemi_companies c where c.ar_gemi = p_ar_gemi
$$;
revoke all on function public.gemi_related_row(bigint, integer) from public;
grant execute on function public.gemi_related_row(bigint, integer) to service_role;

-- Companies registered at the linked company's street address (same street, number and postal
-- code or city), active ones first; at most 10.
create function public.business_same_address(p_business uuid) returns jsonb
language plpgsql stable security definer set search_path = '' as $$
declare
  v_company public.gemi_companies;
begin
  perform public.require_team_member();
  select c.* into v_company from public.gemi_companies c where c.ar_gemi = public.gemi_linked_company(p_business);
  if not found or v_company.street is null or v_company.street_number is null then
    return '[]'::jsonb;
  end if;
  return coalesce((
    select jsonb_agg(public.gemi_related_row(o.ar_gemi, null) order by o.is_active desc nulls last, o.name, o.ar_gemi)
    from (select c.ar_gemi, c.is_active, c.name from public.gemi_companies c
          where c.ar_gemi <> v_company.ar_gemi
            and public.fold_greek(c.street) = public.fold_greek(v_company.street)
            and c.street_number = v_company.street_number
            and coalesce(c.zip_code, public.fold_greek(c.city)) is not distinct from
                coalesce(v_company.zip_code, public.fold_greek(v_company.city))
          order by c.is_active desc nulls last, c.name, c.ar_gemi
          limit 10) o), '[]'::jsonb);
end
$$;
revoke all on function public.business_same_address(uuid) from public;
grant execute on function public.business_same_address(uuid) to authenticated, service_role;

-- Companies of the same line of business elsewhere: the same main activity code, scored by the
-- share of activity codes they have in common (percent), best first; at most 10.
create function public.business_similar(p_business uuid) returns jsonb
language plpgsql stable security definer set search_path = '' as $$
declare
  v_company public.gemi_companies;
begin
  perform public.require_team_member();
  select c.* into v_company from public.gemi_companies c where c.ar_gemi = public.gemi_linked_company(p_business);
  if not found or cardinality(v_company.kad) = 0 then
    return '[]'::jsonb;
  end if;
  return coalesce((
    select jsonb_agg(public.gemi_related_row(s.ar_gemi, s.similarity) order by s.similarity desc, s.ar_gemi)
    from (select c.ar_gemi,
                 (100 * (select count(*) from (select unnest(c.kad) intersect select unnest(v_company.kad)) i)
                  / (select count(*) from (select unnest(c.kad) union select unnest(v_company.kad)) u))::integer
                   as similarity
          from public.gemi_companies c
          where c.ar_gemi <> v_company.ar_gemi and c.kad[1] = v_company.kad[1]
            and c.is_active is not false
          order by similarity desc, c.ar_gemi
          limit 10) s), '[]'::jsonb);
end
$$;
revoke all on function public.business_similar(uuid) from public;
grant execute on function public.business_similar(uuid) to authenticated, service_role;

-- The large-debtor check of the linked VAT number. Each check counts against the caller's daily
-- allowance: {"state": "no_afm"} without a VAT number, {"state": "limit"} when it is used up,
-- else {"state": "ok", "debtor": {...} only when listed, "meta": {"as_of": ...}}.
create function public.business_debtor(p_business uuid) returns jsonb
language plpgsql volatile security definer set search_path = '' as $$
declare
  v_afm text;
  v_debtor public.aade_large_debtors;
  v_result jsonb;
begin
  perform public.require_team_member();
  select nullif(c.afm, '') into v_afm from public.gemi_companies c
  where c.ar_gemi = public.gemi_linked_company(p_business);
  if v_afm is null then
    return jsonb_build_object('state', 'no_afm');
  end if;
  if not public.use_company_check() then
    return jsonb_build_object('state', 'limit');
  end if;
  v_result := jsonb_build_object('state', 'ok',
                                 'meta', jsonb_build_object('as_of', (select max(l.as_of) from public.aade_debtor_lists l)));
  select d.* into v_debtor from public.aade_large_debtors d where d.afm = v_afm;
  if found then
    v_result := v_result || jsonb_build_object('debtor', jsonb_build_object(
      'total', v_debtor.total, 'state', v_debtor.state_amount, 'efka', v_debtor.efka));
  end if;
  return v_result;
end
$$;
revoke all on function public.business_debtor(uuid) from public;
grant execute on function public.business_debtor(uuid) to authenticated, service_role;

-- What the linked VAT number received from the public sector, most recent first; null while the
-- business is not linked or its company has no VAT number.
create function public.business_public_money(p_business uuid) returns jsonb
language plpgsql stable security definer set search_path = '' as $$
declare
  v_afm text;
  v_fetch public.public_money_fetches;
begin
  perform public.require_team_member();
  select nullif(c.afm, '') into v_afm from public.gemi_companies c
  where c.ar_gemi = public.gemi_linked_company(p_business);
  if v_afm is null then
    return null;
  end if;
  select f.* into v_fetch from public.public_money_fetches f where f.afm = v_afm;
  return jsonb_build_object(
    'afm', v_afm,
    'pending', coalesce(v_fetch.pending, false),
    'totals', jsonb_build_object(
      'khmdhs', coalesce(v_fetch.khmdhs_total,
                         (select count(*) from public.public_money_items i where i.afm = v_afm and i.source = 'khmdhs')),
      'diavgeia', coalesce(v_fetch.diavgeia_total,
                           (select count(*) from public.public_money_items i where i.afm = v_afm and i.source = 'diavgeia')),
      'espa', coalesce(v_fetch.espa_total,
                       (select count(*) from public.public_money_items i where i.afm = v_afm and i.source = 'espa'))),
    'items', coalesce((select jsonb_agg(jsonb_build_object(
                                 'source', i.source, 'ref', i.ref, 'item_date', i.item_date, 'kind', i.kind,
                                 'title', i.title, 'organization', i.organization, 'amount', i.amount, 'url', i.url)
                               order by i.item_date desc nulls last, i.source, i.ref)
                       from public.public_money_items i where i.afm = v_afm), '[]'::jsonb),
    'fetched_at', v_fetch.fetched_at);
end
$$;
revoke all on function public.business_public_money(uuid) from public;
grant execute on function public.business_public_money(uuid) to authenticated, service_role;

-- Names compared without accents, case, punctuation or repeated blanks.
create function public.sanctions_fold(p_name text) returns text
language sql immutable parallel safe strict set search_path = '' as $$
  select btrim(pg_catalog.regexp_replace(public.fold_greek(p_name), '[^[:alnum:]]+', ' ', 'g'))
$$;
revoke all on function public.sanctions_fold(text) from public;
grant execute on function public.sanctions_fold(text) to service_role;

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
revoke all on function public.vies_check(text) from public;
grant execute on function public.vies_check(text) to authenticated, service_role;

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
revoke all on function public.sanctions_screen(text) from public;
grant execute on function public.sanctions_screen(text) to authenticated, service_role;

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
revoke all on function public.industry_stats_file() from public;
grant execute on function public.industry_stats_file() to anon, authenticated, service_role;

create policy company_check_team_usage_own on public.company_check_team_usage for select to authenticated
  using (team_id = (select public.current_team_id()));
