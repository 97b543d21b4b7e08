import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import Database from 'better-sqlite3';
import {
  openVault, tempFolder, entry, save, failureOf, WORKSPACE_ID,
} from '../testing/vault_fixture.mjs';
import { VaultStore, answerableError, MAX_CACHED_STATEMENTS } from '../server/src/vault/store.mjs';
import { MAX_STORED_DEPTH } from '../server/src/vault/validate.mjs';
import { STATUS_BY_CODE } from '../server/src/vault/errors.mjs';

const LARGEST = Number.MAX_SAFE_INTEGER;

// A map nested `depth` levels deep, itself counted as the first.
function nested(depth) {
  let value = { leaf: '끝' };
  for (let i = 1; i < depth; i += 1) value = { inner: value };
  return value;
}

// Deepest nesting of a JSON text, counting maps and lists.
function textDepth(text) {
  let depth = 0;
  let deepest = 0;
  let inString = false;
  for (let i = 0; i < text.length; i += 1) {
    const c = text[i];
    if (inString) {
      if (c === '\\') i += 1;
      else if (c === '"') inString = false;
    } else if (c === '"') inString = true;
    else if (c === '{' || c === '[') deepest = Math.max(deepest, ++depth);
    else if (c === '}' || c === ']') depth -= 1;
  }
  return deepest;
}

// Changes the vault's database behind the store's back, as another program could.
function tamper(store, ...statements) {
  const db = new Database(path.join(store.folder, 'vault.sqlite'));
  try {
    for (const [sql, ...params] of statements) db.prepare(sql).run(...params);
  } finally {
    db.close();
  }
}

test('no write takes a revision or the data revision past the largest exact integer', (t) => {
  const store = openVault(t);
  save(store, 'entry', 'w1', entry({ title: '끝 버전' }));
  tamper(store,
    ["UPDATE records SET revision = ? WHERE id = 'w1'", LARGEST],
    ['UPDATE versions SET revision = ? WHERE revision = 1', LARGEST]);
  const writes = [
    ['save', () => save(store, 'entry', 'w1', entry({ title: '다음' }), LARGEST)],
    ['delete', () => store.call('deleteRecord', [{ unit: 'entry', id: 'w1', expectedRevision: LARGEST }])],
    ['restore', () => store.call('restoreRecord', [{ unit: 'entry', id: 'w1', expectedRevision: LARGEST, fromRevision: LARGEST }])],
  ];
  for (const [name, write] of writes) {
    const error = failureOf(write);
    assert.equal(error.code, 'invalid_input', name);
    assert.equal(error.details.path, 'args[0].expectedRevision', name);
  }
  const kept = store.call('getEntry', ['w1']);
  assert.deepEqual([kept.title, kept.revision, kept.operation], ['끝 버전', LARGEST, 'create']);
  assert.equal(store.call('state', []).dataRevision, 1);

  tamper(store, ["UPDATE meta SET value = ? WHERE key = 'dataRevision'", JSON.stringify(LARGEST)]);
  const full = failureOf(() => save(store, 'entry', 'w2', entry()));
  assert.deepEqual([full.code, full.details.path], ['invalid_input', 'dataRevision']);
  assert.equal(failureOf(() => store.call('getEntry', ['w2'])).code, 'not_found');
  assert.equal(store.call('state', []).dataRevision, LARGEST);
});

