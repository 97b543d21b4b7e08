import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  openVault, tempFolder, entry, event, schedule, save, failureOf, WORKSPACE_ID,
} from '../testing/vault_fixture.mjs';
import { openVaultStore } from '../server/src/vault/index.mjs';
import path from 'node:path';

test('a new vault answers its state; a missing one is refused without create', (t) => {
  const folder = tempFolder(t);
  const missing = failureOf(() => openVaultStore({
    databasePath: path.join(folder, 'vault.sqlite'), workspaceId: WORKSPACE_ID, name: '내 보관함', timeZone: 'Asia/Seoul', create: false,
  }));
  assert.equal(missing.code, 'not_found');
  const store = openVault(t, { folder });
  assert.deepEqual(store.call('state', []), {
    workspaceId: WORKSPACE_ID, name: '내 보관함', timeZone: 'Asia/Seoul', todayDate: '2026-03-10', dataRevision: 0,
    mcpPermission: 'disabled',
  });
});

test('the vault keeps the committed records across a reopen', (t) => {
  const folder = tempFolder(t);
  const first = openVault(t, { folder });
  save(first, 'entry', 'w1', entry({ title: '위키', body: '본문' }));
  first.close();
  const again = openVault(t, { folder, create: false });
  assert.equal(again.call('getEntry', ['w1']).body, '본문');
  assert.equal(again.call('state', []).dataRevision, 1);
});

test('saves create and update records with one version each and a rising data revision', (t) => {
  const store = openVault(t);
  const created = save(store, 'entry', 'w1', entry({ title: '처음', extra: { kept: true } }));
  assert.equal(created.revision, 1);
  assert.equal(created.operation, 'create');
  // A write answers the revision it made without the content it was sent.
  assert.deepEqual(Object.keys(created).sort(),
    ['createdAt', 'id', 'operation', 'recordedAt', 'revision', 'searchIndex', 'unit', 'updatedAt']);
  assert.deepEqual(created.searchIndex, { status: 'indexed', revision: 1, indexedRevision: 1 });
  assert.deepEqual(store.call('getEntry', ['w1']).extra, { kept: true });
  store.clock.advance(60_000);
  const updated = save(store, 'entry', 'w1', entry({ title: '둘째' }), 1);
  assert.equal(updated.revision, 2);
  assert.equal(updated.operation, 'update');
  assert.equal(store.call('state', []).dataRevision, 2);

  assert.equal(store.call('getEntry', ['w1']).title, '둘째');
  const old = store.call('getEntry', ['w1', { revision: 1 }]);
  assert.equal(old.title, '처음');
  assert.equal(old.searchIndex.status, 'historical');
  assert.deepEqual(store.call('getEntry', ['w1']).searchIndex, { status: 'indexed', revision: 2, indexedRevision: 2 });

  save(store, 'event', 'v1', event());
  save(store, 'schedule', 's1', schedule());
  assert.equal(store.call('getEvent', ['v1']).unit, 'event');
  assert.equal(store.call('getSchedule', ['s1']).localDate, '2026-03-12');
});

test('a mismatched expected revision is a conflict that writes nothing', (t) => {
  const store = openVault(t);
  save(store, 'entry', 'w1', entry());
  const cases = [
    ['new record over an existing one', 'w1', null],
    ['stale revision', 'w1', 5],
    ['revision for a record that does not exist', 'w2', 1],
  ];
  for (const [name, id, expected] of cases) {
    const error = failureOf(() => save(store, 'entry', id, entry({ title: '덮어쓰기' }), expected));
    assert.equal(error.code, 'conflict', name);
  }
  assert.equal(store.call('getEntry', ['w1']).title, '문서');
  assert.equal(store.call('state', []).dataRevision, 1);
  assert.equal(failureOf(() => store.call('getEntry', ['w2'])).code, 'not_found');
});

