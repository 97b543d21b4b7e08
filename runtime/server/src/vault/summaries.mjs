// Summaries kept beside the records so that the unfiltered lists of years and
// of targets cost what their page costs: the targets of each target axis with
// their counts (`axis_targets`), recounted for the targets a write touched
// before that write commits. The counts per year are kept by triggers.
import { AXES } from './query.mjs';
import { FORMATS, entrySummary, searchFields } from './records.mjs';

const TARGET_AXES = AXES.filter((axis) => axis.kinds.length > 0);

function placeholders(list) {
  return list.map(() => '?').join(', ');
}

// Targets whose listing or counts a write of the record can change, as the
// record stands now: those it is a member of, the entries it links to, the
// target entries that link to it, and the record itself when it is an entry.
export function touchedTargets(store, rid, unit, id, into) {
  for (const target of store.sql('SELECT target_id FROM memberships WHERE src_rid = ?').pluck().all(rid)) into.add(target);
  for (const target of store.sql("SELECT dst_id FROM links WHERE src_rid = ? AND dst_unit = 'entry'").pluck().all(rid)) into.add(target);
  const linking = store.sql(`SELECT t.id FROM links l JOIN records t ON t.rid = l.src_rid
    WHERE l.dst_id = ? AND l.dst_unit = ? AND t.unit = 'entry' AND t.facet_kind IS NOT NULL`).pluck().all(id, unit);
  for (const target of linking) into.add(target);
  if (unit === 'entry') into.add(id);
}

// The target as one axis lists it, or null when the axis does not list it: a
// written target entry of the axis, or a target that only memberships name
// and that has no written entry of any axis.
function listedTarget(store, axis, id, entry) {
  if (entry && entry.facet_kind !== null) {
    if (!axis.kinds.includes(entry.facet_kind)) return null;
    return { kind: entry.facet_kind, label: entry.title, revision: entry.revision, written: entry.has_body, entryRid: entry.rid };
  }
  const named = store.sql(`SELECT MIN(kind) AS kind, MAX(label) AS label FROM memberships
    WHERE target_id = ? AND kind IN (${placeholders(axis.kinds)})`).get(id, ...axis.kinds);
  if (named.kind === null) return null;
  return { kind: named.kind, label: named.label ?? id, revision: null, written: 0, entryRid: null };
}

// Live records attached to the target, per category, with their last write:
// members of it and, for a written target, records linked to or from its entry.
function attachedCounts(store, axis, id, target) {
  const sources = [`SELECT DISTINCT m.src_rid AS rid FROM memberships m WHERE m.target_id = ? AND m.kind IN (${placeholders(axis.kinds)})`];
  const params = [id, ...axis.kinds];
  if (target.entryRid !== null) {
    sources.push("SELECT l.src_rid FROM links l WHERE l.dst_id = ? AND l.dst_unit = 'entry'");
    sources.push('SELECT d.rid FROM links l JOIN records d ON d.unit = l.dst_unit AND d.id = l.dst_id WHERE l.src_rid = ?');
    params.push(id, target.entryRid);
  }
  // Driven from the target's side, so the cost follows its records.
  const rows = store.sql(`SELECT r.category, COUNT(*) AS n, MAX(r.updated_at) AS last
    FROM (${sources.join(' UNION ')}) AS a CROSS JOIN records r ON r.rid = a.rid
    WHERE r.deleted = 0 AND r.fmt IN (${placeholders(FORMATS)}) AND NOT (r.unit = 'entry' AND r.id = ?)
    GROUP BY r.category`).all(...params, ...FORMATS, id);
  const counts = { diary: 0, wiki: 0, last: null };
  for (const row of rows) {
    counts[row.category] += row.n;
    if (row.last !== null && (counts.last === null || row.last > counts.last)) counts.last = row.last;
  }
  return counts;
}

