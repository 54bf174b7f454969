-- Registry data for the demo catalogue, generated deterministically from :seed after demo.sql in
-- the same transaction: a registry company for most businesses (most of them linked, some only
-- proposed with a second candidate), statements over several years, a few large debtors, public
-- money from all three sources (some still gathering), newly founded companies for the radars and
-- one radar of «Ομάδα Demo» with its leads.

insert into public.gemi_kad_codes (code, descr) values
  ('10.71', 'Αρτοποιία· παρασκευή νωπών ειδών ζαχαροπλαστικής'),
  ('10.71.11', 'Παραγωγή φρέσκου ψωμιού'),
  ('47.11', 'Λιανικό εμπόριο σε μη εξειδικευμένα καταστήματα'),
  ('47.11.10', 'Υπεραγορές τροφίμων (σούπερ μάρκετ)'),
  ('47.19', 'Άλλο λιανικό εμπόριο σε μη εξειδικευμένα καταστήματα'),
  ('47.19.10', 'Λιανικό εμπόριο ειδών γενικού εμπορίου'),
  ('47.73', 'Λιανικό εμπόριο φαρμακευτικών ειδών'),
  ('47.73.10', 'Φαρμακεία'),
  ('55.10', 'Ξενοδοχεία και παρόμοια καταλύματα'),
  ('55.10.10', 'Υπηρεσίες ξενοδοχείων'),
  ('56.10', 'Δραστηριότητες εστιατορίων'),
  ('56.10.11', 'Υπηρεσίες εστιατορίου με πλήρη εξυπηρέτηση'),
  ('56.30', 'Δραστηριότητες παροχής ποτών'),
  ('56.30.10', 'Υπηρεσίες καφετέριας'),
  ('69.20', 'Λογιστικές δραστηριότητες'),
  ('69.20.10', 'Υπηρεσίες λογιστών'),
  ('85.59', 'Άλλη εκπαίδευση'),
  ('85.59.19', 'Υπηρεσίες φροντιστηρίων'),
  ('86.23', 'Οδοντιατρικές δραστηριότητες'),
  ('86.23.11', 'Υπηρεσίες οδοντιάτρου'),
  ('93.13', 'Δραστηριότητες γυμναστηρίων'),
  ('93.13.10', 'Υπηρεσίες γυμναστηρίων'),
  ('96.02', 'Κομμωτική και άλλες δραστηριότητες ομορφιάς'),
  ('96.02.11', 'Υπηρεσίες κομμωτηρίων'),
  ('45.20', 'Συντήρηση και επισκευή μηχανοκίνητων οχημάτων'),
  ('45.20.11', 'Υπηρεσίες συνεργείου αυτοκινήτων')
on conflict (code) do nothing;

-- Each business with its hashes, place and the activity code of its category.
create temporary table seed_registry on commit drop as
select g, b.id as business_id, b.name, b.address,
       hashint8extended(g, :seed::bigint * 100 + 21) & 2147483647 as r1,
       hashint8extended(g, :seed::bigint * 100 + 22) & 2147483647 as r2,
       hashint8extended(g, :seed::bigint * 100 + 23) & 2147483647 as r3,
       m.name as municipality, u.name as prefecture, u.region,
       case when c.name = 'Καφετέρια' then '56.30.10'
            when c.section = 'Εστίαση' then '56.10.11'
            when c.name = 'Φαρμακείο' then '47.73.10'
            when c.section = 'Υγεία' then '86.23.11'
            when c.section = 'Διαμονή' then '55.10.10'
            when c.section = 'Εκπαίδευση' then '85.59.19'
            when c.section = 'Ομορφιά & ευεξία' then '96.02.11'
            when c.section = 'Οχήματα & μεταφορές' then '45.20.11'
            when c.section = 'Ψυχαγωγία & αθλητισμός' then '93.13.10'
            when c.section = 'Επαγγελματικές υπηρεσίες' then '69.20.10'
            else '47.19.10' end as kad
