// Cost of the reads a user waits for, at 1,000 and at 100,000 records: the
// first page of the diary collection, one entry, a Korean search, the list of
// years, searches of one and two characters, and the first page of people and
// organizations. Each must cost at most twice as much in the large vault (the
// cost follows the page, not the vault). The last three are timed right after
// a write, so that nothing kept for an earlier data revision answers them. A
// frequent one-character search is shown without a goal: its total counts its
// matches. Also imports a 10,000-record bundle, which must commit as one
// transaction.
//
// Under a frequent search of one and of two characters, the people and the
// topics with their counts (listTargets) and the counts of the index
// (queryIndex counts and axis counts) must each cost at most twice the same
// search's first page of records (queryItems) in the large vault: their cost
// follows the matching records, as the page's total does.
//
//   node runtime/bench/vault_scale.mjs [--large 100000] [--quick]
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { performance } from 'node:perf_hooks';
import Database from 'better-sqlite3';
import { openVaultStore } from '../server/src/vault/index.mjs';
import { VaultStore } from '../server/src/vault/store.mjs';
import { generateBundle, searchToken, RARE_TERMS } from '../tools/generate_vault.mjs';
import { measured, report, run, size } from './bench_run.mjs';

const WORKSPACE_ID = 'b2721c91-23b0-41ce-9843-dc5a9c902386';
const GOAL = 2;
const ROUNDS = size(300, 3);
// Calls before timing, so that both sizes are timed with the code already compiled.
const WARMUP_ROUNDS = size(200, 1);
const largeArg = process.argv.indexOf('--large');
const LARGE = largeArg > 0 ? Number(process.argv[largeArg + 1]) : size(100_000, 2_000);
const SMALL = size(1_000, 500);
const IMPORTED = size(10_000, 500);

const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'korvid-vault-scale-'));
process.on('exit', () => fs.rmSync(folder, { recursive: true, force: true }));

function openVault(name) {
  return openVaultStore({ databasePath: path.join(folder, `${name}.sqlite`), workspaceId: WORKSPACE_ID, name, timeZone: 'Asia/Seoul', create: true });
}

// Records per transaction: a larger vault (`--large 1000000`) arrives in
// several, so that no one of them holds the whole vault in memory twice. An
// import takes only an empty vault: the first slice is imported, and the
// others are written into the vault's store directly.
const IMPORT_SLICE = 100_000;

function writeSlice(name, records) {
  const db = new Database(path.join(folder, `${name}.sqlite`));
  try {
    db.pragma('journal_mode = WAL');
    db.pragma('foreign_keys = ON');
    const store = new VaultStore(db, { workspaceId: WORKSPACE_ID, timeZone: 'Asia/Seoul', clock: () => new Date() });
    store.write((writeSeq) => {
      for (const item of records) {
        for (const v of item.versions) {
          store.putRevision(item.unit, item.id, v.record, v.operation, { writeSeq, revision: v.revision, recordedAt: v.recordedAt });
        }
      }
    });
    store.sql("INSERT INTO search (search) VALUES ('optimize')").run();
  } finally {
    db.close();
  }
}

function filledVault(count) {
  const store = openVault(`v${count}`);
  const bundle = generateBundle({ workspaceId: WORKSPACE_ID, count, seed: 11 });
  const first = { ...bundle, records: bundle.records.slice(0, IMPORT_SLICE) };
  store.call('importBundle', [{ bundle: first, expectedDataRevision: 0 }]);
  for (let start = IMPORT_SLICE; start < bundle.records.length; start += IMPORT_SLICE) {
    writeSlice(`v${count}`, bundle.records.slice(start, start + IMPORT_SLICE));
  }
  return { store, bundle };
}

// Median time of one call, in milliseconds; `before` runs untimed ahead of each.
function median(fn, { before = () => {}, rounds = ROUNDS, warmup = WARMUP_ROUNDS } = {}) {
  for (let i = 0; i < warmup; i += 1) { before(); fn(); }
  const times = [];
  for (let i = 0; i < rounds; i += 1) {
    before();
    const start = performance.now();
    fn();
    times.push(performance.now() - start);
  }
  times.sort((a, b) => a - b);
  return times[Math.floor(times.length / 2)];
}

