-- The demo catalogue and team, generated deterministically from :seed in :size businesses.
-- Runs after areas.sql and categories.sql in one transaction (scripts/backend does this).
-- Every id is derived from the seed, so two runs with the same seed give the same rows.

-- Regions, regional units and municipalities; centres of the upper levels are their means.
insert into public.areas (id, name, region, kind, parent_id, center_lat, center_lng)
select md5(:'seed' || ':region:' || region)::uuid, region, region, 'region', null, avg(lat), avg(lng)
from seed_area_source group by region;

insert into public.areas (id, name, region, kind, parent_id, center_lat, center_lng)
select md5(:'seed' || ':unit:' || region || ':' || unit)::uuid, unit, region, 'unit',
       md5(:'seed' || ':region:' || region)::uuid, avg(lat), avg(lng)
from seed_area_source group by region, unit;

insert into public.areas (id, name, region, kind, parent_id, center_lat, center_lng)
select md5(:'seed' || ':municipality:' || region || ':' || unit || ':' || municipality)::uuid, municipality, region,
       'municipality', md5(:'seed' || ':unit:' || region || ':' || unit)::uuid, lat, lng
from seed_area_source;

insert into public.categories (id, name, section)
select md5(:'seed' || ':category:' || name)::uuid, name, section from seed_category_source;

-- Lookup tables joined by number: municipalities repeated by weight, categories in order.
create temporary table seed_area_pick on commit drop as
select (row_number() over (order by s.region, s.unit, s.municipality, w))::int as k,
       md5(:'seed' || ':municipality:' || s.region || ':' || s.unit || ':' || s.municipality)::uuid as id,
       s.lat, s.lng, s.municipality as place
from seed_area_source s, generate_series(1, s.weight) w;
create temporary table seed_category_pick on commit drop as
select c.ord as k, md5(:'seed' || ':category:' || c.name)::uuid as id, split_part(c.name, ' / ', 1) as word
from seed_category_source c;
analyze seed_area_pick;
analyze seed_category_pick;

insert into public.businesses (id, name, category_id, area_id, lat, lng, address, phone, email, website,
                               website_status, social, is_chain, discovered, first_seen_at, created_at, updated_at)
