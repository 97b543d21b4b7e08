// Vaults of long records for the search benchmarks: 200,000-character
// bodies of common words, each led by a given text (one "İ", a letter that
// grows in lower case, or nothing), the searched word in the title or at the
// far end of the body.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { openVaultStore } from '../server/src/vault/index.mjs';
import { randomSource } from '../tools/generate_vault.mjs';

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
