// Child process of the crash test: commits one record, then starts an import
// and stops inside its transaction, after some of its rows are written, until
// the parent kills it.
import { openVaultStore } from '../server/src/vault/index.mjs';

const [databasePath, workspaceId] = process.argv.slice(2);
const store = openVaultStore({ databasePath, workspaceId, name: '내 보관함', timeZone: 'Asia/Seoul', create: true });
store.call('saveEntry', [{ id: 'kept', expectedRevision: null, record: {
  kind: 'diary', title: '남는 기록', body: '커밋됨', diaryDate: '2025-06-01', memberships: [{ kind: 'person', targetId: 'kim' }],
} }]);

const version = (record) => ({ revision: 1, operation: 'create', recordedAt: '2026-01-01T00:00:00Z', record });
let serialized = 0;
const stall = {
  kind: 'wiki',
  title: '멈추는 기록',
  // The first serialization is the import's size check, the second the
  // version row inside the transaction.
  toJSON() {
    serialized += 1;
    if (serialized === 2) {
      process.stdout.write('inside\n');
      for (;;) { /* held inside the open write transaction */ }
    }
    return { kind: this.kind, title: this.title };
  },
};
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
