import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { openVault, tempFolder, WORKSPACE_ID, failureOf } from '../testing/vault_fixture.mjs';
import { recountSummaries } from '../testing/summary_recount.mjs';

const writer = path.join(path.dirname(fileURLToPath(import.meta.url)), '..', 'testing', 'crash_writer.mjs');

test('a process killed inside a write keeps what was committed and none of the write', async (t) => {
  const folder = tempFolder(t);
  const child = spawn(process.execPath, [writer, path.join(folder, 'vault.sqlite'), WORKSPACE_ID], { stdio: ['ignore', 'pipe', 'inherit'] });
  const exited = new Promise((resolve) => child.on('exit', resolve));
  await new Promise((resolve, reject) => {
    child.stdout.on('data', (chunk) => { if (chunk.toString().includes('inside')) resolve(); });
    child.on('exit', () => reject(new Error('the writer ended before its write')));
  });
  child.kill('SIGKILL');
  await exited;

  const store = openVault(t, { folder, create: false });
  assert.equal(store.call('getEntry', ['kept']).body, '커밋됨');
  assert.equal(store.call('state', []).dataRevision, 1);
  assert.equal(failureOf(() => store.call('getEntry', ['lost-0'])).code, 'not_found');
  assert.equal(store.call('queryItems', [{ unit: 'all', search: '사라질' }, {}]).totalCount, 0);
  assert.equal(store.call('queryItems', [{ unit: 'all', search: '본' }, {}]).totalCount, 0);
  assert.deepEqual(store.call('queryItems', [{ unit: 'all', search: '커' }, {}]).items.map((item) => item.id), ['kept']);

  // What is kept beside the records holds the committed write and nothing of the other.
  const { kept, recounted } = recountSummaries(path.join(folder, 'vault.sqlite'));
  assert.deepEqual(kept, recounted);
  const years = store.call('listTargets', ['time', {}, {}]);
  assert.deepEqual(years.items.map((f) => [f.id, f.linkedRecordCount]), [['2025', 1]]);
  const people = store.call('listTargets', ['relationships', {}, {}]);
  assert.deepEqual(people.items.map((f) => [f.id, f.linkedRecordCount, f.target]), [['kim', 1, null]]);
});
