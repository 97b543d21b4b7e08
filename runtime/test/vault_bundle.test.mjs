import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openVault, entry, event, schedule, save, failureOf, WORKSPACE_ID } from '../testing/vault_fixture.mjs';

function recordsOf(store) {
  const bundle = store.call('exportBundle', []);
  return bundle.records.map((r) => ({ ...r, versions: r.versions.map((v) => ({ ...v })) }));
}

function sampleVault(t) {
  const store = openVault(t);
  save(store, 'entry', 'kim', entry({ title: '김서연', body: '동료 소개', facetTargetKind: 'person' }));
  save(store, 'event', 'meet', event({ title: '킥오프 회의', memberships: [{ kind: 'person', targetId: 'kim', role: '발표' }] }));
  save(store, 'event', 'meet', event({ title: '킥오프 회의 (수정)' }), 1);
  save(store, 'schedule', 'plan', schedule({ title: '시연 준비' }));
  store.call('deleteRecord', [{ unit: 'schedule', id: 'plan', expectedRevision: 1 }]);
  return store;
}

test('export then import into a new vault gives the same records, versions and search', (t) => {
  const source = sampleVault(t);
  const bundle = source.call('exportBundle', []);
  assert.equal(bundle.format, 'quillon-diary-v1');
  assert.deepEqual(bundle.workspace, { id: WORKSPACE_ID, name: '내 보관함', timeZone: 'Asia/Seoul' });

  const target = openVault(t);
  const revision = target.call('state', []).dataRevision;
  const result = target.call('importBundle', [{ bundle: JSON.parse(JSON.stringify(bundle)), expectedDataRevision: revision }]);
  assert.equal(result.imported, 3);
  assert.equal(target.call('state', []).dataRevision, revision + 1);
  assert.deepEqual(recordsOf(target), recordsOf(source));
  for (const [method, id] of [['getEntry', 'kim'], ['getEvent', 'meet'], ['getSchedule', 'plan']]) {
    assert.deepEqual(target.call(method, [id]), source.call(method, [id]), id);
  }
  assert.deepEqual(target.call('getEvent', ['meet', { revision: 1 }]).title, '킥오프 회의');
  assert.deepEqual(target.call('queryItems', [{ unit: 'all', search: '킥오프' }, {}]).items.map((i) => i.id), ['meet']);
  assert.deepEqual(target.call('listRelated', [{ unit: 'entry', id: 'kim', direction: 'both' }, {}]).items.map((i) => i.id), []);

  const again = target.call('importBundle', [{ bundle, expectedDataRevision: revision + 1 }]);
  assert.deepEqual([again.imported, again.skipped], [0, 3]);
});

test('a bundle brings a vault that is behind up to the later versions', (t) => {
  const source = openVault(t);
  save(source, 'entry', 'w1', entry({ title: '하나' }));
  const early = source.call('exportBundle', []);
  save(source, 'entry', 'w1', entry({ title: '둘' }), 1);
  const late = source.call('exportBundle', []);
  const target = openVault(t);
  target.call('importBundle', [{ bundle: early, expectedDataRevision: 0 }]);
  target.call('importBundle', [{ bundle: late, expectedDataRevision: 1 }]);
  assert.equal(target.call('getEntry', ['w1']).title, '둘');
  assert.equal(target.call('listVersions', ['entry', 'w1', {}]).totalCount, 2);
});

test('a record deleted since the backup comes back as a restore, keeping its history', (t) => {
  const store = openVault(t);
  save(store, 'entry', 'w1', entry({ title: '여행 준비물' }));
  save(store, 'entry', 'w2', entry({ title: '남는 문서' }));
  const backup = store.call('exportBundle', []);
  store.call('deleteRecord', [{ unit: 'entry', id: 'w1', expectedRevision: 1 }]);
  save(store, 'entry', 'w2', entry({ title: '고친 문서' }), 1);
  const revision = store.call('state', []).dataRevision;
  const result = store.call('importBundle', [{ bundle: backup, expectedDataRevision: revision }]);
  assert.deepEqual([result.imported, result.skipped], [1, 1]);
  const restored = store.call('getEntry', ['w1']);
  assert.equal(restored.title, '여행 준비물');
  assert.equal(restored.revision, 3);
  assert.deepEqual(store.call('listVersions', ['entry', 'w1', {}]).items.map((v) => v.operation), ['restore', 'delete', 'create']);
  // A live record that moved on is never overwritten by an older backup.
  assert.equal(store.call('getEntry', ['w2']).title, '고친 문서');
  assert.deepEqual(store.call('queryItems', [{ unit: 'entry', search: '준비물' }, {}]).items.map((i) => i.id), ['w1']);
});

