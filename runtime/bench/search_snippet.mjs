// Cost of a search whose hits lie at the far end of long records, with and
// without one dotted capital I ("İ", which grows in lower case) at the start
// of each record: 30 records of 200,000 characters in each of two vaults that
// differ only by that letter, the same search in both, in turns on one
// processor, each side keeping its fastest round. The search over the records
// holding the letter must cost at most twice as much.
//
//   node runtime/bench/search_snippet.mjs [--characters 200000] [--quick]
import { performance } from 'node:perf_hooks';
import { benchFolder, longRecordVault, searchPage } from './long_records.mjs';
import { measured, onOneProcessor, report, run, size } from './bench_run.mjs';

const GOAL = 2;
const charactersArg = process.argv.indexOf('--characters');
const CHARACTERS = charactersArg > 0 ? Number(process.argv[charactersArg + 1]) : size(200_000, 5_000);
const RECORDS = size(30, 3);
const ROUNDS = size(11, 1);

const pinned = onOneProcessor();
const folder = benchFolder('search-snippet');

function filledVault(name, lead) {
  return longRecordVault(folder, name, { lead, records: RECORDS, characters: CHARACTERS });
}

// Milliseconds of one search and the snippets of its page.
function searchOnce(store) {
  const start = performance.now();
  searchPage(store, RECORDS, 'body');
  return performance.now() - start;
}

await run('search_snippet', () => {
  const plain = filledVault('plain', '');
  const dotted = filledVault('dotted', 'İ');
  // Warm-up: both sides are timed with the code already compiled.
  searchOnce(plain);
  searchOnce(dotted);
  let plainMs = Infinity;
  let dottedMs = Infinity;
  for (let round = 0; round < ROUNDS; round += 1) {
    plainMs = Math.min(plainMs, measured('the search without the letter', searchOnce(plain)));
    dottedMs = Math.min(dottedMs, measured('the search with the letter', searchOnce(dotted)));
  }
  plain.close();
  dotted.close();
  console.log(`${RECORDS} hits of ${CHARACTERS} characters${pinned ? ' on one processor' : ''}: `
    + `${plainMs.toFixed(1)} ms without "İ", ${dottedMs.toFixed(1)} ms with one "İ" each`);
  report('search_snippet', dottedMs / plainMs, GOAL);
});
