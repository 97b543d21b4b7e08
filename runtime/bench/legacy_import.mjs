// Cost per item of importing an older export, at 4,000 and at 40,000
// documents. The import mapping grows by one entry per item, so the cost per
// item must stay flat: at most 1.5 times as much in the larger archive.
//
//   node runtime/bench/legacy_import.mjs [--large 40000] [--quick]
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { performance } from 'node:perf_hooks';
import { openVaultStore } from '../server/src/vault/index.mjs';
import { measured, report, run, size } from './bench_run.mjs';

const WORKSPACE_ID = 'b2721c91-23b0-41ce-9843-dc5a9c902386';
const GOAL = 1.5;
const largeArg = process.argv.indexOf('--large');
const LARGE = largeArg > 0 ? Number(process.argv[largeArg + 1]) : size(40_000, 400);
const SMALL = LARGE / 10;

const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'korvid-legacy-import-'));
process.on('exit', () => fs.rmSync(folder, { recursive: true, force: true }));

function archive(count) {
  const documents = [];
  for (let i = 0; i < count; i += 1) {
    documents.push({ sourceId: `doc-${i}`, title: `옛 문서 ${i}`, body: `예전 본문 ${i}`, path: `notes/${i}.md` });
  }
  return { documents, events: [], schedules: [] };
}

let vaults = 0;

// Milliseconds per imported item, into a new vault.
function perItem(count) {
  vaults += 1;
  const store = openVaultStore({
    databasePath: path.join(folder, `v${vaults}.sqlite`), workspaceId: WORKSPACE_ID, name: '가져오기', timeZone: 'Asia/Seoul', create: true,
  });
  const request = { archive: archive(count), expectedDataRevision: 0 };
  const start = performance.now();
  const result = store.call('importLegacyArchive', [request]);
  const elapsed = performance.now() - start;
  store.close();
  if (result.imported !== count) throw new Error(`imported ${result.imported} of ${count}`);
  return elapsed / count;
}

// The sizes take turns, three rounds, each keeping its fastest: the
// processors of a shared machine change speed from one second to the next,
// and one try of each size compared those changes, not the sizes.
const ROUNDS = size(3, 1);

await run('legacy_import', () => {
  perItem(SMALL);  // warm-up: both sizes are timed with the code already compiled
  let small = Infinity;
  let large = Infinity;
  for (let round = 0; round < ROUNDS; round += 1) {
    small = Math.min(small, measured(`the import of ${SMALL}`, perItem(SMALL)));
    large = Math.min(large, measured(`the import of ${LARGE}`, perItem(LARGE)));
  }
  console.log(`per item: ${small.toFixed(4)} ms at ${SMALL}, ${large.toFixed(4)} ms at ${LARGE}`);
  report('legacy_import', large / small, GOAL);
});
