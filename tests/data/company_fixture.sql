-- Registry companies for the businesses of lead_fixture.sql (which runs first).
-- 01 Καφέ Άλφα is linked to 100001 (VAT number, statements, on the debtor list, public money);
-- 04 Αλυσίδα Δέλτα is linked to 100002 at the same address (public money still gathering);
-- 05 Φαρμακείο Πειραιά is linked to 100006, which has no VAT number;
-- 03 Φαρμακείο Γάμμα is not linked and has two candidates, 100004 and 100005.
-- 100010 to 100012 are newly founded companies for the radars; Team B already has a radar and a lead.
insert into public.gemi_kad_codes (code, descr) values
  ('56.30', 'Δραστηριότητες παροχής ποτών'),
  ('56.30.10', 'Υπηρεσίες καφετέριας'),
  ('56.10', 'Δραστηριότητες εστιατορίων'),
  ('56.10.11', 'Υπηρεσίες εστιατορίου με πλήρη εξυπηρέτηση'),
  ('47.73', 'Φαρμακεία'),
  ('47.73.10', 'Λιανικό εμπόριο φαρμάκων_100%');

insert into public.gemi_companies (ar_gemi, afm, name, titles, legal_type, status, is_active, incorporation_date,
                                   street, street_number, zip_code, city, municipality, prefecture, email, website,
                                   kad, kad_descr, record) values
  (100001, '094000001', 'ΚΑΦΕ ΑΛΦΑ ΙΔΙΩΤΙΚΗ ΚΕΦΑΛΑΙΟΥΧΙΚΗ ΕΤΑΙΡΕΙΑ', '{Καφέ Άλφα}', 'ΙΚΕ', 'Ενεργή', true, '2015-03-02',
   'Ερμού', '10', '10563', 'Αθήνα', 'Αθηναίων', 'Αττικής', 'info@alfa.test', 'https://alfa.test',
   '{56.30.10,56.10.11}', '{Υπηρεσίες καφετέριας}',
   '{"objective": "Λειτουργία καφετέριας", "gemi_office": "Επιμελητήριο Αθηνών", "last_status_change": "2021-06-01",
     "activity_history": [{"kad": "56.30.10", "descr": "Υπηρεσίες καφετέριας", "type": "Κύρια", "from": "2015-03-02"},
                          {"kad": "56.10.11", "type": "Δευτερεύουσα", "from": "2019-01-10", "to": null}],
     "branch_list": [{"ar_gemi": 100001001, "street": "Αιόλου", "street_number": "5", "city": "Αθήνα", "is_active": true},
                     "junk",
                     {"ar_gemi": 100001002, "street": "Πειραιώς", "street_number": "", "municipality": "Πειραιά"}],
     "decisions": [{"subject": "Ισολογισμός 2024", "date": "2025-06-30", "financial": true, "url": "https://gemi.test/d/1", "status": "δημοσιευμένη"},
                   {"subject": "Αλλαγή έδρας", "date": "2021-06-01", "financial": false}],
     "capital": 10000, "capital_currency": "EUR", "capital_extra": 2500.5, "capital_guarantee": null,
     "stocks": [{"type": "Εταιρικά μερίδια", "amount": 100, "nominal": 100}]}'),
  (100002, '094000002', 'ΔΕΛΤΑ ΕΣΤΙΑΣΗ ΟΕ', '{}', 'ΟΕ', 'Ενεργή', true, '2018-09-15',
   'Ερμού', '10', '10563', 'Αθήνα', 'Αθηναίων', 'Αττικής', null, null,
   '{56.30.10}', '{Υπηρεσίες καφετέριας}', '{}'),
  (100003, '094000003', 'ΖΗΤΑ ΜΠΑΡ ΕΕ', '{}', 'ΕΕ', 'Ενεργή', true, '2012-01-20',
   'Τσιμισκή', '40', '54623', 'Θεσσαλονίκη', 'Θεσσαλονίκης', 'Θεσσαλονίκης', null, null,
   '{56.30.10,56.10.11}', '{Υπηρεσίες καφετέριας,Υπηρεσίες εστιατορίου με πλήρη εξυπηρέτηση}', '{}'),
  (100004, '094000004', 'ΦΑΡΜΑΚΕΙΟ ΓΑΜΜΑ ΟΕ', '{Φαρμακείο Γάμμα}', 'ΟΕ', 'Ενεργή', true, '2010-05-05',
   'Σταδίου', '3', '10562', 'Αθήνα', 'Αθηναίων', 'Αττικής', null, null, '{47.73.10}', '{}', '{}'),
  (100005, '094000005', 'ΓΑΜΜΑ ΠΑΝΑΓΙΩΤΗΣ', '{}', 'ΑΤΟΜΙΚΗ', 'Ενεργή', true, '2001-02-02',
   null, null, null, 'Αθήνα', 'Αθηναίων', 'Αττικής', null, null, '{47.73.10}', '{}', '{}'),
  (100006, null, 'ΦΑΡΜΑΚΕΙΟ ΠΕΙΡΑΙΑ', '{}', 'ΑΤΟΜΙΚΗ', 'Ενεργή', true, '2005-07-07',
   'Γούναρη', '1', '18531', 'Πειραιάς', 'Πειραιά', 'Αττικής', null, null, '{47.73.10}', '{}', '{}'),
  (100010, '094000010', 'ΝΕΟ ΕΣΤΙΑΤΟΡΙΟ ΙΚΕ', '{Γεύσεις}', 'ΙΚΕ', 'Ενεργή', true, current_date - 10,
   'Αθηνάς', '2', '10551', 'Αθήνα', 'Αθηναίων', 'Αττικής', 'neo@estiatorio.test', null,
   '{56.10.11}', '{Υπηρεσίες εστιατορίου με πλήρη εξυπηρέτηση}', '{}'),
  (100011, '094000011', 'ΦΑΡΜΑΚΕΙΟ 100%_ΔΟΚΙΜΗ ΟΕ', '{}', 'ΟΕ', 'Ενεργή', true, current_date - 5,
   'Εγνατίας', '90', '54630', 'Θεσσαλονίκη', 'Θεσσαλονίκης', 'Θεσσαλονίκης', null, null, '{47.73.10}', '{}', '{}'),
  (100012, '094000012', 'ΠΑΛΙΟ ΕΣΤΙΑΤΟΡΙΟ ΙΚΕ', '{}', 'ΙΚΕ', 'Ενεργή', true, current_date - 100,
   'Αθηνάς', '4', '10551', 'Αθήνα', 'Αθηναίων', 'Αττικής', null, null, '{56.10.11}', '{}', '{}');

