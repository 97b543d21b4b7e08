// Where local vaults live: <local data>/korvid/vaults/<vault id>/, the local
// data folder being LOCALAPPDATA, else the XDG data home. The app resolves the
// same folder, so both sides must agree on this rule.
import path from 'node:path';

import { isWorkspaceId } from './checks.mjs';

// The vault's SQLite database and the small manifest the catalogue reads, so
// that listing vaults never has to open (and lock) their databases.
export const VAULT_DATABASE_NAME = 'vault.db';
export const VAULT_MANIFEST_NAME = 'vault.json';

/** The per-user local data folder, or null when the environment names none. */
export function localDataDir(env = process.env) {
  if (env.LOCALAPPDATA) {
    return env.LOCALAPPDATA;
  }
  if (env.XDG_DATA_HOME && path.isAbsolute(env.XDG_DATA_HOME)) {
    return env.XDG_DATA_HOME;
  }
  // Only the environment names the folder, as in the app: the password
  // database's home (os.homedir()) would give a folder the app cannot find.
  return env.HOME ? path.join(env.HOME, '.local', 'share') : null;
}

/** The folder that holds one folder per local vault, or null. */
export function vaultsDir(env = process.env) {
  const base = localDataDir(env);
  return base ? path.join(base, 'korvid', 'vaults') : null;
}

/** The folder of one vault. The id must already have passed isWorkspaceId. */
export function vaultDir(workspaceId, env = process.env) {
  if (!isWorkspaceId(workspaceId)) {
    throw new Error('workspace id must be a lowercase UUID');
  }
  const base = vaultsDir(env);
  return base ? path.join(base, workspaceId) : null;
}
