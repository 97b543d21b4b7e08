// Searches over large vaults and large records: counts under a search follow
// the matching records, and a record too varied for the index of short terms
// is still found by them.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import Database from 'better-sqlite3';
import { openVault, tempFolder, entry, event, save, failureOf, WORKSPACE_ID } from '../testing/vault_fixture.mjs';
import { VaultStore } from '../server/src/vault/store.mjs';
import { listTargets, queryIndex, targetCountsSql } from '../server/src/vault/targets.mjs';
import { MAX_RECORD_GRAMS } from '../server/src/vault/records.mjs';
import { generateBundle, randomSource } from '../tools/generate_vault.mjs';

// A generated vault opened on a connection of the test's own, with every SQL
// text the store prepares recorded.
function recordedVault(t, count) {
  const db = new Database(path.join(tempFolder(t), 'vault.sqlite'));
  t.after(() => db.close());
  db.pragma('journal_mode = WAL');
  VaultStore.initialize(db, { workspaceId: WORKSPACE_ID, name: '생성된 보관함', timeZone: 'Asia/Seoul', now: '2026-03-10T03:00:00.000Z' });
  const store = new VaultStore(db, { workspaceId: WORKSPACE_ID, timeZone: 'Asia/Seoul', clock: () => new Date('2026-03-10T03:00:00.000Z') });
  const bundle = generateBundle({ workspaceId: WORKSPACE_ID, count, seed: 3 });
  const texts = [];
  const prepare = store.sql.bind(store);
  store.sql = (text) => { texts.push(text); return prepare(text); };
  return { db, store, bundle, texts };
}

// The query plan of a statement, one line per step. The plan does not depend
// on the values, so every parameter (the only question marks in the texts)
// is bound to null.
function planOf(db, text) {
  const parameters = Array((text.match(/\?/g) ?? []).length).fill(null);
  return db.prepare(`EXPLAIN QUERY PLAN ${text}`).all(...parameters).map((row) => row.detail);
}

test('counts and target lists under a search look memberships and links up by the matching records', async (t) => {
  const { db, store, bundle, texts } = recordedVault(t, 3000);
  const { importBundle } = await import('../server/src/vault/bundle.mjs');
  importBundle(store, [{ bundle, expectedDataRevision: 0 }]);
  const searches = ['회의', '회', '회의에서 정리', '㉿ 龘靐', 'Machine'];
  for (const search of searches) {
    for (const axis of ['topics', 'relationships', 'projects', 'resources', 'time']) {
      texts.length = 0;
      store.read(() => listTargets(store, [axis, { unit: 'all', search, timeGrain: 'month' }, { limit: 100 }]));
      const counted = texts.filter((text) => /MATCH/.test(text));
      assert.ok(counted.length > 0, `${axis} ${search}: no statement used the search`);
      for (const text of counted) {
        const plan = planOf(db, text);
        const shown = `${axis} "${search}":\n${plan.join('\n')}`;
        assert.ok(!plan.some((step) => /^SCAN (r|m|l|t|records|memberships|links)\b/.test(step)), shown);
        assert.ok(!plan.some((step) => /memberships_by_kind/.test(step)), shown);
        // The axis's entries come from the index of facet kinds, not from every entry.
        assert.ok(!plan.some((step) => /^SEARCH t USING (COVERING )?INDEX sqlite_autoindex_records_1 \(unit=\?\)$/.test(step)), shown);
        if (/memberships m/.test(text)) assert.ok(plan.includes('SEARCH m USING PRIMARY KEY (src_rid=?)'), shown);
      }
    }
    texts.length = 0;
    store.read(() => queryIndex(store, [{ unit: 'all', search }, { sections: ['counts', 'axisCounts', 'axes'], categories: ['diary', 'wiki'] }]));
    const counted = texts.filter((text) => /MATCH/.test(text));
    assert.ok(counted.length >= 2, `queryIndex ${search}`);
    for (const text of counted) {
      const plan = planOf(db, text);
      assert.ok(!plan.some((step) => /^SCAN (r|m|l|t|records|memberships|links)\b/.test(step)), `queryIndex "${search}":\n${plan.join('\n')}`);
    }
  }
});

