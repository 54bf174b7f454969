-- The business registry: companies, their links to catalogue businesses, the teams' radars and
-- leads, and each user's digest choice. Filled by the service role and by procedures.
--
-- What the registry procedures read besides the companies themselves: the activity-code list,
-- the proposed links between catalogue businesses and registry companies, the filed financial
-- statements, the large-debtor list of the tax authority, the public-money records per VAT number
-- and the daily allowance of company checks. All of it is written by the service role (the hosted
-- service fills it from the outside registries); users read it through the procedures only.

create table public.gemi_companies (
  ar_gemi bigint primary key,
  afm text check (afm ~ '^[0-9]{9}$'),
  name text not null,
  titles text[] not null default '{}',
  legal_type text,
  status text,
  is_active boolean,
  incorporation_date date,
  street text,
  street_number text,
  zip_code text,
  city text,
  municipality text,
  prefecture text,
  email text,
  website text,
  kad text[] not null default '{}',
  kad_descr text[] not null default '{}',
  record jsonb not null default '{}'::jsonb, -- the rest of the registry record as fetched
  updated_at timestamptz not null default now()
);
create index gemi_companies_afm_idx on public.gemi_companies (afm);
create index gemi_companies_incorporation_idx on public.gemi_companies (incorporation_date);
alter table public.gemi_companies enable row level security;

create table public.gemi_business_links (
  business_id uuid primary key references public.businesses (id) on delete cascade,
  ar_gemi bigint not null references public.gemi_companies (ar_gemi) on delete cascade,
  decided_by uuid references auth.users (id) on delete set null,
  decided_at timestamptz not null default now()
);
alter table public.gemi_business_links enable row level security;

create table public.gemi_rejected_links (
  business_id uuid not null references public.businesses (id) on delete cascade,
  ar_gemi bigint not null references public.gemi_companies (ar_gemi) on delete cascade,
  decided_by uuid references auth.users (id) on delete set null,
  decided_at timestamptz not null default now(),
  primary key (business_id, ar_gemi)
);
alter table public.gemi_rejected_links enable row level security;

create table public.gemi_radars (
  id uuid primary key default gen_random_uuid(),
  team_id uuid not null references public.teams (id) on delete cascade,
  name text not null check (length(btrim(name)) > 0),
  kad text[] not null default '{}' check (cardinality(kad) <= 25),
  prefectures text[] not null default '{}',
  legal_types text[] not null default '{}',
  active boolean default true,
  created_by uuid references auth.users (id) on delete set null,
  created_at timestamptz not null default now()
);
create index gemi_radars_team_idx on public.gemi_radars (team_id);
alter table public.gemi_radars enable row level security;

create table public.gemi_leads (
  team_id uuid not null references public.teams (id) on delete cascade,
  ar_gemi bigint not null references public.gemi_companies (ar_gemi) on delete cascade,
  radar_id uuid references public.gemi_radars (id) on delete set null,
  status text not null default 'new' check (status in ('new', 'contacted', 'interested', 'client', 'rejected')),
  favorite boolean not null default false,
  note text check (length(note) <= 4000),
  reason jsonb not null default '{}'::jsonb,
  business_id uuid references public.businesses (id) on delete set null,
  created_at timestamptz not null default now(),
  updated_at timestamptz not null default now(),
  primary key (team_id, ar_gemi)
);
alter table public.gemi_leads enable row level security;

create table public.gemi_digest_settings (
  user_id uuid primary key references auth.users (id) on delete cascade,
  enabled boolean not null default true,
  updated_at timestamptz not null default now()
);
alter table public.gemi_digest_settings enable row level security;
grant select on public.gemi_companies, public.gemi_business_links, public.gemi_rejected_links, public.gemi_radars,
  public.gemi_leads, public.gemi_digest_settings to authenticated;
grant all on public.gemi_companies, public.gemi_business_links, public.gemi_rejected_links, public.gemi_radars,
  public.gemi_leads, public.gemi_digest_settings to service_role;

-- The activity codes (ΚΑΔ) with their descriptions, e.g. "56.10.11" "Δραστηριότητες εστιατορίων".
create table public.gemi_kad_codes (
  code text primary key check (code ~ '^[0-9]{2}(\.[0-9]{1,2}){0,3}$'),
  descr text not null
);
alter table public.gemi_kad_codes enable row level security;

