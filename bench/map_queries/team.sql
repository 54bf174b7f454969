-- The bench team of the map query scripts (included by them with \ir).
-- A team with a realistic amount of its own work: 20,000 status rows, callbacks, tags.
insert into public.teams (id, name) values ('bbbbbbbb-0000-0000-0000-000000000000', 'Bench team')
on conflict (id) do nothing;
insert into auth.users (id, email) values ('bbbbbbbb-0000-0000-0000-000000000001', 'bench@test')
on conflict (id) do nothing;
insert into public.team_members (team_id, user_id, display_name, role)
values ('bbbbbbbb-0000-0000-0000-000000000000', 'bbbbbbbb-0000-0000-0000-000000000001', 'Bench', 'owner')
on conflict (team_id, user_id) do nothing;
insert into public.team_tags (id, team_id, name, color)
values ('bbbbbbbb-0000-0000-0000-0000000000a1', 'bbbbbbbb-0000-0000-0000-000000000000', 'Bench tag', '#112233')
on conflict (id) do nothing;
insert into public.business_status (business_id, team_id, status, callback_date, deal_stage)
select b.id, 'bbbbbbbb-0000-0000-0000-000000000000',
       (array['client', 'rejected', 'open', 'open', 'client'])[1 + abs(hashtext(b.id::text)) % 5],
       case when abs(hashtext(b.id::text)) % 7 = 0 then current_date - abs(hashtext(b.id::text)) % 5 end,
       case when abs(hashtext(b.id::text)) % 11 = 0 then 'offer' end
from public.businesses b
where abs(hashtext(b.id::text || 'status')) % 50 = 0
on conflict (business_id, team_id) do nothing;
insert into public.business_tags (team_id, business_id, tag_id)
select 'bbbbbbbb-0000-0000-0000-000000000000', s.business_id, 'bbbbbbbb-0000-0000-0000-0000000000a1'
from public.business_status s
where s.team_id = 'bbbbbbbb-0000-0000-0000-000000000000' and abs(hashtext(s.business_id::text)) % 4 = 0
on conflict do nothing;
analyze;