select
  md5(:'seed' || ':business:' || g)::uuid,
  case when chain then (array['Μασούτης Mini', 'Coffee Island Express', 'Πρατήριο Aegean Fuel', 'Φαρμακεία Υγεία+',
                              'Gym Factory'])[1 + h6 % 5]
       when h2 % 2 = 0 then c.word || ' ' || (array['Αστέρι', 'Ήλιος', 'Ολυμπία', 'Αιγαίο', 'Γαλάζιο', 'Πλάτανος',
                              'Ακρόπολη', 'Νεφέλη', 'Αρμονία', 'Φάρος', 'Ελιά', 'Ορίζοντας', 'Κύμα', 'Δάφνη', 'Ανατολή',
                              'Θάλασσα', 'Πυξίδα', 'Λευκός Πύργος', 'Αμάραντος', 'Ίριδα', 'Κέντρο', 'Πλατεία', 'Γωνιά',
                              'Στέκι', 'Όαση', 'Ασπίδα', 'Άλφα', 'Δέλτα', 'Όμικρον', 'Ωμέγα'])[1 + h3 % 30]
       else c.word || ' ' || (array['Παπαδόπουλος', 'Γεωργίου', 'Νικολάου', 'Ιωάννου', 'Παπαδάκης', 'Βασιλείου',
                              'Αθανασίου', 'Δημητρίου', 'Κωνσταντίνου', 'Οικονόμου', 'Μακρής', 'Αντωνίου', 'Πετρόπουλος',
                              'Χριστοδούλου', 'Σταματόπουλος', 'Καραγιάννης', 'Αλεξίου', 'Μιχαηλίδης', 'Ζαχαρίου',
                              'Λαμπράκης', 'Σαββίδης', 'Τσακίρης', 'Ρήγας', 'Φωτίου', 'Κυριακίδης'])[1 + h3 % 25] end,
  c.id,
  a.id,
  a.lat + ((h4 % 20001) - 10000) / 10000.0 * 0.025,
  a.lng + ((h5 % 20001) - 10000) / 10000.0 * 0.032,
  (array['Ερμού', 'Σταδίου', 'Πανεπιστημίου', 'Αθηνάς', 'Βασιλίσσης Σοφίας', 'Εγνατίας', 'Τσιμισκή',
         'Αγίου Δημητρίου', 'Ελευθερίου Βενιζέλου', '25ης Μαρτίου', '28ης Οκτωβρίου', 'Παπαφλέσσα', 'Κολοκοτρώνη',
         'Μιαούλη', 'Κανάρη', 'Μητροπόλεως', 'Αριστοτέλους', 'Ομήρου', 'Πλάτωνος', 'Σωκράτους', 'Καποδιστρίου',
         'Ανδρέα Παπανδρέου', 'Εθνικής Αντιστάσεως', 'Ηρώων Πολυτεχνείου', 'Αγίας Σοφίας'])[1 + h6 % 25]
    || ' ' || (1 + h7 % 180) || ', ' || a.place,
  case when h8 % 10 < 7 then '2' || lpad((h9 % 1000000000)::text, 9, '0')
       when h8 % 10 < 9 then '69' || lpad((h9 % 100000000)::text, 8, '0') end,
  case when h2 % 10 < 3 then 'info@biz' || g || '.gr' end,
  case when h2 % 10 < 4 then 'https://www.biz' || g || '.gr'
       when h2 % 10 = 4 then 'https://www.facebook.com/biz' || g end,
  case when h2 % 10 < 4 then case when h7 % 10 < 8 then 'ok' else 'dead' end
       when h2 % 10 = 4 then 'platform_only' else 'none' end,
  case when h3 % 5 = 0 then jsonb_build_object('facebook', 'https://www.facebook.com/biz' || g) end,
  chain,
  h9 % 20 = 0,
  case when h9 % 20 = 0 then now() - make_interval(days => (h4 % 60)::int)
       else timestamptz '2025-01-01 00:00:00+00' + make_interval(days => (h4 % 300)::int) end,
  timestamptz '2025-01-01 00:00:00+00',
  timestamptz '2025-01-01 00:00:00+00'
from (
  select g, h1, h2, h3, h4, h5, h6, h7, h8, h9,
         1 + (h1 % (select count(*) from seed_area_pick))::int as ak,
         1 + (h2 % (select count(*) from seed_category_pick))::int as ck,
         h8 % 100 < 3 as chain
  from (
    select g,
           hashint8extended(g, :seed::bigint * 100 + 1) & 2147483647 as h1,
           hashint8extended(g, :seed::bigint * 100 + 2) & 2147483647 as h2,
           hashint8extended(g, :seed::bigint * 100 + 3) & 2147483647 as h3,
           hashint8extended(g, :seed::bigint * 100 + 4) & 2147483647 as h4,
           hashint8extended(g, :seed::bigint * 100 + 5) & 2147483647 as h5,
           hashint8extended(g, :seed::bigint * 100 + 6) & 2147483647 as h6,
           hashint8extended(g, :seed::bigint * 100 + 7) & 2147483647 as h7,
           hashint8extended(g, :seed::bigint * 100 + 8) & 2147483647 as h8,
           hashint8extended(g, :seed::bigint * 100 + 9) & 2147483647 as h9
    from generate_series(1, :size) g) h
) s
join seed_area_pick a on a.k = s.ak
join seed_category_pick c on c.k = s.ck;

-- The demo accounts (the password of each: Brontavela-demo-2026), their teams and some work.
insert into auth.users (id, email, encrypted_password, email_confirmed_at, raw_app_meta_data, raw_user_meta_data)
select md5(:'seed' || ':user:' || u.email)::uuid, u.email,
       extensions.crypt('Brontavela-demo-2026', extensions.gen_salt('bf', 10)),
       timestamptz '2025-01-01 00:00:00+00',
       '{"provider":"email","providers":["email"]}'::jsonb,
       jsonb_build_object('full_name', u.full_name)
from (values ('owner@demo.brontavela.gr', 'Μαρία Παπαδοπούλου'),
             ('seller1@demo.brontavela.gr', 'Γιώργος Νικολάου'),
             ('seller2@demo.brontavela.gr', 'Ελένη Γεωργίου'),
             ('admin@demo.brontavela.gr', 'Διαχειριστής Brontavela')) as u (email, full_name);

