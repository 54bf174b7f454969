-- The writes the map keeps something for, each in a subtransaction that is rolled back and timed
-- inside after its triggers, as single_writes.sql times them: a move and a rename of a business
-- (one picked among all, and one among those with a row of the team, whose team rows the move
-- carries), a do-not-call (`mark_do_not_call`), a status save (`save_business_status`: a first
-- status of a business, and a callback date on a stored row) and a tag put on, all as seller1 of
-- the demo team. Every write counts, the first ones over uncached pages too. Prints every write as
-- "kind<TAB>ms", for a driver that puts the rounds of two builds side by side (see bench/README.md).
-- psql variable: runs.
\set ON_ERROR_STOP 1
\pset pager off
select set_config('request.jwt.claims', json_build_object('sub', u.id, 'role', 'authenticated')::text, false) as claims
from auth.users u where u.email = 'seller1@demo.brontavela.gr' \gset
select set_config('bench.runs', :'runs', false) \gset
create temporary table team_timing (kind text, ms double precision);
do $$
declare
  v_team uuid := public.current_team_id();
  v_tag uuid;
  v_id uuid;
  v_t0 timestamptz;
  v_ms double precision;
  v_kind text;
begin
  select t.id into v_tag from public.team_tags t where t.team_id = v_team order by t.id limit 1;
  for i in 1..current_setting('bench.runs')::integer loop
    foreach v_kind in array array['move', 'move, team row', 'rename', 'rename, team row', 'mark_do_not_call',
                                  'status save, new row', 'status save, stored row', 'tag put on'] loop
      if v_kind like '%team row' or v_kind = 'status save, stored row' then
        select s.business_id into v_id from public.business_status s
        where s.team_id = v_team and not s.hidden and s.business_id >= md5(random()::text)::uuid
        order by s.business_id limit 1;
      else
        select b.id into v_id from public.businesses b
        where not b.hidden and b.id >= md5(random()::text)::uuid
          and not exists (select 1 from public.business_status s where s.business_id = b.id and s.team_id = v_team)
          and not exists (select 1 from public.business_tags t where t.business_id = b.id and t.team_id = v_team)
        order by b.id limit 1;
      end if;
      continue when v_id is null;
      begin
        v_t0 := clock_timestamp();
        case v_kind
          when 'move', 'move, team row' then
            update public.businesses set lat = lat + 0.013, lng = lng - 0.021 where id = v_id;
          when 'rename', 'rename, team row' then
            update public.businesses set name = name || ' Α.Ε.' where id = v_id;
          when 'mark_do_not_call' then
            perform public.mark_do_not_call(v_id, 'bench');
          when 'status save, new row' then
            perform public.save_business_status(v_id, v_team, '{"status": "client"}');
          when 'status save, stored row' then
            perform public.save_business_status(v_id, v_team,
                                                jsonb_build_object('callback_date', current_date + 3));
          else
            insert into public.business_tags (team_id, business_id, tag_id) values (v_team, v_id, v_tag);
        end case;
        v_ms := extract(epoch from clock_timestamp() - v_t0) * 1000.0;
        raise exception using errcode = 'BRWBR';
      exception when sqlstate 'BRWBR' then
        insert into team_timing values (v_kind, v_ms);
      end;
    end loop;
  end loop;
end
$$;
select kind || E'\t' || ms from team_timing \g (tuples_only=on format=unaligned)
