import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import Database from 'better-sqlite3';
import { openVault, tempFolder, entry, event, schedule, save, WORKSPACE_ID } from '../testing/vault_fixture.mjs';
import { recountSummaries, scannedMatches } from '../testing/summary_recount.mjs';
import { randomSource } from '../tools/generate_vault.mjs';

const databaseOf = (store) => path.join(store.folder, 'vault.sqlite');

function assertSummariesRecount(store, message) {
  const { kept, recounted } = recountSummaries(databaseOf(store));
  assert.deepEqual(kept.years, recounted.years, `${message}: years`);
  assert.deepEqual(kept.targets, recounted.targets, `${message}: targets`);
}

const TARGETS = ['kim', 'lee', 'acme', 'alpha', 'desk', 'health', 'w0', 'w1'];
const KINDS = ['person', 'organization', 'project', 'resource', 'topic'];
const TEXT = ['가', '나다', 'Ab', 'aB', '%', '_x', '김', '서연', 'Q', '회의', '100%', 'é'];
const SHORT_TERMS = ['가', '나다', 'ab', 'AB', '%', '_', '_x', '김', '서', '서연', 'q', '의', 'é', 'É', '0%', 'zz'];

// An import into the empty vault, then random saves, deletes and restores
// over a small pool of records that name each other, so that targets gain and
// lose records every way. `after` runs after each write.
function randomWrites(store, random, count, after = () => {}) {
  const ids = { entry: ['w0', 'w1', 'w2', 'kim', 'alpha', 'health', 'n1', 'n2'], event: ['v0', 'v1', 'v2', 'v3'], schedule: ['s0', 's1', 's2'] };
  const text = (n) => Array.from({ length: n }, () => random.pick(TEXT)).join(random.chance(0.5) ? ' ' : '');
  const date = () => `202${random.int(4)}-0${1 + random.int(9)}-1${random.int(9)}`;
  const attachments = () => ({
    memberships: Array.from({ length: random.int(3) }, () => ({
      kind: random.pick(KINDS), targetId: random.pick(TARGETS), ...(random.chance(0.5) ? { label: text(1) } : {}),
    })),
    links: Array.from({ length: random.int(3) }, () => {
      const unit = random.pick(['entry', 'entry', 'event', 'schedule']);
      return { relation: 'context', unit, id: random.pick(ids[unit]), revision: null };
    }),
  });
  const record = (unit) => {
    if (unit === 'event') {
      return event({ title: text(2), summary: text(3), time: random.chance(0.8) ? { kind: 'date', date: date() } : { kind: 'unknown' }, ...attachments() });
    }
    if (unit === 'schedule') return schedule({ title: text(2), localDate: random.chance(0.8) ? date() : null, location: text(2), ...attachments() });
    const kind = random.pick(['wiki', 'wiki', 'diary', 'reference']);
    return entry({
      kind, title: text(2), body: random.chance(0.7) ? text(4) : '', diaryDate: kind === 'diary' ? date() : null,
      facetTargetKind: random.chance(0.6) ? random.pick(KINDS) : null, ...attachments(),
    });
  };
  // An empty vault starts as a backup's: records arrive with whole histories,
  // deletes and restores among them, written at times long before the writes
  // that follow.
  if (store.call('exportBundle', []).records.length === 0) {
    const records = [];
    for (const [unit, list] of Object.entries(ids)) {
      for (const id of list.filter(() => random.chance(0.6))) {
        const versions = [];
        let last = record(unit);
        for (let revision = 1, count = 1 + random.int(4); revision <= count; revision += 1) {
          const deleted = versions.at(-1)?.operation === 'delete';
          const operation = revision === 1 ? random.pick(['create', 'import']) : deleted ? 'restore' : random.pick(['update', 'update', 'delete']);
          if (operation !== 'delete') last = record(unit);
          versions.push({ revision, operation, recordedAt: `2020-0${1 + random.int(9)}-1${random.int(9)}T00:00:00Z`, record: last });
        }
        records.push({ unit, id, versions });
      }
    }
    const bundle = { format: 'quillon-diary-v1', workspace: { id: WORKSPACE_ID }, records };
    store.call('importBundle', [{ expectedDataRevision: store.call('state', []).dataRevision, bundle }]);
    after('import');
  }
  for (let i = 0; i < count; i += 1) {
    store.clock.advance(random.int(3) * 60_000);
    const unit = random.pick(['entry', 'entry', 'event', 'schedule']);
    const id = random.pick(ids[unit]);
    const history = store.call('listVersions', [unit, id, { limit: 500 }]);
    const current = history.currentRevision === null ? null : { revision: history.currentRevision, deleted: history.currentDeleted };
    const roll = random();
    if (current !== null && !current.deleted && roll < 0.15) {
      store.call('deleteRecord', [{ unit, id, expectedRevision: current.revision }]);
    } else if (current !== null && roll < 0.3) {
      const from = 1 + random.int(current.revision);
      if (history.items.find((v) => v.revision === from).operation === 'delete') continue;
      store.call('restoreRecord', [{ unit, id, fromRevision: from, expectedRevision: current.revision }]);
    } else {
      save(store, unit, id, record(unit), current?.revision ?? null);
    }
    after(i);
  }
}