from generate_series(1, :size) g
join public.businesses b on b.id = md5(:'seed' || ':business:' || g)::uuid
join public.categories c on c.id = b.category_id
join public.areas m on m.id = b.area_id
left join public.areas u on u.id = m.parent_id;

-- 75 in 100 businesses have a registry company: 60 linked, 15 proposed together with a decoy.
insert into public.gemi_companies (ar_gemi, afm, name, titles, legal_type, status, is_active, incorporation_date,
                                   street, street_number, zip_code, city, municipality, prefecture, email, website,
                                   kad, kad_descr, record)
select 100000000 + s.g, (800000000 + s.g)::text,
       upper(s.name) || ' ' || t.legal_type, array[s.name], t.legal_type, 'Ενεργή', true,
       date '2000-01-01' + (s.r2 % 9000)::int,
       nullif(regexp_replace(split_part(s.address, ', ', 1), ' [0-9]+$', ''), ''),
       substring(split_part(s.address, ', ', 1) from '[0-9]+$'),
       lpad((10000 + s.r3 % 80000)::text, 5, '0'), split_part(s.address, ', ', 2), s.municipality, s.prefecture,
       null, null,
       case when s.r3 % 4 = 0 then array[s.kad, '47.19.10'] else array[s.kad] end,
       array[(select k.descr from public.gemi_kad_codes k where k.code = s.kad)],
       jsonb_build_object(
         'objective', 'Άσκηση δραστηριότητας ' || (select k.descr from public.gemi_kad_codes k where k.code = s.kad),
         'gemi_office', 'Επιμελητήριο ' || coalesce(s.prefecture, s.region),
         'last_status_change', to_char(date '2000-01-01' + (s.r2 % 9000)::int, 'YYYY-MM-DD'),
         'activity_history', jsonb_build_array(jsonb_build_object(
           'kad', s.kad, 'descr', (select k.descr from public.gemi_kad_codes k where k.code = s.kad), 'type', 'Κύρια',
           'from', to_char(date '2000-01-01' + (s.r2 % 9000)::int, 'YYYY-MM-DD'))),
         'branch_list', case when s.r3 % 10 = 0 then jsonb_build_array(jsonb_build_object(
           'ar_gemi', (100000000 + s.g) * 10 + 1, 'street', 'Ερμού', 'street_number', (1 + s.r1 % 90)::text,
           'city', s.municipality, 'is_active', true)) else '[]'::jsonb end,
         'decisions', (select coalesce(jsonb_agg(jsonb_build_object(
                                'subject', 'Ισολογισμός ' || y, 'date', (y + 1) || '-06-30', 'financial', true,
                                'url', 'https://publicity.businessportal.gr/demo/' || (100000000 + s.g) || '/' || y)
                              order by y desc), '[]'::jsonb)
                       from generate_series(2021, 2024) y where t.legal_type <> 'ΑΤΟΜΙΚΗ'),
         'capital', case when t.legal_type <> 'ΑΤΟΜΙΚΗ' then 1000 * (1 + s.r1 % 100) end,
         'capital_currency', case when t.legal_type <> 'ΑΤΟΜΙΚΗ' then 'EUR' end,
         'stocks', case when t.legal_type in ('ΑΕ', 'ΙΚΕ') then jsonb_build_array(jsonb_build_object(
           'type', case when t.legal_type = 'ΑΕ' then 'Κοινές μετοχές' else 'Εταιρικά μερίδια' end,
           'amount', 1 + s.r1 % 100, 'nominal', 1000)) else '[]'::jsonb end)
from seed_registry s
cross join lateral (select (array['ΙΚΕ', 'ΟΕ', 'ΕΕ', 'ΑΕ', 'ΑΤΟΜΙΚΗ'])[1 + s.r2 % 5] as legal_type) t
where s.r1 % 100 < 75;

insert into public.gemi_business_links (business_id, ar_gemi, decided_at)
select s.business_id, 100000000 + s.g, timestamptz '2025-01-01 00:00:00+00'
from seed_registry s where s.r1 % 100 < 60;

