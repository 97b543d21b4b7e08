// Seeded generator of realistic vault content: Korean and English text, facet
// targets (people, organizations, projects, resources, topics), events,
// schedules, diary, wiki and reference entries, links and memberships.
//
//   node runtime/tools/generate_vault.mjs --out vault.sqlite --count 1000 [--seed 7]
//     [--workspace <uuid>]
//
// As a module: `generateBundle({ workspaceId, count, seed })` gives a
// "quillon-diary-v1" bundle; `searchToken(i)` the word only record i holds;
// `RARE_TERMS` short words that only the first ten generated records hold,
// whatever the vault's size.
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const HANGUL_BASE = 0xac00;
const HANGUL_COUNT = 11172;

// mulberry32: small, fast and good enough to make content, never secrets.
export function randomSource(seed) {
  let state = seed >>> 0;
  const next = () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let x = state;
    x = Math.imul(x ^ (x >>> 15), x | 1);
    x ^= x + Math.imul(x ^ (x >>> 7), x | 61);
    return ((x ^ (x >>> 14)) >>> 0) / 4294967296;
  };
  next.int = (n) => Math.floor(next() * n);
  next.pick = (list) => list[next.int(list.length)];
  next.chance = (p) => next() < p;
  return next;
}

// A three-syllable word that only record i holds, so a search can find one
// record in a vault of any size.
export function searchToken(i) {
  const syllable = (n) => String.fromCharCode(HANGUL_BASE + (n % HANGUL_COUNT));
  return `뷁${syllable(i * 5 + 3)}${syllable(Math.floor(i / HANGUL_COUNT) * 13 + 5)}`;
}

// Characters that no other generated text holds (the tokens use every Hangul
// syllable once a vault is large enough).
export const RARE_TERMS = { one: '㉿', two: '龘靐' };
const RARE_RECORDS = 10;

const FAMILY = ['김', '이', '박', '최', '정', '강', '조', '윤', '장', '임', '한', '오', '서', '신', '권'];
const GIVEN = ['서연', '민준', '지우', '하준', '도윤', '서윤', '예준', '하은', '시우', '지호', '수아', '유진', '현우', '지민'];
const ORGS = ['한빛 연구소', '푸른바다 협동조합', 'Northwind Labs', '새벽 출판사', '도시재생센터', 'Acme Korea', '마을 도서관'];
const PROJECTS = ['웹사이트 개편', '연례 보고서', 'Mobile App v2', '데이터 이전', '교육 프로그램', '정원 가꾸기', '번역 작업', 'Budget 2026'];
const RESOURCES = ['회의실 A', '공용 노트북', '프로젝터', '법인 차량', 'Shared Drive', '3D 프린터', '카메라 장비'];
const TOPICS = ['건강', '독서', '여행', '재무', '글쓰기', 'Machine Learning', '요리', '운동', '육아', '철학'];
const PLACES = ['서울', '부산', '제주', '대전', '광주', 'Seoul Station', '판교', '강릉'];
const ACTIVITIES = ['회의', '점심 약속', '산책', '발표 준비', '코드 리뷰', '병원 진료', '장보기', '워크숍', '인터뷰', 'call with partners'];
const SENTENCES = [
  '오늘은 생각보다 일이 많아서 저녁 늦게까지 정리했다.',
  '다음 주까지 초안을 보내기로 약속했다.',
  '회의에서 나온 의견을 표로 정리해 두었다.',
  '날씨가 맑아서 잠깐 밖에서 걸었다.',
  '예산 항목을 다시 확인해야 한다.',
  'We agreed to revisit the timeline next month.',
  '참고 자료를 읽고 핵심 내용을 메모했다.',
  '작은 실수가 있었지만 금방 바로잡았다.',
  'The draft needs another pass before review.',
  '새로운 아이디어를 위키에 옮겨 적었다.',
  '가족과 함께 저녁을 먹으며 이야기를 나눴다.',
  '다음 단계는 담당자와 일정을 맞추는 것이다.',
];

function paragraph(random, sentences) {
  const parts = [];
  for (let i = 0; i < sentences; i += 1) parts.push(random.pick(SENTENCES));
  return parts.join(' ');
}

function dateOf(random) {
  const year = 2018 + random.int(9);
  const month = 1 + random.int(12);
  const day = 1 + random.int(28);
  return `${year}-${String(month).padStart(2, '0')}-${String(day).padStart(2, '0')}`;
}

function targetsFor(count, random) {
  // Roughly one target per 50 records, at least a handful of each kind.
  const per = Math.max(4, Math.min(400, Math.floor(count / 250)));
  const targets = [];
  const add = (kind, label, i) => targets.push({ id: `${kind}-${i}`, kind, label });
  for (let i = 0; i < per; i += 1) add('person', `${random.pick(FAMILY)}${random.pick(GIVEN)}`, i);
  for (let i = 0; i < Math.ceil(per / 3); i += 1) add('organization', `${random.pick(ORGS)} ${i + 1}`, i);
  for (let i = 0; i < per; i += 1) add('project', `${random.pick(PROJECTS)} ${i + 1}`, i);
  for (let i = 0; i < Math.ceil(per / 2); i += 1) add('resource', `${random.pick(RESOURCES)} ${i + 1}`, i);
  for (let i = 0; i < per; i += 1) add('topic', `${random.pick(TOPICS)} ${i + 1}`, i);
  return targets;
}