insert into public.app_admins (user_id) values (md5(:'seed' || ':user:admin@demo.brontavela.gr')::uuid);

insert into public.teams (id, name, daily_call_goal, created_by, created_at) values
  (md5(:'seed' || ':team:demo')::uuid, 'Ομάδα Demo', 40, md5(:'seed' || ':user:owner@demo.brontavela.gr')::uuid,
   timestamptz '2025-01-01 00:00:00+00'),
  (md5(:'seed' || ':team:admin')::uuid, 'Διαχείριση', 40, md5(:'seed' || ':user:admin@demo.brontavela.gr')::uuid,
   timestamptz '2025-01-01 00:00:00+00');

insert into public.team_members (id, team_id, user_id, display_name, role, created_at)
select md5(:'seed' || ':member:' || m.email)::uuid, md5(:'seed' || ':team:' || m.team)::uuid,
       md5(:'seed' || ':user:' || m.email)::uuid, m.display_name, m.role, timestamptz '2025-01-01 00:00:00+00'
from (values ('owner@demo.brontavela.gr', 'demo', 'Μαρία Παπαδοπούλου', 'owner'),
             ('seller1@demo.brontavela.gr', 'demo', 'Γιώργος Νικολάου', 'seller'),
             ('seller2@demo.brontavela.gr', 'demo', 'Ελένη Γεωργίου', 'seller'),
             ('admin@demo.brontavela.gr', 'admin', 'Διαχειριστής Brontavela', 'owner')) as m (email, team, display_name, role);

-- Seller 1 works central Athens, seller 2 Thessaloniki.
insert into public.area_assignments (member_id, area_id)
select md5(:'seed' || ':member:' || x.email)::uuid, a.id
from (values ('seller1@demo.brontavela.gr', 'Κεντρικός Τομέας Αθηνών'),
             ('seller2@demo.brontavela.gr', 'Θεσσαλονίκη')) as x (email, unit)
join public.areas a on a.kind = 'unit' and a.name = x.unit;

insert into public.team_tags (id, team_id, name, color) values
  (md5(:'seed' || ':tag:hot')::uuid, md5(:'seed' || ':team:demo')::uuid, 'Ζεστός πελάτης', '#E4572E'),
  (md5(:'seed' || ':tag:later')::uuid, md5(:'seed' || ':team:demo')::uuid, 'Αργότερα', '#5B8DEF');

insert into public.call_scripts (team_id, category_id, body) values
  (md5(:'seed' || ':team:demo')::uuid, null,
   'Καλημέρα σας, είμαι από την Ομάδα Demo. Θα ήθελα δύο λεπτά για να σας πω πώς μπορούμε να φέρουμε νέους πελάτες στην επιχείρησή σας.');

-- A spread of statuses over the first businesses, so the demo maps show colour.
insert into public.business_status (business_id, team_id, status, notes, callback_date, deal_stage, deal_value)
select md5(:'seed' || ':business:' || g)::uuid, md5(:'seed' || ':team:demo')::uuid,
       (array['open', 'client', 'rejected', 'open'])[1 + g % 4],
       case when g % 3 = 0 then 'Να ξανακαλέσω μετά τις 12:00' end,
       case when g % 5 = 0 then current_date + (g % 7)::int - 2 end,
       case when g % 4 = 1 then 'won' when g % 6 = 0 then 'offer' end,
       case when g % 4 = 1 then 100 + g % 900 when g % 6 = 0 then 250 end
from generate_series(1, least(:size, 200)) g;

-- Four weeks of the demo team's work, dated back from the day of seeding so the demo stays
-- current whenever it is seeded again: each seller calls businesses of the assigned area on
-- working days (a few on Saturdays, none on Sundays), the owner now and then. What each business
-- came to (callbacks, appointments, deals, clients, rejections) follows from its last call.
create temporary table seed_pool on commit drop as
select x.email, md5(:'seed' || ':user:' || x.email)::uuid as user_id, p.business_id, p.n,
       count(*) over (partition by x.email) as size