-- Candidate registry companies for a business not linked yet, with the matcher's evidence.
create table public.gemi_link_suggestions (
  business_id uuid not null references public.businesses (id) on delete cascade,
  ar_gemi bigint not null references public.gemi_companies (ar_gemi) on delete cascade,
  score real not null default 0,
  reasons jsonb not null default '{}'::jsonb check (jsonb_typeof(reasons) = 'object'),
  primary key (business_id, ar_gemi)
);
alter table public.gemi_link_suggestions enable row level security;

-- Financial statements filed with the registry, one row per fiscal year, amounts in euros.
create table public.gemi_financial_years (
  ar_gemi bigint not null references public.gemi_companies (ar_gemi) on delete cascade,
  fiscal_year integer not null check (fiscal_year between 1900 and 2200),
  turnover numeric,
  gross_profit numeric,
  profit_before_tax numeric,
  net_profit numeric,
  equity numeric,
  total_assets numeric,
  employees integer check (employees >= 0),
  primary key (ar_gemi, fiscal_year)
);
alter table public.gemi_financial_years enable row level security;

-- Whether the statements of a company are still being read from the filed documents.
create table public.gemi_financial_reads (
  ar_gemi bigint primary key references public.gemi_companies (ar_gemi) on delete cascade,
  pending boolean not null default false,
  source text,
  updated_at timestamptz not null default now()
);
alter table public.gemi_financial_reads enable row level security;

-- The published list of large debtors (article 9 of law 3943/2011), by VAT number.
create table public.aade_debtor_lists (
  as_of date primary key
);
alter table public.aade_debtor_lists enable row level security;

create table public.aade_large_debtors (
  afm text primary key check (afm ~ '^[0-9]{9}$'),
  total numeric not null,
  state_amount numeric,
  efka numeric
);
alter table public.aade_large_debtors enable row level security;

-- Public money received by a VAT number: public contracts (khmdhs), transparency-portal acts
-- (diavgeia) and structural-fund projects (espa).
create table public.public_money_items (
  afm text not null check (afm ~ '^[0-9]{9}$'),
  source text not null check (source in ('khmdhs', 'diavgeia', 'espa')),
  ref text not null check (length(btrim(ref)) > 0),
  item_date date,
  kind text,
  title text,
  organization text,
  amount numeric,
  url text check (url is null or url ~* '^https://'),
  primary key (afm, source, ref)
);
create index public_money_items_afm_idx on public.public_money_items (afm, item_date desc);
alter table public.public_money_items enable row level security;

-- One gathering of the public money of a VAT number. The totals count everything the sources
-- hold, which may be more than the items kept; a missing total counts the items.
create table public.public_money_fetches (
  afm text primary key check (afm ~ '^[0-9]{9}$'),
  pending boolean not null default false,
  khmdhs_total integer check (khmdhs_total >= 0),
  diavgeia_total integer check (diavgeia_total >= 0),
  espa_total integer check (espa_total >= 0),
  fetched_at timestamptz not null default now()
);
alter table public.public_money_fetches enable row level security;

-- Company checks used per user and day (large-debtor list, VIES, sanctions).
create table public.company_check_usage (
  user_id uuid not null references auth.users (id) on delete cascade,
  day date not null,
  checks integer not null default 0,
  primary key (user_id, day)
);
alter table public.company_check_usage enable row level security;
grant select on public.gemi_kad_codes, public.company_check_usage to authenticated;

-- The daily allowance of company checks per user; one row, changed by the service role.
create table public.company_check_settings (
  id boolean primary key default true check (id),
  daily_limit integer not null default 200 check (daily_limit >= 0)
);
alter table public.company_check_settings enable row level security;
grant all on public.gemi_kad_codes, public.gemi_link_suggestions, public.gemi_financial_years,
  public.gemi_financial_reads, public.aade_debtor_lists, public.aade_large_debtors, public.public_money_items,
  public.public_money_fetches, public.company_check_usage, public.company_check_settings to service_role;
comment on column public.company_check_settings.daily_limit is 'company checks per team and day';

