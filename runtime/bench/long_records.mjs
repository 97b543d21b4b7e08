// Vaults of long records for the search benchmarks: 200,000-character
// bodies of common words, each led by a given text (one "İ", a letter that
// grows in lower case, or nothing), the searched word in the title or at the
// far end of the body.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { performance } from 'node:perf_hooks';
import { openVaultStore } from '../server/src/vault/index.mjs';
import { randomSource } from '../tools/generate_vault.mjs';
import { measured, onOneProcessor, report, run, size } from './bench_run.mjs';

const WORKSPACE_ID = 'b2721c91-23b0-41ce-9843-dc5a9c902386';
// A word no generated text holds, so that the search finds exactly the long records.
export const TERM = '뷁햏쀍';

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

// A folder for the vaults of one run, removed when the program ends.
export function benchFolder(name) {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), `korvid-${name}-`));
  process.on('exit', () => fs.rmSync(folder, { recursive: true, force: true }));
  return folder;
}

// A vault of `records` records of `characters` characters, each body led by
// `lead`; the search term stands at the end of each body, or in each title
// when `termIn` is "title".
export function longRecordVault(folder, name, { lead, records, characters, termIn = 'body' }) {
  const store = openVaultStore({
    databasePath: path.join(folder, `${name}.sqlite`), workspaceId: WORKSPACE_ID, name, timeZone: 'Asia/Seoul', create: true,
  });
  const random = randomSource(59);
  const tail = termIn === 'body' ? ` 결론은 ${TERM} 로 정했다.` : '';
  for (let i = 0; i < records; i += 1) {
    const body = `${lead}${proseText(characters - lead.length - tail.length, random)}${tail}`;
    const title = termIn === 'title' ? `${lead}${TERM} 회의록 ${i}` : `${lead}회의록 ${i}`;
    store.call('saveEntry', [{
      id: `long-${i}`,
      expectedRevision: null,
      record: {
        kind: 'wiki', title, body, diaryDate: null, facetTargetKind: null, knowledgeMetadata: {},
        memberships: [], links: [], evidence: [], provenance: {},
      },
    }]);
  }
  return store;
}

// The page of one search for the term, checked to hold every record with a
// snippet of its hit in `field`.
export function searchPage(store, records, field) {
  const page = store.call('queryItems', [{ unit: 'all', search: TERM }, { cursor: null, limit: records }]);
  if (page.items.length !== records) throw new Error(`the search found ${page.items.length} records, not ${records}`);
  for (const item of page.items) {
    const match = item.searchMatches.find((m) => m.field === field);
    if (!match || !match.snippet.includes(TERM)) throw new Error(`the snippet of ${item.id} misses its hit: ${JSON.stringify(match)}`);
  }
  return page;
}

// Times the same search over two vaults of long records that differ only by
// one "İ" leading each body, in turns, each side keeping its fastest round,
// and reports the ratio of the two against `goal`. `field` is where the hits
// lie ('title' or 'body'); `hits` names them in the summary line. 30 records
// of 200,000 characters (or `--characters N`), 11 rounds; far fewer with --quick.
export async function compareWithOneLetter(name, { field, goal, hits }) {
  const charactersArg = process.argv.indexOf('--characters');
  const characters = charactersArg > 0 ? Number(process.argv[charactersArg + 1]) : size(200_000, 5_000);
  const records = size(30, 3);
  const rounds = size(11, 1);
  const pinned = onOneProcessor();
  const folder = benchFolder(name.replaceAll('_', '-'));
  const filledVault = (vault, lead) => longRecordVault(folder, vault, { lead, records, characters, termIn: field });
  const searchOnce = (store) => {
    const start = performance.now();
    searchPage(store, records, field);
    return performance.now() - start;
  };
  await run(name, () => {
    const plain = filledVault('plain', '');
    const dotted = filledVault('dotted', 'İ');
    // Warm-up: both sides are timed with the code already compiled.
    searchOnce(plain);
    searchOnce(dotted);
    let plainMs = Infinity;
    let dottedMs = Infinity;
    for (let round = 0; round < rounds; round += 1) {
      plainMs = Math.min(plainMs, measured('the search without the letter', searchOnce(plain)));
      dottedMs = Math.min(dottedMs, measured('the search with the letter', searchOnce(dotted)));
    }
    plain.close();
    dotted.close();
    console.log(`${records} ${hits} in records of ${characters} characters${pinned ? ' on one processor' : ''}: `
      + `${plainMs.toFixed(1)} ms without "İ", ${dottedMs.toFixed(1)} ms with one "İ" in each body`);
    report(name, dottedMs / plainMs, goal);
  });
}
