-- A few demo companies whose statements have a zero turnover, run after registry.sql: for about
-- 1 in 41 of the companies with statements the 2023 year reports no turnover (no growth can be
-- computed for 2024), and for about 1 in 43 the 2024 year reports none with a small loss (no net
-- margin can be computed).
update public.gemi_financial_years set turnover = 0, gross_profit = 0
where fiscal_year = 2023 and ar_gemi % 41 = 5;
update public.gemi_financial_years set turnover = 0, gross_profit = 0, net_profit = -1500 - ar_gemi % 5000
where fiscal_year = 2024 and ar_gemi % 43 = 6;
