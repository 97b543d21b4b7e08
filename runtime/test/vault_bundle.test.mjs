import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openVault, entry, event, schedule, save, failureOf, WORKSPACE_ID } from '../testing/vault_fixture.mjs';

const HOLDS_RECORDS = '이 보관함에는 이미 기록이 있어 백업을 가져오지 않았습니다. '
  + '백업은 보관함 ID가 같은 빈 보관함에만 복원하며, 기존 기록과 병합하거나 덮어쓰지 않습니다.';

function recordsOf(store) {
  const bundle = store.call('exportBundle', []);
  return bundle.records.map((r) => ({ ...r, versions: r.versions.map((v) => ({ ...v })) }));
}

function sampleVault(t, store = openVault(t)) {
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

  // Once it holds them, the vault takes the same bundle no more.
  const again = failureOf(() => target.call('importBundle', [{ bundle, expectedDataRevision: revision + 1 }]));
  assert.equal(again.message, HOLDS_RECORDS);
  assert.equal(target.call('state', []).dataRevision, revision + 1);
});

// The vault's whole content and settings, without the time of the export.
function contentOf(store) {
  return { ...store.call('exportBundle', []), exportedAt: null, state: store.call('state', []) };
}

test('a vault that holds records refuses every bundle whole and changes nothing', (t) => {
  const fresh = (title) => ({
    unit: 'entry', id: `new-${title}`, versions: [{ revision: 1, operation: 'create', recordedAt: '2026-03-10T00:00:00Z', record: entry({ title }) }],
  });
  const cases = [
    {
      name: 'ten records, one of them deleted since the backup, and a backup of a hundred',
      vault: (store) => {
        for (let i = 0; i < 10; i += 1) save(store, 'entry', `w${i}`, entry({ title: `문서 ${i}` }));
        const backup = store.call('exportBundle', []);
        for (let i = 0; i < 90; i += 1) backup.records.push(fresh(`새 문서 ${i}`));
        store.call('deleteRecord', [{ unit: 'entry', id: 'w3', expectedRevision: 1 }]);
        save(store, 'entry', 'w4', entry({ title: '고친 문서' }), 1);
        return backup;
      },
    },
    {
      name: 'a copy behind the backup of its original',
      vault: (store) => {
        const original = openVault(t);
        save(original, 'entry', 'w1', entry({ title: '하나' }));
        store.call('importBundle', [{ bundle: original.call('exportBundle', []), expectedDataRevision: 0 }]);
        save(original, 'entry', 'w1', entry({ title: '둘' }), 1);
        return original.call('exportBundle', []);
      },
    },
    { name: 'its own export', vault: (store) => sampleVault(t, store).call('exportBundle', []) },
    {
      name: 'a copy that went its own way',
      vault: (store) => {
        const bundle = sampleVault(t, store).call('exportBundle', []);
        bundle.records.find((r) => r.id === 'meet').versions[0].record.title = '다른 회의';
        return bundle;
      },
    },
    {
      name: 'only a deleted record, and a bundle of others',
      vault: (store) => {
        save(store, 'entry', 'gone', entry({ title: '지운 문서' }));
        store.call('deleteRecord', [{ unit: 'entry', id: 'gone', expectedRevision: 1 }]);
        return { format: 'quillon-diary-v1', workspace: { id: WORKSPACE_ID }, records: [fresh('하나'), fresh('둘')] };
      },
    },
    {
      name: 'only an attached file, and a bundle without it',
      vault: (store) => {
        store.call('importBundle', [{ expectedDataRevision: 0, bundle: { format: 'quillon-diary-v1', workspace: { id: WORKSPACE_ID }, records: [
          { unit: 'asset', id: 'a1', versions: [{ revision: 1, operation: 'create', recordedAt: '2026-01-02T00:00:00Z', record: { title: '영수증.pdf' } }] },
        ] } }]);
        return { format: 'quillon-diary-v1', workspace: { id: WORKSPACE_ID }, records: [fresh('하나')] };
      },
    },
  ];
  for (const c of cases) {
    const store = openVault(t);
    const bundle = c.vault(store);
    const before = contentOf(store);
    const failure = failureOf(() => store.call('importBundle', [{ bundle, expectedDataRevision: before.state.dataRevision }]));
    assert.deepEqual([failure.code, failure.message], ['conflict', HOLDS_RECORDS], c.name);
    assert.deepEqual(contentOf(store), before, c.name);
  }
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
  // A vault without records whose data revision a setting has moved.
  store.call('setMcpPermission', ['read']);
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

test("a vault's own export is taken whole by an empty vault, also with its records' keys in another order and its times in another zone", (t) => {
  const original = sampleVault(t);
  const bundle = original.call('exportBundle', []);
  for (const record of bundle.records) {
    for (const version of record.versions) {
      version.record = Object.fromEntries(Object.entries(version.record).reverse());
      const instant = new Date(version.recordedAt);
      version.recordedAt = new Date(instant.getTime() + 9 * 3600_000).toISOString().replace('Z', '+09:00');
    }
  }
  const copy = openVault(t);
  assert.deepEqual(copy.call('importBundle', [{ bundle, expectedDataRevision: 0 }]), { imported: 3, mapping: {} });
  const versionsOf = (store) => store.call('exportBundle', []).records.map((r) => ({
    ...r, versions: r.versions.map((v) => ({ ...v, recordedAt: Date.parse(v.recordedAt) })),
  }));
  assert.deepEqual(versionsOf(copy), versionsOf(original));
  assert.equal(copy.call('getEvent', ['meet']).title, '킥오프 회의 (수정)');
  assert.equal(copy.call('getSchedule', ['plan', { revision: 1 }]).title, '시연 준비');
});

test('a refused import names the record of the file and what is wrong in words, never a request path', (t) => {
  const version = (revision, operation, extra = {}) => ({
    revision, operation, recordedAt: '2026-01-02T09:00:00+09:00', record: entry({ title: '회의 메모' }), ...extra,
  });
  const bundleOf = (records, extra = {}) => ({ format: 'quillon-diary-v1', workspace: { id: WORKSPACE_ID }, records, ...extra });
  const item = (versions, extra = {}) => ({ unit: 'entry', id: 'w1', versions, ...extra });
  const longTitle = `${'긴제목'.repeat(20)}😀`;
  const cases = [
    ['a time in words', bundleOf([item([version(1, 'create', { recordedAt: '어제' })])]),
      '기록 “회의 메모”의 1번째 버전의 저장 시각이 올바르지 않아 가져오지 않았습니다(시각이 아님).'],
    ['a gap between versions', bundleOf([item([version(1, 'create'), version(3, 'update')])]),
      '기록 “회의 메모”의 2번째 버전의 버전 번호가 올바르지 않아 가져오지 않았습니다(버전 순서가 올바르지 않음).'],
    ['an empty title, named by its id', bundleOf([item([version(1, 'create', { record: entry({ title: ' ' }) })], { id: 'a&b %1' })]),
      'ID가 “a&b %1”인 기록의 1번째 버전의 제목 항목이 올바르지 않아 가져오지 않았습니다(제목이 비어 있음).'],
    ['an unknown unit, named by its place', bundleOf([item([version(1, 'create')]), { unit: 'note', versions: [] }]),
      '2번째 기록의 기록 종류가 올바르지 않아 가져오지 않았습니다(알 수 없는 단위).'],
    ['a long title with line breaks, cut whole', bundleOf([item([version(1, 'create', { recordedAt: 1 }), version(2, 'update', { record: entry({ title: `${longTitle}\n둘째 줄` }) })])]),
      `기록 “${'긴제목'.repeat(13)}긴…”의 1번째 버전의 저장 시각이 올바르지 않아 가져오지 않았습니다(시각이 아님).`],
    ['no list of records', bundleOf('none'),
      '백업 파일의 기록 목록이 올바르지 않아 가져오지 않았습니다(목록이 아님).'],
  ];
  const store = openVault(t);
  for (const [name, bundle, message] of cases) {
    const error = failureOf(() => store.call('importBundle', [{ bundle, expectedDataRevision: 0 }]));
    assert.equal(error.code, 'invalid_input', name);
    assert.equal(error.message, message, name);
    assert.match(error.details.path, /^args\[0\]\.bundle/u, name);
  }
  // A chosen file that holds only a string, a number or a truth value.
  for (const archive of ['백업', 42, 1.5, true, null]) {
    const error = failureOf(() => store.call('importLegacyArchive', [{ archive, expectedDataRevision: 0 }]));
    assert.deepEqual([error.code, error.message], ['invalid_input', '가져올 수 있는 기록이 없습니다.'], String(archive));
  }
  assert.equal(store.call('state', []).dataRevision, 0);
});