-- The decoys: another company of a similar name in the same place.
insert into public.gemi_companies (ar_gemi, afm, name, legal_type, status, is_active, incorporation_date,
                                   city, municipality, prefecture, kad, kad_descr)
select 200000000 + s.g, (700000000 + s.g)::text, upper(split_part(s.name, ' ', 1)) || ' ΚΑΙ ΣΙΑ ΟΕ', 'ΟΕ',
       case when s.r3 % 2 = 0 then 'Λυθείσα' else 'Ενεργή' end, s.r3 % 2 <> 0,
       date '1995-01-01' + (s.r3 % 9000)::int, split_part(s.address, ', ', 2), s.municipality, s.prefecture,
       array[s.kad], '{}'
from seed_registry s where s.r1 % 100 >= 60 and s.r1 % 100 < 75;

insert into public.gemi_link_suggestions (business_id, ar_gemi, score, reasons)
select s.business_id, 100000000 + s.g, 0.9,
       jsonb_build_object('name', 0.92, 'street', true, 'place', true, 'website', false, 'email', false)
from seed_registry s where s.r1 % 100 >= 60 and s.r1 % 100 < 75
union all
select s.business_id, 200000000 + s.g, 0.45, jsonb_build_object('name', 0.5, 'place', true)
from seed_registry s where s.r1 % 100 >= 60 and s.r1 % 100 < 75;

-- Statements 2021-2024 for two thirds of the linked companies (not sole traders); a few still being read.
insert into public.gemi_financial_years (ar_gemi, fiscal_year, turnover, gross_profit, profit_before_tax, net_profit,
                                         equity, total_assets, employees)
select c.ar_gemi, y,
       round(base * (1 + (y - 2021) * 0.06), 2),
       round(base * (1 + (y - 2021) * 0.06) * 0.38, 2),
       round(base * (1 + (y - 2021) * 0.06) * (0.02 + (c.ar_gemi % 9) / 100.0), 2),
       round(base * (1 + (y - 2021) * 0.06) * (0.015 + (c.ar_gemi % 9) / 130.0), 2),
       round(base * 0.3, 2), round(base * 0.8, 2), (1 + c.ar_gemi % 25)::int
from public.gemi_companies c
cross join lateral (select 40000 + (hashint8extended(c.ar_gemi, :seed::bigint) & 2147483647) % 1500000 as base) b
cross join generate_series(2021, 2024) y
where c.ar_gemi < 200000000 and c.legal_type <> 'ΑΤΟΜΙΚΗ' and c.ar_gemi % 3 <> 0
  and c.incorporation_date < date '2021-01-01';

insert into public.gemi_financial_reads (ar_gemi, pending, source)
select c.ar_gemi, c.ar_gemi % 33 = 0, 'ΓΕΜΗ'
from public.gemi_companies c where c.ar_gemi < 200000000 and c.legal_type <> 'ΑΤΟΜΙΚΗ';

-- The large-debtor list: about 2 in 100 of the companies.
insert into public.aade_debtor_lists (as_of) values ('2026-06-30') on conflict do nothing;
insert into public.aade_large_debtors (afm, total, state_amount, efka)
select c.afm, 150000 + c.ar_gemi % 900000, 100000 + c.ar_gemi % 700000, 50000 + c.ar_gemi % 200000
from public.gemi_companies c where c.ar_gemi < 200000000 and c.ar_gemi % 50 = 7;

-- Public money for about a quarter of the companies; 1 in 10 of those is still being gathered.
insert into public.public_money_fetches (afm, pending, fetched_at)
select c.afm, c.ar_gemi % 10 = 3, timestamptz '2026-01-01 00:00:00+00'
from public.gemi_companies c where c.ar_gemi < 200000000 and c.ar_gemi % 4 = 1;

