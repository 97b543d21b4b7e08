// Backup bundles ("quillon-diary-v1") and older exports. An import is one
// transaction: a malformed bundle, a moved data revision or, for a bundle, a
// vault that already holds records writes nothing.
import { createHash } from 'node:crypto';
import { VaultError, invalidInput, dataRevisionConflict } from './errors.mjs';
import {
  requireArgs, requireObject, requireId, isObject, isInteger, requireNonNegativeInt,
  MAX_TITLE_LENGTH, isCalendarDate, isIsoTimestamp, requireDepth,
} from './validate.mjs';
import { checkRecord, UNITS } from './records.mjs';
import { sliceWhole } from './text.mjs';
import { inImportWords } from './import_words.mjs';

export const BUNDLE_FORMAT = 'quillon-diary-v1';
const ENCRYPTED_FORMAT = 'quillon-encrypted-diary-v1';
const OPERATIONS = ['create', 'update', 'delete', 'restore', 'import'];
// A record's history starts with the write that brought it into the vault.
const FIRST_OPERATIONS = ['create', 'import'];
const OPTIMIZE_AFTER_RECORDS = 1000;

export function exportBundle(store, args) {
  requireArgs(args, 0);
  const records = [];
  const rows = store.sql('SELECT rid, unit, id FROM records ORDER BY rid').all();
  const versions = store.sql('SELECT revision, operation, recorded_at, body FROM versions WHERE rid = ? ORDER BY revision');
  for (const row of rows) {
    records.push({
      unit: row.unit,
      id: row.id,
      versions: versions.all(row.rid).map((v) => ({
        revision: v.revision, operation: v.operation, recordedAt: v.recorded_at, record: JSON.parse(v.body),
      })),
    });
  }
  return {
    format: BUNDLE_FORMAT,
    workspace: { id: store.workspaceId, name: store.meta('name'), timeZone: store.timeZone },
    exportedAt: store.now(),
    dataRevision: store.dataRevision(),
    records,
    settings: { mcpPermission: store.meta('mcpPermission'), scheduleAutomation: store.meta('scheduleAutomation') },
    importMapping: store.meta('importMapping'),
  };
}

function checkExpectedDataRevision(store, request) {
  const expected = requireNonNegativeInt(request.expectedDataRevision, 'args[0].expectedDataRevision');
  if (expected !== store.dataRevision()) throw dataRevisionConflict(store.dataRevision());
}

function readBundleRecords(bundle) {
  if (!Array.isArray(bundle.records)) throw invalidInput('args[0].bundle.records', '목록이 아님');
  const seen = new Set();
  return bundle.records.map((item, index) => {
    const at = `args[0].bundle.records[${index}]`;
    requireObject(item, at);
    if (!UNITS.includes(item.unit)) throw invalidInput(`${at}.unit`, '알 수 없는 단위');
    const id = requireId(item.id, `${at}.id`);
    const key = `${item.unit}\u0000${id}`;
    if (seen.has(key)) throw invalidInput(`${at}.id`, '중복된 기록');
    seen.add(key);
    if (!Array.isArray(item.versions) || item.versions.length === 0) throw invalidInput(`${at}.versions`, '버전이 없음');
    // Versions count from 1 without gaps, as the vault numbers them: a
    // restore may name any earlier revision, so each must be there.
    const versions = item.versions.map((v, vi) => {
      const vat = `${at}.versions[${vi}]`;
      requireObject(v, vat);
      if (v.revision !== vi + 1) throw invalidInput(`${vat}.revision`, '버전 순서가 올바르지 않음');
      if (!OPERATIONS.includes(v.operation)) throw invalidInput(`${vat}.operation`, '알 수 없는 작업');
      if (vi === 0 && !FIRST_OPERATIONS.includes(v.operation)) throw invalidInput(`${vat}.operation`, '첫 버전이 저장이 아님');
      if (!isIsoTimestamp(v.recordedAt)) throw invalidInput(`${vat}.recordedAt`, '시각이 아님');
      const record = item.unit === 'asset'
        ? requireDepth(requireObject(v.record, `${vat}.record`), `${vat}.record`)
        : checkRecord(item.unit, v.record, `${vat}.record`);
      return { revision: v.revision, operation: v.operation, recordedAt: v.recordedAt, record };
    });
    return { unit: item.unit, id, versions };
  });
}

