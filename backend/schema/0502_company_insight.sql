-- Company insight of the business card: filed statements, related companies, the large-debtor
-- check and public money, all through the business's linked registry company.

-- Counts one company check of the caller for today; false once the daily allowance is used up.
create function public.use_company_check() returns boolean
language plpgsql volatile security definer set search_path = '' as $$
declare
  v_user uuid := auth.uid();
  v_limit integer := coalesce((select s.daily_limit from public.company_check_settings s), 200);
  v_used integer;
begin
  if v_user is null then
    raise exception 'Only signed-in users can do this' using errcode = '42501';
  end if;
  insert into public.company_check_usage as u (user_id, day, checks)
  values (v_user, public.team_local_day(), 1)
  on conflict (user_id, day) do update set checks = u.checks + 1
    where u.checks < v_limit
  returning u.checks into v_used;
  return v_used is not null and v_used <= v_limit;
end
$$;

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

revoke all on function public.use_company_check(), public.business_financials(uuid),
  public.gemi_related_row(bigint, integer), public.business_same_address(uuid), public.business_similar(uuid),
  public.business_debtor(uuid), public.business_public_money(uuid) from public;
grant execute on function public.use_company_check(), public.business_financials(uuid),
  public.business_same_address(uuid), public.business_similar(uuid), public.business_debtor(uuid),
  public.business_public_money(uuid) to authenticated, service_role;
grant execute on function public.gemi_related_row(bigint, integer) to service_role;
