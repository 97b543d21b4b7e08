// The open database of one vault and the primitives every operation builds on:
// meta values, the data revision, and writing one revision of a record with
// everything derived from it.
import Database from 'better-sqlite3';
import { VaultError, invalidInput, internalError } from './errors.mjs';
import { SCHEMA, SCHEMA_VERSION } from './schema.mjs';
import { MAX_REVISION } from './validate.mjs';
import {
  deriveColumns, searchFields, gramsOf, linksOf, membershipsOf, evidenceOf, localDateOf,
} from './records.mjs';
import {
  touchedTargets, refreshTargets, rebuildSummaries, rebuildEvidence, rederiveFrontMatterSummaries,
} from './summaries.mjs';
import { sourceFreshness } from './freshness.mjs';

// Prepared statements kept at once. Queries put a placeholder per filter item
// in their text, so the texts vary with the requests; the least recently used
// statement goes when the cache is full.
export const MAX_CACHED_STATEMENTS = 256;

export class VaultStore {
  constructor(db, { workspaceId, timeZone, clock }) {
    this.db = db;
    this.workspaceId = workspaceId;
    this.timeZone = timeZone;
    this.clock = clock;
    this.statements = new Map();
    // Targets the open write transaction touched, recounted before it commits.
    this.touched = new Set();
  }

  // Prepared statements are cached by their SQL text; a Map keeps insertion
  // order, so re-inserting on use makes its first key the least recently used.
  sql(text) {
    let statement = this.statements.get(text);
    if (statement) {
      this.statements.delete(text);
    } else {
      statement = this.db.prepare(text);
      if (this.statements.size >= MAX_CACHED_STATEMENTS) this.statements.delete(this.statements.keys().next().value);
    }
    this.statements.set(text, statement);
    return statement;
  }

  static initialize(db, { workspaceId, name, timeZone, now }) {
    db.exec(SCHEMA);
    const insert = db.prepare('INSERT OR IGNORE INTO meta (key, value) VALUES (?, ?)');
    const initial = {
      schemaVersion: SCHEMA_VERSION,
      workspaceId,
      name,
      timeZone,
      createdAt: now,
      dataRevision: 0,
      mcpPermission: 'disabled',
      scheduleAutomation: { enabled: false, revision: 0 },
      importMapping: null,
    };
    for (const [key, value] of Object.entries(initial)) insert.run(key, JSON.stringify(value));
    VaultStore.migrate(db);
  }

  // Vaults of schema 1 have no summaries yet, those before schema 3 no
  // evidence relations, and those before schema 4 list entries that open
  // with front matter by its "---": what is missing or wrong is built once,
  // in one transaction that another process opening the vault waits for.
  static migrate(db) {
    const version = () => JSON.parse(db.prepare("SELECT value FROM meta WHERE key = 'schemaVersion'").get().value);
    if (version() >= SCHEMA_VERSION) return;
    db.transaction(() => {
      const from = version();
      if (from >= SCHEMA_VERSION) return;
      const store = new VaultStore(db, {});
      if (from < 2) rebuildSummaries(store);
      if (from < 3) rebuildEvidence(store);
      if (from < 4) rederiveFrontMatterSummaries(store);
      db.prepare("UPDATE meta SET value = ? WHERE key = 'schemaVersion'").run(JSON.stringify(SCHEMA_VERSION));
    }).immediate();
  }

  meta(key) {
    const row = this.sql('SELECT value FROM meta WHERE key = ?').get(key);
    return row === undefined ? null : JSON.parse(row.value);
  }

  setMeta(key, value) {
    this.sql('INSERT INTO meta (key, value) VALUES (?, ?) ON CONFLICT (key) DO UPDATE SET value = excluded.value')
      .run(key, JSON.stringify(value));
  }

  now() {
    return this.clock().toISOString();
  }

  today() {
    return localDateOf(this.clock(), this.timeZone);
  }

  dataRevision() {
    return this.meta('dataRevision');
  }

  // Runs `work` as one read transaction, so that every statement of one read
  // sees the same snapshot even while another process writes.
  read(work) {
    return this.db.transaction(work).deferred();
  }

  // Runs `work` as one transaction that ends with the data revision one higher.
  // Anything thrown rolls the whole write back.
  write(work) {
    const run = this.db.transaction(() => {
      this.touched.clear();
      const revision = this.dataRevision() + 1;
      if (revision > MAX_REVISION) throw invalidInput('dataRevision', '더 올릴 수 없는 데이터 버전');
      const result = work(revision);
      refreshTargets(this, this.touched);
      this.setMeta('dataRevision', revision);
      return result;
    });
    try {
      return run.immediate();
    } finally {
      this.touched.clear();
    }
  }