test('after random writes, deletes, restores and imports the summaries equal a recount', (t) => {
  const store = openVault(t);
  for (const seed of [3, 17, 41]) {
    randomWrites(store, randomSource(seed), 60, (i) => assertSummariesRecount(store, `seed ${seed}, write ${i}`));
    for (const term of SHORT_TERMS) {
      const found = store.call('queryItems', [{ unit: 'all', search: term }, { limit: 500 }]).items.map((item) => item.id).sort();
      assert.deepEqual(found, scannedMatches(databaseOf(store), term), `search ${term}`);
    }
  }
  store.call('importLegacyArchive', [{
    expectedDataRevision: store.call('state', []).dataRevision,
    archive: { documents: [{ id: 'd1', title: '옛 문서 김', kind: 'diary', date: '2019-04-01' }], events: [{ id: 'e1', title: '옛 사건' }] },
  }]);
  assertSummariesRecount(store, 'legacy import');
});

test('the year list and the target pages from the summaries answer as a recount orders them', (t) => {
  const store = openVault(t);
  randomWrites(store, randomSource(5), 120);
  const { recounted } = recountSummaries(databaseOf(store));
  const collator = new Intl.Collator('ko');
  for (const axis of ['relationships', 'projects', 'topics']) {
    const expected = recounted.targets.filter((row) => row.axis === axis)
      .sort((a, b) => b.total - a.total || collator.compare(a.label, b.label) || (a.tid < b.tid ? -1 : 1))
      .map((row) => [row.tid, row.label, row.diary, row.wiki, row.last]);
    const shown = [];
    let paging = { cursor: null, limit: 2 };
    for (;;) {
      const page = store.call('listTargets', [axis, { unit: 'all', collection: 'all', basis: null, search: '' }, paging]);
      assert.equal(page.totalCount, expected.length, axis);
      shown.push(...page.items.map((f) => [f.id, f.label, f.counts.diary, f.counts.wiki, f.lastActivity]));
      if (page.nextCursor === undefined) break;
      paging = { cursor: page.nextCursor, limit: 2 };
    }
    assert.deepEqual(shown, expected, axis);
  }
  const years = new Map();
  for (const row of recounted.years.filter((y) => y.category !== 'asset')) {
    years.set(row.year, { ...(years.get(row.year) ?? { diary: 0, wiki: 0 }), [row.category]: row.n });
  }
  const listed = store.call('listTargets', ['time', { unit: 'all', formats: [], timeGrain: 'year' }, { cursor: null, limit: 100 }]);
  assert.deepEqual(listed.items.map((f) => [f.id, f.counts]), [...years.entries()].sort().reverse());
  // A filtered query still counts through the records.
  const filtered = store.call('listTargets', ['time', { unit: 'all', filters: { dates: ['2021'] }, timeGrain: 'year' }, {}]);
  assert.deepEqual(filtered.items.map((f) => f.id), years.has('2021') ? ['2021'] : []);
});

test('a vault written before the summaries gets them built when it is opened', (t) => {
  const folder = tempFolder(t);
  const first = openVault(t, { folder });
  randomWrites(first, randomSource(9), 80);
  first.close();
  const db = new Database(path.join(folder, 'vault.sqlite'));
  db.exec(`DELETE FROM year_counts; DELETE FROM axis_targets; INSERT INTO search_grams (search_grams) VALUES ('delete-all');
    UPDATE meta SET value = '1' WHERE key = 'schemaVersion';`);
  db.close();

  const store = openVault(t, { folder, create: false });
  assertSummariesRecount(store, 'rebuilt');
  for (const term of SHORT_TERMS) {
    const found = store.call('queryItems', [{ unit: 'all', search: term }, { limit: 500 }]).items.map((item) => item.id).sort();
    assert.deepEqual(found, scannedMatches(databaseOf(store), term), `search ${term}`);
  }
});
