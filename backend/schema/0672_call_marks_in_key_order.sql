-- Calls logged in batches mark their status rows in one statement, in key order. Marking them row
-- by row in the order of each request's body made two batches over the same businesses lock the
-- rows in opposite orders and deadlock; in one order, a batch waits for the other and goes on.
-- A business called twice in one batch keeps the later call.
create or replace function public.call_log_mark_status() returns trigger
language plpgsql security definer set search_path = '' as $$
begin
  insert into public.business_status (business_id, team_id, last_called_by, last_called_at)
  select distinct on (n.business_id, n.team_id) n.business_id, n.team_id, n.user_id, n.created_at
  from new_rows n
  order by n.business_id, n.team_id, n.created_at desc, n.id desc
  on conflict (business_id, team_id)
  do update set last_called_by = excluded.last_called_by, last_called_at = excluded.last_called_at;
  return null;
end
$$;
drop trigger call_log_mark_status on public.call_log;
create trigger call_log_mark_status after insert on public.call_log
  referencing new table as new_rows
  for each statement execute function public.call_log_mark_status();
