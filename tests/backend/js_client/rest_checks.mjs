// Drives the local gateway with the hosted service's own REST client, as the application's
// JS peers would. Needs BACKEND_URL and ANON_KEY; prints one line per check and a summary.
import { PostgrestClient } from '@supabase/postgrest-js';
import assert from 'node:assert/strict';

const url = process.env.BACKEND_URL;
const anon = process.env.ANON_KEY;
const db = new PostgrestClient(`${url}/rest/v1`, {
  headers: { apikey: anon, Authorization: `Bearer ${anon}` },
  schema: 'public',
});

let passed = 0;
let failed = 0;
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
const ids = (rows) => rows.map((row) => row.id);
function ok(result) {
  assert.equal(result.error, null, JSON.stringify(result.error));
  return result.data;
}

await check('eq keeps a plus sign', async () => {
  assert.deepEqual(ids(ok(await db.from('items').select('id').eq('name', 'a+b'))), [2]);
});
await check('in with a comma inside a value', async () => {
  assert.deepEqual(ids(ok(await db.from('items').select('id').in('name', ['x,y', 'plain']).order('id'))), [1, 3]);
});
await check('is null', async () => {
  assert.deepEqual(ids(ok(await db.from('items').select('id').is('note', null).order('id'))), [2, 4, 6, 8]);
});
await check('order with nulls last over two columns', async () => {
  const rows = ok(await db.from('items').select('id').order('rank', { ascending: false, nullsFirst: false }).order('id'));
  assert.deepEqual(ids(rows), [6, 8, 3, 2, 5, 1, 4, 7]);
});
await check('limit and range', async () => {
  assert.deepEqual(ids(ok(await db.from('items').select('id').order('id').limit(2))), [1, 2]);
  assert.deepEqual(ids(ok(await db.from('items').select('id').order('id').range(2, 3))), [3, 4]);
});
await check('embedding a to-one relation', async () => {
  const row = ok(await db.from('items').select('id,owners(name,phone)').eq('id', 1).single());
  assert.deepEqual(row, { id: 1, owners: { name: 'Άλφα', phone: '+30 210 1111111' } });
});
await check('single with two rows is an error', async () => {
  const result = await db.from('items').select('id').in('id', [1, 2]).single();
  assert.equal(result.status, 406);
  assert.equal(result.error?.code, 'PGRST116');
});
await check('maybeSingle with no row', async () => {
  const result = await db.from('items').select('id').eq('id', 999).maybeSingle();
  assert.equal(result.error, null);
  assert.equal(result.data, null);
});
await check('count exact with head', async () => {
  const result = await db.from('items').select('*', { count: 'exact', head: true });
  assert.equal(result.error, null);
  assert.equal(result.count, 8);
});
await check('insert an array with missing keys', async () => {
  const rows = ok(await db.from('items').insert([{ id: 100, name: 'js one', note: 'x' }, { id: 101, name: 'js two' }]).select('id,note'));
  assert.deepEqual(rows, [{ id: 100, note: 'x' }, { id: 101, note: null }]);
});
await check('insert returning a single row', async () => {
  assert.deepEqual(ok(await db.from('items').insert({ id: 102, name: 'js three' }).select('id').single()), { id: 102 });
});
await check('upsert on a named conflict target', async () => {
  ok(await db.from('items').upsert({ id: 1, owner_id: 1, name: 'plain', note: 'from js' }, { onConflict: 'owner_id,name' }));
  assert.deepEqual(ok(await db.from('items').select('note').eq('id', 1).single()), { note: 'from js' });
});
await check('update with a filter', async () => {
  assert.deepEqual(ok(await db.from('items').update({ note: 'patched' }).eq('id', 100).select('id,note')), [{ id: 100, note: 'patched' }]);
});
await check('delete with filters', async () => {
  ok(await db.from('items').delete().in('id', [100, 101, 102]));
  assert.deepEqual(ok(await db.from('items').select('id').gte('id', 100)), []);
});
await check('a duplicate is a conflict', async () => {
  const result = await db.from('owners').insert({ id: 1, name: 'dup' });
  assert.equal(result.status, 409);
  assert.equal(result.error?.code, '23505');
});
await check('rpc scalar, by POST and by GET', async () => {
  assert.equal(ok(await db.rpc('add_numbers', { a: 1, b: 2 })), 3);
  assert.equal(ok(await db.rpc('add_numbers', { a: 4, b: 5 }, { get: true })), 9);
});
await check('rpc set of rows with a range', async () => {
  assert.deepEqual(ok(await db.rpc('all_owners').select('id').range(1, 1)), [{ id: 2 }]);
});
await check('rpc object', async () => {
  assert.deepEqual(ok(await db.rpc('as_object', { p_tags: ['a', 'b,c'], p_flag: false })), { tags: ['a', 'b,c'], flag: false, count: 2 });
});
await check('rpc void', async () => {
  const result = await db.rpc('touch');
  assert.equal(result.error, null);
  assert.equal(result.status, 204);
});
await check('rpc raising an error', async () => {
  const result = await db.rpc('refuse', { p_reason: 'Already submitted' });
  assert.equal(result.status, 400);
  assert.deepEqual(
    { code: result.error?.code, message: result.error?.message, details: result.error?.details, hint: result.error?.hint },
    { code: 'P0001', message: 'Already submitted', details: 'more about it', hint: 'try again' });
});

console.log(`${passed} of ${passed + failed} checks passed`);
process.exit(failed === 0 ? 0 : 1);
