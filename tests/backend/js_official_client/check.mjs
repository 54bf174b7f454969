// The hosted service's official JS client, unchanged and with its defaults, against the local
// backend. Needs BACKEND_URL, ANON_KEY and SERVICE_KEY (for the mail outbox); prints one line
// per check and a summary, and exits non-zero when a check failed.
import { createClient } from '@supabase/supabase-js';
import assert from 'node:assert/strict';

const url = process.env.BACKEND_URL;
const anon = process.env.ANON_KEY;
const service = process.env.SERVICE_KEY;
const supabase = createClient(url, anon, {
  auth: { persistSession: false, autoRefreshToken: false, detectSessionInUrl: false },
});

const email = `js.client.${process.pid}@example.gr`;
const password = 'A-long-enough-password-7';
let passed = 0;
let failed = 0;
let userId = null;

async function check(name, body) {
  try {
    await body();
    passed += 1;
    console.log(`ok - ${name}`);
  } catch (error) {
    failed += 1;
    console.log(`not ok - ${name}: ${error.message}`);
  }
}
function ok(result) {
  assert.equal(result.error, null, JSON.stringify(result.error));
  return result.data;
}
// Only a guard against hanging forever; what is checked is what arrives.
function within(promise, what) {
  let timer;
  const guard = new Promise((_, reject) => { timer = setTimeout(() => reject(new Error(`no ${what}`)), 20000); });
  return Promise.race([promise, guard]).finally(() => clearTimeout(timer));
}

await check('sign up with user data waits for the e-mail code', async () => {
  const data = ok(await supabase.auth.signUp({ email, password, options: { data: { full_name: 'Ελένη Κ.' } } }));
  assert.equal(data.session, null);
  assert.equal(data.user.email, email);
  assert.equal(data.user.user_metadata.full_name, 'Ελένη Κ.');
  assert.equal(data.user.identities.length, 1);
});

await check('password sign-in before confirmation is refused', async () => {
  const { error } = await supabase.auth.signInWithPassword({ email, password });
  assert.equal(error.code, 'email_not_confirmed');
  assert.equal(error.message, 'Email not confirmed');
});

await check('the outbox code confirms the address and signs in', async () => {
  const mail = await fetch(`${url}/auth/v1/local/outbox?email=${encodeURIComponent(email)}`, { headers: { apikey: service } });
  assert.equal(mail.status, 200);
  const { code } = await mail.json();
  assert.match(code, /^\d{6}$/);
  const data = ok(await supabase.auth.verifyOtp({ email, token: code, type: 'signup' }));
  assert.ok(data.session.access_token);
  assert.ok(data.user.email_confirmed_at);
  userId = data.user.id;
});

await check('password sign-in', async () => {
  const data = ok(await supabase.auth.signInWithPassword({ email, password }));
  assert.equal(data.user.id, userId);
  const me = ok(await supabase.auth.getUser());
  assert.equal(me.user.email, email);
});

await check('upsert returns the rows', async () => {
  const rows = ok(await supabase.from('notes')
    .upsert([{ id: 1, title: 'πρώτη', tags: ['a', 'b'], done: false }, { id: 2, title: 'δεύτερη', tags: [], done: true }])
    .select('id,title,owner'));
  assert.deepEqual(rows.map((r) => r.id).sort(), [1, 2]);
  assert.ok(rows.every((r) => r.owner === userId));
  const again = ok(await supabase.from('notes').upsert({ id: 1, title: 'πρώτη σημείωση' }, { onConflict: 'id' }).select());
  assert.equal(again[0].title, 'πρώτη σημείωση');
  assert.deepEqual(again[0].tags, ['a', 'b']);
});

await check('select with filters and order', async () => {
  const rows = ok(await supabase.from('notes').select('id,title').eq('done', false).in('id', [1, 2, 3]).order('id'));
  assert.deepEqual(rows, [{ id: 1, title: 'πρώτη σημείωση' }]);
  const one = ok(await supabase.from('notes').select('id').eq('id', 2).single());
  assert.deepEqual(one, { id: 2 });
});

await check('call a procedure', async () => {
  assert.equal(ok(await supabase.rpc('count_notes', { p_done: true })), 1);
  assert.equal(ok(await supabase.rpc('count_notes', { p_done: false })), 1);
});

await check('receive a change from the feed', async () => {
  let onChange;
  const changed = new Promise((resolve) => { onChange = resolve; });
  const channel = supabase.channel(`notes:${userId}`);
  const subscribed = new Promise((resolve, reject) => {
    channel
      .on('postgres_changes', { event: 'UPDATE', schema: 'public', table: 'notes', filter: `owner=eq.${userId}` }, (payload) => onChange(payload))
      .subscribe((status, err) => {
        if (status === 'SUBSCRIBED') resolve();
        else if (status === 'CHANNEL_ERROR' || status === 'TIMED_OUT') reject(err ?? new Error(status));
      });
  });
  await within(subscribed, 'subscription');
  ok(await supabase.from('notes').update({ done: true }).eq('id', 1));
  const payload = await within(changed, 'change');
  assert.equal(payload.eventType, 'UPDATE');
  assert.equal(payload.table, 'notes');
  assert.equal(payload.new.id, 1);
  assert.equal(payload.new.done, true);
  assert.deepEqual(payload.new.tags, ['a', 'b']);
  assert.equal(payload.new.title, 'πρώτη σημείωση');
  await supabase.removeChannel(channel);
});

await check('refresh the session', async () => {
  const before = (await supabase.auth.getSession()).data.session;
  const data = ok(await supabase.auth.refreshSession());
  assert.notEqual(data.session.refresh_token, before.refresh_token);
  assert.equal(data.user.id, userId);
});

await check('sign out ends the session', async () => {
  const token = (await supabase.auth.getSession()).data.session.access_token;
  ok(await supabase.auth.signOut());
  // The client turns the server's session_not_found into its own "session missing" error.
  const { data, error } = await supabase.auth.getUser(token);
  assert.equal(data.user, null);
  assert.ok(error);
  const raw = await fetch(`${url}/auth/v1/user`, { headers: { apikey: anon, Authorization: `Bearer ${token}` } });
  assert.equal(raw.status, 403);
  assert.equal((await raw.json()).error_code, 'session_not_found');
});

supabase.realtime.disconnect();
console.log(`${passed} checks passed, ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);
