-- The team's own settings, its members and invitations, and the figures of the coverage page.
-- Every procedure works on the caller's current team (the newest membership); a team id never
-- comes from the request. Settings and membership changes are the owner's.

-- Refusals shared by the team procedures, so every one words them the same way.
create function public.require_team_member() returns uuid
language plpgsql stable security definer set search_path = '' as $$
declare
  v_team uuid := public.current_team_id();
begin
  if auth.uid() is null or v_team is null then
    raise exception 'Only team members can do this' using errcode = '42501';
  end if;
  return v_team;
end
$$;

create function public.require_team_owner() returns uuid
language plpgsql stable security definer set search_path = '' as $$
declare
  v_team uuid := public.require_team_member();
begin
  if not public.is_team_owner(v_team) then
    raise exception 'Only the team owner can do this' using errcode = '42501';
  end if;
  return v_team;
end
$$;

create function public.require_app_admin() returns void
language plpgsql stable security definer set search_path = '' as $$
begin
  if not public.is_app_admin() then
    raise exception 'Only administrators can do this' using errcode = '42501';
  end if;
end
$$;

-- An area and every area below it.
create function public.area_and_descendants(p_area uuid) returns setof uuid
language sql stable set search_path = '' as $$
  with recursive tree (id) as (
    select p_area
    union
    select a.id from public.areas a join tree t on a.parent_id = t.id
  )
  select id from tree
$$;

-- An area and every area above it.
create function public.area_and_ancestors(p_area uuid) returns setof uuid
language sql stable set search_path = '' as $$
  with recursive chain (id, parent_id) as (
    select a.id, a.parent_id from public.areas a where a.id = p_area
    union
    select a.id, a.parent_id from public.areas a join chain c on a.id = c.parent_id
  )
  select id from chain
$$;

create function public.database_ping() returns boolean
language sql stable as $$ select true $$;

-- The current team's categories of interest; an empty list means every category.
create function public.current_team_interests() returns jsonb
language sql stable security definer set search_path = '' as $$
  select to_jsonb(t.interests) from public.teams t where t.id = public.current_team_id()
$$;

create function public.set_team_interests(p_category_ids uuid[]) returns void
language plpgsql volatile security definer set search_path = '' as $$
declare
  v_team uuid := public.require_team_owner();
  v_ids uuid[];
begin
  -- duplicates dropped, first appearance kept
  select coalesce(array_agg(u.id order by u.first), '{}') into v_ids
  from (select x.id, min(x.ord) as first
        from unnest(coalesce(p_category_ids, '{}')) with ordinality as x (id, ord)
        where x.id is not null group by x.id) u;
  if exists (select 1 from unnest(v_ids) x (id) where not exists (select 1 from public.categories c where c.id = x.id)) then
    raise exception 'Unknown category' using errcode = '22023';
  end if;
  update public.teams t set interests = v_ids where t.id = v_team;
end
$$;

create function public.set_daily_call_goal(p_goal integer) returns void
language plpgsql volatile security definer set search_path = '' as $$
declare
  v_team uuid := public.require_team_owner();
begin
  if p_goal is null or p_goal < 1 or p_goal > 500 then
    raise exception 'The daily call goal must be between 1 and 500' using errcode = '22023';
  end if;
  update public.teams t set daily_call_goal = p_goal where t.id = v_team;
end
$$;

-- Invitation codes are kept only as their SHA-256: whoever reads the table cannot join with them.
alter table public.team_invitations drop column code;
alter table public.team_invitations add column code_hash text not null unique check (code_hash ~ '^[0-9a-f]{64}$');

create function public.invite_code_hash(p_code text) returns text
language sql immutable set search_path = '' as $$
  select encode(extensions.digest(upper(btrim(p_code)), 'sha256'), 'hex')
$$;

-- A one-time code for the owner's team: eight capitals and digits, valid for seven days and one
-- person. Letters and digits that read alike (0/O, 1/I) are left out of the alphabet.
create function public.create_team_invite() returns text
language plpgsql volatile security definer set search_path = '' as $$
declare
  v_team uuid := public.require_team_owner();
  v_alphabet constant text := 'ABCDEFGHJKLMNPQRSTUVWXYZ23456789';
  v_code text;
  v_bytes bytea;
