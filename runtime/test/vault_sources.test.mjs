import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import path from 'node:path';
import Database from 'better-sqlite3';
import { openVault, tempFolder, entry, event, save } from '../testing/vault_fixture.mjs';
import { SCHEMA_VERSION } from '../server/src/vault/schema.mjs';

const sha = (text) => createHash('sha256').update(text, 'utf8').digest('hex');
const related = (store, unit, id) => store.call('listRelated', [{ unit, id, direction: 'both' }, { cursor: null, limit: 30 }]);

test('evidence citations relate both records, with the evidence role', (t) => {
  const store = openVault(t);
  save(store, 'entry', 'b', entry({ title: 'B', body: 'b 본문' }));
  save(store, 'entry', 'a', entry({
    title: 'A',
    evidence: [{ unit: 'entry', id: 'b', revision: 1, representation: 'markdown', sha256: sha('b 본문'), role: 'support' }, 'junk'],
  }));
  assert.deepEqual(related(store, 'entry', 'a').items.map((i) => [i.id, i.direction, i.via, i.relation, i.role]),
    [['b', 'outgoing', 'evidence', null, 'support']]);
  assert.deepEqual(related(store, 'entry', 'b').items.map((i) => [i.id, i.direction, i.via, i.relation, i.role]),
    [['a', 'incoming', 'evidence', null, 'support']]);
  save(store, 'entry', 'a', entry({ title: 'A', evidence: [] }), 1);
  assert.equal(related(store, 'entry', 'b').totalCount, 0);
});

test('every read carries the freshness of each cited source', (t) => {
  const store = openVault(t);
  save(store, 'entry', 'b', entry({ title: 'B', body: 'one' }));
  save(store, 'event', 'v', event());
  const cited = [
    { unit: 'entry', id: 'b', revision: 1, representation: 'markdown', sha256: sha('one'), role: 'quote', line: 1 },
    { unit: 'entry', id: 'b', revision: 1, representation: 'bytes' },
    { unit: 'entry', id: 'gone', revision: 1, representation: 'markdown' },
    'not a map',
  ];
  const links = [
    { relation: 'origin', unit: 'entry', id: 'b', revision: 1 },
    { relation: 'context', unit: 'entry', id: 'b', revision: 1 },
    { relation: 'attachment', unit: 'event', id: 'v', revision: 1 },
  ];
  save(store, 'entry', 'a', entry({ title: 'A', evidence: cited, links }));
  const fresh = store.call('getEntry', ['a']).sourceFreshness;
  assert.deepEqual(fresh, [
    { unit: 'entry', id: 'b', revision: 1, representation: 'markdown', sha256: sha('one'), status: 'current', currentRevision: 1 },
    { unit: 'entry', id: 'b', revision: 1, representation: 'bytes', status: 'unavailable', currentRevision: 1 },
    { unit: 'entry', id: 'gone', revision: 1, representation: 'markdown', status: 'missing', currentRevision: null },
    { unit: 'entry', id: 'b', revision: 1, status: 'current', currentRevision: 1 },
    { unit: 'event', id: 'v', revision: 1, status: 'current', currentRevision: 1 },
  ]);

  // A new title keeps the cited body; a new body changes it; a deletion makes it missing.
  save(store, 'entry', 'b', entry({ title: 'B2', body: 'one' }), 1);
  assert.equal(store.call('getEntry', ['a']).sourceFreshness[0].status, 'current');
  assert.equal(store.call('getEntry', ['a']).sourceFreshness[0].currentRevision, 2);
  save(store, 'entry', 'b', entry({ title: 'B2', body: 'two' }), 2);
  const changed = store.call('getEntry', ['a']).sourceFreshness;
  assert.deepEqual(changed.map((e) => e.status), ['changed', 'unavailable', 'missing', 'changed', 'current']);
  // Older versions of the citing record are judged against today's sources too.
  assert.equal(store.call('getEntry', ['a', { revision: 1 }]).sourceFreshness[0].status, 'changed');
  store.call('deleteRecord', [{ unit: 'entry', id: 'b', expectedRevision: 3 }]);
  assert.deepEqual(store.call('getEntry', ['a']).sourceFreshness[0],
    { unit: 'entry', id: 'b', revision: 1, representation: 'markdown', sha256: sha('one'), status: 'missing', currentRevision: 4 });
  save(store, 'entry', 'c', entry({ title: 'C' }));
  assert.deepEqual(store.call('getEntry', ['c']).sourceFreshness, []);
});

test('a vault written before evidence relations were kept gets them when it is opened', (t) => {
  const folder = tempFolder(t);
  const first = openVault(t, { folder });
  save(first, 'entry', 'b', entry({ title: 'B', body: 'b' }));
  save(first, 'entry', 'c', entry({ title: 'C', body: 'c' }));
  const citing = (role) => [{ unit: 'entry', id: 'b', revision: 1, representation: 'markdown', role }, { unit: 'entry', id: 'c', revision: 1 }];
  save(first, 'entry', 'a', entry({ title: 'A', evidence: citing('quote') }));
  // Only the current version of a live record counts: a's first version cited
  // differently, and d is deleted.
  save(first, 'entry', 'a', entry({ title: 'A', evidence: citing('support') }), 1);
  save(first, 'entry', 'd', entry({ title: 'D', evidence: citing('quote') }));
  first.call('deleteRecord', [{ unit: 'entry', id: 'd', expectedRevision: 1 }]);
  const before = (store) => [related(store, 'entry', 'a'), related(store, 'entry', 'b')]
    .map((page) => page.items.map((i) => [i.id, i.direction, i.via, i.role]));
  const expected = before(first);
  assert.deepEqual(expected, [
    [['b', 'outgoing', 'evidence', 'support'], ['c', 'outgoing', 'evidence', null]],
    [['a', 'incoming', 'evidence', 'support']],
  ]);
  first.close();
  const db = new Database(path.join(folder, 'vault.sqlite'));
  db.exec("DROP TABLE evidence; UPDATE meta SET value = '2' WHERE key = 'schemaVersion';");
  db.close();

  const store = openVault(t, { folder, create: false });
  assert.deepEqual(before(store), expected);
  assert.equal(related(store, 'entry', 'c').items[0].via, 'evidence');
  const revision = store.call('getEntry', ['a']).revision;
  store.close();
  const reopened = new Database(path.join(folder, 'vault.sqlite'));
  assert.equal(reopened.prepare("SELECT value FROM meta WHERE key = 'schemaVersion'").get().value, String(SCHEMA_VERSION));
  assert.equal(reopened.prepare('SELECT COUNT(*) AS n FROM evidence').get().n, 2);
  reopened.close();
  assert.equal(revision, 2);
});
