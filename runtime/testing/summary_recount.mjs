// Counts a vault's summaries afresh from its records, straight from the
// database file, to hold them against what the writes kept.
import Database from 'better-sqlite3';

const AXIS_KINDS = {
  relationships: ['person', 'organization'],
  projects: ['project'],
  resources: ['resource'],
  topics: ['topic'],
};
const FORMATS = "('event', 'schedule', 'diary', 'wiki', 'reference')";

function inList(kinds) {
  return `(${kinds.map((k) => `'${k}'`).join(', ')})`;
}

// Targets an axis lists and, for each, the distinct live records attached to
// it by a membership, a link to its entry or a link from its entry.
function recountTargets(db, axis, kinds) {
  const written = new Set(db.prepare("SELECT id FROM records WHERE deleted = 0 AND unit = 'entry' AND facet_kind IS NOT NULL").pluck().all());
  const targets = db.prepare(`SELECT id AS tid, facet_kind AS kind, title AS label, revision AS entry_revision, has_body AS written
    FROM records WHERE deleted = 0 AND unit = 'entry' AND facet_kind IN ${inList(kinds)}`).all();
  const loose = db.prepare(`SELECT target_id AS tid, MIN(kind) AS kind, MAX(label) AS label FROM memberships
    WHERE kind IN ${inList(kinds)} GROUP BY target_id`).all().filter((m) => !written.has(m.tid));
  for (const m of loose) targets.push({ tid: m.tid, kind: m.kind, label: m.label ?? m.tid, entry_revision: null, written: 0 });
  const attached = db.prepare(`SELECT tid, r.category, COUNT(DISTINCT rid) AS n, MAX(r.updated_at) AS last FROM (
      SELECT m.target_id AS tid, r.rid FROM memberships m JOIN records r ON r.rid = m.src_rid
        WHERE m.kind IN ${inList(kinds)} AND NOT (r.unit = 'entry' AND r.id = m.target_id)
      UNION
      SELECT t.id, r.rid FROM links l JOIN records r ON r.rid = l.src_rid
        JOIN records t ON t.unit = 'entry' AND t.id = l.dst_id AND l.dst_unit = 'entry'
        WHERE t.deleted = 0 AND t.facet_kind IN ${inList(kinds)} AND r.rid != t.rid
      UNION
      SELECT t.id, r.rid FROM records t JOIN links l ON l.src_rid = t.rid
        JOIN records r ON r.unit = l.dst_unit AND r.id = l.dst_id
        WHERE t.unit = 'entry' AND t.deleted = 0 AND t.facet_kind IN ${inList(kinds)} AND r.rid != t.rid
    ) JOIN records r USING (rid) WHERE r.deleted = 0 AND r.fmt IN ${FORMATS} GROUP BY tid, r.category`).all();
  return targets.map((target) => {
    const rows = attached.filter((row) => row.tid === target.tid);
    const count = (category) => rows.filter((row) => row.category === category).reduce((sum, row) => sum + row.n, 0);
    const lasts = rows.map((row) => row.last).sort();
    const diary = count('diary');
    const wiki = count('wiki');
    return { axis, ...target, diary, wiki, total: diary + wiki, last: lasts.length === 0 ? null : lasts[lasts.length - 1] };
  });
}

const byKey = (a, b) => (a.axis + a.tid < b.axis + b.tid ? -1 : a.axis + a.tid > b.axis + b.tid ? 1 : 0);

// `{kept, recounted}`, each `{years, targets}`, in one order.
export function recountSummaries(databasePath) {
  const db = new Database(databasePath, { readonly: true });
  try {
    return db.transaction(() => ({
      kept: {
        years: db.prepare('SELECT year, category, n FROM year_counts ORDER BY year, category').all(),
        targets: db.prepare(`SELECT axis, tid, kind, label, entry_revision, written, diary, wiki, total, last
          FROM axis_targets`).all().sort(byKey),
      },
      recounted: {
        years: db.prepare(`SELECT substr(local_date, 1, 4) AS year, category, COUNT(*) AS n FROM records
          WHERE deleted = 0 AND local_date IS NOT NULL GROUP BY 1, 2 ORDER BY 1, 2`).all(),
        targets: Object.entries(AXIS_KINDS).flatMap(([axis, kinds]) => recountTargets(db, axis, kinds)).sort(byKey),
      },
    }))();
  } finally {
    db.close();
  }
}

// Ids of the live records whose searchable text holds `term`, by a scan.
export function scannedMatches(databasePath, term) {
  const db = new Database(databasePath, { readonly: true });
  try {
    const pattern = `%${term.replace(/[\\%_]/g, (c) => `\\${c}`)}%`;
    return db.prepare(`SELECT r.id FROM search s JOIN records r ON r.rid = s.rowid
      WHERE r.deleted = 0 AND r.fmt IN ${FORMATS}
        AND (s.title LIKE ? ESCAPE '\\' OR s.summary LIKE ? ESCAPE '\\' OR s.body LIKE ? ESCAPE '\\')`)
      .pluck().all(pattern, pattern, pattern).sort();
  } finally {
    db.close();
  }
}
