import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { after, describe, test } from 'node:test';

import Database from 'better-sqlite3';

import {
  CAPABILITY,
  LOCAL_RUNTIME,
  livingChildren,
  makeDataFolder,
  operation,
  request,
  spawnScript,
  startRuntime,
  stopRuntime,
} from './support/runtime_process.mjs';
import { VAULT_DATABASE_NAME, vaultDir } from '../server/src/local_paths.mjs';

const HOLD_VAULT = path.join(path.dirname(LOCAL_RUNTIME), '../../testing/hold_vault.mjs');
const VAULT_ID = 'b2721c91-23b0-41ce-9843-dc5a9c902386';
const OTHER_ID = '0f8fad5b-d9cb-469f-a165-70867728950e';
const vaultArgs = (id = VAULT_ID, name = '내 보관함') => [
  '--workspace', id, '--name', name, '--time-zone', 'Asia/Seoul',
];

// An operation whose request is known to have been handed to the connection
// whole (`flushed`) before its answer (`answer`) comes.
function operationSent(origin, method, args) {
  let flushed;
  const answer = new Promise((resolve, reject) => {
    const body = JSON.stringify({ method, args });
    const req = http.request(`${origin}/diary/operations`, {
      method: 'POST',
      agent: false,
      headers: { Authorization: `Bearer ${CAPABILITY}`, 'Content-Type': 'application/json; charset=utf-8' },
    }, (res) => {
      const chunks = [];
      res.on('data', (chunk) => chunks.push(chunk));
      res.on('end', () => resolve({ status: res.statusCode, body: JSON.parse(Buffer.concat(chunks).toString('utf8')) }));
    });
    flushed = once(req, 'finish');
    req.on('error', reject);
    req.end(body);
  });
  return { flushed, answer };
}

after(() => {
  // A test that failed halfway leaves its runtime running: stopped here, so
  // that the file ends with the failure instead of waiting on the child.
  const living = livingChildren();
  for (const child of living) child.kill('SIGKILL');
  assert.deepEqual(living, [], 'a runtime outlived the tests');
});

describe('command line', () => {
  test('refuses anything but the fixed arguments with exit code 2', async () => {
    const data = makeDataFolder();
    const cases = [
      [],
      [...vaultArgs(), '--verbose'],
      ['--workspace', VAULT_ID, '--name', 'a', '--time-zone'],
      [...vaultArgs(), '--name', 'b'],
      [...vaultArgs(), '--no-create', '--no-create'],
      vaultArgs(VAULT_ID.toUpperCase()),
      vaultArgs('../../etc'),
      vaultArgs(VAULT_ID, '   '),
      vaultArgs(VAULT_ID, 'a\tb'),
      vaultArgs(VAULT_ID, 'n'.repeat(256)),
      ['--workspace', VAULT_ID, '--name', 'a', '--time-zone', 'Mars/Olympus_Mons'],
    ];
    for (const args of cases) {
      const { code, stdout, stderr } = await spawnScript(LOCAL_RUNTIME, args, data).exited;
      assert.equal(code, 2, `${JSON.stringify(args)}: ${stderr}`);
      assert.equal(stdout, '');
      assert.notEqual(stderr, '');
    }
    assert.deepEqual(fs.readdirSync(data), [], 'nothing was created');
  });

  test('takes the value after --name as it stands', async () => {
    const data = makeDataFolder();
    const run = await startRuntime(vaultArgs(VAULT_ID, '--no-create'), data);
    const { body } = await operation(run.origin, 'state');
    assert.equal(body.result.name, '--no-create');
    assert.equal((await stopRuntime(run)).code, 0);
  });

  test('with --no-create a missing vault fails the start on standard error', async () => {
    const data = makeDataFolder();
    const run = spawnScript(LOCAL_RUNTIME, [...vaultArgs(), '--no-create'], data);
    run.child.stdin.write(`${JSON.stringify({ capability: CAPABILITY })}\n`);
    const { code, stdout, stderr } = await run.exited;
    assert.notEqual(code, 0);
    assert.equal(stdout, '');
    assert.match(stderr, /does not exist/);
    assert.equal(fs.existsSync(path.join(data, 'korvid', 'vaults', VAULT_ID)), false);
  });
});

