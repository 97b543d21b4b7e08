// Cost of saving one record at the size limit (2,000,000 characters of Korean
// text), prose-like with repeats and random, through the real runtime process
// as the app sends it, against inserting the same text into a bare table with
// the same trigram full-text index in this run, in turns on one processor,
// each side keeping its fastest round. The save must cost at most twice as
// much, and the runtime's peak memory is printed (goal: under
// 512 MB). While the large save holds the vault, a second runtime on the same
// vault (the other window) saves a small record, which must succeed.
//
//   node runtime/bench/large_write.mjs [--characters 2000000] [--quick]
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { performance } from 'node:perf_hooks';
import Database from 'better-sqlite3';
import { randomSource } from '../tools/generate_vault.mjs';
import { startRuntime, stopRuntime, operation } from '../test/support/runtime_process.mjs';
import { VAULT_DATABASE_NAME, vaultDir } from '../server/src/local_paths.mjs';
import { measured, onOneProcessor, quick, report, run, size } from './bench_run.mjs';

const WORKSPACE_ID = 'b2721c91-23b0-41ce-9843-dc5a9c902386';
const GOAL = 2;
const MEMORY_GOAL_MB = 512;
const charactersArg = process.argv.indexOf('--characters');
const CHARACTERS = charactersArg > 0 ? Number(process.argv[charactersArg + 1]) : size(2_000_000, 20_000);
// How often the bench looks whether the large save holds the vault's write lock.
const LOCK_POLL_MS = 20;
// Rounds per text. A prose save takes a few hundred milliseconds, so each
// side's fastest round needs more tries to come out of this machine's noise;
// a save of the random text takes seconds and lies far under its goal.
const ROUNDS = { prose: size(11, 1), random: size(5, 1) };

const pinned = onOneProcessor();

const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'korvid-large-write-'));
process.on('exit', () => fs.rmSync(folder, { recursive: true, force: true }));

const HANGUL_BASE = 0xac00;
const HANGUL_COUNT = 11172;
const WORDS = ['오늘은', '회의에서', '나온', '의견을', '정리했다', '다음', '주까지', '초안을', '보내기로', '약속했다', '날씨가',
  '맑아서', '잠깐', '밖에서', '걸었다', '예산', '항목을', '다시', '확인해야', '한다', '참고', '자료를', '읽고', '핵심', '내용을',
  '메모했다', '가족과', '함께', '저녁을', '먹으며', '이야기를', '나눴다', '새로운', '아이디어를', '위키에', '옮겨', '적었다'];

// Sentences of common words, with a made-up word now and then, in paragraphs.
function proseText(count, random) {
  const parts = [];
  let length = 0;
  while (length < count) {
    const words = [];
    for (let n = 3 + random.int(8); n > 0; n -= 1) {
      words.push(random.chance(0.05)
        ? String.fromCharCode(HANGUL_BASE + random.int(HANGUL_COUNT), HANGUL_BASE + random.int(HANGUL_COUNT))
        : random.pick(WORDS));
    }
    const sentence = `${words.join(' ')}.${random.chance(0.1) ? '\n\n' : ' '}`;
    parts.push(sentence);
    length += sentence.length;
  }
  return parts.join('').slice(0, count);
}

// Hangul syllables drawn at random: about as many distinct pairs and triples as characters.
function randomText(count, random) {
  const codes = new Uint16Array(count);
  for (let i = 0; i < count; i += 1) codes[i] = HANGUL_BASE + random.int(HANGUL_COUNT);
  let text = '';
  for (let i = 0; i < count; i += 65536) text += String.fromCharCode(...codes.subarray(i, i + 65536));
  return text;
}

// The same text into a bare table with the vault's trigram index, with the vault's durability.
function bareInsert(title, body) {
  const file = path.join(folder, `bare-${Math.random().toString(36).slice(2)}.sqlite`);
  const db = new Database(file);
  db.pragma('journal_mode = WAL');
  db.pragma('synchronous = FULL');
  db.exec("CREATE VIRTUAL TABLE search USING fts5 (title, summary, body, tokenize = 'trigram')");
  const insert = db.prepare('INSERT INTO search (rowid, title, summary, body) VALUES (?, ?, ?, ?)');
  const start = performance.now();
  insert.run(1, title, '', body);
  const ms = performance.now() - start;
  db.close();
  return ms;
}

function peakMemoryMb(pid) {
  const status = fs.readFileSync(`/proc/${pid}/status`, 'utf8');
  const match = /^VmHWM:\s+(\d+) kB$/m.exec(status);
  return match ? Number(match[1]) / 1024 : Number.NaN;
}

function entry(title, body) {
  return {
    kind: 'wiki', title, body, diaryDate: null, facetTargetKind: null, knowledgeMetadata: {}, memberships: [],
    links: [], evidence: [], provenance: {},
  };
}