function common(random, targets, earlier) {
  const memberships = [];
  for (let m = random.int(4); m > 0; m -= 1) {
    const target = random.pick(targets);
    const membership = { kind: target.kind, targetId: target.id };
    if (target.kind === 'person' || target.kind === 'organization') membership.role = random.pick(['참석', '담당', 'owner', '검토']);
    memberships.push(membership);
  }
  const links = [];
  for (let l = earlier.length > 0 ? random.int(3) : 0; l > 0; l -= 1) {
    const other = random.pick(earlier);
    links.push({ relation: random.pick(['origin', 'context', 'realization']), unit: other.unit, id: other.id, revision: null });
  }
  return { memberships, links, evidence: [], provenance: {} };
}

function makeRecord(i, random, targets, earlier) {
  const token = i < RARE_RECORDS ? `${searchToken(i)} ${RARE_TERMS.one} ${RARE_TERMS.two}` : searchToken(i);
  const roll = random();
  const date = dateOf(random);
  const activity = random.pick(ACTIVITIES);
  const person = random.pick(targets.filter((t) => t.kind === 'person'));
  if (roll < 0.55) {
    return {
      unit: 'event', id: `event-${i}`,
      record: {
        kind: 'event', title: `${person.label}와 ${activity}`, summary: `${random.pick(PLACES)}에서 ${activity}. ${paragraph(random, 2)} ${token}`,
        time: random.chance(0.93) ? { kind: 'date', date } : { kind: 'unknown' }, summaryKind: 'editorial', conversion: null,
        caution: '', sections: [], actions: [], arrival: [], outlook: [], ...common(random, targets, earlier),
      },
    };
  }
  if (roll < 0.7) {
    const status = random.pick(['tentative', 'confirmed', 'confirmed', 'completed', 'needs_confirmation']);
    return {
      unit: 'schedule', id: `schedule-${i}`,
      record: {
        title: `${activity} 계획 ${token}`, status, precision: 'date', rawWhen: `${date} 즈음`, localDate: date,
        localTime: random.chance(0.5) ? `${String(8 + random.int(11)).padStart(2, '0')}:00` : null, utcOffsetMinutes: 540,
        startInstant: null, endInstant: null, participants: [], project: null, location: random.pick(PLACES),
        inputOrigin: 'app_user', ...common(random, targets, earlier),
      },
    };
  }
  const kind = roll < 0.82 ? 'diary' : roll < 0.95 ? 'wiki' : 'reference';
  const metadata = kind === 'wiki' && random.chance(0.1) ? { goal: { status: 'active', targetDate: dateOf(random) } } : {};
  return {
    unit: 'entry', id: `entry-${i}`,
    record: {
      kind, title: kind === 'diary' ? `${date} 일기` : `${random.pick(TOPICS)} 노트 ${i}`,
      body: `# ${activity}\n\n${paragraph(random, 4)}\n\n${paragraph(random, 3)}\n\n검색용 표식: ${token}\n`,
      diaryDate: kind === 'diary' ? date : null, facetTargetKind: null, knowledgeMetadata: metadata,
      ...common(random, targets, earlier),
    },
  };
}

// Records first, targets' own wiki entries among them (about two in three
// targets have one), all as single-version records.
export function generateRecords({ count, seed = 1 }) {
  const random = randomSource(seed);
  const targets = targetsFor(count, random);
  const records = [];
  const earlier = [];
  targets.forEach((target, i) => {
    if (records.length >= count || !random.chance(0.66)) return;
    records.push({
      unit: 'entry', id: target.id,
      record: {
        kind: 'wiki', title: target.label, body: random.chance(0.7) ? `${target.label}에 대한 정리.\n\n${paragraph(random, 2)}` : '',
        diaryDate: null, facetTargetKind: target.kind, knowledgeMetadata: {}, memberships: [], links: [], evidence: [], provenance: {},
      },
      index: i,
    });
  });
  for (let i = 0; records.length < count; i += 1) {
    const item = makeRecord(i, random, targets, earlier);
    records.push(item);
    earlier.push(item);
    if (earlier.length > 200) earlier.shift();
  }
  return records;
}

export function generateBundle({ workspaceId, count, seed = 1, recordedAt = '2026-01-01T00:00:00.000Z' }) {
  return {
    format: 'quillon-diary-v1',
    workspace: { id: workspaceId, name: '생성된 보관함', timeZone: 'Asia/Seoul' },
    records: generateRecords({ count, seed }).map(({ unit, id, record }) => ({
      unit, id, versions: [{ revision: 1, operation: 'create', recordedAt, record }],
    })),
  };
}

function parseArgs(argv) {
  const options = { count: 1000, seed: 1, workspace: 'b2721c91-23b0-41ce-9843-dc5a9c902386', out: null };
  for (let i = 0; i < argv.length; i += 2) {
    const key = argv[i].replace(/^--/, '');
    if (!Object.hasOwn(options, key)) throw new Error(`unknown option ${argv[i]}`);
    options[key] = key === 'count' || key === 'seed' ? Number(argv[i + 1]) : argv[i + 1];
  }
  if (!options.out || !Number.isSafeInteger(options.count) || options.count < 0) throw new Error('usage: --out FILE --count N [--seed S] [--workspace UUID]');
  return options;
}

if (process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const { openVaultStore } = await import('../server/src/vault/index.mjs');
  const options = parseArgs(process.argv.slice(2));
  const store = openVaultStore({ databasePath: options.out, workspaceId: options.workspace, name: '생성된 보관함', timeZone: 'Asia/Seoul', create: true });
  const bundle = generateBundle({ workspaceId: options.workspace, count: options.count, seed: options.seed });
  const result = store.call('importBundle', [{ bundle, expectedDataRevision: store.call('state', []).dataRevision }]);
  store.close();
  console.log(`generated ${result.imported} records into ${options.out}`);
}