-- Which registry company a business is. The shared links are what every team sees; a team's own
-- decision changes only that team's view, so one team cannot give another team's businesses a
-- stranger's name, VAT number, statements or public money. Only an application administrator
-- changes the shared links.
-- A team's own answer for a business: a company (confirmed) or none (the shared link rejected).
create table public.gemi_team_links (
  team_id uuid not null references public.teams (id) on delete cascade,
  business_id uuid not null references public.businesses (id) on delete cascade,
  ar_gemi bigint references public.gemi_companies (ar_gemi) on delete cascade,
  decided_by uuid references auth.users (id) on delete set null,
  decided_at timestamptz not null default now(),
  primary key (team_id, business_id)
);
alter table public.gemi_team_links enable row level security;

-- Candidates a team has turned down; the other teams still see them proposed.
create table public.gemi_team_rejected_links (
  team_id uuid not null references public.teams (id) on delete cascade,
  business_id uuid not null references public.businesses (id) on delete cascade,
  ar_gemi bigint not null references public.gemi_companies (ar_gemi) on delete cascade,
  decided_by uuid references auth.users (id) on delete set null,
  decided_at timestamptz not null default now(),
  primary key (team_id, business_id, ar_gemi)
);
alter table public.gemi_team_rejected_links enable row level security;
grant select on public.gemi_team_links, public.gemi_team_rejected_links to authenticated;
grant all on public.gemi_team_links, public.gemi_team_rejected_links to service_role;

-- The company the caller's team sees for a business: its own decision first, else the shared link.
create function public.gemi_linked_company(p_business uuid) returns bigint
language sql stable security definer set search_path = '' as $$
  select case when t.business_id is not null then t.ar_gemi else l.ar_gemi end
  from (select 1) one
  left join public.gemi_team_links t on t.team_id = public.current_team_id() and t.business_id = p_business
  left join public.gemi_business_links l on l.business_id = p_business
$$;
revoke all on function public.gemi_linked_company(uuid) from public;
grant execute on function public.gemi_linked_company(uuid) to service_role;

-- The registry record of the business's linked company, or null while it is not linked.
create function public.business_gemi(p_business uuid) returns jsonb
language plpgsql stable security definer set search_path = '' as $$
declare
  v_result jsonb;
begin
  perform public.require_team_member();
  select jsonb_build_object(
           'ar_gemi', c.ar_gemi, 'afm', c.afm, 'name', c.name, 'legal_type', c.legal_type, 'status', c.status,
           'is_active', c.is_active, 'incorporation_date', c.incorporation_date,
           'last_status_change', c.record -> 'last_status_change',
           'kad', to_jsonb(c.kad), 'kad_descr', to_jsonb(c.kad_descr),
           'objective', c.record -> 'objective', 'gemi_office', c.record -> 'gemi_office',
           'activity_history', coalesce(c.record -> 'activity_history', '[]'::jsonb),
           'branch_list', coalesce(c.record -> 'branch_list', '[]'::jsonb),
           'branch_count', coalesce(c.record -> 'branch_count',
                                    to_jsonb(jsonb_array_length(coalesce(c.record -> 'branch_list', '[]'::jsonb)))),
           'decisions', coalesce(c.record -> 'decisions', '[]'::jsonb),
           'capital', c.record -> 'capital', 'capital_currency', c.record -> 'capital_currency',
           'capital_extra', c.record -> 'capital_extra', 'capital_guarantee', c.record -> 'capital_guarantee',
           'stocks', coalesce(c.record -> 'stocks', '[]'::jsonb))
  into v_result
  from public.gemi_companies c
  where c.ar_gemi = public.gemi_linked_company(p_business);
  return v_result;
end
$$;
revoke all on function public.business_gemi(uuid) from public;
grant execute on function public.business_gemi(uuid) to authenticated, service_role;

-- Candidates for a business that is not linked yet, best first; none once it is linked.
create function public.business_gemi_suggestions(p_business uuid) returns jsonb
language plpgsql stable security definer set search_path = '' as $$
declare
  v_team uuid := public.require_team_member();
