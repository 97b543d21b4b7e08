// The database layout of one vault. `records` holds the current state of every
// record (tombstones included); `versions` every revision ever written. The
// other tables are derived from the current, live records and rebuilt on each
// write of a record.
export const SCHEMA_VERSION = 1;

export const SCHEMA = `
CREATE TABLE IF NOT EXISTS meta (
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL
) WITHOUT ROWID;

CREATE TABLE IF NOT EXISTS records (
  rid INTEGER PRIMARY KEY,
  unit TEXT NOT NULL,
  id TEXT NOT NULL,
  revision INTEGER NOT NULL,
  operation TEXT NOT NULL,
  deleted INTEGER NOT NULL DEFAULT 0,
  fmt TEXT NOT NULL,
  category TEXT NOT NULL,
  kind TEXT,
  title TEXT NOT NULL,
  summary TEXT NOT NULL DEFAULT '',
  status TEXT,
  precision TEXT,
  local_date TEXT,
  local_time TEXT,
  needs_confirmation INTEGER NOT NULL DEFAULT 0,
  goal TEXT,
  facet_kind TEXT,
  has_body INTEGER NOT NULL DEFAULT 0,
  legacy_id TEXT,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  write_seq INTEGER NOT NULL,
  UNIQUE (unit, id)
);
CREATE INDEX IF NOT EXISTS records_by_date ON records (local_date, rid) WHERE deleted = 0;
CREATE INDEX IF NOT EXISTS records_by_write ON records (write_seq) WHERE deleted = 0;
CREATE INDEX IF NOT EXISTS records_by_fmt_date ON records (fmt, local_date, rid) WHERE deleted = 0;
CREATE INDEX IF NOT EXISTS records_needing ON records (fmt, local_date, rid) WHERE deleted = 0 AND needs_confirmation = 1;
CREATE INDEX IF NOT EXISTS records_by_facet ON records (facet_kind) WHERE deleted = 0 AND facet_kind IS NOT NULL;
CREATE INDEX IF NOT EXISTS records_by_legacy ON records (legacy_id) WHERE legacy_id IS NOT NULL;

CREATE TABLE IF NOT EXISTS versions (
  rid INTEGER NOT NULL REFERENCES records (rid) ON DELETE CASCADE,
  revision INTEGER NOT NULL,
  operation TEXT NOT NULL,
  recorded_at TEXT NOT NULL,
  title TEXT NOT NULL,
  body TEXT NOT NULL,
  PRIMARY KEY (rid, revision)
) WITHOUT ROWID;

CREATE TABLE IF NOT EXISTS links (
  src_rid INTEGER NOT NULL REFERENCES records (rid) ON DELETE CASCADE,
  ord INTEGER NOT NULL,
  relation TEXT NOT NULL,
  dst_unit TEXT NOT NULL,
  dst_id TEXT NOT NULL,
  dst_revision INTEGER,
  PRIMARY KEY (src_rid, ord)
) WITHOUT ROWID;
CREATE INDEX IF NOT EXISTS links_by_dst ON links (dst_id, dst_unit);

-- The records a record's evidence cites: related records too, either way.
CREATE TABLE IF NOT EXISTS evidence (
  src_rid INTEGER NOT NULL REFERENCES records (rid) ON DELETE CASCADE,
  ord INTEGER NOT NULL,
  role TEXT,
  dst_unit TEXT NOT NULL,
  dst_id TEXT NOT NULL,
  PRIMARY KEY (src_rid, ord)
) WITHOUT ROWID;
CREATE INDEX IF NOT EXISTS evidence_by_dst ON evidence (dst_id, dst_unit);

CREATE TABLE IF NOT EXISTS memberships (
  src_rid INTEGER NOT NULL REFERENCES records (rid) ON DELETE CASCADE,
  ord INTEGER NOT NULL,
  kind TEXT NOT NULL,
  target_id TEXT NOT NULL,
  role TEXT,
  label TEXT,
  PRIMARY KEY (src_rid, ord)
) WITHOUT ROWID;
CREATE INDEX IF NOT EXISTS memberships_by_target ON memberships (target_id, kind);
CREATE INDEX IF NOT EXISTS memberships_by_kind ON memberships (kind, target_id, label);

-- Live records per format, kept by triggers so that an unfiltered list can
-- tell its total without counting the vault.
CREATE TABLE IF NOT EXISTS format_counts (
  fmt TEXT PRIMARY KEY,
  n INTEGER NOT NULL
) WITHOUT ROWID;

CREATE TRIGGER IF NOT EXISTS records_count_insert AFTER INSERT ON records WHEN NEW.deleted = 0
BEGIN
  INSERT INTO format_counts (fmt, n) VALUES (NEW.fmt, 1)
    ON CONFLICT (fmt) DO UPDATE SET n = n + 1;
END;
CREATE TRIGGER IF NOT EXISTS records_count_update AFTER UPDATE OF deleted, fmt ON records
BEGIN
  UPDATE format_counts SET n = n - 1 WHERE OLD.deleted = 0 AND fmt = OLD.fmt;
  INSERT INTO format_counts (fmt, n) SELECT NEW.fmt, 1 WHERE NEW.deleted = 0
    ON CONFLICT (fmt) DO UPDATE SET n = n + 1;
END;
CREATE TRIGGER IF NOT EXISTS records_count_delete AFTER DELETE ON records WHEN OLD.deleted = 0
BEGIN
  UPDATE format_counts SET n = n - 1 WHERE fmt = OLD.fmt;
END;

CREATE VIRTUAL TABLE IF NOT EXISTS search USING fts5 (
  title, summary, body,
  tokenize = 'trigram'
);
`;
