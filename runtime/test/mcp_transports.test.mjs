// The local AI access as an AI client on this computer meets it: the SDK's own
// client over both transports, a vault that the app's runtime is writing at
// the same time, ids and requests at and past the vault's limits.
import assert from 'node:assert/strict';
import { after, describe, test } from 'node:test';

import { MAX_MCP_REQUEST_BYTES, REQUEST_TOO_LARGE } from '../server/src/mcp/request_limit.mjs';
import { MAX_RECORD_JSON } from '../server/src/vault/records.mjs';
import { MAX_TEXT_LENGTH, MAX_TITLE_LENGTH } from '../server/src/vault/validate.mjs';
import {
  RECORD_ID, VAULT_ID, connectHttp, connectStdio, dataRevision, makeVault, textOf,
} from './support/mcp_clients.mjs';
import { holdVault } from '../testing/vault_fixture.mjs';
import { MCP_HTTP, livingChildren, startWithCapability, stopRuntime } from './support/runtime_process.mjs';

after(() => {
  assert.deepEqual(livingChildren(), [], 'an MCP server outlived the tests');
});

// How long a request may go unanswered before the test calls it lost. Only a
// failure waits this long; an answer ends the wait.
const ANSWER_BOUND_MS = 15_000;
const answered = { timeout: ANSWER_BOUND_MS };
// A save waits for the other process for as long as the test holds the vault.
const waiting = { timeout: 120_000 };

// Room in a record's JSON for its title and the members beside the body.
const RECORD_MEMBERS_MARGIN = 20_000;

const NEW_ENTRY = { expectedRevision: null, kind: 'wiki', title: '새 문서', body: '본문' };

// A running server of the vault and the clients that reach it. Over HTTP each
// `connect()` is another AI client of the one server; over standard streams an
// AI client starts a server of its own, so there is one client.
async function serve(t, kind, vault) {
  if (kind === 'http') {
    const run = await startWithCapability(MCP_HTTP, ['--workspace', VAULT_ID, '--port', '0'], vault.data);
    const clients = [];
    t.after(async () => {
      for (const client of clients) await client.close();
      await stopRuntime(run);
    });
    return {
      run,
      connect: async () => {
        const client = await connectHttp(run.origin);
        clients.push(client);
        return client;
      },
    };
  }
  const client = await connectStdio(vault);
  t.after(() => client.close());
  return { connect: async () => client };
}

function writableVault(t) {
  const vault = makeVault();
  t.after(() => vault.store.close());
  vault.store.call('setMcpPermission', ['write']);
  return vault;
}

// What a client is told when its request is refused: the tool result's text,
// or the protocol error it is rejected with.
async function refusalOf(call) {
  try {
    const result = await call();
    return result.isError ? textOf(result) : `accepted: ${textOf(result)}`;
  } catch (error) {
    return error.message;
  }
}