begin
  if public.gemi_linked_company(p_business) is not null then
    return '[]'::jsonb;
  end if;
  return coalesce((
    select jsonb_agg(jsonb_build_object(
             'ar_gemi', c.ar_gemi, 'name', c.name, 'afm', c.afm, 'titles', to_jsonb(c.titles),
             'legal_type', c.legal_type, 'address', nullif(concat_ws(' ', c.street, c.street_number), ''),
             'city', c.city, 'is_active', c.is_active, 'reasons', s.reasons, 'score', s.score)
           order by s.score desc, c.ar_gemi)
    from public.gemi_link_suggestions s
    join public.gemi_companies c on c.ar_gemi = s.ar_gemi
    where s.business_id = p_business
      and not exists (select 1 from public.gemi_rejected_links r
                      where r.business_id = s.business_id and r.ar_gemi = s.ar_gemi)
      and not exists (select 1 from public.gemi_team_rejected_links r
                      where r.team_id = v_team and r.business_id = s.business_id and r.ar_gemi = s.ar_gemi)), '[]'::jsonb);
end
$$;
revoke all on function public.business_gemi_suggestions(uuid) from public;
grant execute on function public.business_gemi_suggestions(uuid) to authenticated, service_role;

-- Confirms a company as the business's registry company, or rejects it. A team member decides
-- for the team; an administrator decides for everybody (and needs the administrator's session).
create function public.gemi_link_decide(p_business uuid, p_ar_gemi bigint, p_confirm boolean) returns void
language plpgsql volatile security definer set search_path = '' as $$
declare
  v_user uuid := auth.uid();
  v_team uuid;
begin
  if public.is_app_admin() then
    perform public.require_app_admin();
  else
    v_team := public.require_team_member();
  end if;
  if p_business is null or p_ar_gemi is null or p_confirm is null then
    raise exception 'Business, registry number and decision are required' using errcode = '22023';
  end if;
  if not exists (select 1 from public.businesses b where b.id = p_business) then
    raise exception 'Unknown business' using errcode = '22023';
  end if;
  if not exists (select 1 from public.gemi_companies c where c.ar_gemi = p_ar_gemi) then
    raise exception 'Unknown registry company' using errcode = '22023';
  end if;
  if v_team is null then
    if p_confirm then
      insert into public.gemi_business_links (business_id, ar_gemi, decided_by)
      values (p_business, p_ar_gemi, v_user)
      on conflict (business_id) do update
        set ar_gemi = excluded.ar_gemi, decided_by = excluded.decided_by, decided_at = now();
      delete from public.gemi_rejected_links r where r.business_id = p_business and r.ar_gemi = p_ar_gemi;
    else
      insert into public.gemi_rejected_links (business_id, ar_gemi, decided_by)
      values (p_business, p_ar_gemi, v_user)
      on conflict (business_id, ar_gemi) do update set decided_by = excluded.decided_by, decided_at = now();
      delete from public.gemi_business_links l where l.business_id = p_business and l.ar_gemi = p_ar_gemi;
    end if;
    return;
  end if;
  if p_confirm then
    insert into public.gemi_team_links (team_id, business_id, ar_gemi, decided_by)
    values (v_team, p_business, p_ar_gemi, v_user)
    on conflict (team_id, business_id) do update
      set ar_gemi = excluded.ar_gemi, decided_by = excluded.decided_by, decided_at = now();
    delete from public.gemi_team_rejected_links r
    where r.team_id = v_team and r.business_id = p_business and r.ar_gemi = p_ar_gemi;
  else
    insert into public.gemi_team_rejected_links (team_id, business_id, ar_gemi, decided_by)
    values (v_team, p_business, p_ar_gemi, v_user)
    on conflict (team_id, business_id, ar_gemi) do update set decided_by = excluded.decided_by, decided_at = now();
    -- rejecting the company the team sees leaves the team with none, whatever the shared link says
    if public.gemi_linked_company(p_business) = p_ar_gemi then
      insert into public.gemi_team_links (team_id, business_id, ar_gemi, decided_by)
      values (v_team, p_business, null, v_user)
      on conflict (team_id, business_id) do update
        set ar_gemi = null, decided_by = excluded.decided_by, decided_at = now();
    end if;
  end if;
end
$$;
revoke all on function public.gemi_link_decide(uuid, bigint, boolean) from public;
grant execute on function public.gemi_link_decide(uuid, bigint, boolean) to authenticated, service_role;

-- An activity code as digits only, so that "56.10" and "5610" both cover "56.10.11".
create function public.gemi_kad_digits(p_code text) returns text
language sql immutable parallel safe strict set search_path = '' as $$
  select pg_catalog.regexp_replace(p_code, '\D', '', 'g')
$$;
revoke all on function public.gemi_kad_digits(text) from public;
grant execute on function public.gemi_kad_digits(text) to service_role;

-- The companies a radar finds: founded in the last 45 days, with an activity code under one of
-- the radar's codes, in one of its prefectures and of one of its legal forms (an empty list does
-- not restrict), each with the reason it matched.
create function public.gemi_radar_matches(p_radar uuid)
returns table (ar_gemi bigint, reason jsonb)
language sql stable security definer set search_path = '' as $$
  select c.ar_gemi,
         jsonb_build_object('radar', r.name)
         || case when cardinality(r.kad) > 0 then jsonb_build_object('kad', to_jsonb(k.codes)) else '{}'::jsonb end
         || case when cardinality(r.prefectures) > 0 then jsonb_build_object('prefecture', c.prefecture) else '{}'::jsonb end
         || case when cardinality(r.legal_types) > 0 then jsonb_build_object('legal_type', c.legal_type) else '{}'::jsonb end
  from public.gemi_radars r
  join public.gemi_companies c
    on c.incorporation_date >= (now() at time zone 'Europe/Athens')::date - 45
   and (cardinality(r.prefectures) = 0 or c.prefecture = any (r.prefectures))
   and (cardinality(r.legal_types) = 0 or c.legal_type = any (r.legal_types))
  cross join lateral (
    select array_agg(rk order by rk) as codes
    from unnest(r.kad) rk
    where exists (select 1 from unnest(c.kad) ck
                  where public.gemi_kad_digits(ck) like public.gemi_kad_digits(rk) || '%')
  ) k
  where r.id = p_radar and (cardinality(r.kad) = 0 or k.codes is not null)