test('the deepest record accepted reads back within the app nesting limit; deeper ones are refused', (t) => {
  const store = openVault(t);
  const deepest = entry({ title: '깊은 기록', extra: nested(MAX_STORED_DEPTH - 1) });
  save(store, 'entry', 'deep', deepest);
  assert.deepEqual(store.call('getEntry', ['deep']).extra, deepest.extra);
  const exported = JSON.stringify({ result: store.call('exportBundle', []) });
  // The app refuses answers nested deeper than 512 levels.
  assert.ok(textDepth(exported) <= 512, `export nests ${textDepth(exported)} levels`);

  const refused = [
    ['one level too deep', 'saveEntry', [{ id: 'w1', expectedRevision: null, record: entry({ extra: nested(MAX_STORED_DEPTH) }) }], 'args[0].record'],
    ['too deep to serialise', 'saveEntry', [{ id: 'w1', expectedRevision: null, record: entry({ extra: nested(100_000) }) }], 'args'],
    ['too deep to hash as a query', 'queryItems', [nested(100_000), {}], 'args'],
    ['a deep list', 'listTargets', ['time', { filters: { dates: JSON.parse(`${'['.repeat(50_000)}${']'.repeat(50_000)}`) } }, {}], 'args'],
  ];
  for (const [name, method, args, at] of refused) {
    const error = failureOf(() => store.call(method, args));
    assert.deepEqual([error.code, error.details.path], ['invalid_input', at], name);
  }
  assert.equal(store.call('state', []).dataRevision, 1);
  assert.equal(store.call('queryItems', [{ unit: 'all' }, {}]).totalCount, 1);
});

test("only the files' and the disk's failures are storage faults; the runtime's own keep their stack", (t) => {
  const written = [];
  const write = process.stderr.write;
  process.stderr.write = (text) => { written.push(String(text)); return true; };
  let answers;
  try {
    answers = [
      answerableError(new Database.SqliteError('disk I/O error', 'SQLITE_IOERR_FSYNC')),
      answerableError(Object.assign(new Error('no room'), { code: 'ENOSPC', syscall: 'write' })),
      answerableError(new TypeError("Cannot read properties of undefined (reading 'revision')")),
    ];
  } finally {
    process.stderr.write = write;
  }
  assert.deepEqual(answers.map((e) => e.code), ['storage', 'storage', 'internal']);
  assert.equal(written.length, 1);
  assert.match(written[0], /TypeError: Cannot read properties of undefined[\s\S]*vault_limits\.test\.mjs/);
  assert.doesNotMatch(answers[2].message, /저장소/);
});

test('every error code the runtime can answer has its own HTTP status', () => {
  const source = path.join(path.dirname(new URL(import.meta.url).pathname), '../server/src');
  const codes = new Set();
  const pattern = /(?:new VaultError\(|sendError\(response, [^,]+, |refuseAndDrop\(request, response, [^,]+, )'([a-z_]+)'/g;
  for (const file of fs.readdirSync(source, { recursive: true })) {
    if (!file.endsWith('.mjs')) continue;
    for (const match of fs.readFileSync(path.join(source, file), 'utf8').matchAll(pattern)) codes.add(match[1]);
  }
  assert.ok(codes.has('unavailable') && codes.has('internal') && codes.has('storage'), [...codes].join());
  for (const code of codes) assert.ok(Object.hasOwn(STATUS_BY_CODE, code), code);
  assert.equal(STATUS_BY_CODE.invalid_input, 400);
  assert.equal(STATUS_BY_CODE.unavailable, 503);
});

test('the prepared statement cache stays bounded and keeps what is in use', (t) => {
  const db = new Database(path.join(tempFolder(t), 'cache.sqlite'));
  t.after(() => db.close());
  const store = new VaultStore(db, { workspaceId: WORKSPACE_ID, timeZone: 'Asia/Seoul', clock: () => new Date() });
  const hot = store.sql('SELECT 0 AS n');
  // Queries with filter lists of every length each have their own text.
  for (let i = 1; i <= MAX_CACHED_STATEMENTS * 4; i += 1) {
    const text = `SELECT ? AS n WHERE 1 IN (${Array(i % 60 + 1).fill('?').join(', ')}) OR ${i} = ${i}`;
    assert.equal(store.sql(text).get(i, ...Array(i % 60 + 1).fill(1)).n, i);
    assert.equal(store.sql('SELECT 0 AS n'), hot);
  }
  assert.ok(store.statements.size <= MAX_CACHED_STATEMENTS, `${store.statements.size} statements kept`);
});