insert into public.public_money_items (afm, source, ref, item_date, kind, title, organization, amount, url)
select f.afm, 'khmdhs', '24SYMV' || lpad((f.afm::bigint % 1000000 * 10 + n)::text, 9, '0'),
       date '2026-01-01' - ((f.afm::bigint * 7 + n * 53) % 900)::int, 'Σύμβαση',
       (array['Προμήθεια αναλωσίμων', 'Παροχή υπηρεσιών τροφοδοσίας', 'Συντήρηση εξοπλισμού', 'Προμήθεια ειδών καθαριότητας'])[1 + n],
       (array['Δήμος Αθηναίων', 'Περιφέρεια Αττικής', 'Δήμος Θεσσαλονίκης', 'Πανεπιστήμιο Πατρών'])[1 + (f.afm::bigint + n) % 4],
       1500 + (f.afm::bigint * 13 + n * 977) % 60000,
       'https://cerpp.eprocurement.gov.gr/kimds2/unprotected/searchContract.htm?id=' || f.afm || n
from public.public_money_fetches f cross join generate_series(1, 3) n
where not f.pending and n <= 1 + f.afm::bigint % 3
union all
select f.afm, 'diavgeia', 'ΨΩ' || upper(substr(md5(f.afm || n), 1, 4)) || '46ΜΤΛ-' || upper(substr(md5(f.afm || n), 5, 3)),
       date '2026-01-01' - ((f.afm::bigint * 11 + n * 37) % 700)::int, 'Ανάθεση',
       'Απευθείας ανάθεση υπηρεσιών', 'Δήμος Πειραιά', 800 + (f.afm::bigint * 17 + n * 311) % 15000,
       'https://diavgeia.gov.gr/doc/' || f.afm || n
from public.public_money_fetches f cross join generate_series(1, 2) n
where not f.pending and n <= 1 + f.afm::bigint % 2
union all
select f.afm, 'espa', 'MIS' || (5000000 + f.afm::bigint % 1000000), null, 'Ενίσχυση',
       'Ψηφιακό άλμα μικρομεσαίων επιχειρήσεων', 'ΕΥΔ ΕΠΑνΕΚ', 5000 + f.afm::bigint % 45000, null
from public.public_money_fetches f where not f.pending and f.afm::bigint % 3 = 0;

-- Newly founded companies (the last 44 days) for the radars: about 1 in 50 of the catalogue's size.
insert into public.gemi_companies (ar_gemi, afm, name, titles, legal_type, status, is_active, incorporation_date,
                                   street, street_number, zip_code, city, municipality, prefecture, email, website,
                                   kad, kad_descr)
select 300000000 + n, (600000000 + n)::text,
       (array['ΝΕΑ ΓΕΥΣΗ', 'ΑΡΩΜΑ ΚΑΦΕ', 'ΠΡΩΤΟ ΒΗΜΑ', 'ΦΩΣ ΥΓΕΙΑΣ', 'ΑΣΤΡΟ', 'ΔΥΝΑΜΗ'])[1 + n % 6] || ' '
         || (array['ΙΚΕ', 'ΟΕ', 'ΕΕ', 'ΑΕ'])[1 + n % 4],
       array[(array['Νέα Γεύση', 'Άρωμα Καφέ', 'Πρώτο Βήμα', 'Φως Υγείας', 'Άστρο', 'Δύναμη'])[1 + n % 6]],
       (array['ΙΚΕ', 'ΟΕ', 'ΕΕ', 'ΑΕ'])[1 + n % 4], 'Ενεργή', true, current_date - (n % 44),
       (array['Ερμού', 'Αθηνάς', 'Εγνατίας', 'Τσιμισκή'])[1 + n % 4], (1 + n % 120)::text,
       lpad((10000 + n * 37 % 80000)::text, 5, '0'), p.city, p.city, p.prefecture,
       case when n % 3 = 0 then 'info@new' || n || '.gr' end,
       case when n % 4 = 0 then 'new' || n || '.gr' end,
       array[(array['56.30.10', '56.10.11', '47.73.10', '96.02.11', '93.13.10', '69.20.10'])[1 + n % 6]],
       array[(select k.descr from public.gemi_kad_codes k
              where k.code = (array['56.30.10', '56.10.11', '47.73.10', '96.02.11', '93.13.10', '69.20.10'])[1 + n % 6])]
