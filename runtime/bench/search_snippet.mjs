// Cost of a search whose hits lie at the far end of long records, with and
// without one dotted capital I ("İ", which grows in lower case) at the start
// of each record: 30 records of 200,000 characters in each of two vaults that
// differ only by that letter, the same search in both, in turns on one
// processor, each side keeping its fastest round. The search over the records
// holding the letter must cost at most twice as much.
//
//   node runtime/bench/search_snippet.mjs [--characters 200000] [--quick]
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { performance } from 'node:perf_hooks';
import { openVaultStore } from '../server/src/vault/index.mjs';
import { randomSource } from '../tools/generate_vault.mjs';
import { measured, onOneProcessor, report, run, size } from './bench_run.mjs';

const WORKSPACE_ID = 'b2721c91-23b0-41ce-9843-dc5a9c902386';
const GOAL = 2;
const charactersArg = process.argv.indexOf('--characters');
const CHARACTERS = charactersArg > 0 ? Number(process.argv[charactersArg + 1]) : size(200_000, 5_000);
const RECORDS = size(30, 3);
const ROUNDS = size(11, 1);
// A word no generated text holds, so that the search finds exactly the long records.
const TERM = '뷁햏쀍';

const pinned = onOneProcessor();

const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'korvid-search-snippet-'));
process.on('exit', () => fs.rmSync(folder, { recursive: true, force: true }));

const WORDS = ['오늘은', '회의에서', '나온', '의견을', '정리했다', '다음', '주까지', '초안을', '보내기로', '약속했다', 'Meeting',
  'notes', 'Budget', 'Review', '예산', '항목을', '다시', '확인해야', '한다', '참고', '자료를', '읽고', '핵심', '내용을'];

// Sentences of common words, Korean and English, `count` characters long.
function proseText(count, random) {
  const parts = [];
  let length = 0;
  while (length < count) {
    const words = [];
    for (let n = 3 + random.int(8); n > 0; n -= 1) words.push(random.pick(WORDS));
    const sentence = `${words.join(' ')}.${random.chance(0.1) ? '\n\n' : ' '}`;
    parts.push(sentence);
    length += sentence.length;
  }
  return parts.join('').slice(0, count);
}

// A vault of the long records, each body led by `lead`, the search term at its end.
function filledVault(name, lead) {
  const store = openVaultStore({
    databasePath: path.join(folder, `${name}.sqlite`), workspaceId: WORKSPACE_ID, name, timeZone: 'Asia/Seoul', create: true,
  });
  const random = randomSource(59);
  const tail = ` 결론은 ${TERM} 로 정했다.`;
  for (let i = 0; i < RECORDS; i += 1) {
    const body = `${lead}${proseText(CHARACTERS - lead.length - tail.length, random)}${tail}`;
    store.call('saveEntry', [{
      id: `long-${i}`,
      expectedRevision: null,
      record: {
        kind: 'wiki', title: `${lead}회의록 ${i}`, body, diaryDate: null, facetTargetKind: null, knowledgeMetadata: {},
        memberships: [], links: [], evidence: [], provenance: {},
      },
    }]);
  }
  return store;
}

// Milliseconds of one search and the snippets of its page.
function searchOnce(store) {
  const start = performance.now();
  const page = store.call('queryItems', [{ unit: 'all', search: TERM }, { cursor: null, limit: RECORDS }]);
  const elapsed = performance.now() - start;
  if (page.items.length !== RECORDS) throw new Error(`the search found ${page.items.length} records, not ${RECORDS}`);
  for (const item of page.items) {
    const body = item.searchMatches.find((m) => m.field === 'body');
    if (!body || !body.snippet.includes(TERM)) throw new Error(`the snippet of ${item.id} misses its hit: ${JSON.stringify(body)}`);
  }
  return elapsed;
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