async function call(run, method, args) {
  const answer = await operation(run.origin, method, args);
  if (answer.status !== 200) throw new Error(`${method}: ${answer.status} ${JSON.stringify(answer.body).slice(0, 300)}`);
  return answer.body.result;
}

const runtimeArgs = (...more) => ['--workspace', WORKSPACE_ID, '--name', '큰 기록', '--time-zone', 'Asia/Seoul', ...more];
const random = randomSource(29);
const texts = { prose: proseText(CHARACTERS, random), random: randomText(CHARACTERS, random) };

const data = fs.mkdtempSync(path.join(folder, 'data-'));
const vaultPath = path.join(vaultDir(WORKSPACE_ID, { LOCALAPPDATA: data }), VAULT_DATABASE_NAME);

// Resolves once another connection holds the vault's write lock (the large
// save has begun its transaction), or once `done()` says the save has ended.
async function writeLockTaken(databasePath, done) {
  const probe = new Database(databasePath, { timeout: 0 });
  try {
    while (!done()) {
      try {
        probe.exec('BEGIN IMMEDIATE');
        probe.exec('ROLLBACK');
      } catch (error) {
        if (error.code === 'SQLITE_BUSY') return true;
        throw error;
      }
      await new Promise((resolve) => { setTimeout(resolve, LOCK_POLL_MS); });
    }
    return false;
  } finally {
    probe.close();
  }
}

// One save of `body` as a new record, with the other window's small save sent
// while it runs; a small save that fails fails the benchmark.
async function timedSave(window, otherWindow, name, round, body) {
  const title = `큰 기록 (${name} ${round})`;
  const start = performance.now();
  let ms = null;
  const saving = call(window, 'saveEntry', [{ id: `large-${name}-${round}`, expectedRevision: null, record: entry(title, body) }])
    .then((saved) => { ms = performance.now() - start; return saved; });
  const during = await writeLockTaken(vaultPath, () => ms !== null);
  const otherStart = performance.now();
  const small = entry('작은 기록', '다른 창에서');
  const other = call(otherWindow, 'saveEntry', [{ id: `small-${name}-${round}`, expectedRevision: null, record: small }]).then(
    () => `saved after ${(performance.now() - otherStart).toFixed(0)} ms${during ? '' : ' (sent after the large save)'}`,
    (error) => { throw new Error(`the other window's save failed: ${error.message}`); },
  );
  const [, otherResult] = await Promise.all([saving, other]);
  return { ms, other: otherResult };
}

await run('large_write', async () => {
  if (!pinned && !quick) console.log('large_write: could not keep to one processor; times may differ by the processor');
  let worst = 0;
  const window = await startRuntime(runtimeArgs(), data);
  const otherWindow = await startRuntime(runtimeArgs('--no-create'), data);
  try {
    for (const [name, body] of Object.entries(texts)) {
      const bare = [];
      const saves = [];
      const others = [];
      // In turns, so that both sides see the same machine; each keeps its fastest round.
      for (let round = 0; round < ROUNDS[name]; round += 1) {
        bare.push(bareInsert(`큰 기록 (${name} ${round})`, body));
        const { ms, other } = await timedSave(window, otherWindow, name, round, body);
        saves.push(ms);
        others.push(other);
      }
      const save = measured(`the ${name} save`, Math.min(...saves));
      const bareMs = measured(`the bare ${name} insert`, Math.min(...bare));
      const ratio = save / bareMs;
      worst = Math.max(worst, ratio);
      console.log(`${name}: save ${save.toFixed(0)} ms, bare trigram insert ${bareMs.toFixed(0)} ms (fastest of `
        + `${ROUNDS[name]}), ratio ${ratio.toFixed(2)}; other window's saves: ${others.join(', ')}`);
    }
    const peak = measured('the runtime\'s peak memory', peakMemoryMb(window.child.pid));
    console.log(`runtime peak memory: ${peak.toFixed(0)} MB (goal: under ${MEMORY_GOAL_MB} MB)`);
    if (!(peak < MEMORY_GOAL_MB)) worst = Math.max(worst, Number.POSITIVE_INFINITY);
    // A save answers without the record; each is read back once the peak is taken.
    for (const [name, body] of Object.entries(texts)) {
      for (let round = 0; round < ROUNDS[name]; round += 1) {
        const saved = await call(window, 'getEntry', [`large-${name}-${round}`]);
        if (saved.body !== body) throw new Error(`${name}: the saved body has ${saved.body.length} characters, not the ones sent`);
      }
    }
  } finally {
    await stopRuntime(window);
    await stopRuntime(otherWindow);
  }
  report('large_write', worst, GOAL);
});