$$;
revoke all on function public.gemi_radar_matches(uuid) from public;
grant execute on function public.gemi_radar_matches(uuid) to service_role;

-- Saves a radar of the caller's team (a new one without an id) and, when it is active, adds the
-- companies it finds now to the team's leads. Answers {"matched": the companies found}. A radar
-- id that is not the team's is the caller's mistake: refused with 400 and the message, as the
-- other registry procedures refuse unknown ids, rather than a server error.
create function public.gemi_radar_save(p_id uuid, p_name text, p_kad text[], p_prefectures text[],
                                                  p_legal_types text[], p_active boolean) returns jsonb
language plpgsql volatile security definer set search_path = '' as $$
declare
  v_team uuid := public.require_team_member();
  v_radar public.gemi_radars;
  v_matched integer := 0;
begin
  if p_id is null then
    insert into public.gemi_radars (team_id, name, kad, prefectures, legal_types, active, created_by)
    values (v_team, btrim(p_name), coalesce(p_kad, '{}'), coalesce(p_prefectures, '{}'),
            coalesce(p_legal_types, '{}'), coalesce(p_active, true), auth.uid())
    returning * into v_radar;
  else
    update public.gemi_radars r
    set name = btrim(p_name), kad = coalesce(p_kad, '{}'), prefectures = coalesce(p_prefectures, '{}'),
        legal_types = coalesce(p_legal_types, '{}'), active = coalesce(p_active, true)
    where r.id = p_id and r.team_id = v_team
    returning * into v_radar;
    if not found then
      raise exception 'Unknown radar' using errcode = '22023';
    end if;
  end if;
  if v_radar.active then
    insert into public.gemi_leads (team_id, ar_gemi, radar_id, reason, business_id)
    select v_team, m.ar_gemi, v_radar.id, m.reason,
           (select l.business_id from public.gemi_business_links l where l.ar_gemi = m.ar_gemi
            order by l.decided_at desc limit 1)
    from public.gemi_radar_matches(v_radar.id) m
    on conflict (team_id, ar_gemi) do nothing;
    select count(*) into v_matched from public.gemi_radar_matches(v_radar.id);
  end if;
  return jsonb_build_object('matched', v_matched);
end
$$;
revoke all on function public.gemi_radar_save(uuid, text, text[], text[], text[], boolean) from public;
grant execute on function public.gemi_radar_save(uuid, text, text[], text[], text[], boolean) to authenticated, service_role;