from (values ('seller1@demo.brontavela.gr', 'Κεντρικός Τομέας Αθηνών'),
             ('seller2@demo.brontavela.gr', 'Θεσσαλονίκη'),
             ('owner@demo.brontavela.gr', 'Κεντρικός Τομέας Αθηνών')) as x (email, unit)
join public.areas u on u.kind = 'unit' and u.name = x.unit
cross join lateral (
  select b.id as business_id, row_number() over (order by b.id) as n
  from public.businesses b
  where b.area_id in (select public.area_and_descendants(u.id)) and not b.hidden
  order by b.id
  limit case when x.email like 'owner@%' then 15 else 80 end) p;

create temporary table seed_calls on commit drop as
select md5(:'seed' || ':call:' || c.email || ':' || c.d || ':' || c.k)::uuid as id,
       c.email, c.user_id, c.d, c.k, c.h, p.business_id,
       case when c.d = 1 and c.k <= 3 then 'appointment'
            when c.d = 1 and c.k <= 5 then 'callback'
            else (array['no_answer', 'no_answer', 'no_answer', 'no_answer', 'no_answer', 'no_answer', 'no_answer',
                        'dialed', 'dialed', 'dialed', 'dialed', 'callback', 'callback', 'callback',
                        'interested', 'interested', 'interested', 'appointment', 'not_interested',
                        'not_interested'])[1 + c.h % 20] end as outcome,
       -- today's calls lie in the last 50 minutes before the moment of seeding (squeezed into the
       -- time since midnight when the day is younger), the others between 09:00 and 17:00
       case when c.d = 0 then now() - least(now() - public.team_day_start(public.team_local_day()), interval '50 minutes')
                                      * ((7 * c.k + (c.h % 5)::int) / 50.0)
            else public.team_day_start(public.team_local_day() - c.d)
                 + make_interval(mins => 540 + (c.k - 1) * 36 + (c.h % 30)::int) end as created_at
from (
  select s.email, s.user_id, d, k,
         hashint8extended(d * 100 + k, :seed::bigint * 100 + 31 + s.slot) & 2147483647 as h,
         -- the sellers work on the day of seeding and the day before whatever the weekday, so the
         -- demo's day has figures and the appointments made the day before; earlier, none on Sundays
         case when d = 0 and s.slot < 2 then 3 + (hashint8extended(d, :seed::bigint * 100 + 41 + s.slot) & 2147483647) % 4
              when d = 1 and s.slot < 2 then 6 + (hashint8extended(d, :seed::bigint * 100 + 41 + s.slot) & 2147483647) % 8
              when extract(isodow from public.team_local_day() - d) = 7 then 0
              when s.slot = 2 then case when d % 3 = 0 then 3 else 0 end
              when extract(isodow from public.team_local_day() - d) = 6 then
                (hashint8extended(d, :seed::bigint * 100 + 41 + s.slot) & 2147483647) % 4
              else 6 + (hashint8extended(d, :seed::bigint * 100 + 41 + s.slot) & 2147483647) % 8 end as calls
  from (select distinct email, user_id,
               case when email like 'seller1@%' then 0 when email like 'seller2@%' then 1 else 2 end as slot
        from seed_pool) s
  cross join generate_series(0, 27) d
  cross join generate_series(1, 13) k
) c
join seed_pool p on p.email = c.email
                and p.n = 1 + (hashint8extended(c.d * 100 + c.k, :seed::bigint * 100 + 51) & 2147483647) % p.size
where c.k <= c.calls and (c.d > 0 or c.k <= 6);

insert into public.call_log (id, business_id, team_id, user_id, outcome, note, created_at)
select c.id, c.business_id, md5(:'seed' || ':team:demo')::uuid, c.user_id, c.outcome,
       case c.outcome when 'callback' then 'Ζήτησε να ξανακαλέσουμε'
                      when 'interested' then 'Θέλει προσφορά'
                      when 'appointment' then 'Κλείσαμε ραντεβού'
                      when 'not_interested' then 'Δεν ενδιαφέρεται' end,
       c.created_at
from seed_calls c;

-- The state each business came to, from its last call. Appointments lie ahead: today's in Athens
-- (from the first calls of yesterday), so the day's route stays in one city, Thessaloniki's in
-- the coming days. Callbacks fall due from the call on: some overdue, some today.
create temporary table seed_outcome on commit drop as
select l.*, md5(:'seed' || ':team:demo')::uuid as team_id,
       case when l.outcome = 'interested' and l.h % 5 < 2 then 'client'
            when l.outcome = 'not_interested' then 'rejected' end as new_status
