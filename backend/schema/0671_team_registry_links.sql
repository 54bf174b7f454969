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

-- Candidates a team has turned down; the other teams still see them proposed.
create table public.gemi_team_rejected_links (
  team_id uuid not null references public.teams (id) on delete cascade,
  business_id uuid not null references public.businesses (id) on delete cascade,
  ar_gemi bigint not null references public.gemi_companies (ar_gemi) on delete cascade,
  decided_by uuid references auth.users (id) on delete set null,
  decided_at timestamptz not null default now(),
  primary key (team_id, business_id, ar_gemi)
);

alter table public.gemi_team_links enable row level security;
alter table public.gemi_team_rejected_links enable row level security;
create policy gemi_team_links_read on public.gemi_team_links for select to authenticated
  using (team_id = (select public.current_team_id()));
create policy gemi_team_rejected_links_read on public.gemi_team_rejected_links for select to authenticated
  using (team_id = (select public.current_team_id()));
grant select on public.gemi_team_links, public.gemi_team_rejected_links to authenticated;
grant all on public.gemi_team_links, public.gemi_team_rejected_links to service_role;

-- The company the caller's team sees for a business: its own decision first, else the shared link.
create or replace function public.gemi_linked_company(p_business uuid) returns bigint
language sql stable security definer set search_path = '' as $$
  select case when t.business_id is not null then t.ar_gemi else l.ar_gemi end
  from (select 1) one
  left join public.gemi_team_links t on t.team_id = public.current_team_id() and t.business_id = p_business
  left join public.gemi_business_links l on l.business_id = p_business
$$;

create or replace function public.business_gemi(p_business uuid) returns jsonb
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

create or replace function public.business_gemi_suggestions(p_business uuid) returns jsonb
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

-- Confirms a company as the business's registry company, or rejects it. A team member decides
-- for the team; an administrator decides for everybody (and needs the administrator's session).
create or replace function public.gemi_link_decide(p_business uuid, p_ar_gemi bigint, p_confirm boolean) returns void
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
