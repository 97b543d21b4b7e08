// Cost of the reads a user waits for, at 1,000 and at 100,000 records: the
// first page of the diary collection, one entry, and a Korean search. Each
// must cost at most twice as much in the large vault (the cost follows the
// page, not the vault). Also imports a 10,000-record bundle, which must
// commit as one transaction.
//
//   node runtime/bench/vault_scale.mjs [--large 100000]
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { performance } from 'node:perf_hooks';
import { openVaultStore } from '../server/src/vault/index.mjs';
import { generateBundle, searchToken } from '../tools/generate_vault.mjs';

const WORKSPACE_ID = 'b2721c91-23b0-41ce-9843-dc5a9c902386';
const GOAL = 2;
const ROUNDS = 300;
// Calls before timing, so that both sizes are timed with the code already compiled.
const WARMUP_ROUNDS = 200;
const largeArg = process.argv.indexOf('--large');
const LARGE = largeArg > 0 ? Number(process.argv[largeArg + 1]) : 100_000;
const SMALL = 1_000;

const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'korvid-vault-scale-'));
process.on('exit', () => fs.rmSync(folder, { recursive: true, force: true }));

function openVault(name) {
  return openVaultStore({ databasePath: path.join(folder, `${name}.sqlite`), workspaceId: WORKSPACE_ID, name, timeZone: 'Asia/Seoul', create: true });
}

function filledVault(count) {
  const store = openVault(`v${count}`);
  const bundle = generateBundle({ workspaceId: WORKSPACE_ID, count, seed: 11 });
  store.call('importBundle', [{ bundle, expectedDataRevision: 0 }]);
  return { store, bundle };
}

// Median time of one call, in milliseconds.
function median(fn) {
  for (let i = 0; i < WARMUP_ROUNDS; i += 1) fn();
  const times = [];
  for (let i = 0; i < ROUNDS; i += 1) {
    const start = performance.now();
    fn();
    times.push(performance.now() - start);
  }
  times.sort((a, b) => a - b);
  return times[Math.floor(times.length / 2)];
}

const emptyFilters = { relationships: [], projects: [], resources: [], topics: [], dates: [] };
const diaryQuery = {
  unit: 'all', collection: 'all', filters: emptyFilters, search: '', formats: ['event', 'schedule', 'diary'],
  importantTargetIds: [], targetSort: 'importance_mentions',
};

function measure(count) {
  const { store, bundle } = filledVault(count);
  const middle = bundle.records.filter((r) => r.unit === 'entry')[Math.floor(bundle.records.filter((r) => r.unit === 'entry').length / 2)];
  const searched = bundle.records[Math.floor(count / 2)];
  const tokenIndex = Number(searched.id.split('-').pop());
  const token = searchToken(tokenIndex);
  const found = store.call('queryItems', [{ ...diaryQuery, formats: ['event', 'schedule', 'diary', 'wiki', 'reference'], search: token }, { cursor: null, limit: 30 }]);
  if (!found.items.some((item) => item.id === searched.id)) throw new Error(`search for ${token} missed ${searched.id}`);
  const result = {
    firstPage: median(() => store.call('queryItems', [diaryQuery, { cursor: null, limit: 30 }])),
    getEntry: median(() => store.call('getEntry', [middle.id])),
    search: median(() => store.call('queryItems', [{ ...diaryQuery, formats: ['event', 'schedule', 'diary', 'wiki', 'reference'], search: token }, { cursor: null, limit: 30 }])),
  };
  store.close();
  return result;
}

const small = measure(SMALL);
const large = measure(LARGE);
let worst = 0;
for (const name of Object.keys(small)) {
  const ratio = large[name] / small[name];
  worst = Math.max(worst, ratio);
  console.log(`${name}: ${small[name].toFixed(3)} ms at ${SMALL}, ${large[name].toFixed(3)} ms at ${LARGE}, ratio ${ratio.toFixed(2)}`);
}

const importTarget = openVault('import');
const importBundle = generateBundle({ workspaceId: WORKSPACE_ID, count: 10_000, seed: 5 });
const start = performance.now();
const imported = importTarget.call('importBundle', [{ bundle: importBundle, expectedDataRevision: 0 }]);
const importMs = performance.now() - start;
const state = importTarget.call('state', []);
importTarget.close();
console.log(`import of 10000 records: ${importMs.toFixed(0)} ms, ${imported.imported} imported, data revision ${state.dataRevision} (one transaction: ${state.dataRevision === 1})`);
if (state.dataRevision !== 1) worst = Math.max(worst, Number.POSITIVE_INFINITY);

console.log(`vault_scale ratio ${worst.toFixed(2)} goal ${GOAL.toFixed(2)}`);