begin
  loop
    v_bytes := extensions.gen_random_bytes(8);
    v_code := '';
    for i in 0 .. 7 loop
      v_code := v_code || substr(v_alphabet, 1 + get_byte(v_bytes, i) % length(v_alphabet), 1);
    end loop;
    begin
      insert into public.team_invitations (team_id, code_hash, created_by)
      values (v_team, public.invite_code_hash(v_code), auth.uid());
      return v_code;
    exception when unique_violation then
      -- a clash with an earlier code: draw again
    end;
  end loop;
end
$$;

-- Joins the team of a valid code. The code is read without surrounding blanks and in any case.
-- The new membership is the newest, so the invited team becomes the current one.
create function public.accept_team_invite(p_code text) returns void
language plpgsql volatile security definer set search_path = '' as $$
declare
  v_user uuid := auth.uid();
  v_invite public.team_invitations;
  v_name text;
begin
  if v_user is null then
    raise exception 'Sign in to join a team' using errcode = '42501';
  end if;
  if coalesce(btrim(p_code), '') = '' then
    raise exception 'Enter the invitation code' using errcode = '22023';
  end if;
  select * into v_invite from public.team_invitations i
  where i.code_hash = public.invite_code_hash(p_code) for update;
  if not found then
    raise exception 'Invalid invitation code' using errcode = 'P0001';
  end if;
  if v_invite.used_at is not null then
    raise exception 'This invitation code has already been used' using errcode = 'P0001';
  end if;
  if v_invite.expires_at <= now() then
    raise exception 'This invitation code has expired' using errcode = 'P0001';
  end if;
  if exists (select 1 from public.team_members m where m.team_id = v_invite.team_id and m.user_id = v_user) then
    raise exception 'You are already a member of this team' using errcode = 'P0001';
  end if;
  -- the name the user goes by in the old team, else the one given at sign-up, else the e-mail's name
  select coalesce(
           (select m.display_name from public.team_members m where m.user_id = v_user order by m.created_at desc limit 1),
           nullif(btrim(u.raw_user_meta_data ->> 'display_name'), ''),
           nullif(split_part(u.email, '@', 1), ''),
           'Μέλος')
  into v_name from auth.users u where u.id = v_user;
  insert into public.team_members (team_id, user_id, display_name, role)
  values (v_invite.team_id, v_user, coalesce(v_name, 'Μέλος'), 'seller');
  update public.team_invitations i set used_by = v_user, used_at = now() where i.id = v_invite.id;
end
$$;

-- The owner removes a seller. Statuses, notes and calls stay with the team; the member's area and
-- business assignments go with the membership.
create function public.remove_team_member(p_member_id uuid) returns void
language plpgsql volatile security definer set search_path = '' as $$
declare
  v_team uuid := public.require_team_owner();
  v_member public.team_members;
begin
  select * into v_member from public.team_members m where m.id = p_member_id and m.team_id = v_team for update;
  if not found then
    raise exception 'No such member in this team' using errcode = 'P0001';
  end if;
  if v_member.role = 'owner' then
    raise exception 'The team owner cannot be removed' using errcode = 'P0001';
  end if;
  delete from public.business_assignments a where a.team_id = v_team and a.user_id = v_member.user_id;
  delete from public.team_members m where m.id = v_member.id;
end
$$;