insert into public.gemi_business_links (business_id, ar_gemi) values
  ('e2000000-0000-0000-0000-000000000001', 100001),
  ('e2000000-0000-0000-0000-000000000004', 100002),
  ('e2000000-0000-0000-0000-000000000005', 100006);
insert into public.gemi_link_suggestions (business_id, ar_gemi, score, reasons) values
  ('e2000000-0000-0000-0000-000000000003', 100004, 0.92, '{"name": 0.9, "street": false, "place": true}'),
  ('e2000000-0000-0000-0000-000000000003', 100005, 0.41, '{"name": 0.39, "place": true}');

insert into public.gemi_financial_years (ar_gemi, fiscal_year, turnover, gross_profit, profit_before_tax, net_profit,
                                         equity, total_assets, employees) values
  (100001, 2022, 180000.00, 90000, 20000, 15000, 40000, 120000, 4),
  (100001, 2023, 210000.50, 101000, 26000, 19800, 52000, 130000, 5),
  (100001, 2024, 236000, null, 30500, 23100, 61000, 150000, null),
  (100003, 2024, 95000, null, null, null, null, null, 2);
insert into public.gemi_financial_reads (ar_gemi, pending, source) values (100001, false, 'ΓΕΜΗ');

insert into public.aade_debtor_lists (as_of) values ('2026-06-30');
insert into public.aade_large_debtors (afm, total, state_amount, efka) values ('094000001', 250000.50, 200000, 50000.50);

insert into public.public_money_items (afm, source, ref, item_date, kind, title, organization, amount, url) values
  ('094000001', 'khmdhs', '24SYMV001', '2025-11-03', 'Σύμβαση', 'Προμήθεια καφέ', 'Δήμος Αθηναίων', 12400, 'https://khmdhs.test/24SYMV001'),
  ('094000001', 'diavgeia', 'ΨΩ1Α46ΜΤΛΡ-ΑΒΓ', '2025-10-01', 'Ανάθεση', 'Ανάθεση τροφοδοσίας', 'Δήμος Αθηναίων', 3100.5, null),
  ('094000001', 'espa', 'MIS5000123', null, null, 'Ψηφιακό βήμα', 'ΕΥΔ ΕΠΑνΕΚ', null, null);
insert into public.public_money_fetches (afm, pending, khmdhs_total) values ('094000001', false, 12), ('094000002', true, null);

insert into public.gemi_radars (id, team_id, name, kad) values
  ('bb100000-0000-0000-0000-000000000001', 'bb000000-0000-0000-0000-000000000000', 'Radar B', '{47.73}');
insert into public.gemi_leads (team_id, ar_gemi, radar_id, reason, note) values
  ('bb000000-0000-0000-0000-000000000000', 100011, 'bb100000-0000-0000-0000-000000000001',
   '{"radar": "Radar B", "kad": ["47.73"]}', 'μόνο για B');

-- The local copy of the sanctions lists and the industry statistics behind the maker's API endpoints.
insert into public.sanctions_list_meta (generated_at) values ('2026-12-01T06:00:00Z');
insert into public.sanctions_list_entries (name, list, program, type) values
  ('Καφέ Άλφα', 'EU', 'RUSSIA', 'entity'),
  ('Άλφα Εμπορική ΑΕ', 'OFAC', 'SDN', 'entity'),
  ('Omega Shipping', 'UN', null, 'vessel');
insert into public.industry_stats_meta (source) values ('ΕΛΣΤΑΤ, στατιστικές επιχειρήσεων');
insert into public.industry_division_stats (division, period, enterprises, employed, turnover_meur,
                                            gross_operating_rate_pct, indices) values
  ('56', '2023', 500, 2100, 12.5, 9.8,
   '[{"label": "Κύκλος εργασιών", "period": "2025Q2", "value": 112.4, "yoy_pct": 3.1, "provisional": true}]');
