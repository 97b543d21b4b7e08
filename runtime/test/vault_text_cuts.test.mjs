import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import Database from 'better-sqlite3';
import { openVault, tempFolder, entry, save } from '../testing/vault_fixture.mjs';
import { SCHEMA_VERSION } from '../server/src/vault/schema.mjs';
import { VaultStore } from '../server/src/vault/store.mjs';
import { sliceWhole, findIgnoringCase, lowerCasePlaceByPieces } from '../server/src/vault/text.mjs';
import { randomSource } from '../tools/generate_vault.mjs';

const EMOJI = '😀';
const LONE_HALF = /[\ud800-\udbff](?![\udc00-\udfff])|(?<![\ud800-\udbff])[\udc00-\udfff]/;

function assertWhole(text, label) {
  assert.equal(typeof text, 'string', label);
  assert.ok(!LONE_HALF.test(text), `${label}: ${JSON.stringify(text)}`);
}

test('cuts move inward off the middle of a character and never grow', () => {
  const cases = [
    // text, start, end, expected
    [`${EMOJI}ab`, 1, 4, 'ab'],
    [`${EMOJI}ab`, 1, 3, 'a'],
    [`ab${EMOJI}`, 0, 3, 'ab'],
    [`a${EMOJI}${EMOJI}b`, 2, 4, ''],
    [`a${EMOJI}${EMOJI}b`, 1, 4, EMOJI],
    [`a${EMOJI}${EMOJI}b`, 2, 5, EMOJI],
    [`${EMOJI}`, 1, 1, ''],
    [`${EMOJI}`, 0, 1, ''],
    [`${EMOJI}`, 0, 2, EMOJI],
    ['\u00a0\u2028&%1', 1, 3, '\u2028&'],
    ['abc', -5, 99, 'abc'],
  ];
  for (const [text, start, end, expected] of cases) {
    assert.equal(sliceWhole(text, start, end), expected, `${JSON.stringify(text)} ${start}..${end}`);
  }
});

test('search snippets hold whole characters wherever an emoji meets the cut', (t) => {
  const store = openVault(t);
  // Each body puts an emoji across the snippet's start or end at some offset.
  const bodies = [];
  for (let before = 38; before <= 41; before += 1) bodies.push(`x${EMOJI}${'b'.repeat(before)}needle`);
  for (let after = 38; after <= 41; after += 1) bodies.push(`needle${'b'.repeat(after)}${EMOJI}tail`);
  bodies.push(`${EMOJI}${'b'.repeat(39)}needle`);
  bodies.push(`\ufeff${'\r\n'.repeat(20)}${EMOJI}${'\u00a0'.repeat(19)}needle%1&`);
  bodies.forEach((body, index) => save(store, 'entry', `w${index}`, entry({ title: '제목', body })));
  const page = store.call('queryItems', [{ unit: 'all', search: 'needle' }, {}]);
  assert.equal(page.items.length, bodies.length);
  for (const item of page.items) {
    const [match] = item.searchMatches.filter((m) => m.field === 'body');
    assert.ok(match, item.id);
    assertWhole(match.snippet, item.id);
    assert.ok(match.snippet.includes('needle'), item.id);
    // The answer's JSON text holds no escape of half a character either.
    assert.doesNotMatch(JSON.stringify(match.snippet), /\\ud[89ab]/i, item.id);
  }
});

test('a derived summary holds whole characters at its cut', (t) => {
  const store = openVault(t);
  for (let lead = 158; lead <= 161; lead += 1) {
    const body = `# ${'a'.repeat(lead)}${EMOJI.repeat(4)}\nmore`;
    const saved = save(store, 'entry', `s${lead}`, entry({ title: '요약', body }));
    const item = store.call('queryItems', [{ unit: 'all', search: '' }, {}]).items.find((i) => i.id === `s${lead}`);
    assert.ok(item, `s${lead}`);
    assertWhole(item.summary, `s${lead}`);
    assert.ok(item.summary.endsWith('…'), `s${lead}`);
    assert.ok(item.summary.length <= 161, `s${lead}`);
    assert.equal(saved.revision, 1);
  }
});

test('a derived summary is the first line with text, without heading marks or surrounding space', (t) => {
  const store = openVault(t);
  const cases = [
    ['# 제목\n본문', '제목'],
    ['\r\n\r\n## 둘째 줄  \r\n셋째', '둘째 줄'],
    ['\n \u00a0\t\n###\n\ufeff  끝줄', '끝줄'],
    ['한 줄\u2028같은 줄\n다음', '한 줄\u2028같은 줄'],
    ['#태그처럼\n다음', '태그처럼'],
    ['\n\n', ''],
    ['', ''],
  ];
  cases.forEach(([body, summary], index) => {
    save(store, 'entry', `f${index}`, entry({ title: '요약', body }));
  });
  const items = store.call('queryItems', [{ unit: 'all', search: '' }, {}]).items;
  cases.forEach(([body, summary], index) => {
    assert.equal(items.find((i) => i.id === `f${index}`)?.summary, summary, JSON.stringify(body));
  });
});