-- One line per area that the team has assigned or worked in: the businesses there (within the
-- team's categories of interest), how many the team approached (called, or given a status), its
-- clients and rejections, and who is assigned. An assigned area counts the areas below it.
create function public.team_area_coverage()
returns table (area_id uuid, area_name text, total bigint, touched bigint, clients bigint, rejected bigint,
               assigned_to text)
language plpgsql stable security definer set search_path = '' as $$
declare
  v_team uuid := public.require_team_member();
  v_interests uuid[];
begin
  select t.interests into v_interests from public.teams t where t.id = v_team;
  return query
  with assigned as (
    select aa.area_id, string_agg(m.display_name, ', ' order by m.display_name) as names
    from public.area_assignments aa join public.team_members m on m.id = aa.member_id
    where m.team_id = v_team
    group by aa.area_id
  ), worked as (
    select distinct b.area_id
    from public.business_status s join public.businesses b on b.id = s.business_id
    where s.team_id = v_team
  ), shown as (
    select a.area_id from assigned a union select w.area_id from worked w
  )
  select a.id, a.name, coalesce(f.total, 0), coalesce(f.touched, 0), coalesce(f.clients, 0),
         coalesce(f.rejected, 0), (select x.names from assigned x where x.area_id = a.id)
  from shown sh
  join public.areas a on a.id = sh.area_id
  cross join lateral (
    -- a call always leaves a status row, so a row means called or given a status
    select count(*) as total, count(s.business_id) as touched,
           count(*) filter (where s.status = 'client') as clients,
           count(*) filter (where s.status = 'rejected') as rejected
    from public.businesses b
    left join public.business_status s on s.business_id = b.id and s.team_id = v_team
    where b.area_id in (select public.area_and_descendants(a.id))
      and not b.hidden and not coalesce(s.hidden, false)
      and (cardinality(v_interests) = 0 or b.category_id = any (v_interests))
  ) f
  order by a.name, a.id;
end
$$;

-- One line per member: calls in all and in the last seven days, the businesses the member made a
-- client or rejected, and the open businesses in the member's assigned areas.
create function public.team_member_stats()
returns table (member_id uuid, user_id uuid, display_name text, is_owner boolean, calls bigint, calls_7d bigint,
               clients bigint, rejected bigint, open_assigned bigint)
language plpgsql stable security definer set search_path = '' as $$
declare
  v_team uuid := public.require_team_member();
  v_interests uuid[];
begin
  select t.interests into v_interests from public.teams t where t.id = v_team;
  return query
  select m.id, m.user_id, m.display_name, m.role = 'owner',
         (select count(*) from public.call_log c where c.team_id = v_team and c.user_id = m.user_id),
         (select count(*) from public.call_log c
          where c.team_id = v_team and c.user_id = m.user_id and c.created_at > now() - interval '7 days'),
         (select count(distinct x.business_id) from public.business_status_changes x
          where x.team_id = v_team and x.user_id = m.user_id and x.new_status = 'client'),
         (select count(distinct x.business_id) from public.business_status_changes x
          where x.team_id = v_team and x.user_id = m.user_id and x.new_status = 'rejected'),
         (select count(*) from public.businesses b
          left join public.business_status s on s.business_id = b.id and s.team_id = v_team
          where b.area_id in (select d from public.area_assignments aa, public.area_and_descendants(aa.area_id) d
                              where aa.member_id = m.id)
            and not b.hidden and not coalesce(s.hidden, false) and coalesce(s.status, 'open') = 'open'
            and (cardinality(v_interests) = 0 or b.category_id = any (v_interests)))
  from public.team_members m
  where m.team_id = v_team
  order by m.role = 'owner' desc, m.display_name, m.id;
end
$$;

revoke all on function public.require_team_member(), public.require_team_owner(), public.require_app_admin(),
  public.area_and_descendants(uuid), public.area_and_ancestors(uuid), public.invite_code_hash(text),
  public.database_ping(), public.current_team_interests(), public.set_team_interests(uuid[]),
  public.set_daily_call_goal(integer), public.create_team_invite(), public.accept_team_invite(text),
  public.remove_team_member(uuid), public.team_area_coverage(), public.team_member_stats()
  from public;
grant execute on function public.require_team_member(), public.require_team_owner(), public.require_app_admin(),
  public.area_and_descendants(uuid), public.area_and_ancestors(uuid),
  public.database_ping(), public.current_team_interests(), public.set_team_interests(uuid[]),
  public.set_daily_call_goal(integer), public.create_team_invite(), public.accept_team_invite(text),
  public.remove_team_member(uuid), public.team_area_coverage(), public.team_member_stats()
  to authenticated, service_role;
