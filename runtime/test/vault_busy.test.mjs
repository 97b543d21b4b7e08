// A vault that another process is writing: a write waits for it, and answers a
// retryable "unavailable" only when the other side holds on past the bound.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import Database from 'better-sqlite3';
import {
  openVault, entry, save, failureOf, holdVault as holdVaultOf,
} from '../testing/vault_fixture.mjs';
import { answerableError } from '../server/src/vault/store.mjs';

const BUSY_MESSAGE = '보관함이 다른 창의 작업에 쓰이고 있습니다. 잠시 후 다시 시도하세요.';
// The holder of the write lock of a vault opened by `openVault`.
const holdVault = (t, store, ...args) => holdVaultOf(t, path.join(store.folder, 'vault.sqlite'), ...args);

test('a write waits for another process to commit, then succeeds on top of its write', async (t) => {
  const store = openVault(t, { busyTimeoutMs: 20_000 });
  save(store, 'entry', 'note', entry({ title: '처음' }));
  const before = store.call('state', []).dataRevision;
  const { exited } = await holdVault(t, store, '300');
  // Blocks until the holder commits: its write lands first, then this one.
  const saved = save(store, 'entry', 'note', entry({ title: '나중' }), 1);
  assert.equal(saved.revision, 2);
  assert.equal(store.call('state', []).dataRevision, before + 2);
  const [code] = await exited;
  assert.equal(code, 0);
});

test('a write past the busy bound answers "unavailable", writes nothing, and the next try succeeds', async (t) => {
  const store = openVault(t, { busyTimeoutMs: 200 });
  save(store, 'entry', 'note', entry({ title: '처음' }));
  const { child, exited } = await holdVault(t, store);
  for (const attempt of [
    () => save(store, 'entry', 'note', entry({ title: '바뀜' }), 1),
    () => store.call('setMcpPermission', ['read']),
    () => store.call('importBundle', [{ bundle: store.call('exportBundle', []), expectedDataRevision: 1 }]),
  ]) {
    const failure = failureOf(attempt);
    assert.equal(failure.code, 'unavailable');
    assert.equal(failure.message, BUSY_MESSAGE);
  }
  // Reads go on from the last commit while the other side writes.
  assert.equal(store.call('getEntry', ['note']).title, '처음');
  assert.equal(store.call('state', []).mcpPermission, 'disabled');
  child.stdin.end();
  assert.deepEqual(await exited, [0, null]);
  assert.equal(store.call('state', []).dataRevision, 2);
  assert.equal(save(store, 'entry', 'note', entry({ title: '바뀜' }), 1).revision, 2);
});

test('busy and locked databases are "unavailable"; file and disk faults are "storage"; the rest internal', (t) => {
  const written = [];
  const write = process.stderr.write;
  process.stderr.write = (text) => { written.push(String(text)); return true; };
  let answers;
  try {
    answers = [
      ['SQLITE_BUSY', 'unavailable'], ['SQLITE_BUSY_SNAPSHOT', 'unavailable'], ['SQLITE_LOCKED', 'unavailable'],
      ['SQLITE_IOERR_WRITE', 'storage'], ['SQLITE_FULL', 'storage'], ['SQLITE_CANTOPEN', 'storage'],
      ['SQLITE_CORRUPT', 'storage'], ['SQLITE_NOTADB', 'storage'], ['SQLITE_READONLY', 'storage'],
      ['SQLITE_CONSTRAINT_UNIQUE', 'internal'], ['SQLITE_ERROR', 'internal'], ['SQLITE_BUSYNESS', 'internal'],
    ].map(([code, expected]) => [answerableError(new Database.SqliteError('sqlite says no', code)).code, expected, code]);
  } finally {
    process.stderr.write = write;
  }
  for (const [got, expected, code] of answers) assert.equal(got, expected, code);
  assert.equal(written.length, 3);
});

// The runtime's own path for writes: the lock is awaited without holding the
// thread, and the write then runs whole, or not at all.
test('a write awaiting the lock lets reads run, then lands as one write, or answers "unavailable" past the bound', async (t) => {
  const store = openVault(t, { busyTimeoutMs: 20_000 });
  save(store, 'entry', 'note', entry({ title: '처음' }));
  const { child, exited } = await holdVault(t, store);
  const waits = [];
  const saved = store.callWrite('saveEntry', [{ id: 'note', expectedRevision: 1, record: entry({ title: '나중' }) }], {
    onWait: () => waits.push('waiting'),
  });
  // The lock was found taken before callWrite returned; reads still go on.
  assert.deepEqual(waits, ['waiting']);
  assert.equal(store.call('getEntry', ['note']).title, '처음');
  child.stdin.end();
  assert.deepEqual(await exited, [0, null]);
  assert.equal((await saved).revision, 2);
  assert.equal(store.call('getEntry', ['note']).title, '나중');
  assert.equal(store.call('state', []).dataRevision, 3);

  // A refused write releases the lock: the next one takes it at once.
  const stale = store.callWrite('saveEntry', [{ id: 'note', expectedRevision: 1, record: entry({ title: '낡음' }) }]);
  await assert.rejects(stale, (error) => error.code === 'conflict');
  const again = await store.callWrite('saveEntry', [{ id: 'note', expectedRevision: 2, record: entry({ title: '셋째' }) }],
    { onWait: () => waits.push('waited again') });
  assert.equal(again.revision, 3);
  assert.deepEqual(waits, ['waiting']);

  const short = openVault(t, { folder: store.folder, busyTimeoutMs: 200 });
  const holding = await holdVault(t, short);
  await assert.rejects(short.callWrite('setMcpPermission', ['read']), (error) => {
    assert.equal(error.code, 'unavailable');
    assert.equal(error.message, BUSY_MESSAGE);
    return true;
  });
  holding.child.stdin.end();
  await holding.exited;
  assert.equal(short.call('state', []).mcpPermission, 'disabled');
});