// Counts under a search agree with the records the same search finds through
// each target's filter, and with the period list: two paths of their own.
test('counts under a search equal the records each target filter finds', async (t) => {
  const { db, store, bundle } = recordedVault(t, 600);
  const { importBundle } = await import('../server/src/vault/bundle.mjs');
  const { queryItems } = await import('../server/src/vault/reads.mjs');
  const { compileQuery, axisOf } = await import('../server/src/vault/query.mjs');
  // Links into the targets' own entries, some beside a membership to the same
  // target (counted once), some from the target's entry back (its own links).
  const recordOf = (r) => r.versions.at(-1).record;
  const targetEntries = bundle.records.filter((r) => recordOf(r).facetTargetKind).map((r) => r.id);
  bundle.records.filter((r) => !recordOf(r).facetTargetKind).forEach((r, i) => {
    if (i % 5 !== 0) return;
    const record = recordOf(r);
    const target = targetEntries[i % targetEntries.length];
    record.links = [...record.links, { relation: 'context', unit: 'entry', id: target, revision: null }];
    if (i % 10 === 0) record.memberships = [...record.memberships, { kind: target.split('-')[0], targetId: target }];
  });
  importBundle(store, [{ bundle, expectedDataRevision: 0 }]);
  const read = (fn) => store.read(fn);
  const total = (query) => read(() => queryItems(store, [query, { limit: 1 }])).totalCount;
  const filterOf = { relationships: (f) => ({ relationships: [{ kind: f.kind, id: f.id }] }), topics: (f) => ({ topics: [f.id] }),
    projects: (f) => ({ projects: [f.id] }) };
  for (const base of [{ search: '회의' }, { search: '회' }, { search: '회 의' }, { search: '정리', goalOnly: false },
    { search: '회', basis: { date: '2025-06-01', horizon: 'past' } }]) {
    const query = { unit: 'all', ...base };
    // Links to the targets' entries followed from either side give the same counts.
    for (const axis of ['topics', 'relationships', 'projects', 'resources']) {
      const counting = compileQuery({ ...query, formats: ['event', 'schedule', 'diary', 'wiki', 'reference'] }, 'q');
      const rows = (linksToTargets) => {
        const { sql, params } = targetCountsSql(axisOf(axis, 'a'), counting, { linksToTargets });
        return JSON.stringify(db.prepare(sql).raw(true).all(...params).sort());
      };
      assert.equal(rows(true), rows(false), `${axis} ${JSON.stringify(base)}`);
    }
    const index = read(() => queryIndex(store, [{ ...query, timeGrain: 'month' }, { sections: ['counts', 'axisCounts'] }]));
    const shown = JSON.stringify(base);
    assert.equal(index.counts.diary, total({ ...query, formats: ['event', 'schedule', 'diary'] }), shown);
    assert.equal(index.counts.wiki, total({ ...query, formats: ['wiki', 'reference'] }), shown);
    const months = read(() => listTargets(store, ['time', { ...query, timeGrain: 'month' }, { limit: 500 }]));
    assert.equal(index.axisCounts.time, months.totalCount, shown);
    for (const [axis, filter] of Object.entries(filterOf)) {
      const facets = read(() => listTargets(store, [axis, query, { limit: 500 }])).items;
      assert.equal(index.axisCounts[axis], facets.length, shown);
      assert.ok(facets.some((f) => f.linkedRecordCount > 0), `${axis} ${shown}: nothing counted`);
      for (const facet of facets.slice(0, 12)) {
        assert.equal(facet.linkedRecordCount, total({ ...query, filters: filter(facet) }), `${axis} ${facet.id} ${shown}`);
      }
    }
  }
});

// Hangul syllables at random: about one distinct pair per character.
function variedText(length, seed) {
  const random = randomSource(seed);
  let text = '';
  while (text.length < length) text += String.fromCharCode(0xac00 + random.int(11172));
  return text;
}

const found = (store, search) => store.call('queryItems', [{ unit: 'all', search }, { limit: 50 }]).items.map((i) => i.id).sort();

