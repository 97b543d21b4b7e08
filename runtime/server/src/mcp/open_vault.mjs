// Opening a local vault for the MCP servers.
import fs from 'node:fs';
import path from 'node:path';

import { VAULT_DATABASE_NAME, vaultDir } from '../local_paths.mjs';
import { openVaultStore } from '../vault/index.mjs';

/**
 * Opens a vault that the app has made, beside the app's own runtime: the
 * database is shared in WAL mode, and a busy timeout waits out the other
 * side's transactions. Never creates a vault.
 */
export function openExistingVault(workspaceId) {
  const folder = vaultDir(workspaceId);
  if (!folder) {
    throw new Error('no local data folder: set LOCALAPPDATA or HOME');
  }
  const databasePath = path.join(folder, VAULT_DATABASE_NAME);
  if (!fs.existsSync(databasePath)) {
    throw new Error(`vault ${workspaceId} does not exist`);
  }
  // Name and time zone only seed a new vault; an existing one keeps its own.
  return openVaultStore({ databasePath, workspaceId, name: workspaceId, timeZone: 'Asia/Seoul', create: false });
}