test('imports refuse a moved data revision, another vault and malformed bundles without writing', (t) => {
  const source = sampleVault(t);
  const bundle = source.call('exportBundle', []);
  const target = openVault(t);
  save(target, 'entry', 'mine', entry());
  const broken = JSON.parse(JSON.stringify(bundle));
  broken.records[2].versions[0].record.title = '';
  const cases = [
    ['moved data revision', { bundle, expectedDataRevision: 0 }, 'conflict'],
    ['missing data revision', { bundle }, 'invalid_input'],
    ['another vault', { bundle: { ...bundle, workspace: { id: '00000000-0000-4000-8000-000000000000' } }, expectedDataRevision: 1 }, 'invalid_input'],
    ['encrypted', { bundle: { format: 'quillon-encrypted-diary-v1', workspaceId: WORKSPACE_ID }, expectedDataRevision: 1 }, 'invalid_input'],
    ['unknown format', { bundle: { ...bundle, format: 'zip' }, expectedDataRevision: 1 }, 'invalid_input'],
    ['a bad record late in the bundle', { bundle: broken, expectedDataRevision: 1 }, 'invalid_input'],
  ];
  for (const [name, request, code] of cases) {
    assert.equal(failureOf(() => target.call('importBundle', [request])).code, code, name);
  }
  assert.equal(target.call('state', []).dataRevision, 1);
  assert.equal(target.call('queryItems', [{ unit: 'all' }, {}]).totalCount, 1);
});

test('a legacy archive becomes records and an import mapping, once', (t) => {
  const store = openVault(t);
  assert.deepEqual(store.call('getImportMapping', []), { legacySourceVersions: [], legacyEvents: [], legacySchedules: [] });
  const archive = {
    documents: [{ sourceId: 'doc-1', title: '옛 문서', body: '예전 본문', path: 'notes/old.md' }, { title: '식별자 없음' }],
    events: [{ legacyEventId: 'ev-1', title: '옛 사건', date: '2020-05-01' }],
    schedules: [{ id: 7, title: '옛 계획' }],
    navigation: { tabs: [], visited: [], favorites: [] },
  };
  const result = store.call('importLegacyArchive', [{ archive, expectedDataRevision: 0 }]);
  assert.deepEqual([result.imported, result.skipped], [3, 0]);
  const mapping = store.call('getImportMapping', []);
  assert.deepEqual(mapping.navigation, archive.navigation);
  const doc = mapping.legacySourceVersions[0];
  assert.equal(doc.sourceId, 'doc-1');
  assert.equal(store.call('getEntry', [doc.targetId]).body, '예전 본문');
  assert.equal(store.call('getEvent', [mapping.legacyEvents[0].targetId]).time.date, '2020-05-01');
  assert.equal(mapping.legacySchedules[0].legacyScheduleId, '7');

  const again = store.call('importLegacyArchive', [{ archive, expectedDataRevision: 1 }]);
  assert.deepEqual([again.imported, again.skipped], [0, 3]);
  assert.equal(failureOf(() => store.call('importLegacyArchive', [{ archive: 42, expectedDataRevision: 2 }])).code, 'invalid_input');
  assert.equal(failureOf(() => store.call('importLegacyArchive', [{ archive: { documents: [] }, expectedDataRevision: 2 }])).code, 'invalid_input');
});

