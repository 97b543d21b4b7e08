import assert from 'node:assert/strict';
import net from 'node:net';
import { after, before, describe, test } from 'node:test';

import { ANSWER_MEMBERS } from '../server/src/vault/store.mjs';
import { DISABLED_MESSAGE, READ_ONLY_MESSAGE } from '../server/src/mcp/vault_tools.mjs';
import { MAX_MCP_REQUEST_BYTES } from '../server/src/mcp/request_limit.mjs';
import { entry, save } from '../testing/vault_fixture.mjs';
import {
  VAULT_ID, RECORD_ID, connectHttp, connectStdio, dataRevision, makeVault, textOf,
} from './support/mcp_clients.mjs';
import {
  CAPABILITY,
  MCP_HTTP,
  MCP_STDIO,
  livingChildren,
  makeDataFolder,
  request,
  spawnScript,
  startWithCapability,
  stopRuntime,
} from './support/runtime_process.mjs';

const MISSING_ID = '0f8fad5b-d9cb-469f-a165-70867728950e';

after(() => {
  assert.deepEqual(livingChildren(), [], 'an MCP server outlived the tests');
});

const NEW_ENTRY = { expectedRevision: null, kind: 'wiki', title: '새 문서', body: '본문' };

describe('the HTTP server', () => {
  let vault;
  let run;
  let client;

  before(async () => {
    vault = makeVault();
    run = await startWithCapability(MCP_HTTP, ['--workspace', VAULT_ID, '--port', '0'], vault.data);
    client = await connectHttp(run.origin);
  });

  after(async () => {
    await client?.close();
    if (run) {
      const { code, stdout, stderr } = await stopRuntime(run);
      assert.equal(code, 0);
      assert.equal(stdout, `${JSON.stringify({ origin: run.origin })}\n`, 'one ready line, nothing more');
      assert.ok(!stderr.includes(CAPABILITY), 'the token never reaches standard error');
    }
    vault?.store.close();
  });

  test('announces a loopback origin', () => {
    assert.match(run.origin, /^http:\/\/127\.0\.0\.1:[1-9][0-9]*$/);
  });

  test('lists its tools', async () => {
    const { tools } = await client.listTools();
    assert.deepEqual(tools.map((t) => t.name).sort(),
      ['read_record', 'recent_updates', 'related_records', 'save_entry', 'search_records']);
  });

  test('finds and reads a Korean record, and follows the permission on every call', async () => {
    vault.store.call('setMcpPermission', ['read']);
    const found = await client.callTool({ name: 'search_records', arguments: { query: '강릉 출장' } });
    assert.ok(!found.isError, textOf(found));
    const page = JSON.parse(textOf(found));
    assert.deepEqual(page.items.map((item) => item.id), [RECORD_ID]);

    const read = await client.callTool({ name: 'read_record', arguments: { unit: 'entry', id: RECORD_ID } });
    const record = JSON.parse(textOf(read));
    assert.equal(record.title, '회의록');
    assert.equal(record.body, '강릉 출장에서 들은 이야기를 적는다.');

    vault.store.call('setMcpPermission', ['disabled']);
    for (const [name, args] of [
      ['search_records', { query: '강릉' }],
      ['recent_updates', {}],
      ['read_record', { unit: 'entry', id: RECORD_ID }],
      ['related_records', { unit: 'entry', id: RECORD_ID }],
      ['save_entry', NEW_ENTRY],
    ]) {
      const refused = await client.callTool({ name, arguments: args });
      assert.equal(refused.isError, true, name);
      assert.equal(textOf(refused), DISABLED_MESSAGE, name);
    }
  });

  test('refuses the write under "read" and writes nothing', async () => {
    vault.store.call('setMcpPermission', ['read']);
    const before = dataRevision(vault.store);
    const refused = await client.callTool({ name: 'save_entry', arguments: NEW_ENTRY });
    assert.equal(refused.isError, true);
    assert.equal(textOf(refused), READ_ONLY_MESSAGE);
    assert.equal(dataRevision(vault.store), before);
  });

  test('under "write" saves, raising the data revision by one, and refuses a stale revision', async () => {
    vault.store.call('setMcpPermission', ['write']);
    const before = dataRevision(vault.store);
    const created = await client.callTool({ name: 'save_entry', arguments: NEW_ENTRY });
    assert.ok(!created.isError, textOf(created));
    const { id, revision } = JSON.parse(textOf(created));
    assert.equal(dataRevision(vault.store), before + 1);
    assert.equal(vault.store.call('getEntry', [id]).title, '새 문서');

    const updated = await client.callTool({
      name: 'save_entry', arguments: { id, expectedRevision: revision, body: '고친 본문' },
    });
    assert.ok(!updated.isError, textOf(updated));
    const stored = vault.store.call('getEntry', [id]);
    assert.equal(stored.title, '새 문서', 'members not named are kept');
    assert.equal(stored.body, '고친 본문');

    const stale = await client.callTool({ name: 'save_entry', arguments: { id, expectedRevision: revision, body: 'x' } });
    assert.equal(stale.isError, true);
    assert.match(textOf(stale), /다른 곳에서 먼저 바뀐 기록입니다/);
    assert.equal(vault.store.call('getEntry', [id]).body, '고친 본문');
  });

  test("an update stores the record's own members only, not what the vault adds when it answers", async () => {
    vault.store.call('setMcpPermission', ['write']);
    const cited = 'c0ffee00-0000-4000-8000-000000000001';
    save(vault.store, 'entry', cited, entry({ title: '출처 문서', body: '인용된 글' }));
    const own = {
      links: [{ relation: 'origin', unit: 'entry', id: cited, revision: 1 }],
      evidence: [{ unit: 'entry', id: cited, revision: 1, representation: 'markdown', role: '근거' }],
      memberships: [{ kind: 'topic', targetId: 'topic-1', role: null }],
      customNote: { kept: true },
    };
    const id = 'c0ffee00-0000-4000-8000-000000000002';
    save(vault.store, 'entry', id, entry({ title: '출처가 있는 문서', ...own }));
    assert.equal(vault.store.call('getEntry', [id]).sourceFreshness.length, 2, 'the read adds freshness');

    const updated = await client.callTool({ name: 'save_entry', arguments: { id, expectedRevision: 1, body: '고친 본문' } });
    assert.ok(!updated.isError, textOf(updated));
    const stored = vault.store.call('exportBundle', []).records.find((r) => r.id === id).versions[1].record;
    for (const member of ANSWER_MEMBERS) assert.ok(!Object.hasOwn(stored, member), member);
    assert.deepEqual(stored, { ...entry({ title: '출처가 있는 문서', ...own }), body: '고친 본문' });
  });

  test('refuses requests without the bearer, from another host, or malformed, before any tool runs', async () => {
    vault.store.call('setMcpPermission', ['write']);
    const before = dataRevision(vault.store);
    const host = run.origin.slice('http://'.length);
    const call = JSON.stringify({
      jsonrpc: '2.0', id: 1, method: 'tools/call', params: { name: 'save_entry', arguments: NEW_ENTRY },
    });
    const mcpHeaders = { 'Content-Type': 'application/json', Accept: 'application/json, text/event-stream' };
    const cases = [
      ['no bearer', { headers: mcpHeaders, body: call }, 401],
      ['wrong bearer', { headers: { ...mcpHeaders, Authorization: 'Bearer wrong' }, body: call }, 401],
      ['bare token', { headers: { ...mcpHeaders, Authorization: CAPABILITY }, body: call }, 401],
      ['rebound host', {
        headers: { ...mcpHeaders, Authorization: `Bearer ${CAPABILITY}`, Host: `attacker.example:${host.split(':')[1]}` },
        body: call,
      }, 403],
      ['other path', { path: '/diary/operations', headers: { ...mcpHeaders, Authorization: `Bearer ${CAPABILITY}` }, body: call }, 404],
      ['not JSON', { headers: { ...mcpHeaders, Authorization: `Bearer ${CAPABILITY}` }, body: '{"jsonrpc":' }, 400],
      ['not JSON-RPC', { headers: { ...mcpHeaders, Authorization: `Bearer ${CAPABILITY}` }, body: '{"call":1}' }, 400],
      ['oversized', {
        headers: { ...mcpHeaders, Authorization: `Bearer ${CAPABILITY}` },
        body: JSON.stringify({ jsonrpc: '2.0', id: 1, method: 'ping', params: { pad: 'x'.repeat(MAX_MCP_REQUEST_BYTES) } }),
      }, 413],
    ];
    for (const [name, options, status] of cases) {
      const answer = await request(run.origin, { path: '/mcp', ...options });
      assert.equal(answer.status, status, name);
    }
    assert.equal(dataRevision(vault.store), before);
  });
});