// Each of these is preceded by a write, which costs a synchronous commit.
const AFTER_WRITE = { rounds: size(100, 2), warmup: size(40, 1) };

// A diary entry of a person, saved again before each timed read.
function writer(store) {
  let revision = null;
  return () => {
    const record = {
      kind: 'diary', title: '벤치 일기', body: `쓰기 ${revision ?? 0}`, diaryDate: '2024-05-01', facetTargetKind: null,
      knowledgeMetadata: {}, memberships: [{ kind: 'person', targetId: 'person-0', role: '참석' }], links: [], evidence: [], provenance: {},
    };
    revision = store.call('saveEntry', [{ id: 'bench-write', expectedRevision: revision, record }]).revision;
  };
}

const emptyFilters = { relationships: [], projects: [], resources: [], topics: [], dates: [] };
const diaryQuery = {
  unit: 'all', collection: 'all', filters: emptyFilters, search: '', formats: ['event', 'schedule', 'diary'],
  importantTargetIds: [], targetSort: 'importance_mentions',
};
const ALL_FORMATS = ['event', 'schedule', 'diary', 'wiki', 'reference'];
const yearQuery = {
  unit: 'all', collection: 'all', filters: emptyFilters, search: '', formats: ALL_FORMATS, order: 'newest', timeGrain: 'year',
};
const labelQuery = { unit: 'all', collection: 'all', basis: null, search: '' };
const FIRST_100 = { cursor: null, limit: 100 };
// The first people and organizations, a page that the small vault fills as
// well (it holds six of them), so that both sizes list as many: a page of
// 100 lists six in the small vault and 100 in the large one, and its cost is
// shown without a goal.
const LABEL_PAGE = { cursor: null, limit: 5 };
const FREQUENT_TERM = '다';
// Frequent searches whose counts are compared with their page of records.
const COUNTED_SEARCHES = { one: '회', two: '회의' };
const COUNTED_ROUNDS = { rounds: size(15, 2), warmup: size(3, 1) };

function searchPage(store, term) {
  return store.call('queryItems', [{ ...diaryQuery, formats: ALL_FORMATS, search: term }, { cursor: null, limit: 30 }]);
}

function measure(count) {
  const { store, bundle } = filledVault(count);
  const middle = bundle.records.filter((r) => r.unit === 'entry')[Math.floor(bundle.records.filter((r) => r.unit === 'entry').length / 2)];
  const searched = bundle.records[Math.floor(count / 2)];
  const tokenIndex = Number(searched.id.split('-').pop());
  const token = searchToken(tokenIndex);
  const found = store.call('queryItems', [{ ...diaryQuery, formats: ['event', 'schedule', 'diary', 'wiki', 'reference'], search: token }, { cursor: null, limit: 30 }]);
  if (!found.items.some((item) => item.id === searched.id)) throw new Error(`search for ${token} missed ${searched.id}`);
  for (const term of Object.values(RARE_TERMS)) {
    const rare = searchPage(store, term);
    if (rare.totalCount !== 10) throw new Error(`search for ${term} found ${rare.totalCount} records, not 10`);
  }
  const shownLabels = store.call('listTargets', ['relationships', labelQuery, LABEL_PAGE]).items.length;
  if (shownLabels !== LABEL_PAGE.limit) throw new Error(`the first page of people lists ${shownLabels}, not ${LABEL_PAGE.limit}`);
  const write = writer(store);
  const result = {
    firstPage: median(() => store.call('queryItems', [diaryQuery, { cursor: null, limit: 30 }])),
    getEntry: median(() => store.call('getEntry', [middle.id])),
    search: median(() => searchPage(store, token)),
    years: median(() => store.call('listTargets', ['time', yearQuery, FIRST_100]), { before: write, ...AFTER_WRITE }),
    searchOneCharacter: median(() => searchPage(store, RARE_TERMS.one), { before: write, ...AFTER_WRITE }),
    searchTwoCharacters: median(() => searchPage(store, RARE_TERMS.two), { before: write, ...AFTER_WRITE }),
    targetLabels: median(() => store.call('listTargets', ['relationships', labelQuery, LABEL_PAGE]), { before: write, ...AFTER_WRITE }),
  };
  const labels = {
    ms: median(() => store.call('listTargets', ['relationships', labelQuery, FIRST_100]), { before: write, ...AFTER_WRITE }),
    items: store.call('listTargets', ['relationships', labelQuery, FIRST_100]).items.length,
  };
  const frequent = {
    ms: median(() => searchPage(store, FREQUENT_TERM), { before: write, ...AFTER_WRITE }),
    matches: searchPage(store, FREQUENT_TERM).totalCount,
  };
  const counted = {};
  for (const [size, term] of Object.entries(COUNTED_SEARCHES)) {
    const query = { ...diaryQuery, formats: ALL_FORMATS, search: term };
    // Each after a write, so that no list kept for the data revision answers.
    const timed = (fn) => median(fn, { before: write, ...COUNTED_ROUNDS });
    const page = timed(() => searchPage(store, term));
    const lines = {
      [`topics, ${size}-character search`]: timed(() => store.call('listTargets', ['topics', query, FIRST_100])),
      [`relationships, ${size}-character search`]: timed(() => store.call('listTargets', ['relationships', query, FIRST_100])),
      [`index counts, ${size}-character search`]: timed(() => store.call('queryIndex', [query, { sections: ['counts', 'axisCounts'] }])),
    };
    for (const [name, ms] of Object.entries(lines)) counted[name] = { ms, page, matches: searchPage(store, term).totalCount };
  }
  store.close();
  return { result, labels, frequent, counted };
}