test('attached files arrive by import, are listed and read, and are never written', (t) => {
  const store = openVault(t);
  const bundle = {
    format: 'quillon-diary-v1',
    workspace: { id: WORKSPACE_ID },
    records: [{ unit: 'asset', id: 'a1', versions: [{ revision: 1, operation: 'create', recordedAt: '2026-01-02T00:00:00Z', record: { title: '영수증.pdf', mediaType: 'application/pdf', byteLength: 1024 } }] }],
  };
  store.call('importBundle', [{ bundle, expectedDataRevision: 0 }]);
  assert.equal(store.call('getAsset', ['a1']).byteLength, 1024);
  assert.deepEqual(store.call('queryItems', [{ unit: 'asset' }, {}]).items.map((i) => i.id), ['a1']);
  assert.equal(store.call('queryItems', [{ unit: 'all' }, {}]).totalCount, 0);
  for (const request of [
    ['deleteRecord', { unit: 'asset', id: 'a1', expectedRevision: 1 }],
    ['restoreRecord', { unit: 'asset', id: 'a1', fromRevision: 1, expectedRevision: 1 }],
  ]) {
    assert.equal(failureOf(() => store.call(request[0], [request[1]])).code, 'invalid_input');
  }
  assert.equal(store.call('getAsset', ['a1']).revision, 1);
});

test('imports take only whole histories with ISO 8601 timestamps, and name what they refuse', (t) => {
  const version = (revision, operation, recordedAt = '2026-01-02T09:00:00+09:00') => ({
    revision, operation, recordedAt, record: entry({ title: `판 ${revision}` }),
  });
  const bundleOf = (versions, extra = {}) => ({
    format: 'quillon-diary-v1', workspace: { id: WORKSPACE_ID }, records: [{ unit: 'entry', id: 'w1', versions }], ...extra,
  });
  let deep = { leaf: 1 };
  for (let i = 1; i < 201; i += 1) deep = { inner: deep };
  const at = 'args[0].bundle.records[0].versions';
  const cases = [
    ['a date in words', [version(1, 'create', '1 Jan 2024')], `${at}[0].recordedAt`],
    ['no offset', [version(1, 'create', '2024-01-01T00:00:00')], `${at}[0].recordedAt`],
    ['no such day', [version(1, 'create', '2024-02-30T00:00:00Z')], `${at}[0].recordedAt`],
    ['no time', [version(1, 'create', '2024-01-01')], `${at}[0].recordedAt`],
    ['a gap', [version(1, 'create'), version(2, 'update'), version(5, 'update')], `${at}[2].revision`],
    ['not from 1', [version(2, 'create'), version(3, 'update')], `${at}[0].revision`],
    ['a repeat', [version(1, 'create'), version(1, 'update')], `${at}[1].revision`],
    ['past the exact integers', [version(2 ** 53, 'create')], `${at}[0].revision`],
    ['starts with a delete', [version(1, 'delete'), version(2, 'restore')], `${at}[0].operation`],
    ['starts with a restore', [version(1, 'restore')], `${at}[0].operation`],
    ['a record nested too deep', [{ ...version(1, 'create'), record: entry({ extra: deep }) }], `${at}[0].record`],
  ];
  const store = openVault(t);
  save(store, 'entry', 'mine', entry());
  const attempts = [
    ...cases.map(([name, versions, path]) => [name, bundleOf(versions), path]),
    ['an export time in words', bundleOf([version(1, 'create')], { exportedAt: 'yesterday' }), 'args[0].bundle.exportedAt'],
    ['a mapping nested too deep', bundleOf([version(1, 'create')], { importMapping: deep }), 'args[0].bundle.importMapping'],
  ];
  for (const [name, bundle, path] of attempts) {
    const error = failureOf(() => store.call('importBundle', [{ bundle, expectedDataRevision: 1 }]));
    assert.deepEqual([error.code, error.details.path], ['invalid_input', path], name);
  }
  assert.equal(store.call('state', []).dataRevision, 1);
  assert.equal(failureOf(() => store.call('getEntry', ['w1'])).code, 'not_found');
  assert.deepEqual(store.call('getImportMapping', []), { legacySourceVersions: [], legacyEvents: [], legacySchedules: [] });

  const whole = bundleOf([version(1, 'import', '2024-01-01T00:00:00.123456Z'), version(2, 'delete'), version(3, 'restore')]);
  store.call('importBundle', [{ bundle: whole, expectedDataRevision: 1 }]);
  const versions = store.call('listVersions', ['entry', 'w1', {}]).items;
  assert.deepEqual(versions.map((v) => [v.revision, v.recordedAt]),
    [[3, '2026-01-02T09:00:00+09:00'], [2, '2026-01-02T09:00:00+09:00'], [1, '2024-01-01T00:00:00.123456Z']]);
  assert.equal(store.call('restoreRecord', [{ unit: 'entry', id: 'w1', expectedRevision: 3, fromRevision: 1 }]).revision, 4);
});