// Front matter is the document's metadata, not its text: a list shows the
// line after it, or the front matter's own summary when that is a text.
test('a summary is taken after front matter, or from its own summary text', (t) => {
  const store = openVault(t);
  const after = '\n# 제목\n본문';
  const cases = [
    ['---\ntitle: A\ntags: [a, b]\n---' + after, '제목'],
    ['---\n---\n\n본문만', '본문만'],
    ['\ufeff --- \r\ntitle: A\r\n...\r\n\r\n첫 줄\r\n', '첫 줄'],
    ['---\ntitle: A\nsummary: 짧은 요약 # 주석\n---' + after, '짧은 요약'],
    ['---\nsummary: "따옴표 \\"안\\" \\u00e9"\n---' + after, '따옴표 "안" \u00e9'],
    ["---\nsummary: 'it''s'\n---" + after, "it's"],
    ['---\nsummary: |\n  첫째 줄\n  둘째 줄\n---' + after, '첫째 줄'],
    ['---\nsummary: >-\n  접힌\n  요약\n\n  다음 문단\n---' + after, '접힌 요약'],
    // Not a text: the first line after the front matter.
    ['---\nsummary: 12\n---' + after, '제목'],
    ['---\nsummary: null\n---' + after, '제목'],
    ['---\nsummary: ""\n---' + after, '제목'],
    ['---\nsummary:\n  - a\n---' + after, '제목'],
    ['---\nsummary: [a]\n---' + after, '제목'],
    ['---\nmeta:\n  summary: 안쪽\n---' + after, '제목'],
    // No front matter: its lines are the text.
    ['----\n본문', '----'],
    ['---\ntitle: 닫히지 않음', '---'],
  ];
  cases.forEach(([body], index) => save(store, 'entry', `m${index}`, entry({ title: '요약', body })));
  save(store, 'entry', 'own', entry({ title: '요약', body: '---\nsummary: 앞부분\n---\n본문', knowledgeMetadata: { summary: '기록의 요약' } }));
  const items = store.call('queryItems', [{ unit: 'all', search: '' }, { limit: 100 }]).items;
  cases.forEach(([body, summary], index) => {
    assert.equal(items.find((i) => i.id === `m${index}`)?.summary, summary, JSON.stringify(body));
  });
  assert.equal(items.find((i) => i.id === 'own').summary, '기록의 요약');
  // The lists and the search read the same summary.
  const found = store.call('queryItems', [{ unit: 'all', search: '짧은 요약' }, {}]).items;
  assert.deepEqual(found.map((i) => i.id), ['m3']);
});

test('a vault that lists entries by their front matter\'s "---" lists them by their text once it is opened', (t) => {
  const folder = tempFolder(t);
  const first = openVault(t, { folder });
  save(first, 'entry', 'fm', entry({ title: '문서', body: '---\ntitle: A\n---\n첫 줄' }));
  save(first, 'entry', 'open', entry({ title: '열린 문서', body: '---\n닫히지 않음' }));
  first.close();
  // The vault as an earlier version left it: the summary and its search text.
  const db = new Database(path.join(folder, 'vault.sqlite'));
  const old = new VaultStore(db, {});
  const rid = db.prepare("SELECT rid FROM records WHERE id = 'fm'").pluck().get();
  db.transaction(() => {
    db.prepare("UPDATE records SET summary = '---' WHERE rid = ?").run(rid);
    old.indexSearch(rid, { title: '문서', summary: '---', body: '---\ntitle: A\n---\n첫 줄' });
    db.exec("UPDATE meta SET value = '3' WHERE key = 'schemaVersion'");
  })();
  db.close();

  const store = openVault(t, { folder, create: false });
  const listed = store.call('queryItems', [{ unit: 'all' }, {}]).items;
  assert.deepEqual(listed.map((i) => [i.id, i.summary]).sort(), [['fm', '첫 줄'], ['open', '---']]);
  for (const term of ['첫 줄', '첫']) {
    assert.deepEqual(store.call('queryItems', [{ unit: 'all', search: term }, {}]).items.map((i) => i.id), ['fm'], term);
  }
  assert.equal(store.call('state', []).dataRevision, 2, 'nothing is written as a change');
  store.close();
  const reopened = new Database(path.join(folder, 'vault.sqlite'));
  assert.equal(reopened.prepare("SELECT value FROM meta WHERE key = 'schemaVersion'").pluck().get(), String(SCHEMA_VERSION));
  reopened.close();
});

