// Child process of the crash test: commits one write, then starts another and
// stops inside its transaction, after some of its rows are written, until the
// parent kills it. In the mode "import" the committed write is a setting and
// the stopped one an import of many records into the vault, still empty; in
// the mode "save" the committed write is a record and the stopped one the
// save of another.
import { openVaultStore } from '../server/src/vault/index.mjs';

const [databasePath, workspaceId, mode] = process.argv.slice(2);
const store = openVaultStore({ databasePath, workspaceId, name: '내 보관함', timeZone: 'Asia/Seoul', create: true });

let serialized = 0;
// A record that stops the process inside the write that stores it.
const stall = {
  kind: 'diary',
  title: '사라질 기록',
  body: '본문'.repeat(200),
  diaryDate: '2024-01-01',
  memberships: [{ kind: 'person', targetId: 'kim' }],
  // The first serialization is the write's size check, the second the
  // version row inside the transaction.
  toJSON() {
    serialized += 1;
    if (serialized === 2) {
      process.stdout.write('inside\n');
      for (;;) { /* held inside the open write transaction */ }
    }
    const { toJSON, ...fields } = this;
    return fields;
  },
};

if (mode === 'import') {
  store.call('setMcpPermission', ['read']);
  const version = (record) => ({ revision: 1, operation: 'create', recordedAt: '2026-01-01T00:00:00Z', record });
  const records = [];
  for (let i = 0; i < 200; i += 1) {
    records.push({ unit: 'entry', id: `lost-${i}`, versions: [version({
      kind: 'diary', title: '사라질 기록', body: '본문'.repeat(200), diaryDate: '2024-01-01',
      memberships: [{ kind: 'person', targetId: i % 2 === 0 ? 'kim' : 'lee' }],
    })] });
  }
  records.push({ unit: 'entry', id: 'kim', versions: [version({ kind: 'wiki', title: '김서연', facetTargetKind: 'person' })] });
  records.push({ unit: 'entry', id: 'stall', versions: [version(stall)] });
  store.call('importBundle', [{ expectedDataRevision: 1, bundle: { format: 'quillon-diary-v1', workspace: { id: workspaceId }, records } }]);
} else {
  store.call('saveEntry', [{ id: 'kept', expectedRevision: null, record: {
    kind: 'diary', title: '남는 기록', body: '커밋됨', diaryDate: '2025-06-01', memberships: [{ kind: 'person', targetId: 'kim' }],
  } }]);
  store.call('saveEntry', [{ id: 'stall', expectedRevision: null, record: stall }]);
}