test('delete and restore are versions; the tombstone reads as a deletion', (t) => {
  const store = openVault(t);
  save(store, 'entry', 'w1', entry({ title: '하나' }));
  save(store, 'entry', 'w1', entry({ title: '둘' }), 1);
  assert.equal(failureOf(() => store.call('deleteRecord', [{ unit: 'entry', id: 'w1', expectedRevision: 1 }])).code, 'conflict');
  const tombstone = store.call('deleteRecord', [{ unit: 'entry', id: 'w1', expectedRevision: 2 }]);
  assert.equal(tombstone.operation, 'delete');
  assert.equal(tombstone.revision, 3);
  assert.equal(tombstone.title, undefined);
  assert.equal(tombstone.searchIndex.indexedRevision, null);
  assert.equal(store.call('getEntry', ['w1']).operation, 'delete');
  assert.equal(store.call('queryItems', [{ unit: 'all' }, {}]).totalCount, 0);

  const versions = store.call('listVersions', ['entry', 'w1', { cursor: null, limit: 30 }]);
  assert.deepEqual(versions.items.map((v) => [v.revision, v.operation, v.title]),
    [[3, 'delete', '둘'], [2, 'update', '둘'], [1, 'create', '하나']]);
  assert.equal(versions.currentRevision, 3);
  assert.equal(versions.currentDeleted, true);

  const restoreDeletion = failureOf(() => store.call('restoreRecord', [{ unit: 'entry', id: 'w1', fromRevision: 3, expectedRevision: 3 }]));
  assert.equal(restoreDeletion.code, 'invalid_input');
  const restored = store.call('restoreRecord', [{ unit: 'entry', id: 'w1', fromRevision: 1, expectedRevision: 3 }]);
  assert.equal(restored.revision, 4);
  assert.equal(restored.operation, 'restore');
  assert.equal(store.call('getEntry', ['w1']).title, '하나');
  assert.equal(store.call('queryItems', [{ unit: 'all' }, {}]).totalCount, 1);
  assert.equal(failureOf(() => store.call('restoreRecord', [{ unit: 'entry', id: 'w1', fromRevision: 9, expectedRevision: 4 }])).code, 'not_found');
  assert.equal(failureOf(() => store.call('deleteRecord', [{ unit: 'entry', id: 'nope', expectedRevision: 1 }])).code, 'not_found');
});

test('versions page newest first and an unknown record has an empty history', (t) => {
  const store = openVault(t);
  save(store, 'event', 'v1', event({ title: 'r1' }));
  for (let revision = 1; revision < 5; revision += 1) save(store, 'event', 'v1', event({ title: `r${revision + 1}` }), revision);
  const first = store.call('listVersions', ['event', 'v1', { cursor: null, limit: 2 }]);
  assert.deepEqual(first.items.map((v) => v.revision), [5, 4]);
  assert.equal(first.totalCount, 5);
  const second = store.call('listVersions', ['event', 'v1', { cursor: first.nextCursor, limit: 2 }]);
  const third = store.call('listVersions', ['event', 'v1', { cursor: second.nextCursor, limit: 2 }]);
  assert.deepEqual(third.items.map((v) => v.revision), [1]);
  assert.equal(third.nextCursor, undefined);
  const none = store.call('listVersions', ['entry', 'ghost', { cursor: null, limit: 30 }]);
  assert.equal(none.totalCount, 0);
  assert.deepEqual(none.items, []);
});

test('malformed requests answer invalid_input and write nothing', (t) => {
  const store = openVault(t);
  save(store, 'entry', 'w1', entry());
  const cases = [
    ['unknown operation', 'dropTables', []],
    ['arguments not a list', 'state', {}],
    ['extra argument', 'state', [1]],
    ['id of wrong type', 'getEntry', [5]],
    ['revision not positive', 'getEntry', ['w1', { revision: 0 }]],
    ['save without record', 'saveEntry', [{ id: 'w2', expectedRevision: null }]],
    ['save without expectedRevision', 'saveEntry', [{ id: 'w2', record: entry() }]],
    ['blank title', 'saveEntry', [{ id: 'w2', expectedRevision: null, record: entry({ title: '  ' }) }]],
    ['unknown entry kind', 'saveEntry', [{ id: 'w2', expectedRevision: null, record: entry({ kind: 'memo' }) }]],
    ['oversized body', 'saveEntry', [{ id: 'w2', expectedRevision: null, record: entry({ body: 'x'.repeat(2_000_001) }) }]],
    ['link to unknown unit', 'saveEntry', [{ id: 'w2', expectedRevision: null, record: entry({ links: [{ relation: 'context', unit: 'page', id: 'x' }] }) }]],
    ['membership of unknown kind', 'saveEvent', [{ id: 'v2', expectedRevision: null, record: event({ memberships: [{ kind: 'pet', targetId: 'x' }] }) }]],
    ['bad schedule date', 'upsertSchedule', [{ id: 's2', expectedRevision: null, record: schedule({ localDate: '2026-02-30' }) }]],
    ['delete of unknown unit', 'deleteRecord', [{ unit: 'page', id: 'w1', expectedRevision: 1 }]],
    ['delete of an asset', 'deleteRecord', [{ unit: 'asset', id: 'a1', expectedRevision: 1 }]],
    ['limit out of range', 'queryItems', [{}, { cursor: null, limit: 0 }]],
    ['unknown collection', 'queryItems', [{ collection: 'trash' }, {}]],
    ['garbage cursor', 'queryItems', [{}, { cursor: 'not a cursor', limit: 5 }]],
    ['unknown axis', 'listTargets', ['colours', {}, {}]],
    ['unknown permission', 'setMcpPermission', ['admin']],
  ];
  for (const [name, method, args] of cases) {
    const error = failureOf(() => store.call(method, args));
    assert.equal(error.code, 'invalid_input', name);
    assert.match(error.message, /[가-힣]/, name);
  }
  assert.equal(store.call('state', []).dataRevision, 1);
});