test('search snippets are cut around the hit when lower case changes lengths before it', (t) => {
  const store = openVault(t);
  const after = ' 회의록은 다음 주에 정리합니다. 참석자 명단과 안건은 아래에 따로 적어 둡니다.';
  const tail = after.slice(0, 40);
  const cases = [
    // label, text before the hit, the hit as written, the search term
    ['Turkish capitals', `${'İ'.repeat(60)} `, 'toplantı', 'toplantı'],
    ['a Turkish note', 'İSTANBUL İZMİR İNEBOLU İĞDIR İSPARTA İPSALA İNEGÖL İKİZDERE ', 'Toplantı', 'toplantı'],
    ['sharp s', `${'ß'.repeat(50)} `, 'Needle', 'needle'],
    ['capital sigma, final and not', `${'ΟΔΟΣ ΣΑΣ '.repeat(6)}`, 'NEEDLE', 'needle'],
    ['emoji', `${EMOJI.repeat(30)}`, 'needle', 'needle'],
    ['all of them', `${'İß Σ😀'.repeat(15)}`, 'needle', 'needle'],
    ['a hit that grows in lower case', `${'İ'.repeat(45)} `, 'İZMİR', 'İZMİR'],
  ];
  cases.forEach(([, before, hit], index) => save(store, 'entry', `c${index}`, entry({ title: '제목', body: `${before}${hit}${after}` })));
  cases.forEach(([label, before, hit, term], index) => {
    const page = store.call('queryItems', [{ unit: 'all', search: term }, {}]);
    const item = page.items.find((i) => i.id === `c${index}`);
    assert.ok(item, label);
    const [match] = item.searchMatches.filter((m) => m.field === 'body');
    assert.ok(match, label);
    const lead = sliceWhole(before, before.length - 40).replace(/\s+/g, ' ');
    assert.equal(match.snippet, `${before.length > 40 ? '…' : ''}${lead}${hit}${tail}…`, label);
  });
});

// Calls to String.prototype.toLowerCase while `fn` runs.
function lowerCaseCalls(fn) {
  const lowerCase = String.prototype.toLowerCase;
  let calls = 0;
  // eslint-disable-next-line no-extend-native
  String.prototype.toLowerCase = function counted() {
    calls += 1;
    return lowerCase.call(this);
  };
  try {
    return { result: fn(), calls };
  } finally {
    // eslint-disable-next-line no-extend-native
    String.prototype.toLowerCase = lowerCase;
  }
}

test('a search over long fields that grow in lower case finds each hit\'s place without lowering each of their characters', (t) => {
  const store = openVault(t);
  const records = 3;
  // One dotted capital I at the start of every field, the hit at the far end of the body.
  const body = `İ${'회의에서 나온 의견을 정리했다. '.repeat(6000)}결론은 needle 로 정했다.`;
  for (let i = 0; i < records; i += 1) {
    save(store, 'entry', `long${i}`, entry({ title: `İSTANBUL 회의 ${i}`, body }));
  }
  const { result: page, calls } = lowerCaseCalls(() => store.call('queryItems', [{ unit: 'all', search: 'needle' }, {}]));
  assert.equal(page.items.length, records);
  for (const item of page.items) {
    const [match] = item.searchMatches.filter((m) => m.field === 'body');
    assert.equal(match.snippet, `…${body.slice(body.indexOf('needle') - 40)}`, item.id);
  }
  // Lowered once a character, each body alone would take over 100,000 calls.
  assert.ok(calls < records * 1000, `${calls} calls to lower case for ${records} records of ${body.length} characters`);
});

// The lower case of `text` with, for each of its units, the character of the
// text that gave it: a model that maps every unit back. Where nothing grew,
// every place is the same.
function modelPlaces(text) {
  const lower = text.toLowerCase();
  if (lower.length === text.length) return { text, lower, from: null, to: null };
  const from = [];
  const to = [];
  let at = 0;
  for (const character of text) {
    for (let i = 0; i < character.toLowerCase().length; i += 1) {
      from.push(at);
      to.push(at + character.length);
    }
    at += character.length;
  }
  return { text, lower, from, to };
}

function modelFind(places, term) {
  const needle = term.toLowerCase();
  const index = places.lower.indexOf(needle);
  if (index < 0) return null;
  if (places.from === null) {
    // Whole characters: a term that is half of a pair is placed on the pair.
    const [start, end] = [index, index + needle.length];
    const splits = (at) => at > 0 && at < places.text.length && /[\udc00-\udfff]/u.test(places.text[at])
      && /[\ud800-\udbff]/u.test(places.text[at - 1]);
    return [splits(start) ? start - 1 : start, splits(end) ? end + 1 : end];
  }
  return [places.from[index], places.to[index + needle.length - 1]];
}