// Recounts the targets on every target axis.
export function refreshTargets(store, ids) {
  for (const id of ids) {
    const entry = store.sql(`SELECT rid, revision, facet_kind, title, has_body FROM records
      WHERE unit = 'entry' AND id = ? AND deleted = 0`).get(id);
    for (const axis of TARGET_AXES) {
      const target = listedTarget(store, axis, id, entry);
      if (target === null) {
        store.sql('DELETE FROM axis_targets WHERE axis = ? AND tid = ?').run(axis.queryKey, id);
        continue;
      }
      const counts = attachedCounts(store, axis, id, target);
      store.sql(`INSERT INTO axis_targets (axis, tid, kind, label, entry_revision, written, diary, wiki, total, last)
        VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT (axis, tid) DO UPDATE SET kind = excluded.kind,
        label = excluded.label, entry_revision = excluded.entry_revision, written = excluded.written,
        diary = excluded.diary, wiki = excluded.wiki, total = excluded.total, last = excluded.last`)
        .run(axis.queryKey, id, target.kind, target.label, target.revision, target.written, counts.diary, counts.wiki,
          counts.diary + counts.wiki, counts.last);
    }
  }
}

// Builds every summary afresh from the records, for a vault written before
// they were kept. Runs inside the caller's transaction.
export function rebuildSummaries(store) {
  store.db.exec(`DELETE FROM year_counts;
    INSERT INTO year_counts (year, category, n) SELECT substr(local_date, 1, 4), category, COUNT(*) FROM records
      WHERE deleted = 0 AND local_date IS NOT NULL GROUP BY 1, 2;
    DELETE FROM axis_targets;
    INSERT INTO search_grams (search_grams) VALUES ('delete-all');
    DELETE FROM search_grams_capped;`);
  const targets = new Set(store.sql('SELECT DISTINCT target_id FROM memberships').pluck().all());
  for (const id of store.sql("SELECT id FROM records WHERE unit = 'entry' AND deleted = 0 AND facet_kind IS NOT NULL").pluck().all()) targets.add(id);
  refreshTargets(store, targets);
  // In batches: the connection cannot write while a statement iterates.
  let after = 0;
  for (;;) {
    const batch = store.sql('SELECT rowid, title, summary, body FROM search WHERE rowid > ? ORDER BY rowid LIMIT 500').all(after);
    if (batch.length === 0) break;
    for (const text of batch) {
      store.indexGrams(text.rowid, text);
    }
    after = batch[batch.length - 1].rowid;
  }
}

// The evidence relations of every live record, from its current version: for
// vaults written before they were kept.
export function rebuildEvidence(store) {
  store.db.exec('DELETE FROM evidence');
  // In batches: the connection cannot write while a statement iterates.
  let after = 0;
  for (;;) {
    const batch = store.sql(`SELECT r.rid, v.body FROM records r JOIN versions v ON v.rid = r.rid AND v.revision = r.revision
      WHERE r.deleted = 0 AND r.rid > ? ORDER BY r.rid LIMIT 500`).all(after);
    if (batch.length === 0) break;
    for (const row of batch) store.indexEvidence(row.rid, JSON.parse(row.body));
    after = batch[batch.length - 1].rid;
  }
}

// Entries written before summaries were taken from after a body's front
// matter are listed with its opening "---". Only those are derived again,
// with the search text that holds their summary.
export function rederiveFrontMatterSummaries(store) {
  const rows = store.sql(`SELECT r.rid, r.title, v.body FROM records r
    JOIN versions v ON v.rid = r.rid AND v.revision = r.revision
    WHERE r.unit = 'entry' AND r.deleted = 0 AND r.summary = '---'`).all();
  for (const row of rows) {
    const record = JSON.parse(row.body);
    const summary = entrySummary(record);
    if (summary === '---') continue;
    store.sql('UPDATE records SET summary = ? WHERE rid = ?').run(summary, row.rid);
    store.indexSearch(row.rid, searchFields('entry', record, { title: row.title, summary }));
  }
}
