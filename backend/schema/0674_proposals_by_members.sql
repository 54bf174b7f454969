-- Proposals come from team members only: joining a team takes an invitation from its owner, so
-- the administrators' queue cannot be filled by free sign-ups. Each member keeps the daily
-- limit of proposals.
alter function public.submit_business(text, uuid, uuid, text, double precision, double precision, text, text)
  rename to submit_business_checked;
revoke all on function public.submit_business_checked(text, uuid, uuid, text, double precision, double precision, text, text)
  from public, authenticated;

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
revoke all on function public.submit_business(text, uuid, uuid, text, double precision, double precision, text, text)
  from public;
grant execute on function public.submit_business(text, uuid, uuid, text, double precision, double precision, text, text)
  to authenticated, service_role;
