-- The catalogue as it was before rest_writes.py: its do-not-call entries undone by the demo
-- administrator, and those of the peer's tables deleted.
select set_config('request.jwt.claims', json_build_object('sub', u.id, 'role', 'authenticated', 'aal', 'aal2')::text, false)
from auth.users u where u.email = 'admin@demo.brontavela.gr';
select public.unmark_do_not_call(d.id) from public.do_not_call d where d.reason = 'bench';
update public.bench_bare_businesses b set hidden = false
from public.bench_bare_do_not_call d where d.reason = 'bench' and b.id = d.business_id;
update public.bench_bare_business_status s set hidden = false
from public.bench_bare_do_not_call d where d.reason = 'bench' and s.business_id = d.business_id;
delete from public.bench_bare_do_not_call d where d.reason = 'bench';