  row(unit, id) {
    return this.sql('SELECT * FROM records WHERE unit = ? AND id = ?').get(unit, id);
  }

  version(rid, revision) {
    return this.sql('SELECT * FROM versions WHERE rid = ? AND revision = ?').get(rid, revision);
  }

  // Stores `record` as the next revision (or the given one, for imports) of
  // unit/id. A "delete" keeps the last record's content in its version so the
  // tombstone still shows what was deleted. `revisionPath` names the request
  // member refused when the record's revision cannot rise any further.
  putRevision(unit, id, record, operation, {
    writeSeq, revision = null, recordedAt = null, legacyId = null, revisionPath = 'args[0].expectedRevision',
  }) {
    const at = recordedAt ?? this.now();
    const existing = this.row(unit, id);
    const nextRevision = revision ?? (existing ? existing.revision + 1 : 1);
    if (nextRevision > MAX_REVISION) throw invalidInput(revisionPath, '더 올릴 수 없는 버전');
    const createdAt = existing ? existing.created_at : at;
    const deleted = operation === 'delete' ? 1 : 0;
    const columns = deriveColumns(unit, record, createdAt, this.timeZone);
    let rid;
    if (existing) {
      rid = existing.rid;
      this.sql(`UPDATE records SET revision = ?, operation = ?, deleted = ?, fmt = ?, category = ?, kind = ?, title = ?,
        summary = ?, status = ?, precision = ?, local_date = ?, local_time = ?, needs_confirmation = ?, goal = ?,
        facet_kind = ?, has_body = ?, legacy_id = COALESCE(?, legacy_id), updated_at = ?, write_seq = ? WHERE rid = ?`)
        .run(nextRevision, operation, deleted, columns.fmt, columns.category, columns.kind, columns.title,
          columns.summary, columns.status, columns.precision, columns.local_date, columns.local_time,
          columns.needs_confirmation, columns.goal, columns.facet_kind, columns.has_body, legacyId, at, writeSeq, rid);
    } else {
      rid = this.sql(`INSERT INTO records (unit, id, revision, operation, deleted, fmt, category, kind, title, summary,
        status, precision, local_date, local_time, needs_confirmation, goal, facet_kind, has_body, legacy_id,
        created_at, updated_at, write_seq) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)`)
        .run(unit, id, nextRevision, operation, deleted, columns.fmt, columns.category, columns.kind, columns.title,
          columns.summary, columns.status, columns.precision, columns.local_date, columns.local_time,
          columns.needs_confirmation, columns.goal, columns.facet_kind, columns.has_body, legacyId, createdAt, at,
          writeSeq).lastInsertRowid;
    }
    this.sql('INSERT INTO versions (rid, revision, operation, recorded_at, title, body) VALUES (?, ?, ?, ?, ?, ?)')
      .run(rid, nextRevision, operation, at, columns.title, JSON.stringify(record));
    this.reindex(rid, unit, id, deleted ? null : record, columns);
    // The version as `written` reads it, without its stored text.
    return { rid, revision: nextRevision, version: { revision: nextRevision, operation, recorded_at: at } };
  }

  // The records a live record's evidence cites.
  indexEvidence(rid, record) {
    evidenceOf(record).forEach((e, ord) => {
      this.sql('INSERT INTO evidence (src_rid, ord, role, dst_unit, dst_id) VALUES (?, ?, ?, ?, ?)')
        .run(rid, ord, e.role, e.unit, e.id);
    });
  }

  // Rebuilds what is derived from a record's live content: links,
  // memberships and search text. A tombstone has none of them. The targets
  // the record was and is attached to are marked for recounting.
  reindex(rid, unit, id, record, columns) {
    touchedTargets(this, rid, unit, id, this.touched);
    this.sql('DELETE FROM links WHERE src_rid = ?').run(rid);
    this.sql('DELETE FROM memberships WHERE src_rid = ?').run(rid);
    this.sql('DELETE FROM evidence WHERE src_rid = ?').run(rid);
    if (record === null) {
      this.indexSearch(rid, null);
      return;
    }
    linksOf(record).forEach((link, ord) => {
      this.sql('INSERT INTO links (src_rid, ord, relation, dst_unit, dst_id, dst_revision) VALUES (?, ?, ?, ?, ?, ?)')
        .run(rid, ord, link.relation, link.unit, link.id, link.revision);
    });
    membershipsOf(record).forEach((m, ord) => {
      this.sql('INSERT INTO memberships (src_rid, ord, kind, target_id, role, label) VALUES (?, ?, ?, ?, ?, ?)')
        .run(rid, ord, m.kind, m.targetId, m.role, m.label);
    });
    this.indexEvidence(rid, record);
    this.indexSearch(rid, searchFields(unit, record, columns));
    touchedTargets(this, rid, unit, id, this.touched);
  }