test('a hit is placed in the text itself whatever grows in lower case before it, found among the dotted capital Is or walked in pieces', () => {
  const random = randomSource(59);
  // Characters that grow, keep or change in lower case, pairs and lone halves, and the terms' own letters.
  const letters = ['İ', 'İ', 'I', 'i', 'ß', 'Σ', 'ς', EMOJI, '\u0307', '\ud83d', '\ude00', 'a', 'N', 'e', 'd', 'l', ' ', '\u00a0', '회'];
  const terms = ['needle', 'İ', 'i\u0307', '\u0307', 'ΣA', `${EMOJI}n`, `n${EMOJI}`, 'i\u0307ne', 'nİ', '\ud83d', '\ude00'];
  // Lengths around the walk's piece sizes, and a few long ones.
  const lengths = [1, 2, 63, 64, 65, 127, 8191, 8192, 8193, 8256, 16383, 16384, 16385, 20000, 40000];
  let compared = 0;
  const check = (text) => {
    const places = modelPlaces(text);
    for (const term of terms) {
      const expected = modelFind(places, term);
      const shown = `${JSON.stringify(term)} in a text of ${text.length} units`;
      assert.deepEqual(findIgnoringCase(text, term), expected, shown);
      if (!expected || places.from === null) continue;
      compared += 1;
      // Walked a piece at a time, as a text where something other than a dotted capital I grew would be.
      const index = places.lower.indexOf(term.toLowerCase());
      const first = lowerCasePlaceByPieces(text, index);
      const last = lowerCasePlaceByPieces(text, index + term.toLowerCase().length - 1, first);
      assert.deepEqual([first.start, last.end], expected, `${shown}, walked`);
    }
  };
  // An emoji across each place where the walk cuts its pieces.
  for (const cut of [64, 128, 8192, 8256, 16384, 32768]) {
    for (let at = cut - 3; at <= cut + 1; at += 1) check(`İ${'a'.repeat(at - 1)}${EMOJI}needle${EMOJI}`);
  }
  // A long text is lowered a piece at a time: a hit across the cut between
  // two pieces, and capital sigmas whose lower case depends on the letters
  // beside them on either side of it.
  for (let at = 16384 - 8; at <= 16384 + 2; at += 1) {
    check(`${'a'.repeat(at)}ΣAneedleΣ ${'b'.repeat(20000)}`);
    check(`${'İ'.repeat(at)}ΟΔΟΣ ΣΑΣ needle`);
  }
  for (let round = 0; round < 200; round += 1) {
    const length = round < lengths.length * 4 ? lengths[round % lengths.length] : 1 + random.int(3000);
    const parts = [];
    let size = 0;
    while (size < length) {
      const part = random.chance(0.02) ? random.pick(terms) : random.pick(letters);
      parts.push(part);
      size += part.length;
    }
    // A run of the same growing letter now and then, so that hits lie far from where the two texts part.
    if (random.chance(0.2)) parts.splice(random.int(parts.length), 0, 'İ'.repeat(random.int(9000)));
    check(parts.join(''));
  }
  assert.ok(compared > 500, `only ${compared} hits compared`);
});

// The length of all text lowered while `fn` runs.
function loweredUnits(fn) {
  const lowerCase = String.prototype.toLowerCase;
  let units = 0;
  // eslint-disable-next-line no-extend-native
  String.prototype.toLowerCase = function counted() {
    units += this.length;
    return lowerCase.call(this);
  };
  try {
    return { result: fn(), units };
  } finally {
    // eslint-disable-next-line no-extend-native
    String.prototype.toLowerCase = lowerCase;
  }
}

test('a search lowers a long field only up to its first hit, and of several terms the first one held wins', (t) => {
  const store = openVault(t);
  const prose = '회의에서 나온 의견을 정리했다. '.repeat(12000);
  const cases = [
    // label, body, search, the body's snippet holds, most units lowered
    ['an early hit, a growing letter far after it', `결론은 alphaword 로 정했다. ${prose}İ`, 'alphaword', 'alphaword', 20000],
    ['the first term wins though it comes late', `deltaword ${prose} Gammaword`, 'gammaword deltaword', 'Gammaword', 3 * prose.length],
  ];
  cases.forEach(([, body], index) => save(store, 'entry', `c${index}`, entry({ title: '제목 gammaword', body })));
  cases.forEach(([label, , search, hit, most], index) => {
    const { result: page, units } = loweredUnits(() => store.call('queryItems', [{ unit: 'all', search }, {}]));
    const item = page.items.find((i) => i.id === `c${index}`);
    assert.ok(item, label);
    const [match] = item.searchMatches.filter((m) => m.field === 'body');
    assert.ok(match?.snippet.includes(hit), `${label}: ${match?.snippet}`);
    assert.ok(units <= most, `${label}: ${units} units lowered`);
  });
});