from (select distinct on (c.business_id) c.* from seed_calls c order by c.business_id, c.created_at desc, c.id) l;

update public.business_status s
set status = coalesce(o.new_status, s.status),
    callback_date = case when o.outcome = 'callback'
                         then public.team_local_day(o.created_at) + case when o.d = 1 then 1 else 1 + (o.h % 5)::int end
                         else s.callback_date end,
    appointment_at = case when o.outcome = 'appointment'
                          then public.team_day_start(public.team_local_day()
                                                     + case when o.email like 'seller2@%' then 1 + (o.h % 5)::int
                                                            when o.d = 1 then 0 else (o.h % 6)::int end)
                               + make_interval(mins => 540 + 90 * (o.k % 6)::int + 15 * (o.h % 3)::int)
                          else s.appointment_at end,
    appointment_note = case when o.outcome = 'appointment'
                            then (array['Παρουσίαση καταλόγου', 'Να φέρω δείγματα', 'Υπογραφή σύμβασης',
                                        'Γνωριμία με τον ιδιοκτήτη'])[1 + (o.h % 4)::int]
                            else s.appointment_note end,
    notes = case o.outcome when 'callback' then 'Να ξανακαλέσω μετά τις 12:00, ζήτησε τιμές'
                           when 'interested' then 'Ενδιαφέρεται για το πακέτο προβολής'
                           when 'appointment' then 'Ραντεβού στο κατάστημα'
                           when 'not_interested' then 'Έχει ήδη συνεργάτη'
                           else s.notes end,
    contact_name = case when o.outcome in ('interested', 'appointment')
                        then (array['Κώστας', 'Δήμητρα', 'Νίκος', 'Σοφία', 'Γιάννης'])[1 + (o.h % 5)::int]
                        else s.contact_name end,
    contact_role = case when o.outcome in ('interested', 'appointment') then 'Ιδιοκτήτης' else s.contact_role end,
    deal_stage = case when o.new_status = 'client' then 'won'
                      when o.outcome = 'interested' then (array['lead', 'offer', 'negotiation'])[1 + (o.h % 3)::int]
                      when o.outcome = 'appointment' then 'lead'
                      when o.new_status = 'rejected' and o.h % 3 = 0 then 'lost'
                      else s.deal_stage end,
    deal_value = case when o.new_status = 'client' or o.outcome = 'interested' or o.new_status = 'rejected' and o.h % 3 = 0
                      then 300 + (o.h % 38) * 100
                      else s.deal_value end
from seed_outcome o
where s.business_id = o.business_id and s.team_id = o.team_id;

-- The status changes above were recorded without a member and at the moment of seeding: they
-- belong to the seller who made the call, then (a client the day after, at the latest now).
update public.business_status_changes x
set user_id = o.user_id,
    changed_at = least(now(), o.created_at + case when o.new_status = 'client' then interval '1 day' else interval '2 minutes' end)
from seed_outcome o
where x.business_id = o.business_id and x.team_id = o.team_id and x.user_id is null and x.changed_at = now()
  and o.new_status is not null;

insert into public.business_tags (team_id, business_id, tag_id)
select o.team_id, o.business_id,
       case when o.outcome in ('interested', 'appointment') then md5(:'seed' || ':tag:hot')::uuid
            else md5(:'seed' || ':tag:later')::uuid end
from seed_outcome o
where o.outcome in ('interested', 'appointment') or o.outcome = 'callback' and o.h % 2 = 0
on conflict do nothing;

-- A few new-business notifications for each demo member, the older ones read.
insert into public.notifications (user_id, business_id, created_at, read_at)
select u.user_id, n.id, now() - make_interval(hours => 5 * n.k), case when n.k > 2 then now() - make_interval(hours => 4 * n.k) end
from (select distinct user_id from seed_pool) u
cross join lateral (select b.id, (row_number() over (order by b.id))::int as k
                    from public.businesses b where b.discovered and not b.hidden order by b.id limit 5) n
on conflict (user_id, business_id) do nothing;
