// Prints the JSON list of the local vaults on this computer, [{"id", "name"}, ...],
// ordered by name. A vault is listed when its folder under the vaults folder is
// named by its id and holds its database and a readable manifest; any other
// folder, damaged or foreign, is skipped.
import fs from 'node:fs';
import path from 'node:path';

import { isDisplayName, isWorkspaceId } from './checks.mjs';
import { VAULT_DATABASE_NAME, VAULT_MANIFEST_NAME, vaultsDir } from './local_paths.mjs';

// A manifest is a few hundred bytes; a larger file is not one of ours.
const MAX_MANIFEST_BYTES = 65_536;

function readVault(folder, id) {
  try {
    const database = fs.statSync(path.join(folder, VAULT_DATABASE_NAME));
    const manifestPath = path.join(folder, VAULT_MANIFEST_NAME);
    const manifestStat = fs.statSync(manifestPath);
    if (!database.isFile() || !manifestStat.isFile() || manifestStat.size > MAX_MANIFEST_BYTES) {
      return null;
    }
    const text = new TextDecoder('utf-8', { fatal: true }).decode(fs.readFileSync(manifestPath));
    const manifest = JSON.parse(text);
    const name = manifest?.name;
    if (manifest?.id !== id || !isDisplayName(name)) {
      return null;
    }
    return { id, name };
  } catch {
    return null;
  }
}

function listVaults() {
  const root = vaultsDir();
  if (!root) {
    throw new Error('no local data folder: set LOCALAPPDATA or HOME');
  }
  let entries;
  try {
    entries = fs.readdirSync(root, { withFileTypes: true });
  } catch (error) {
    if (error.code === 'ENOENT') {
      return [];
    }
    throw error;
  }
  const vaults = [];
  for (const entry of entries) {
    if (entry.isDirectory() && isWorkspaceId(entry.name)) {
      const vault = readVault(path.join(root, entry.name), entry.name);
      if (vault) {
        vaults.push(vault);
      }
    }
  }
  const collator = new Intl.Collator('ko');
  vaults.sort((a, b) => collator.compare(a.name, b.name) || (a.id < b.id ? -1 : a.id > b.id ? 1 : 0));
  return vaults;
}

if (process.argv.length > 2) {
  process.stderr.write('diary_catalog: takes no arguments\n');
  process.exitCode = 2;
} else {
  try {
    // The process ends once the text is written; exiting early could cut it.
    process.stdout.write(`${JSON.stringify(listVaults())}\n`);
  } catch (error) {
    process.stderr.write(`diary_catalog: ${error?.message ?? error}\n`);
    process.exitCode = 1;
  }
}