await run('vault_scale', () => {
  const { result: small, labels: smallLabels, frequent: smallFrequent, counted: smallCounted } = measure(SMALL);
  const { result: large, labels: largeLabels, frequent: largeFrequent, counted: largeCounted } = measure(LARGE);
  let worst = 0;
  for (const name of Object.keys(small)) {
    const ratio = measured(`${name} at ${LARGE}`, large[name]) / measured(`${name} at ${SMALL}`, small[name]);
    worst = Math.max(worst, ratio);
    console.log(`${name}: ${small[name].toFixed(3)} ms at ${SMALL}, ${large[name].toFixed(3)} ms at ${LARGE}, ratio ${ratio.toFixed(2)}`);
  }
  // The goal applies in the large vault; the small one's ratio is shown beside it.
  for (const name of Object.keys(largeCounted)) {
    const at = (counted, size) => `${counted.ms.toFixed(3)} ms against ${counted.page.toFixed(3)} ms for the page `
      + `(${counted.matches} matches) at ${size}, ratio ${(counted.ms / counted.page).toFixed(2)}`;
    const ratio = measured(`${name} at ${LARGE}`, largeCounted[name].ms) / measured(`the page at ${LARGE}`, largeCounted[name].page);
    worst = Math.max(worst, ratio);
    console.log(`${name}: ${at(smallCounted[name], SMALL)}; ${at(largeCounted[name], LARGE)}`);
  }
  console.log(`first 100 people and organizations (no goal): ${smallLabels.ms.toFixed(3)} ms for ${smallLabels.items} at ${SMALL}, `
    + `${largeLabels.ms.toFixed(3)} ms for ${largeLabels.items} at ${LARGE}`);
  console.log(`search for the frequent "${FREQUENT_TERM}" (no goal): ${smallFrequent.ms.toFixed(3)} ms for ${smallFrequent.matches} matches at ${SMALL}, ${largeFrequent.ms.toFixed(3)} ms for ${largeFrequent.matches} matches at ${LARGE}`);

  const importTarget = openVault('import');
  const importBundle = generateBundle({ workspaceId: WORKSPACE_ID, count: IMPORTED, seed: 5 });
  const start = performance.now();
  const imported = importTarget.call('importBundle', [{ bundle: importBundle, expectedDataRevision: 0 }]);
  const importMs = performance.now() - start;
  const state = importTarget.call('state', []);
  importTarget.close();
  console.log(`import of ${IMPORTED} records: ${importMs.toFixed(0)} ms, ${imported.imported} imported, data revision ${state.dataRevision} (one transaction: ${state.dataRevision === 1})`);
  if (state.dataRevision !== 1) worst = Math.max(worst, Number.POSITIVE_INFINITY);

  report('vault_scale', worst, GOAL);
});
