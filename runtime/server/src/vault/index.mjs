// The vault store behind every vault operation of one local vault.
//
//   const store = openVaultStore({ databasePath, workspaceId, name, timeZone, create });
//   store.call(method, args)  // the operation's result, or throws a VaultError
//   store.close()
import fs from 'node:fs';
import path from 'node:path';
import Database from 'better-sqlite3';
import { isTimeZone, isWorkspaceId } from '../checks.mjs';
import { VaultError, invalidInput } from './errors.mjs';
import { VaultStore, answerableError, vaultBusy } from './store.mjs';
import { MAX_ARGUMENT_DEPTH, depthExceeds } from './validate.mjs';
import {
  state, queryItems, listRecentUpdates, listRelated, listVersions, getRecord, unknownOperation,
} from './reads.mjs';
import { listTargets, queryIndex } from './targets.mjs';
import {
  saveRecord, deleteRecord, restoreRecord, setMcpPermission, getScheduleAutomation, setScheduleAutomation,
  getImportMapping,
} from './writes.mjs';
import { exportBundle, importBundle, importLegacyArchive } from './bundle.mjs';

const OPERATIONS = {
  state,
  queryIndex,
  queryItems,
  listRecentUpdates,
  listTargets,
  listRelated,
  listVersions,
  getEntry: getRecord('entry'),
  getEvent: getRecord('event'),
  getSchedule: getRecord('schedule'),
  getAsset: getRecord('asset'),
  saveEntry: saveRecord('entry'),
  saveEvent: saveRecord('event'),
  upsertSchedule: saveRecord('schedule'),
  deleteRecord,
  restoreRecord,
  getImportMapping,
  exportBundle,
  importBundle,
  importLegacyArchive,
  setMcpPermission,
  getScheduleAutomation,
  setScheduleAutomation,
};

export const OPERATION_NAMES = Object.keys(OPERATIONS);

// Operations that only read: each runs in one read transaction.
const READS = new Set([
  'state', 'queryIndex', 'queryItems', 'listRecentUpdates', 'listTargets', 'listRelated', 'listVersions',
  'getEntry', 'getEvent', 'getSchedule', 'getAsset', 'getImportMapping', 'exportBundle', 'getScheduleAutomation',
]);

// How long a write waits for another process's transaction on the vault (the
// other window's runtime, an AI access server) before it answers "unavailable".
// It covers the largest write the vault accepts: a record at the size limit
// whose text is all different characters takes most of a minute to index.
export const BUSY_TIMEOUT_MS = 120_000;

// Pauses between tries for a write lock that another process holds, growing as
// SQLite's own busy handler's do: short while a small write is ending, then
// no more often than needed.
const LOCK_RETRY_DELAYS_MS = [1, 2, 5, 10, 15, 20, 25, 25, 25, 50, 50, 100];

const isBusy = (error) => error instanceof Database.SqliteError && /^SQLITE_BUSY(_|$)/.test(error.code);
const pause = (ms) => new Promise((resolve) => { setTimeout(resolve, ms); });

// `clock` and `busyTimeoutMs` are for tests; the runtime uses the system time
// and the bound above.
export function openVaultStore({
  databasePath, workspaceId, name, timeZone, create, clock = () => new Date(), busyTimeoutMs = BUSY_TIMEOUT_MS,
  deferCheckpoints = false,
}) {
  if (!isWorkspaceId(workspaceId)) {
    throw new VaultError('invalid_input', '보관함 ID가 올바르지 않습니다.');
  }
  if (!isTimeZone(timeZone)) {
    throw new VaultError('invalid_input', '시간대가 올바르지 않습니다.');
  }
  const exists = fs.existsSync(databasePath);
  if (!exists && !create) throw new VaultError('not_found', '보관함을 찾을 수 없습니다.');
  let db;
  try {
    if (!exists) fs.mkdirSync(path.dirname(databasePath), { recursive: true });
    db = new Database(databasePath, { timeout: busyTimeoutMs });
    db.pragma('journal_mode = WAL');
    db.pragma('foreign_keys = ON');
    db.pragma('synchronous = FULL');
    if (deferCheckpoints) db.pragma('wal_autocheckpoint = 0');
    VaultStore.initialize(db, { workspaceId, name, timeZone, now: clock().toISOString() });
  } catch (error) {
    db?.close();
    throw answerableError(error);
  }
  const store = new VaultStore(db, { workspaceId, timeZone, clock });
  const stored = store.meta('workspaceId');
  if (stored !== workspaceId) {
    db.close();
    throw new VaultError('storage', '다른 보관함의 저장소입니다.', { workspaceId: stored });
  }
  store.timeZone = store.meta('timeZone') ?? timeZone;

  let closed = false;
  const operationFor = (method, args) => {
    if (closed) throw new VaultError('unavailable', '보관함이 닫혔습니다.');
    if (typeof method !== 'string' || !Object.hasOwn(OPERATIONS, method)) throw unknownOperation(method);
    // Before anything walks the arguments recursively (hashing a query,
    // measuring a record), so that no depth can overflow the stack.
    if (depthExceeds(args, MAX_ARGUMENT_DEPTH)) throw invalidInput('args', '너무 깊게 중첩됨');
    return OPERATIONS[method];
  };
  // Takes the write lock at once or not at all: SQLite's busy handler would
  // hold the whole thread while it waits.
  const tryBeginWrite = () => {
    db.pragma('busy_timeout = 0');
    try {
      db.exec('BEGIN IMMEDIATE');
      return true;
    } catch (error) {
      if (isBusy(error)) return false;
      throw error;
    } finally {
      db.pragma(`busy_timeout = ${busyTimeoutMs}`);
    }
  };
  return {
    call(method, args) {
      const operation = operationFor(method, args);
      try {
        return READS.has(method) ? store.read(() => operation(store, args)) : operation(store, args);
      } catch (error) {
        throw answerableError(error);
      }
    },
    // A write that waits for another process's write lock between turns of
    // the event loop, so that the thread goes on answering reads meanwhile.
    // Once the lock is held the write runs in it, whole, as `call` runs it:
    // its own transaction nests inside and commits with this one. `onWait` is
    // told once when the lock is found taken.
    async callWrite(method, args, { onWait = () => {} } = {}) {
      const operation = operationFor(method, args);
      const deadline = Date.now() + busyTimeoutMs;
      let waited = false;
      try {
        for (let attempt = 0; !tryBeginWrite(); attempt += 1) {
          const left = deadline - Date.now();
          if (left <= 0) throw vaultBusy();
          if (!waited) {
            waited = true;
            onWait();
          }
          await pause(Math.min(left, LOCK_RETRY_DELAYS_MS[Math.min(attempt, LOCK_RETRY_DELAYS_MS.length - 1)]));
          operationFor(method, args);
        }
      } catch (error) {
        throw answerableError(error);
      }
      try {
        const result = operation(store, args);
        db.exec('COMMIT');
        return result;
      } catch (error) {
        if (db.inTransaction) db.exec('ROLLBACK');
        throw answerableError(error);
      }
    },
    // Whether `method` may change the vault (anything but a read).
    writes(method) {
      return !READS.has(method);
    },
    // Copies what the log holds into the database, without waiting for
    // readers or writers of other connections.
    checkpoint() {
      if (!closed) db.pragma('wal_checkpoint(PASSIVE)');
    },
    close() {
      if (closed) return;
      closed = true;
      db.close();
    },
  };
}
