-- What the registry procedures read besides the companies themselves: the activity-code list,
-- the proposed links between catalogue businesses and registry companies, the filed financial
-- statements, the large-debtor list of the tax authority, the public-money records per VAT number
-- and the daily allowance of company checks. All of it is written by the service role (the hosted
-- service fills it from the outside registries); users read it through the procedures only.

-- The activity codes (ΚΑΔ) with their descriptions, e.g. "56.10.11" "Δραστηριότητες εστιατορίων".
create table public.gemi_kad_codes (
  code text primary key check (code ~ '^[0-9]{2}(\.[0-9]{1,2}){0,3}$'),
  descr text not null
);

-- Candidate registry companies for a business not linked yet, with the matcher's evidence.
create table public.gemi_link_suggestions (
  business_id uuid not null references public.businesses (id) on delete cascade,
  ar_gemi bigint not null references public.gemi_companies (ar_gemi) on delete cascade,
  score real not null default 0,
  reasons jsonb not null default '{}'::jsonb check (jsonb_typeof(reasons) = 'object'),
  primary key (business_id, ar_gemi)
);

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

-- Whether the statements of a company are still being read from the filed documents.
create table public.gemi_financial_reads (
  ar_gemi bigint primary key references public.gemi_companies (ar_gemi) on delete cascade,
  pending boolean not null default false,
  source text,
  updated_at timestamptz not null default now()
);

-- The published list of large debtors (article 9 of law 3943/2011), by VAT number.
create table public.aade_debtor_lists (
  as_of date primary key
);
create table public.aade_large_debtors (
  afm text primary key check (afm ~ '^[0-9]{9}$'),
  total numeric not null,
  state_amount numeric,
  efka numeric
);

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

-- Company checks used per user and day (large-debtor list, VIES, sanctions).
create table public.company_check_usage (
  user_id uuid not null references auth.users (id) on delete cascade,
  day date not null,
  checks integer not null default 0,
  primary key (user_id, day)
);

-- The daily allowance of company checks per user; one row, changed by the service role.
create table public.company_check_settings (
  id boolean primary key default true check (id),
  daily_limit integer not null default 200 check (daily_limit >= 0)
);
insert into public.company_check_settings (id) values (true);

alter table public.gemi_kad_codes enable row level security;
alter table public.gemi_link_suggestions enable row level security;
alter table public.gemi_financial_years enable row level security;
alter table public.gemi_financial_reads enable row level security;
alter table public.aade_debtor_lists enable row level security;
alter table public.aade_large_debtors enable row level security;
alter table public.public_money_items enable row level security;
alter table public.public_money_fetches enable row level security;
alter table public.company_check_usage enable row level security;
alter table public.company_check_settings enable row level security;

-- The activity codes are reference data; everything else goes through the procedures.
create policy gemi_kad_codes_read on public.gemi_kad_codes for select to authenticated using (true);
create policy company_check_usage_own on public.company_check_usage for select to authenticated
  using (user_id = auth.uid());
grant select on public.gemi_kad_codes, public.company_check_usage to authenticated;
grant all on public.gemi_kad_codes, public.gemi_link_suggestions, public.gemi_financial_years,
  public.gemi_financial_reads, public.aade_debtor_lists, public.aade_large_debtors, public.public_money_items,
  public.public_money_fetches, public.company_check_usage, public.company_check_settings to service_role;