from generate_series(1, greatest(20, :size / 50)) n
cross join lateral (select (array['Αθήνα', 'Θεσσαλονίκη', 'Πειραιάς'])[1 + n % 3] as city,
                           (array['Κεντρικός Τομέας Αθηνών', 'Θεσσαλονίκη', 'Πειραιάς'])[1 + n % 3] as prefecture) p;

-- «Ομάδα Demo» watches new cafés and restaurants; its radar has already found them.
insert into public.gemi_radars (id, team_id, name, kad, prefectures, legal_types, created_by, created_at)
values (md5(:'seed' || ':radar:food')::uuid, md5(:'seed' || ':team:demo')::uuid, 'Νέα καφέ και εστιατόρια',
        '{56.30,56.10}', '{}', '{}', md5(:'seed' || ':user:owner@demo.brontavela.gr')::uuid,
        timestamptz '2025-01-01 00:00:00+00');
insert into public.gemi_leads (team_id, ar_gemi, radar_id, reason, status, favorite)
select md5(:'seed' || ':team:demo')::uuid, m.ar_gemi, md5(:'seed' || ':radar:food')::uuid, m.reason,
       (array['new', 'new', 'contacted', 'interested', 'new'])[1 + (m.ar_gemi % 5)::int], m.ar_gemi % 7 = 0
from public.gemi_radar_matches(md5(:'seed' || ':radar:food')::uuid) m;

-- The local copy of the sanctions lists: a few names the demo catalogue shares (chains, common words).
insert into public.sanctions_list_meta (generated_at) values (timestamptz '2026-01-01 06:00:00+00')
on conflict (id) do nothing;
insert into public.sanctions_list_entries (name, list, program, type) values
  ('Gym Factory', 'EU', 'RUSSIA', 'entity'),
  ('Ωμέγα Holdings Ltd', 'OFAC', 'SDN', 'entity'),
  ('Ολυμπία Ναυτιλιακή', 'UN', 'DPRK', 'entity'),
  ('Aegean Fuel Trading', 'OFAC', 'IRAN', 'entity'),
  ('Πλάτανος Shipping', 'EU', 'BELARUS', 'vessel');

-- Industry statistics per activity division (period, enterprises, employed, turnover in millions).
insert into public.industry_stats_meta (source) values ('ΕΛΣΤΑΤ, στατιστικές διάρθρωσης επιχειρήσεων (δεδομένα επίδειξης)')
on conflict (id) do nothing;
insert into public.industry_division_stats (division, period, enterprises, employed, turnover_meur,
                                            gross_operating_rate_pct, indices)
select d.division, '2023', d.enterprises, d.employed, d.turnover_meur, d.rate,
       jsonb_build_array(
         jsonb_build_object('label', 'Δείκτης κύκλου εργασιών', 'period', '2025Q2', 'value', d.index_value,
                            'yoy_pct', d.yoy, 'provisional', true),
         jsonb_build_object('label', 'Δείκτης απασχόλησης', 'period', '2025Q2', 'value', round(d.index_value * 0.93, 1),
                            'yoy_pct', round(d.yoy / 2, 1), 'provisional', false))
from (values ('10', 9800, 61000, 5900.0, 11.2, 108.4, 2.9),
             ('45', 21000, 42000, 3100.0, 12.8, 104.1, 1.7),
             ('47', 118000, 262000, 24800.0, 7.9, 106.3, 3.4),
             ('55', 36000, 118000, 9400.0, 24.5, 121.7, 8.2),
             ('56', 81000, 276000, 10200.0, 10.1, 112.9, 5.6),
             ('69', 43000, 64000, 2600.0, 31.0, 103.2, 1.1),
             ('85', 19000, 38000, 1100.0, 18.7, 99.6, -0.8),
             ('86', 52000, 91000, 5300.0, 27.4, 105.5, 2.2),
             ('93', 8600, 21000, 900.0, 14.6, 110.3, 4.9),
             ('96', 41000, 58000, 1500.0, 22.1, 102.8, 1.5))
  as d (division, enterprises, employed, turnover_meur, rate, index_value, yoy)
