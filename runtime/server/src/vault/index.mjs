// The vault store: one SQLite database per vault. This first form keeps the
// vault's identity and answers "state"; every other operation is refused.
import fs from 'node:fs';
import path from 'node:path';

import Database from 'better-sqlite3';

import { VaultError } from './errors.mjs';

const SCHEMA = `
  CREATE TABLE IF NOT EXISTS vault_meta (
    key TEXT PRIMARY KEY,
    value TEXT NOT NULL
  ) STRICT;
`;

// Making a formatter costs far more than using one, so each zone gets one.
const dateFormats = new Map();

function todayIn(timeZone) {
  let format = dateFormats.get(timeZone);
  if (!format) {
    // en-CA writes dates as YYYY-MM-DD.
    format = new Intl.DateTimeFormat('en-CA', {
      timeZone,
      year: 'numeric',
      month: '2-digit',
      day: '2-digit',
    });
    dateFormats.set(timeZone, format);
  }
  return format.format(new Date());
}

function readMeta(db) {
  const hasTable = db
    .prepare("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'vault_meta'")
    .get();
  if (!hasTable) {
    return null;
  }
  const meta = {};
  for (const { key, value } of db.prepare('SELECT key, value FROM vault_meta').all()) {
    meta[key] = value;
  }
  return meta.workspaceId ? meta : null;
}

/**
 * Opens the vault at databasePath, creating it when `create` is true. Throws a
 * VaultError when the vault does not exist and may not be created, or when the
 * database belongs to another vault.
 */
export function openVaultStore({ databasePath, workspaceId, name, timeZone, create }) {
  if (!create && !fs.existsSync(databasePath)) {
    throw new VaultError('not_found', '보관함을 찾을 수 없습니다.');
  }
  fs.mkdirSync(path.dirname(databasePath), { recursive: true, mode: 0o700 });
  const db = new Database(databasePath, { fileMustExist: !create });
  try {
    db.pragma('journal_mode = WAL');
    db.pragma('foreign_keys = ON');
    let meta = readMeta(db);
    if (!meta) {
      if (!create) {
        throw new VaultError('not_found', '보관함을 찾을 수 없습니다.');
      }
      db.exec(SCHEMA);
      const insert = db.prepare('INSERT OR IGNORE INTO vault_meta (key, value) VALUES (?, ?)');
      // Two runtimes creating the same vault at once both end with one identity.
      db.transaction(() => {
        insert.run('workspaceId', workspaceId);
        insert.run('name', name);
        insert.run('timeZone', timeZone);
        insert.run('dataRevision', '0');
      }).immediate();
      meta = readMeta(db);
    }
    if (meta.workspaceId !== workspaceId) {
      throw new VaultError('storage', '보관함 데이터가 다른 보관함의 것입니다.');
    }
  } catch (error) {
    db.close();
    throw error;
  }

  const selectMeta = db.prepare('SELECT key, value FROM vault_meta');
  const operations = {
    state() {
      const meta = Object.fromEntries(selectMeta.raw().all());
      return {
        workspaceId: meta.workspaceId,
        name: meta.name,
        timeZone,
        todayDate: todayIn(timeZone),
        dataRevision: Number(meta.dataRevision),
      };
    },
  };

  return {
    call(method, args) {
      const operation = Object.hasOwn(operations, method) ? operations[method] : null;
      if (!operation) {
        throw new VaultError('invalid_input', '지원하지 않는 일기 요청입니다.', { method });
      }
      return operation(...args);
    },
    close() {
      if (db.open) {
        db.close();
      }
    },
  };
}