-- Deletes a radar of the caller's team; the leads it found stay.
create function public.gemi_radar_delete(p_id uuid) returns void
language plpgsql volatile security definer set search_path = '' as $$
declare
  v_team uuid := public.require_team_member();
begin
  delete from public.gemi_radars r where r.id = p_id and r.team_id = v_team;
end
$$;
revoke all on function public.gemi_radar_delete(uuid) from public;
grant execute on function public.gemi_radar_delete(uuid) to authenticated, service_role;

-- The caller's team's leads, newest first. The query matches the name or a distinctive title
-- (accents and case ignored) or the start of the VAT number.
create function public.gemi_leads_list(p_radar uuid, p_status text, p_favorites boolean, p_query text,
                                       p_limit integer default 1000) returns jsonb
language plpgsql stable security definer set search_path = '' as $$
declare
  v_team uuid := public.require_team_member();
  v_text text := public.fold_greek(btrim(coalesce(p_query, '')));
  v_like text := '%' || public.like_literal(public.fold_greek(btrim(coalesce(p_query, '')))) || '%';
begin
  return coalesce((
    select jsonb_agg(x.lead order by x.created_at desc, x.ar_gemi)
    from (
      select l.created_at, l.ar_gemi, jsonb_build_object(
               'ar_gemi', c.ar_gemi, 'name', c.name, 'afm', c.afm, 'titles', to_jsonb(c.titles),
               'legal_type', c.legal_type, 'street', c.street, 'street_number', c.street_number,
               'zip_code', c.zip_code, 'city', c.city, 'municipality', c.municipality, 'prefecture', c.prefecture,
               'email', c.email, 'website', c.website, 'kad', to_jsonb(c.kad), 'kad_descr', to_jsonb(c.kad_descr),
               'incorporation_date', c.incorporation_date, 'radar_id', l.radar_id, 'reason', l.reason,
               'status', l.status, 'favorite', l.favorite, 'note', l.note, 'created_at', l.created_at,
               'business_id', l.business_id) as lead
      from public.gemi_leads l
      join public.gemi_companies c on c.ar_gemi = l.ar_gemi
      where l.team_id = v_team
        and (p_radar is null or l.radar_id = p_radar)
        and (p_status is null or l.status = p_status)
        and (not coalesce(p_favorites, false) or l.favorite)
        and (v_text = ''
             or public.fold_greek(c.name) like v_like
             or exists (select 1 from unnest(c.titles) t where public.fold_greek(t) like v_like)
             or c.afm like public.like_literal(v_text) || '%')
      order by l.created_at desc, l.ar_gemi
      limit least(greatest(coalesce(p_limit, 1000), 0), 1000)
    ) x), '[]'::jsonb);
end
$$;
revoke all on function public.gemi_leads_list(uuid, text, boolean, text, integer) from public;
grant execute on function public.gemi_leads_list(uuid, text, boolean, text, integer) to authenticated, service_role;

-- Changes a lead of the caller's team: a null status or note leaves it as it is.
create function public.gemi_lead_update(p_ar_gemi bigint, p_status text, p_favorite boolean, p_note text)
returns void
language plpgsql volatile security definer set search_path = '' as $$
declare
  v_team uuid := public.require_team_member();
begin
  update public.gemi_leads l
  set status = coalesce(p_status, l.status), favorite = coalesce(p_favorite, l.favorite),
      note = coalesce(p_note, l.note), updated_at = now()
  where l.team_id = v_team and l.ar_gemi = p_ar_gemi;
  if not found then
    raise exception 'Unknown lead' using errcode = '22023';
  end if;
end
$$;
revoke all on function public.gemi_lead_update(bigint, text, boolean, text) from public;
grant execute on function public.gemi_lead_update(bigint, text, boolean, text) to authenticated, service_role;