  // Puts `text` ({title, summary, body}) in place of the record's search
  // text and its short-term tokens; null leaves it with none.
  indexSearch(rid, text) {
    const indexed = this.sql('SELECT title, summary, body FROM search WHERE rowid = ?').get(rid);
    if (indexed) {
      if (this.sql('DELETE FROM search_grams_capped WHERE rid = ?').run(rid).changes === 0) {
        const grams = gramsOf([indexed.title, indexed.summary, indexed.body]);
        if (grams !== null) this.sql("INSERT INTO search_grams (search_grams, rowid, grams) VALUES ('delete', ?, ?)").run(rid, grams);
      }
      this.sql('DELETE FROM search WHERE rowid = ?').run(rid);
    }
    if (text === null) return;
    this.sql('INSERT INTO search (rowid, title, summary, body) VALUES (?, ?, ?, ?)')
      .run(rid, text.title, text.summary, text.body);
    this.indexGrams(rid, text);
  }

  // The short-term search tokens of a record's text, or its place among the
  // records searched through their text when it has too many.
  indexGrams(rid, text) {
    const grams = gramsOf([text.title, text.summary, text.body]);
    if (grams === null) this.sql('INSERT INTO search_grams_capped (rid) VALUES (?)').run(rid);
    else this.sql('INSERT INTO search_grams (rowid, grams) VALUES (?, ?)').run(rid, grams);
  }

  // A record as the app reads it: the saved map and the vault's own members
  // (ANSWER_MEMBERS).
  answer(row, version) {
    const record = JSON.parse(version.body);
    return { ...record, ...written(row, version), sourceFreshness: sourceFreshness(this, record) };
  }
}

// What a write of a record answers: the vault's members of the revision it
// wrote, without the record's content. The app reads nothing of it, and a
// record at the size limit sent back would cost the save as much again.
export function written(row, version) {
  const current = version.revision === row.revision;
  return {
    id: row.id,
    unit: row.unit,
    revision: version.revision,
    operation: version.operation,
    createdAt: row.created_at,
    updatedAt: current ? row.updated_at : version.recorded_at,
    recordedAt: version.recorded_at,
    searchIndex: {
      status: current ? 'indexed' : 'historical',
      revision: version.revision,
      indexedRevision: row.deleted ? null : row.revision,
    },
  };
}

// The members `answer` puts beside a record's own: what a read adds, and what
// a write of a record read back must leave out.
export const ANSWER_MEMBERS = Object.freeze([
  'id', 'unit', 'revision', 'operation', 'createdAt', 'updatedAt', 'recordedAt', 'searchIndex', 'sourceFreshness',
]);

// SQLite's answers for a fault of the file or the disk under the database.
const STORAGE_FAULTS = /^SQLITE_(IOERR|FULL|CANTOPEN|CORRUPT|NOTADB|READONLY|PERM|NOLFS|PROTOCOL)(_|$)/;
// Another connection holds the database longer than the busy timeout waits.
const BUSY = /^SQLITE_(BUSY|LOCKED)(_|$)/;

export function vaultBusy() {
  return new VaultError('unavailable', '보관함이 다른 창의 작업에 쓰이고 있습니다. 잠시 후 다시 시도하세요.');
}

// What a failure is answered as. A vault that another process keeps busy is
// "unavailable" (the request may be sent again); only faults of the files and
// the disk (the database's, and the file system's when opening) are storage
// faults; anything else is a fault of the runtime itself: its stack goes to
// standard error, and the answer does not send the user looking for a disk
// problem.
export function answerableError(error) {
  if (error instanceof VaultError) return error;
  if (error instanceof Database.SqliteError && BUSY.test(error.code)) return vaultBusy();
  if ((error instanceof Database.SqliteError && STORAGE_FAULTS.test(error.code))
      || (typeof error?.code === 'string' && typeof error?.syscall === 'string')) {
    return new VaultError('storage', '보관함 저장소에서 오류가 났습니다.', { reason: error.code });
  }
  process.stderr.write(`diary_local_runtime: ${error?.stack ?? error}\n`);
  return internalError();
}