test('a record too varied for the short-term index is found by short terms through its text', (t) => {
  const store = openVault(t);
  const db = new Database(path.join(store.folder, 'vault.sqlite'), { readonly: true });
  t.after(() => db.close());
  const capped = () => db.prepare('SELECT COUNT(*) FROM search_grams_capped').pluck().get();

  // Terms the varied text cannot hold (no Latin letters, no ㉿): placed once, near its end.
  const varied = variedText(MAX_RECORD_GRAMS + 20_000, 5);
  const body = `${varied}Xy ㉿\n${varied.slice(0, 1000)}`;
  save(store, 'entry', 'huge', entry({ title: '긴 기록', body, memberships: [{ kind: 'topic', targetId: 'topic-a' }] }));
  save(store, 'entry', 'small', entry({ title: '작은 기록 xY', body: '㉿ 하나', memberships: [{ kind: 'topic', targetId: 'topic-a' }] }));
  save(store, 'event', 'other', event({ title: '다른 일', summary: '상관없는 글' }));
  assert.equal(capped(), 1);

  const pair = varied.slice(-100, -98);
  const cases = [
    ['㉿', ['huge', 'small']],
    ['xy', ['huge', 'small']], // ASCII letters in either case
    ['XY', ['huge', 'small']],
    ['y', ['huge', 'small']],
    [pair, ['huge']],
    [`${pair} ㉿`, ['huge']],
    [`${varied.slice(10, 15)} ㉿`, ['huge']], // a long term through the trigram index, a short one by text
    ['기록 ㉿', ['huge', 'small']],
    ['Xy㉿', []],
    ['ⓩ', []],
  ];
  for (const [search, expected] of cases) assert.deepEqual(found(store, search), expected, search);

  // Counts and targets under a short search count the varied record too.
  const counts = store.call('queryIndex', [{ unit: 'all', search: '㉿' }, { sections: ['counts'] }]).counts;
  assert.deepEqual(counts, { diary: 0, wiki: 2 });
  const topics = store.call('listTargets', ['topics', { unit: 'all', search: '㉿' }, { limit: 10 }]).items;
  assert.deepEqual(topics.map((f) => [f.id, f.linkedRecordCount]), [['topic-a', 2]]);

  // Saved again short, it goes back to the index; deleted, it is found by nothing.
  save(store, 'entry', 'huge', entry({ title: '짧아진 기록', body: 'Xy ㉿' }), 1);
  assert.equal(capped(), 0);
  assert.deepEqual(found(store, 'xy'), ['huge', 'small']);
  save(store, 'entry', 'huge', entry({ title: '다시 긴 기록', body }), 2);
  assert.equal(capped(), 1);
  store.call('deleteRecord', [{ unit: 'entry', id: 'huge', expectedRevision: 3 }]);
  assert.equal(capped(), 0);
  assert.deepEqual(found(store, '㉿'), ['small']);
  assert.deepEqual(found(store, pair), []);
});

test('searches at the edges answer in bounds with a code', (t) => {
  const store = openVault(t);
  for (let i = 0; i < 30; i += 1) save(store, 'event', `e${i}`, event({ title: `회의 ${i}` }));
  const everything = store.call('listTargets', ['topics', { unit: 'all', search: '회' }, { limit: 10 }]);
  assert.equal(everything.totalCount, 0);
  assert.equal(store.call('queryItems', [{ unit: 'all', search: '회' }, { limit: 10 }]).totalCount, 30);
  assert.equal(store.call('queryIndex', [{ unit: 'all', search: '' }, { sections: ['counts'] }]).counts.diary, 30);
  assert.equal(store.call('queryIndex', [{ unit: 'all', search: '   ' }, { sections: ['counts'] }]).counts.diary, 30);
  const words = Array.from({ length: 200 }, (_, i) => `낱말${i}`).join(' ');
  for (const [call, where] of [
    [() => store.call('queryItems', [{ unit: 'all', search: words }, { limit: 10 }]), 'args[0].search'],
    [() => store.call('listTargets', ['topics', { unit: 'all', search: words }, { limit: 10 }]), 'args[1].search'],
    [() => store.call('queryIndex', [{ unit: 'all', search: words }, {}]), 'args[0].search'],
  ]) {
    const failure = failureOf(call);
    assert.equal(failure.code, 'invalid_input');
    assert.equal(failure.details.path, where);
  }
});