// A backup is restored only into a vault that holds no record, deleted or
// live, and never merged with records that are there: a bundle that met a
// vault's own records would either overwrite them or be cut into their
// histories.
function refuseUnlessEmpty(store) {
  if (store.sql('SELECT 1 FROM records LIMIT 1').get()) {
    throw new VaultError('conflict', '이 보관함에는 이미 기록이 있어 백업을 가져오지 않았습니다. '
      + '백업은 보관함 ID가 같은 빈 보관함에만 복원하며, 기존 기록과 병합하거나 덮어쓰지 않습니다.');
  }
}

export function importBundle(store, args) {
  try {
    return importCheckedBundle(store, args);
  } catch (error) {
    throw inImportWords(error, Array.isArray(args) ? args[0]?.bundle : undefined);
  }
}

function importCheckedBundle(store, args) {
  requireArgs(args, 1);
  const request = requireObject(args[0], 'args[0]');
  const bundle = requireObject(request.bundle, 'args[0].bundle');
  if (bundle.format === ENCRYPTED_FORMAT) {
    throw new VaultError('invalid_input', '암호화된 서버 백업은 로컬 보관함에서 가져올 수 없습니다.', { path: 'args[0].bundle.format' });
  }
  if (bundle.format !== BUNDLE_FORMAT) throw invalidInput('args[0].bundle.format', '알 수 없는 백업 형식');
  const workspace = requireObject(bundle.workspace, 'args[0].bundle.workspace');
  if (workspace.id !== store.workspaceId) {
    throw new VaultError('invalid_input', '다른 보관함의 백업입니다.', { path: 'args[0].bundle.workspace.id' });
  }
  if (bundle.exportedAt !== undefined && bundle.exportedAt !== null && !isIsoTimestamp(bundle.exportedAt)) {
    throw invalidInput('args[0].bundle.exportedAt', '시각이 아님');
  }
  if (isObject(bundle.importMapping)) requireDepth(bundle.importMapping, 'args[0].bundle.importMapping');
  const records = readBundleRecords(bundle);
  return store.write((writeSeq) => {
    checkExpectedDataRevision(store, request);
    refuseUnlessEmpty(store);
    for (const item of records) {
      for (const v of item.versions) {
        store.putRevision(item.unit, item.id, v.record, v.operation, { writeSeq, revision: v.revision, recordedAt: v.recordedAt });
      }
    }
    // A large import leaves the search index in many small segments, which
    // every later search would have to visit.
    if (records.length >= OPTIMIZE_AFTER_RECORDS) store.sql("INSERT INTO search (search) VALUES ('optimize')").run();
    let mapping = store.meta('importMapping');
    if (mapping === null && isObject(bundle.importMapping)) {
      mapping = bundle.importMapping;
      store.setMeta('importMapping', mapping);
    }
    return { imported: records.length, mapping: mapping ?? {} };
  });
}

const NOTHING_TO_IMPORT = '가져올 수 있는 기록이 없습니다.';

function legacyText(value, max) {
  return typeof value === 'string' ? sliceWhole(value, 0, max) : '';
}

function legacyRecordId(prefix, legacyId) {
  return `${prefix}-${createHash('sha256').update(`${prefix}\u0000${legacyId}`).digest('hex').slice(0, 24)}`;
}

function legacyIdOf(item, keys) {
  for (const key of keys) {
    if (typeof item[key] === 'string' && item[key] !== '') return item[key];
    if (isInteger(item[key])) return String(item[key]);
  }
  return null;
}