describe('starting the HTTP server', () => {
  test('refuses bad arguments with exit code 2, writing nothing to standard output', async () => {
    const data = makeDataFolder();
    const cases = [
      [],
      ['--workspace', VAULT_ID],
      ['--workspace', VAULT_ID, '--port', '0', '--port', '0'],
      ['--workspace', VAULT_ID.toUpperCase(), '--port', '0'],
      ['--workspace', VAULT_ID, '--port', '08080'],
      ['--workspace', VAULT_ID, '--port', '65536'],
      ['--workspace', VAULT_ID, '--port', '-1'],
      ['--workspace', VAULT_ID, '--port', '0', '--verbose'],
    ];
    for (const args of cases) {
      const { code, stdout } = await spawnScript(MCP_HTTP, args, data).exited;
      assert.equal(code, 2, JSON.stringify(args));
      assert.equal(stdout, '');
    }
  });

  test('a missing vault or a port in use ends with exit code 1 and no ready line', async () => {
    const vault = makeVault();
    const taken = net.createServer();
    await new Promise((resolve) => taken.listen({ host: '127.0.0.1', port: 0 }, resolve));
    try {
      for (const args of [
        ['--workspace', MISSING_ID, '--port', '0'],
        ['--workspace', VAULT_ID, '--port', String(taken.address().port)],
      ]) {
        const run = spawnScript(MCP_HTTP, args, vault.data);
        run.child.stdin.write(`${JSON.stringify({ capability: CAPABILITY })}\n`);
        const { code, stdout, stderr } = await run.exited;
        assert.equal(code, 1, JSON.stringify(args));
        assert.equal(stdout, '');
        assert.notEqual(stderr, '');
        assert.ok(!stderr.includes(CAPABILITY));
      }
    } finally {
      taken.close();
      vault.store.close();
    }
  });

  test('a capability line that is not JSON never reaches standard error', async () => {
    const vault = makeVault();
    const run = spawnScript(MCP_HTTP, ['--workspace', VAULT_ID, '--port', '0'], vault.data);
    run.child.stdin.write(`{"capability": "${CAPABILITY}"\n`);
    const { code, stderr } = await run.exited;
    vault.store.close();
    assert.equal(code, 1);
    assert.ok(!stderr.includes(CAPABILITY), stderr);
  });
});

describe('the standard-stream server', () => {
  test('serves the same tools, with only protocol on standard output', async () => {
    const vault = makeVault();
    vault.store.call('setMcpPermission', ['read']);
    // Any byte on standard output that is not a protocol message breaks the connection here.
    const client = await connectStdio(vault);
    try {
      const found = await client.callTool({ name: 'search_records', arguments: { query: '회의록' } });
      assert.deepEqual(JSON.parse(textOf(found)).items.map((item) => item.id), [RECORD_ID]);
      const before = dataRevision(vault.store);
      const refused = await client.callTool({ name: 'save_entry', arguments: NEW_ENTRY });
      assert.equal(textOf(refused), READ_ONLY_MESSAGE);
      assert.equal(dataRevision(vault.store), before);
    } finally {
      await client.close();
      vault.store.close();
    }
  });

  test('never creates a vault', async () => {
    const data = makeDataFolder();
    const { code, stdout } = await spawnScript(MCP_STDIO, ['--workspace', MISSING_ID], data).exited;
    assert.equal(code, 1);
    assert.equal(stdout, '');
  });
});