-- The radar form's lists: the prefectures and legal forms of the registry and the descriptions of
-- the given activity codes, in the order asked (json keeps it).
create function public.gemi_options(p_kad text[] default '{}') returns json
language plpgsql stable security definer set search_path = '' as $$
begin
  perform public.require_team_member();
  return json_build_object(
    'prefectures', coalesce((select json_agg(p.prefecture order by p.prefecture)
                             from (select distinct c.prefecture from public.gemi_companies c
                                   where c.prefecture is not null) p), '[]'::json),
    'legal_types', coalesce((select json_agg(t.legal_type order by t.legal_type)
                             from (select distinct c.legal_type from public.gemi_companies c
                                   where c.legal_type is not null) t), '[]'::json),
    'kad', coalesce((select json_object_agg(k.code, coalesce(d.descr, k.code) order by k.ord)
                     from (select distinct on (u.code) u.code, u.ord
                           from unnest(coalesce(p_kad, '{}')) with ordinality u(code, ord)
                           order by u.code, u.ord) k
                     left join public.gemi_kad_codes d on d.code = k.code), '{}'::json));
end
$$;
revoke all on function public.gemi_options(text[]) from public;
grant execute on function public.gemi_options(text[]) to authenticated, service_role;

-- Activity codes by code (the start of the digits) or by a word of the description; at most 50.
create function public.gemi_activity_search(p_query text) returns jsonb
language plpgsql stable security definer set search_path = '' as $$
declare
  v_text text := public.fold_greek(btrim(coalesce(p_query, '')));
  v_digits text := public.gemi_kad_digits(coalesce(p_query, ''));
begin
  perform public.require_team_member();
  if v_text = '' then
    return '[]'::jsonb;
  end if;
  return coalesce((
    select jsonb_agg(jsonb_build_object('id', k.code, 'descr', k.descr) order by k.code)
    from (select d.code, d.descr from public.gemi_kad_codes d
          where case when v_text ~ '^[0-9. ]+$'
                     then public.gemi_kad_digits(d.code) like v_digits || '%'
                     else public.fold_greek(d.descr) like '%' || public.like_literal(v_text) || '%' end
          order by d.code
          limit 50) k), '[]'::jsonb);
end
$$;
revoke all on function public.gemi_activity_search(text) from public;
grant execute on function public.gemi_activity_search(text) to authenticated, service_role;

-- The caller's choice of the morning digest; on unless switched off.
create function public.gemi_digest_get() returns boolean
language plpgsql stable security definer set search_path = '' as $$
begin
  if auth.uid() is null then
    raise exception 'Only signed-in users can do this' using errcode = '42501';
  end if;
  return coalesce((select s.enabled from public.gemi_digest_settings s where s.user_id = auth.uid()), true);
end
$$;
revoke all on function public.gemi_digest_get() from public;
grant execute on function public.gemi_digest_get() to authenticated, service_role;

create function public.gemi_digest_set(p_enabled boolean) returns void
language plpgsql volatile security definer set search_path = '' as $$
begin
  if auth.uid() is null then
    raise exception 'Only signed-in users can do this' using errcode = '42501';
  end if;
  insert into public.gemi_digest_settings (user_id, enabled) values (auth.uid(), coalesce(p_enabled, true))
  on conflict (user_id) do update set enabled = excluded.enabled, updated_at = now();
end
$$;
revoke all on function public.gemi_digest_set(boolean) from public;
grant execute on function public.gemi_digest_set(boolean) to authenticated, service_role;

create policy gemi_companies_read on public.gemi_companies for select to authenticated using (true);
create policy gemi_business_links_read on public.gemi_business_links for select to authenticated using (true);
create policy gemi_rejected_links_read on public.gemi_rejected_links for select to authenticated using (true);
create policy gemi_radars_read on public.gemi_radars for select to authenticated
  using (team_id = (select public.current_team_id()));
create policy gemi_leads_read on public.gemi_leads for select to authenticated
  using (team_id = (select public.current_team_id()));
create policy gemi_digest_settings_own on public.gemi_digest_settings for select to authenticated
  using (user_id = auth.uid());
-- The activity codes are reference data; everything else goes through the procedures.
create policy gemi_kad_codes_read on public.gemi_kad_codes for select to authenticated using (true);
create policy company_check_usage_own on public.company_check_usage for select to authenticated
  using (user_id = auth.uid());
create policy gemi_team_links_read on public.gemi_team_links for select to authenticated
  using (team_id = (select public.current_team_id()));
create policy gemi_team_rejected_links_read on public.gemi_team_rejected_links for select to authenticated
  using (team_id = (select public.current_team_id()));

insert into public.company_check_settings (id) values (true);
