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
import { VaultStore, answerableError } from './store.mjs';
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
  return {
    call(method, args) {
      if (closed) throw new VaultError('unavailable', '보관함이 닫혔습니다.');
      if (typeof method !== 'string' || !Object.hasOwn(OPERATIONS, method)) throw unknownOperation(method);
      // Before anything walks the arguments recursively (hashing a query,
      // measuring a record), so that no depth can overflow the stack.
      if (depthExceeds(args, MAX_ARGUMENT_DEPTH)) throw invalidInput('args', '너무 깊게 중첩됨');
      const operation = OPERATIONS[method];
      try {
        return READS.has(method) ? store.read(() => operation(store, args)) : operation(store, args);
      } catch (error) {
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
