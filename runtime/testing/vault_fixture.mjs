// Real vaults in temporary folders, with a clock the test moves by hand, and
// another process holding one.
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { openVaultStore } from '../server/src/vault/index.mjs';
import { VaultError } from '../server/src/vault/errors.mjs';

export const WORKSPACE_ID = 'b2721c91-23b0-41ce-9843-dc5a9c902386';

export function tempFolder(t) {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'korvid-vault-'));
  t.after(() => fs.rmSync(folder, { recursive: true, force: true }));
  return folder;
}

export function manualClock(start = '2026-03-10T03:00:00.000Z') {
  let now = Date.parse(start);
  const clock = () => new Date(now);
  clock.advance = (ms) => { now += ms; };
  clock.set = (iso) => { now = Date.parse(iso); };
  return clock;
}

// Opens a vault in a fresh folder; it is closed when the test ends.
export function openVault(t, {
  folder = tempFolder(t), workspaceId = WORKSPACE_ID, create = true, clock = manualClock(), busyTimeoutMs,
} = {}) {
  const store = openVaultStore({
    databasePath: path.join(folder, 'vault.sqlite'), workspaceId, name: '내 보관함', timeZone: 'Asia/Seoul', create, clock,
    busyTimeoutMs,
  });
  t.after(() => store.close());
  return Object.assign(store, { folder, clock });
}

export function entry(overrides = {}) {
  return {
    kind: 'wiki', title: '문서', body: '', diaryDate: null, facetTargetKind: null, knowledgeMetadata: {},
    memberships: [], links: [], evidence: [], provenance: {}, ...overrides,
  };
}

export function event(overrides = {}) {
  return {
    kind: 'event', title: '사건', summary: '', time: { kind: 'date', date: '2026-03-10' }, summaryKind: 'editorial',
    conversion: null, caution: '', sections: [], actions: [], arrival: [], outlook: [], memberships: [], links: [],
    evidence: [], provenance: {}, ...overrides,
  };
}

export function schedule(overrides = {}) {
  return {
    title: '계획', status: 'confirmed', precision: 'date', rawWhen: '', localDate: '2026-03-12', localTime: null,
    utcOffsetMinutes: null, startInstant: null, endInstant: null, participants: [], project: null, location: null,
    inputOrigin: 'app_user', memberships: [], links: [], evidence: [], provenance: {}, ...overrides,
  };
}

const SAVE = { entry: 'saveEntry', event: 'saveEvent', schedule: 'upsertSchedule' };

export function save(store, unit, id, record, expectedRevision = null) {
  return store.call(SAVE[unit], [{ id, expectedRevision, record }]);
}

// The VaultError a call throws, or a failure when it does not throw one.
export function failureOf(fn) {
  try {
    fn();
  } catch (error) {
    if (error instanceof VaultError) return error;
    throw error;
  }
  throw new Error('expected a VaultError');
}

const HOLDER = path.join(path.dirname(fileURLToPath(import.meta.url)), 'hold_vault.mjs');

/**
 * Another process's write transaction on the vault at `databasePath` (the
 * app's runtime in the middle of an import or a long save), with the holder's
 * arguments after it. Resolves once the lock is held, with the child, its
 * exit, and `release()`, which commits and waits for the holder to end.
 */
export async function holdVault(t, databasePath, ...args) {
  const child = spawn(process.execPath, [HOLDER, databasePath, ...args], { stdio: ['pipe', 'pipe', 'inherit'] });
  const exited = once(child, 'exit');
  t.after(() => { if (child.exitCode === null) child.kill('SIGKILL'); });
  child.stdout.setEncoding('utf8');
  let said = '';
  for await (const chunk of child.stdout) {
    said += chunk;
    if (said.includes('held\n')) break;
  }
  if (said !== 'held\n') throw new Error(`the holder said ${JSON.stringify(said)}`);
  return {
    child,
    exited,
    release: () => {
      child.stdin.end();
      return exited;
    },
  };
}