// Older exports: an object with "documents" (or "sources"), "events" and
// "schedules" lists, or a bare list of documents. Items without a legacy id or
// a title are left out; items imported before are skipped.
function readLegacyArchive(archive) {
  const source = Array.isArray(archive) ? { documents: archive } : isObject(archive) ? archive : null;
  if (source === null) throw new VaultError('invalid_input', NOTHING_TO_IMPORT, { path: 'args[0].archive' });
  const list = (value) => (Array.isArray(value) ? value.filter(isObject) : []);
  const items = [];
  for (const doc of list(source.documents ?? source.sources)) {
    const legacyId = legacyIdOf(doc, ['sourceId', 'id', 'path']);
    const title = legacyText(doc.title, MAX_TITLE_LENGTH).trim()
      || (typeof doc.path === 'string' ? doc.path.split('/').pop().replace(/\.[^.]+$/, '') : '');
    if (legacyId === null || title === '') continue;
    const kind = ['wiki', 'diary', 'reference'].includes(doc.kind) ? doc.kind : 'reference';
    items.push({
      unit: 'entry', prefix: 'legacy-doc', legacyId, table: 'legacySourceVersions', idKey: 'sourceId',
      record: {
        kind, title, body: legacyText(doc.body ?? doc.text ?? doc.content, 2_000_000),
        diaryDate: kind === 'diary' && isCalendarDate(doc.date) ? doc.date : null, facetTargetKind: null,
        knowledgeMetadata: {}, memberships: [], links: [], evidence: [],
        provenance: typeof doc.path === 'string' ? { legacyPath: doc.path } : {},
      },
    });
  }
  for (const event of list(source.events)) {
    const legacyId = legacyIdOf(event, ['legacyEventId', 'id']);
    const title = legacyText(event.title, MAX_TITLE_LENGTH).trim();
    if (legacyId === null || title === '') continue;
    const date = isCalendarDate(event.date) ? event.date : null;
    items.push({
      unit: 'event', prefix: 'legacy-event', legacyId, table: 'legacyEvents', idKey: 'legacyEventId',
      record: {
        kind: 'event', title, summary: legacyText(event.summary, 2_000_000),
        time: date ? { kind: 'date', date } : { kind: 'unknown' }, summaryKind: 'excerpt', conversion: null,
        caution: '', sections: [], actions: [], arrival: [], outlook: [], memberships: [], links: [], evidence: [], provenance: {},
      },
    });
  }
  for (const schedule of list(source.schedules)) {
    const legacyId = legacyIdOf(schedule, ['legacyScheduleId', 'id']);
    const title = legacyText(schedule.title, MAX_TITLE_LENGTH).trim();
    if (legacyId === null || title === '') continue;
    const localDate = isCalendarDate(schedule.localDate) ? schedule.localDate : isCalendarDate(schedule.date) ? schedule.date : null;
    items.push({
      unit: 'schedule', prefix: 'legacy-schedule', legacyId, table: 'legacySchedules', idKey: 'legacyScheduleId',
      record: {
        title, status: legacyText(schedule.status, 100) || 'tentative', precision: localDate ? 'date' : 'unresolved',
        rawWhen: legacyText(schedule.rawWhen, 1000), localDate, localTime: legacyText(schedule.localTime, 100) || null,
        utcOffsetMinutes: null, startInstant: null, endInstant: null, participants: [], project: null, location: null,
        inputOrigin: 'legacy_import', memberships: [], links: [], evidence: [], provenance: {},
      },
    });
  }
  if (items.length === 0) throw new VaultError('invalid_input', NOTHING_TO_IMPORT, { path: 'args[0].archive' });
  const navigation = isObject(source.navigation) ? source.navigation : null;
  if (navigation !== null) requireDepth(navigation, 'args[0].archive.navigation');
  return { items, navigation };
}

export function importLegacyArchive(store, args) {
  try {
    return importCheckedArchive(store, args);
  } catch (error) {
    throw inImportWords(error);
  }
}

function importCheckedArchive(store, args) {
  requireArgs(args, 1);
  const request = requireObject(args[0], 'args[0]');
  if (!Object.hasOwn(request, 'archive')) throw invalidInput('args[0].archive', '값이 없음');
  const { items, navigation } = readLegacyArchive(request.archive);
  return store.write((writeSeq) => {
    checkExpectedDataRevision(store, request);
    const mapping = store.meta('importMapping') ?? { legacySourceVersions: [], legacyEvents: [], legacySchedules: [] };
    for (const table of ['legacySourceVersions', 'legacyEvents', 'legacySchedules']) {
      if (!Array.isArray(mapping[table])) mapping[table] = [];
    }
    let imported = 0;
    let skipped = 0;
    for (const item of items) {
      const legacyKey = `${item.prefix}:${item.legacyId}`;
      const id = legacyRecordId(item.prefix, item.legacyId);
      if (store.row(item.unit, id)) { skipped += 1; continue; }
      store.putRevision(item.unit, id, item.record, 'import', { writeSeq, legacyId: legacyKey });
      mapping[item.table].push({ [item.idKey]: item.legacyId, targetId: id, targetUnit: item.unit });
      imported += 1;
    }
    if (navigation !== null) mapping.navigation = navigation;
    store.setMeta('importMapping', mapping);
    return { imported, skipped, mapping };
  });
}
