import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { openVault, tempFolder, WORKSPACE_ID, failureOf } from '../testing/vault_fixture.mjs';
import { recountSummaries } from '../testing/summary_recount.mjs';

const writer = path.join(path.dirname(fileURLToPath(import.meta.url)), '..', 'testing', 'crash_writer.mjs');

// Kills a writer of `mode` inside its second write and opens what it left.
async function leftByKilledWriter(t, mode) {
  const folder = tempFolder(t);
  const child = spawn(process.execPath, [writer, path.join(folder, 'vault.sqlite'), WORKSPACE_ID, mode], { stdio: ['ignore', 'pipe', 'inherit'] });
  const exited = new Promise((resolve) => child.on('exit', resolve));
  await new Promise((resolve, reject) => {
    child.stdout.on('data', (chunk) => { if (chunk.toString().includes('inside')) resolve(); });
    child.on('exit', () => reject(new Error('the writer ended before its write')));
  });
  child.kill('SIGKILL');
  await exited;
  return { folder, store: openVault(t, { folder, create: false }) };
}

test('a process killed inside a write keeps what was committed and none of the write', async (t) => {
  const cases = [
    // mode, what the committed write left: state, found by "커", years, people
    ['import', { mcpPermission: 'read', found: [], years: [], people: [] }],
    ['save', { mcpPermission: 'disabled', found: ['kept'], years: [['2025', 1]], people: [['kim', 1, null]] }],
  ];
  for (const [mode, kept] of cases) {
    const { folder, store } = await leftByKilledWriter(t, mode);
    const state = store.call('state', []);
    assert.deepEqual([state.dataRevision, state.mcpPermission], [1, kept.mcpPermission], mode);
    for (const id of ['lost-0', 'kim', 'stall']) assert.equal(failureOf(() => store.call('getEntry', [id])).code, 'not_found', `${mode} ${id}`);
    assert.equal(store.call('queryItems', [{ unit: 'all', search: '사라질' }, {}]).totalCount, 0, mode);
    assert.equal(store.call('queryItems', [{ unit: 'all', search: '본' }, {}]).totalCount, 0, mode);
    assert.deepEqual(store.call('queryItems', [{ unit: 'all', search: '커' }, {}]).items.map((item) => item.id), kept.found, mode);

    // What is kept beside the records holds the committed write and nothing of the other.
    const { kept: summaries, recounted } = recountSummaries(path.join(folder, 'vault.sqlite'));
    assert.deepEqual(summaries, recounted, mode);
    const years = store.call('listTargets', ['time', {}, {}]);
    assert.deepEqual(years.items.map((f) => [f.id, f.linkedRecordCount]), kept.years, mode);
    const people = store.call('listTargets', ['relationships', {}, {}]);
    assert.deepEqual(people.items.map((f) => [f.id, f.linkedRecordCount, f.target]), kept.people, mode);
  }
});