for (const kind of ['http', 'stdio']) {
  describe(`over ${kind}`, () => {
    test("a save waiting for another process's write leaves pings and reads answered, then lands", async (t) => {
      const vault = writableVault(t);
      const server = await serve(t, kind, vault);
      const writer = await server.connect();
      const reader = await server.connect();
      const before = dataRevision(vault.store);
      const holder = await holdVault(t, vault.databasePath);
      const saving = writer.callTool({ name: 'save_entry', arguments: NEW_ENTRY }, undefined, waiting);
      // Twice: by the second round the save has surely reached the vault.
      for (let round = 0; round < 2; round += 1) {
        await reader.ping(answered);
        const read = await reader.callTool({ name: 'read_record', arguments: { unit: 'entry', id: RECORD_ID } },
          undefined, answered);
        assert.equal(JSON.parse(textOf(read)).title, '회의록');
      }
      await holder.release();
      const saved = await saving;
      assert.ok(!saved.isError, textOf(saved));
      assert.equal(vault.store.call('getEntry', [JSON.parse(textOf(saved)).id]).title, '새 문서');
      assert.equal(dataRevision(vault.store), before + 2, "the holder's write, then the save");
    });

    test('an id that is not whole UTF-16 is refused by every tool, and nothing is created', async (t) => {
      const vault = writableVault(t);
      const client = await (await serve(t, kind, vault)).connect();
      const before = dataRevision(vault.store);
      for (const id of ['note-\uD800', '\uDC00', `${RECORD_ID}\uD83D`]) {
        for (const [name, args] of [
          ['save_entry', { ...NEW_ENTRY, id }],
          ['read_record', { unit: 'entry', id }],
          ['related_records', { unit: 'entry', id }],
        ]) {
          const refusal = await refusalOf(() => client.callTool({ name, arguments: args }, undefined, answered));
          assert.match(refusal, /잘못된 일기 요청입니다: args\[[01]\](\.id)? \(짝이 없는 서로게이트/, `${name} ${JSON.stringify(id)}`);
        }
      }
      assert.equal(dataRevision(vault.store), before);
      assert.equal(vault.store.call('listRecentUpdates', [{}]).totalCount, 1);
    });

    test("the largest save the vault takes is taken; a larger request is refused in the one answer, and the next is answered", async (t) => {
      const vault = writableVault(t);
      const client = await (await serve(t, kind, vault)).connect();
      // The longest Korean document; and the largest request a client writing
      // JSON as the SDK does sends for a record the vault keeps: as many
      // characters of six bytes ("\u0001") as the record's JSON bound allows,
      // the rest Korean (three bytes each).
      const sixByteUnits = Math.floor((MAX_RECORD_JSON - RECORD_MEMBERS_MARGIN - MAX_TEXT_LENGTH) / 5);
      for (const [title, body] of [
        ['긴 문서', '가'.repeat(MAX_TEXT_LENGTH)],
        ['\u0001'.repeat(MAX_TITLE_LENGTH), '\u0001'.repeat(sixByteUnits) + '가'.repeat(MAX_TEXT_LENGTH - sixByteUnits)],
      ]) {
        const saved = await client.callTool({ name: 'save_entry', arguments: { ...NEW_ENTRY, title, body } },
          undefined, waiting);
        assert.ok(!saved.isError, textOf(saved));
        const stored = vault.store.call('getEntry', [JSON.parse(textOf(saved)).id]);
        assert.equal(stored.body, body);
        assert.equal(stored.title, title);
      }
      const before = dataRevision(vault.store);
      const oversized = { ...NEW_ENTRY, body: 'x'.repeat(MAX_MCP_REQUEST_BYTES) };
      const refusal = await refusalOf(() => client.callTool({ name: 'save_entry', arguments: oversized }, undefined, answered));
      assert.ok(refusal.includes(REQUEST_TOO_LARGE.message), refusal);
      await client.ping(answered);
      const found = await client.callTool({ name: 'search_records', arguments: { query: '강릉' } }, undefined, answered);
      assert.deepEqual(JSON.parse(textOf(found)).items.map((item) => item.id), [RECORD_ID]);
      assert.equal(dataRevision(vault.store), before);
    });
  });
}

test('closing standard input ends the HTTP server at once while a save waits, and the save writes nothing', async (t) => {
  const vault = writableVault(t);
  const run = await startWithCapability(MCP_HTTP, ['--workspace', VAULT_ID, '--port', '0'], vault.data);
  t.after(() => { if (run.child.exitCode === null) run.child.kill('SIGKILL'); });
  const client = await connectHttp(run.origin);
  const before = dataRevision(vault.store);
  const holder = await holdVault(t, vault.databasePath);
  const saving = client.callTool({ name: 'save_entry', arguments: NEW_ENTRY }, undefined, waiting).catch((error) => error);
  await client.ping(answered);
  // The app's stop: standard input first; a server that does not end within
  // its grace would be killed. Killed only here, and only if it is stuck.
  let stuck;
  const bound = new Promise((resolve) => {
    stuck = setTimeout(() => resolve('stuck'), ANSWER_BOUND_MS);
  });
  const ended = await Promise.race([stopRuntime(run), bound]);
  clearTimeout(stuck);
  if (ended === 'stuck') {
    run.child.kill('SIGKILL');
    await run.exited;
  }
  assert.notEqual(ended, 'stuck', 'the server did not end while a save waited');
  assert.deepEqual([ended.code, ended.signal], [0, null]);
  await saving;
  await client.close();
  await holder.release();
  assert.equal(dataRevision(vault.store), before + 1, "only the holder's write");
});
