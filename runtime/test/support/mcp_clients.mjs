// A vault as the app leaves it for its AI access, and the SDK's own client
// reaching it over either transport, as an AI client on this computer would.
import path from 'node:path';

import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';

import { VAULT_DATABASE_NAME, vaultDir } from '../../server/src/local_paths.mjs';
import { openVaultStore } from '../../server/src/vault/index.mjs';
import { entry, save } from '../../testing/vault_fixture.mjs';
import { CAPABILITY, MCP_STDIO, makeDataFolder } from './runtime_process.mjs';

export const VAULT_ID = 'b2721c91-23b0-41ce-9843-dc5a9c902386';
export const RECORD_ID = '7c9e6679-7425-40de-944b-e07fc1f90ae7';

// A vault in a fresh data folder, made the way the app's runtime makes it and
// kept open beside the server, as the app keeps it.
export function makeVault() {
  const data = makeDataFolder();
  const databasePath = path.join(vaultDir(VAULT_ID, { LOCALAPPDATA: data }), VAULT_DATABASE_NAME);
  const store = openVaultStore({
    databasePath, workspaceId: VAULT_ID, name: '내 보관함', timeZone: 'Asia/Seoul', create: true,
  });
  save(store, 'entry', RECORD_ID, entry({ title: '회의록', body: '강릉 출장에서 들은 이야기를 적는다.' }));
  return { data, store, databasePath };
}

export const dataRevision = (store) => store.call('state', []).dataRevision;

export function textOf(result) {
  return result.content.map((part) => part.text).join('\n');
}

export async function connectHttp(origin, capability = CAPABILITY) {
  const client = new Client({ name: 'test', version: '1.0.0' });
  const transport = new StreamableHTTPClientTransport(new URL(`${origin}/mcp`), {
    requestInit: { headers: { Authorization: `Bearer ${capability}` } },
  });
  await client.connect(transport);
  return client;
}

// The standard-stream server of the vault, started by the client itself.
export async function connectStdio(vault) {
  const transport = new StdioClientTransport({
    command: process.execPath,
    args: [MCP_STDIO, '--workspace', VAULT_ID],
    env: { ...process.env, LOCALAPPDATA: vault.data },
    stderr: 'pipe',
  });
  const client = new Client({ name: 'test', version: '1.0.0' });
  await client.connect(transport);
  return client;
}
