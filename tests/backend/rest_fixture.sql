-- Small tables whose values need every kind of quoting, and functions of every result kind.
create table public.owners (id int primary key, name text not null, phone text);
create table public.items (
  id int primary key,
  owner_id int references public.owners (id),
  name text not null,
  note text,
  rank int,
  big bigint,
  unique (owner_id, name));
create table public.secrets (id int primary key, body text);
grant select, insert, update, delete on public.owners, public.items to anon, authenticated, service_role;
grant select on public.secrets to service_role;

insert into public.owners values (1, 'Άλφα', '+30 210 1111111'), (2, 'Beta', null), (3, 'Gamma', '2310');
insert into public.items values
  (1, 1, 'plain', 'n1', 1, 9007199254740993),
  (2, 1, 'a+b', null, 2, null),
  (3, 2, 'x,y', 'n3', 3, null),
  (4, 2, 'quo"te', null, null, null),
  (5, 3, 'back\slash', 'n5', 2, null),
  (6, null, '(paren)', null, 5, null),
  (7, 3, 'dot.ted', 'n7', null, null),
  (8, 3, 'with space', null, 4, null);

create function public.add_numbers(a int, b int default 10) returns int language sql immutable as $$ select a + b $$;
create function public.greeting(p_name text) returns text language sql immutable as $$ select 'Γεια ' || p_name $$;
create function public.nothing_found() returns text language sql immutable as $$ select null::text $$;
create function public.one_owner(p_id int) returns public.owners language sql stable as $$
  select * from public.owners where id = p_id $$;
create function public.all_owners() returns setof public.owners language sql stable as $$
  select * from public.owners order by id $$;
create function public.numbers(n int) returns setof int language sql immutable as $$ select generate_series(1, n) $$;
create function public.pairs() returns table (k int, label text) language sql immutable as $$
  values (1, 'one'), (2, 'two') $$;
create function public.as_object(p_tags text[], p_flag boolean) returns jsonb language sql immutable as $$
  select jsonb_build_object('tags', p_tags, 'flag', p_flag, 'count', cardinality(p_tags)) $$;
create function public.touch() returns void language sql as $$ update public.owners set phone = phone where false $$;
create function public.refuse(p_reason text) returns void language plpgsql as $$
begin
  raise exception '%', p_reason using detail = 'more about it', hint = 'try again';
end $$;
create function public.write_owner(p_id int) returns void language sql volatile as $$
  insert into public.owners values (p_id, 'new', null) $$;
create function public.huge() returns bigint language sql immutable as $$ select 9007199254740993::bigint $$;
