-- One table of personal notes, a procedure over it, and the table on the change feed.
create table public.notes (
  id int primary key,
  owner uuid not null default auth.uid(),
  title text not null,
  tags text[] not null default '{}',
  done boolean not null default false,
  updated_at timestamptz not null default now());
alter table public.notes enable row level security;
create policy own_notes on public.notes for all to authenticated
  using (owner = auth.uid()) with check (owner = auth.uid());
grant select, insert, update, delete on public.notes to authenticated;
create function public.count_notes(p_done boolean) returns int language sql stable as $$
  select count(*)::int from public.notes where done = p_done $$;
grant execute on function public.count_notes(boolean) to authenticated;
alter publication supabase_realtime add table public.notes;