on conflict (division) do nothing;

-- Office buildings: about 1 in 12 linked companies shares its street address with two to five
-- other registered companies (offices, practices, a company of the same owner), so the card's
-- related companies at the same address have something to show.
insert into public.gemi_companies (ar_gemi, afm, name, titles, legal_type, status, is_active, incorporation_date,
                                   street, street_number, zip_code, city, municipality, prefecture, kad, kad_descr)
select 400000000 + c.ar_gemi % 100000000 * 10 + k, (400000000 + c.ar_gemi % 100000000 * 10 + k)::text,
       (array['ΛΟΓΙΣΤΙΚΟ ΓΡΑΦΕΙΟ', 'ΔΙΚΗΓΟΡΙΚΗ ΕΤΑΙΡΕΙΑ', 'ΤΕΧΝΙΚΗ ΕΤΑΙΡΕΙΑ', 'ΑΣΦΑΛΙΣΤΙΚΟ ΠΡΑΚΤΟΡΕΙΟ',
              'ΙΑΤΡΙΚΟ ΚΕΝΤΡΟ', 'ΣΥΜΒΟΥΛΟΙ ΕΠΙΧΕΙΡΗΣΕΩΝ'])[1 + (c.ar_gemi + k) % 6] || ' '
         || (array['ΠΑΠΑΔΟΠΟΥΛΟΥ', 'ΓΕΩΡΓΙΟΥ', 'ΝΙΚΟΛΑΟΥ', 'ΙΩΑΝΝΟΥ', 'ΔΗΜΗΤΡΙΟΥ', 'ΚΩΝΣΤΑΝΤΙΝΟΥ', 'ΟΙΚΟΝΟΜΟΥ',
                   'ΑΝΤΩΝΙΟΥ', 'ΜΑΚΡΗ', 'ΒΑΣΙΛΕΙΟΥ', 'ΑΘΑΝΑΣΙΟΥ'])[1 + (c.ar_gemi * 3 + k) % 11]
         || ' ' || t.legal_type,
       array[(array['Λογιστικό Γραφείο', 'Δικηγορική Εταιρεία', 'Τεχνική Εταιρεία', 'Ασφαλιστικό Πρακτορείο',
                    'Ιατρικό Κέντρο', 'Σύμβουλοι Επιχειρήσεων'])[1 + (c.ar_gemi + k) % 6]],
       t.legal_type, case when k = 5 then 'Λυθείσα' else 'Ενεργή' end, k <> 5,
       date '2003-01-01' + ((c.ar_gemi * 7 + k * 811) % 7000)::int,
       c.street, c.street_number, c.zip_code, c.city, c.municipality, c.prefecture,
       array[(array['69.20.10', '69.20.10', '47.19.10', '69.20.10', '86.23.11', '69.20.10'])[1 + (c.ar_gemi + k) % 6]],
       array[(select d.descr from public.gemi_kad_codes d
              where d.code = (array['69.20.10', '69.20.10', '47.19.10', '69.20.10', '86.23.11', '69.20.10'])[1 + (c.ar_gemi + k) % 6])]
from public.gemi_companies c
join public.gemi_business_links l on l.ar_gemi = c.ar_gemi
cross join generate_series(1, 5) k
cross join lateral (select (array['ΙΚΕ', 'ΟΕ', 'ΑΕ', 'ΕΕ'])[1 + (c.ar_gemi + k) % 4] as legal_type) t
where c.street is not null and c.street_number is not null and c.ar_gemi % 12 = 5
  and k <= 2 + c.ar_gemi % 4;
