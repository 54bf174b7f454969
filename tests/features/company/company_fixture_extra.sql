-- Financial statements with a zero base, on top of the shared registry fixture:
-- 07 Καφέ Ζήτα is linked to 100003, whose 2023 turnover is 0 (2024: 95.000);
-- 05 Φαρμακείο Πειραιά (100006) filed a 2024 year with zero turnover and a loss.
insert into public.gemi_business_links (business_id, ar_gemi) values ('e2000000-0000-0000-0000-000000000007', 100003);
insert into public.gemi_financial_years (ar_gemi, fiscal_year, turnover, gross_profit, profit_before_tax, net_profit,
                                         equity, total_assets, employees) values
  (100003, 2023, 0, null, null, null, null, null, null),
  (100006, 2024, 0, null, null, -5000, null, null, 1);
insert into public.gemi_financial_reads (ar_gemi, pending, source) values (100003, false, 'ΓΕΜΗ'), (100006, false, 'ΓΕΜΗ');