test('a cursor from another query is refused', (t) => {
  const store = openVault(t);
  for (let i = 0; i < 3; i += 1) save(store, 'entry', `w${i}`, entry());
  const first = store.call('queryItems', [{ unit: 'entry' }, { cursor: null, limit: 1 }]);
  const error = failureOf(() => store.call('queryItems', [{ unit: 'event' }, { cursor: first.nextCursor, limit: 1 }]));
  assert.equal(error.code, 'invalid_input');
});

test('settings: MCP permission and schedule automation with its revision', (t) => {
  const store = openVault(t);
  store.call('setMcpPermission', ['read']);
  assert.equal(store.call('state', []).mcpPermission, 'read');
  const initial = store.call('getScheduleAutomation', []);
  assert.deepEqual(initial, { workspaceId: WORKSPACE_ID, enabled: false, revision: 0, canEdit: true });
  const saved = store.call('setScheduleAutomation', [{ enabled: true, expectedRevision: 0 }]);
  assert.deepEqual(saved, { workspaceId: WORKSPACE_ID, enabled: true, revision: 1, canEdit: true });
  assert.equal(failureOf(() => store.call('setScheduleAutomation', [{ enabled: false, expectedRevision: 0 }])).code, 'conflict');
  assert.equal(store.call('getScheduleAutomation', []).enabled, true);
});

test('a vault file of another vault id is not opened as this one', (t) => {
  const folder = tempFolder(t);
  openVault(t, { folder }).close();
  const error = failureOf(() => openVault(t, { folder, workspaceId: '00000000-0000-4000-8000-000000000000' }));
  assert.equal(error.code, 'storage');
});

test("today is the vault's own date, not the machine's UTC date", (t) => {
  const store = openVault(t);
  store.clock.set('2026-03-10T20:00:00.000Z');
  assert.equal(store.call('state', []).todayDate, '2026-03-11');
  const created = save(store, 'entry', 'w1', entry());
  assert.equal(store.call('queryItems', [{ unit: 'entry' }, {}]).items[0].localDate, '2026-03-11');
  assert.equal(created.createdAt, '2026-03-10T20:00:00.000Z');
});

test('two connections to one vault see each other\'s writes and conflicts', (t) => {
  const folder = tempFolder(t);
  const first = openVault(t, { folder });
  const second = openVault(t, { folder, create: false });
  save(first, 'entry', 'w1', entry({ title: '첫 연결' }));
  assert.equal(failureOf(() => save(second, 'entry', 'w1', entry({ title: '둘째 연결' }))).code, 'conflict');
  save(second, 'entry', 'w1', entry({ title: '둘째 연결' }), 1);
  assert.equal(first.call('getEntry', ['w1']).title, '둘째 연결');
  assert.equal(first.call('state', []).dataRevision, 2);
  assert.deepEqual(first.call('listTargets', ['time', {}, {}]).items.map((f) => f.linkedRecordCount), [1]);
});

test('one read sees one snapshot even when another connection writes in the middle of it', (t) => {
  const folder = tempFolder(t);
  const writer = openVault(t, { folder });
  let writeDuringRead = false;
  // The state answer reads the clock between its statements.
  const clock = () => {
    if (writeDuringRead) {
      writeDuringRead = false;
      save(writer, 'entry', 'w2', entry({ title: '끼어든 쓰기' }));
    }
    return new Date('2026-03-10T03:00:00.000Z');
  };
  const reader = openVault(t, { folder, create: false, clock });
  save(writer, 'entry', 'w1', entry());
  writeDuringRead = true;
  assert.equal(reader.call('state', []).dataRevision, 1);
  assert.equal(writeDuringRead, false);
  assert.equal(reader.call('state', []).dataRevision, 2);
});