describe('a running vault', () => {
  test('announces one loopback origin and prints nothing after it', async () => {
    const data = makeDataFolder();
    const run = await startRuntime(vaultArgs(), data);
    assert.match(run.origin, /^http:\/\/127\.0\.0\.1:[1-9][0-9]{0,4}$/);
    const { status, body } = await operation(run.origin, 'state');
    assert.equal(status, 200);
    assert.deepEqual(Object.keys(body), ['result']);
    assert.equal(body.result.workspaceId, VAULT_ID);
    assert.equal(body.result.name, '내 보관함');
    assert.equal(body.result.timeZone, 'Asia/Seoul');
    assert.match(body.result.todayDate, /^\d{4}-\d{2}-\d{2}$/);
    assert.equal(Number.isInteger(body.result.dataRevision), true);
    await operation(run.origin, 'noSuchOperation');
    const { code, stdout } = await stopRuntime(run);
    assert.equal(code, 0);
    assert.equal(stdout, `${JSON.stringify({ origin: run.origin })}\n`);
  });

  test('keeps the vault in its own folder and opens it again without creating', async () => {
    const data = makeDataFolder();
    await stopRuntime(await startRuntime(vaultArgs(VAULT_ID, '첫 이름'), data));
    const folder = path.join(data, 'korvid', 'vaults', VAULT_ID);
    assert.equal(fs.statSync(path.join(folder, 'vault.db')).isFile(), true);

    const run = await startRuntime([...vaultArgs(VAULT_ID, '다른 이름'), '--no-create'], data);
    const { body } = await operation(run.origin, 'state');
    assert.equal(body.result.name, '첫 이름');
    await stopRuntime(run);
  });

  test('answers only the capability holder, on its one path and method', async () => {
    const data = makeDataFolder();
    const run = await startRuntime(vaultArgs(), data);
    const envelope = JSON.stringify({ method: 'state', args: [] });
    const refused = [
      {},
      { Authorization: `Bearer ${CAPABILITY.slice(0, -1)}x` },
      { Authorization: `Bearer ${CAPABILITY}x` },
      { Authorization: CAPABILITY },
      { Authorization: `bearer ${CAPABILITY}` },
    ];
    for (const headers of refused) {
      const { status, body } = await request(run.origin, { headers, body: envelope });
      assert.equal(status, 401, JSON.stringify(headers));
      assert.equal(body.error.code, 'unauthorized');
    }
    // Paths and methods are not revealed to a caller without the capability.
    assert.equal((await request(run.origin, { path: '/elsewhere' })).status, 401);

    const auth = { Authorization: `Bearer ${CAPABILITY}` };
    assert.equal((await request(run.origin, { path: '/elsewhere', headers: auth, body: envelope })).status, 404);
    assert.equal((await request(run.origin, { path: '/diary/operations?x=1', headers: auth, body: envelope })).status, 404);
    const get = await request(run.origin, { method: 'GET', headers: auth });
    assert.equal(get.status, 405);
    assert.equal(get.headers.allow, 'POST');

    for (const body of ['', 'nope', '[]', '{"method":"state"}', '{"method":1,"args":[]}',
      '{"method":"state","args":{}}', '{"method":"state","args":[],"more":1}']) {
      const answer = await request(run.origin, { headers: auth, body });
      assert.equal(answer.status, 400, body);
      assert.equal(answer.body.error.code, 'invalid_input');
    }
    const unknown = await operation(run.origin, 'noSuchOperation');
    assert.equal(unknown.status, 400);
    assert.equal(unknown.body.error.code, 'invalid_input');
    assert.notEqual(unknown.body.error.message, '');
    await stopRuntime(run);
  });

  test('refuses request bodies over 128 MiB, declared or streamed', async () => {
    const data = makeDataFolder();
    const run = await startRuntime(vaultArgs(), data);
    const auth = { Authorization: `Bearer ${CAPABILITY}` };

    const declared = await new Promise((resolve, reject) => {
      const req = http.request(`${run.origin}/diary/operations`, {
        method: 'POST',
        agent: false,
        headers: { ...auth, 'Content-Length': 134217729 },
      }, (res) => {
        res.resume();
        resolve(res.statusCode);
      });
      req.on('error', reject);
      req.write('{"method":"state","args":["');
    });
    assert.equal(declared, 413);

    const streamed = await new Promise((resolve, reject) => {
      const req = http.request(`${run.origin}/diary/operations`, {
        method: 'POST',
        agent: false,
        headers: { ...auth, 'Transfer-Encoding': 'chunked' },
      }, (res) => {
        res.resume();
        resolve(res.statusCode);
      });
      req.on('error', () => {});  // the runtime drops the connection after its answer
      const chunk = Buffer.alloc(1 << 20, 0x61);
      let left = 200;
      const pump = () => {
        while (left > 0 && !req.destroyed) {
          left -= 1;
          if (!req.write(chunk)) {
            req.once('drain', pump);
            return;
          }
        }
        req.end();
      };
      pump();
      // Generous: a loaded machine streams the 200 MiB slowly.
      setTimeout(() => reject(new Error('no answer')), 120000).unref();
    });
    assert.equal(streamed, 413);
    // Still serving.
    assert.equal((await operation(run.origin, 'state')).status, 200);
    await stopRuntime(run);
  });

  test('two runtimes on one vault answer each other\'s writes, never from a stale list', async () => {
    const data = makeDataFolder();
    const first = await startRuntime(vaultArgs(), data);
    const second = await startRuntime([...vaultArgs(), '--no-create'], data);
    const record = (title, date, topic) => ({
      kind: 'diary', title, body: '', diaryDate: date, facetTargetKind: null, knowledgeMetadata: {},
      memberships: [{ kind: 'topic', targetId: topic }], links: [], evidence: [], provenance: {},
    });
    const saveIn = (run, id, title, date, topic) => operation(run.origin, 'saveEntry', [{ id, expectedRevision: null, record: record(title, date, topic) }]);
    const years = async (run) => (await operation(run.origin, 'listTargets', ['time', {}, {}])).body.result.items.map((f) => f.id);
    const topics = async (run) => (await operation(run.origin, 'listTargets', ['topics', {}, {}])).body.result.items.map((f) => f.id);

    assert.equal((await saveIn(first, 'd1', '첫 일기', '2024-05-01', '여행')).status, 200);
    assert.equal((await saveIn(first, 'd0', '앞선 일기', '2024-04-01', '여행')).status, 200);
    assert.deepEqual(await years(first), ['2024']);
    assert.deepEqual(await topics(first), ['여행']);
    const page = (await operation(first.origin, 'queryItems', [{ unit: 'entry' }, { limit: 1 }])).body.result;
    assert.equal(page.totalCount, 2);

    assert.equal((await saveIn(second, 'd2', '둘째 일기', '2025-01-02', '음식')).status, 200);
    assert.equal((await saveIn(second, 'd3', '셋째 일기', '2025-01-03', '여행')).status, 200);
    assert.deepEqual(await years(first), ['2025', '2024']);
    assert.deepEqual(await topics(first), ['여행', '음식']);
    const stale = await operation(first.origin, 'queryItems', [{ unit: 'entry' }, { limit: 1, cursor: page.nextCursor }]);
    assert.deepEqual([stale.status, stale.body.error.code, stale.body.error.details.dataRevision], [409, 'conflict', 4]);
    await stopRuntime(second);
    await stopRuntime(first);
  });

  test('a write reaches the database file itself once the next operation has answered', async () => {
    const data = makeDataFolder();
    const run = await startRuntime(vaultArgs(), data);
    const database = path.join(vaultDir(VAULT_ID, { LOCALAPPDATA: data }), VAULT_DATABASE_NAME);
    // The database file alone, without its log, as a copy that nothing else opens.
    const fileAlone = () => {
      const copy = path.join(makeDataFolder(), 'copy.sqlite');
      fs.copyFileSync(database, copy);
      const db = new Database(copy, { readonly: true });
      try {
        return db.prepare("SELECT id FROM records WHERE unit = 'entry' ORDER BY id").pluck().all();
      } finally {
        db.close();
      }
    };
    const record = { kind: 'wiki', title: '작은 문서', body: '본문', diaryDate: null, facetTargetKind: null, knowledgeMetadata: {},
      memberships: [], links: [], evidence: [], provenance: {} };
    for (const id of ['w1', 'w2']) {
      assert.equal((await operation(run.origin, 'saveEntry', [{ id, expectedRevision: null, record }])).status, 200);
      // Operations run in order: the copy into the file comes before this one.
      assert.equal((await operation(run.origin, 'state')).status, 200);
    }
    assert.deepEqual(fileAlone(), ['w1', 'w2']);
    await stopRuntime(run);
  });

  test('reads answer from the last commit while a write waits for another process\'s write lock', { timeout: 60_000 }, async (t) => {
    const data = makeDataFolder();
    const run = await startRuntime(vaultArgs(), data);
    const database = path.join(vaultDir(VAULT_ID, { LOCALAPPDATA: data }), VAULT_DATABASE_NAME);
    const record = (title) => ({ kind: 'wiki', title, body: '본문', diaryDate: null, facetTargetKind: null,
      knowledgeMetadata: {}, memberships: [], links: [], evidence: [], provenance: {} });
    assert.equal((await operation(run.origin, 'saveEntry', [{ id: 'w1', expectedRevision: null, record: record('하나') }])).status, 200);

    // Another process takes the vault's write lock and keeps it until told.
    const holder = spawn(process.execPath, [HOLD_VAULT, database], { stdio: ['pipe', 'pipe', 'inherit'] });
    t.after(() => { if (holder.exitCode === null) holder.kill('SIGKILL'); });
    const holderExited = once(holder, 'exit');
    holder.stdout.setEncoding('utf8');
    const [said] = await once(holder.stdout, 'data');
    assert.equal(said, 'held\n');

    // Each write is sent whole before anything else, so the runtime has it
    // before the reads below.
    const events = [];
    const sendWrite = async (id, title, name) => {
      const sent = operationSent(run.origin, 'saveEntry', [{ id, expectedRevision: null, record: record(title) }]);
      await sent.flushed;
      return { answer: sent.answer.then((answer) => { events.push(name); return answer; }) };
    };
    const write = (await sendWrite('w2', '둘', 'write')).answer;
    const second = (await sendWrite('w3', '셋', 'second write')).answer;
    // Every read the window sends meanwhile answers, and sees the vault as it
    // was last committed; no write has answered yet.
    for (const method of ['state', 'getEntry', 'queryItems']) {
      const args = method === 'getEntry' ? ['w1'] : method === 'queryItems' ? [{ unit: 'entry' }, { limit: 10 }] : [];
      const read = await operation(run.origin, method, args);
      events.push(method);
      assert.equal(read.status, 200, JSON.stringify(read.body));
    }
    const seen = await operation(run.origin, 'queryItems', [{ unit: 'entry' }, { limit: 10 }]);
    assert.deepEqual(seen.body.result.items.map((item) => item.id), ['w1']);
    assert.deepEqual(events, ['state', 'getEntry', 'queryItems']);

    holder.stdin.end();
    assert.deepEqual(await holderExited, [0, null]);
    const [written, after] = await Promise.all([write, second]);
    assert.deepEqual([written.status, after.status], [200, 200]);
    assert.deepEqual(events.slice(3), ['write', 'second write']);
    // Both writes landed on top of the other process's, each one revision.
    const state = await operation(run.origin, 'state');
    assert.equal(state.body.result.dataRevision, 4);
    const listed = await operation(run.origin, 'queryItems', [{ unit: 'entry' }, { limit: 10 }]);
    assert.deepEqual(listed.body.result.items.map((item) => item.id).sort(), ['w1', 'w2', 'w3']);
    await stopRuntime(run);
  });

  test('takes a backup only into its vault while that holds no record, and says why it refuses one', async () => {
    const record = { kind: 'wiki', title: '백업할 문서', body: '본문', diaryDate: null, facetTargetKind: null, knowledgeMetadata: {},
      memberships: [], links: [], evidence: [], provenance: {} };
    const held = await startRuntime(vaultArgs(), makeDataFolder());
    assert.equal((await operation(held.origin, 'saveEntry', [{ id: 'w1', expectedRevision: null, record }])).status, 200);
    const bundle = (await operation(held.origin, 'exportBundle')).body.result;
    const refused = await operation(held.origin, 'importBundle', [{ bundle, expectedDataRevision: 1 }]);
    assert.equal(refused.status, 409);
    assert.equal(refused.body.error.code, 'conflict');
    assert.equal(refused.body.error.message, '이 보관함에는 이미 기록이 있어 백업을 가져오지 않았습니다. '
      + '백업은 보관함 ID가 같은 빈 보관함에만 복원하며, 기존 기록과 병합하거나 덮어쓰지 않습니다.');
    assert.equal((await operation(held.origin, 'state')).body.result.dataRevision, 1);
    await stopRuntime(held);

    const empty = await startRuntime(vaultArgs(), makeDataFolder());
    const taken = await operation(empty.origin, 'importBundle', [{ bundle, expectedDataRevision: 0 }]);
    assert.deepEqual([taken.status, taken.body.result.imported], [200, 1]);
    assert.equal((await operation(empty.origin, 'getEntry', ['w1'])).body.result.title, '백업할 문서');
    await stopRuntime(empty);
  });

  test('answers arguments nested past the limit as bad input, whatever their depth', async () => {
    const data = makeDataFolder();
    const run = await startRuntime(vaultArgs(), data);
    for (const depth of [250, 200_000]) {
      const body = `{"method":"queryItems","args":[${'{"a":'.repeat(depth)}1${'}'.repeat(depth)},{}]}`;
      const answer = await request(run.origin, {
        headers: { Authorization: `Bearer ${CAPABILITY}`, 'Content-Type': 'application/json; charset=utf-8' }, body,
      });
      assert.equal(answer.status, 400, String(depth));
      assert.deepEqual([answer.body.error.code, answer.body.error.details.path], ['invalid_input', 'args']);
    }
    assert.equal((await operation(run.origin, 'state')).body.result.dataRevision, 0);
    const { stderr } = await stopRuntime(run);
    assert.equal(stderr, '');
  });

  test('ends on the terminate signal', async () => {
    const data = makeDataFolder();
    const run = await startRuntime(vaultArgs(OTHER_ID, '둘'), data);
    run.child.kill('SIGTERM');
    const { code, signal } = await run.exited;
    assert.equal(signal === 'SIGTERM' || code === 0, true);
  });
});