// Two copies of one vault: the second starts as an import of the first's export.
function copiedVaults(t) {
  const original = sampleVault(t);
  const copy = openVault(t);
  copy.call('importBundle', [{ bundle: original.call('exportBundle', []), expectedDataRevision: 0 }]);
  return { original, copy };
}

function importInto(store, bundle) {
  return store.call('importBundle', [{ bundle, expectedDataRevision: store.call('state', []).dataRevision }]);
}

test('a bundle whose shared versions differ from the vault is refused with the record, and nothing is imported', (t) => {
  const cases = [
    {
      name: 'revision 1 differs',
      shown: '이벤트 “킥오프 회의 (수정)”',
      edit: (bundle) => { bundle.records.find((r) => r.id === 'meet').versions[0].record.title = '다른 회의'; },
      path: 'args[0].bundle.records[1]',
      revision: 1,
    },
    {
      name: 'the copies went their own ways after a shared revision',
      shown: '이벤트 “킥오프 회의 (수정)”',
      edit: (bundle) => {
        bundle.records.find((r) => r.id === 'meet').versions.push({
          revision: 3, operation: 'update', recordedAt: '2026-03-11T00:00:00.000Z', record: event({ title: '백업 쪽 수정' }),
        });
        bundle.records.find((r) => r.id === 'meet').versions[1].recordedAt = '2026-03-11T01:00:00+09:00';
      },
      path: 'args[0].bundle.records[1]',
      revision: 2,
    },
    {
      name: 'another operation under the same revision',
      shown: '계획 “시연 준비”',
      edit: (bundle) => { bundle.records.find((r) => r.id === 'plan').versions[1].operation = 'update'; },
      path: 'args[0].bundle.records[2]',
      revision: 2,
    },
  ];
  for (const c of cases) {
    const { original } = copiedVaults(t);
    const bundle = original.call('exportBundle', []);
    c.edit(bundle);
    // A record the vault lacks, listed before the diverged one, must not arrive either.
    bundle.records.unshift({
      unit: 'entry', id: 'fresh', versions: [{ revision: 1, operation: 'create', recordedAt: '2026-03-10T00:00:00Z', record: entry({ title: '새 기록' }) }],
    });
    const before = original.call('exportBundle', []);
    const failure = failureOf(() => importInto(original, bundle));
    assert.equal(failure.code, 'invalid_input', c.name);
    assert.equal(failure.details.path, c.path.replace(/\[(\d+)\]$/, (_, i) => `[${Number(i) + 1}]`), c.name);
    assert.equal(failure.details.revision, c.revision, c.name);
    // Named as the person knows it, never by where it sits in the request.
    assert.equal(failure.message, `백업과 보관함에서 따로 바뀐 기록이라 가져올 수 없습니다: ${c.shown}`, c.name);
    const after = original.call('exportBundle', []);
    assert.deepEqual({ ...after, exportedAt: null }, { ...before, exportedAt: null }, c.name);
  }
});

test("the vault's own export imports back, also with its records' keys in another order and its times in another zone", (t) => {
  const { original, copy } = copiedVaults(t);
  const same = original.call('exportBundle', []);
  assert.deepEqual(importInto(original, same), { imported: 0, skipped: 3, mapping: {} });

  // The copy moves on; the original's older bundle shares its history and is skipped.
  save(copy, 'event', 'meet', event({ title: '사본에서 더 고침' }), 2);
  assert.equal(importInto(copy, same).skipped, 3);

  // The copy's bundle, reordered and with its times written in Korean time, brings the original up to it.
  const later = copy.call('exportBundle', []);
  for (const record of later.records) {
    for (const version of record.versions) {
      version.record = Object.fromEntries(Object.entries(version.record).reverse());
      const instant = new Date(version.recordedAt);
      const korean = new Date(instant.getTime() + 9 * 3600_000).toISOString().replace('Z', '+09:00');
      version.recordedAt = korean;
    }
  }
  assert.deepEqual(importInto(original, later), { imported: 1, skipped: 2, mapping: {} });
  assert.equal(original.call('getEvent', ['meet']).title, '사본에서 더 고침');
  assert.equal(original.call('getEvent', ['meet']).revision, 3);
});