test('a text over its limit is refused in the words of the record\'s own kind, with the limit', (t) => {
  const store = openVault(t);
  const emoji = '😀';
  const cases = [
    ['entry', entry({ kind: 'wiki', title: 'ㄱ'.repeat(1001) }), '위키 문서의 제목이 너무 깁니다. 1,000자까지 쓸 수 있습니다.', 'title'],
    ['entry', entry({ kind: 'diary', title: emoji.repeat(1001) }), '원문 기록의 제목이 너무 깁니다. 1,000자까지 쓸 수 있습니다.', 'title'],
    ['entry', entry({ kind: 'reference', title: `${'a'.repeat(1000)}&` }), '참고문서의 제목이 너무 깁니다. 1,000자까지 쓸 수 있습니다.', 'title'],
    ['event', event({ title: '%1'.repeat(501) }), '이벤트의 제목이 너무 깁니다. 1,000자까지 쓸 수 있습니다.', 'title'],
    ['schedule', schedule({ title: 'x\u00a0'.repeat(501) }), '계획의 제목이 너무 깁니다. 1,000자까지 쓸 수 있습니다.', 'title'],
    ['entry', entry({ kind: 'wiki', body: 'ㄴ'.repeat(2_000_001) }), '위키 문서의 본문이 너무 깁니다. 2,000,000자까지 쓸 수 있습니다.', 'body'],
  ];
  for (const [unit, record, message, field] of cases) {
    const failure = failureOf(() => save(store, unit, 'long', record));
    assert.equal(failure.code, 'invalid_input', message);
    assert.equal(failure.message, message);
    assert.equal(failure.details.path, `args[0].record.${field}`);
    assert.equal(failure.details.field, field);
  }
  assert.equal(store.call('state', []).dataRevision, 0, 'nothing was written');
  // Whole characters are counted: a title of a thousand emoji is kept as it is.
  save(store, 'entry', 'emoji', entry({ title: emoji.repeat(1000), body: emoji.repeat(2_000_000) }));
  assert.equal(store.call('getEntry', ['emoji']).title, emoji.repeat(1000));
  assert.equal(store.call('getEntry', ['emoji']).body.length, 4_000_000);
});

// Half a surrogate pair is no character: stored, it would read back as U+FFFD,
// under an id that no request can name again, and two ids would become one.
test('an id that is not whole UTF-16 is refused by every route that takes one, and nothing is created', (t) => {
  const store = openVault(t);
  save(store, 'entry', 'w1', entry());
  const bundle = store.call('exportBundle', []);
  const empty = openVault(t);
  const halves = ['w\uD800', '\uDC00w', 'w\uD83D', '\uDE00\uD83D'];
  const routes = [
    ['saveEntry', (id) => [{ id, expectedRevision: null, record: entry() }], 'args[0].id'],
    ['saveEvent', (id) => [{ id, expectedRevision: null, record: event() }], 'args[0].id'],
    ['upsertSchedule', (id) => [{ id, expectedRevision: null, record: schedule() }], 'args[0].id'],
    ['deleteRecord', (id) => [{ unit: 'entry', id, expectedRevision: 1 }], 'args[0].id'],
    ['restoreRecord', (id) => [{ unit: 'entry', id, fromRevision: 1, expectedRevision: 1 }], 'args[0].id'],
    ['getEntry', (id) => [id], 'args[0]'],
    ['listVersions', (id) => ['entry', id, {}], 'args[1]'],
    ['listRelated', (id) => [{ unit: 'entry', id }, {}], 'args[0].id'],
    ['saveEntry', (id) => [{ id: 'w2', expectedRevision: null, record: entry({ links: [{ relation: 'context', unit: 'entry', id }] }) }],
      'args[0].record.links[0].id'],
    ['saveEntry', (id) => [{ id: 'w2', expectedRevision: null, record: entry({ memberships: [{ kind: 'topic', targetId: id }] }) }],
      'args[0].record.memberships[0].targetId'],
    ['queryItems', (id) => [{ filters: { relationships: [{ id }] } }, {}], 'args[0].filters.relationships[0].id'],
  ];
  for (const id of halves) {
    for (const [method, args, path] of routes) {
      const error = failureOf(() => store.call(method, args(id)));
      assert.equal(error.code, 'invalid_input', `${method} ${JSON.stringify(id)}`);
      assert.equal(error.details.path, path, method);
      assert.match(error.message, /짝이 없는 서로게이트/, method);
    }
    const imported = structuredClone(bundle);
    imported.records[0].id = id;
    const error = failureOf(() => empty.call('importBundle', [{ bundle: imported, expectedDataRevision: 0 }]));
    assert.equal(error.details.path, 'args[0].bundle.records[0].id');
  }
  assert.equal(store.call('state', []).dataRevision, 1);
  assert.equal(empty.call('state', []).dataRevision, 0);
  // A whole pair (an emoji) is an id like any other.
  assert.equal(save(store, 'entry', 'w\uD83D\uDE00', entry()).id, 'w\uD83D\uDE00');
  assert.equal(store.call('getEntry', ['w\uD83D\uDE00']).id, 'w\uD83D\uDE00');
});
