// The database layout of one vault. `records` holds the current state of every
// record (tombstones included); `versions` every revision ever written. The
// other tables are derived from the current, live records and rebuilt on each
// write of a record, in the write's own transaction.
// 2 added the summaries, 3 the evidence relations, 4 took entries' summaries
// from after their front matter.
export const SCHEMA_VERSION = 4;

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

-- Live records per year and category, kept by triggers, so that the list of
-- years tells its counts without counting the vault. A year's last activity is
-- one seek in the index below.
CREATE TABLE IF NOT EXISTS year_counts (
  year TEXT NOT NULL,
  category TEXT NOT NULL,
  n INTEGER NOT NULL,
  PRIMARY KEY (year, category)
) WITHOUT ROWID;
CREATE INDEX IF NOT EXISTS records_by_year_activity ON records (substr(local_date, 1, 4), category, updated_at)
  WHERE deleted = 0 AND local_date IS NOT NULL;

CREATE TRIGGER IF NOT EXISTS records_year_insert AFTER INSERT ON records
  WHEN NEW.deleted = 0 AND NEW.local_date IS NOT NULL
BEGIN
  INSERT INTO year_counts (year, category, n) VALUES (substr(NEW.local_date, 1, 4), NEW.category, 1)
    ON CONFLICT (year, category) DO UPDATE SET n = n + 1;
END;
CREATE TRIGGER IF NOT EXISTS records_year_update AFTER UPDATE OF deleted, local_date, category ON records
BEGIN
  UPDATE year_counts SET n = n - 1
    WHERE OLD.deleted = 0 AND OLD.local_date IS NOT NULL AND year = substr(OLD.local_date, 1, 4) AND category = OLD.category;
  DELETE FROM year_counts WHERE year = substr(OLD.local_date, 1, 4) AND category = OLD.category AND n = 0;
  INSERT INTO year_counts (year, category, n) SELECT substr(NEW.local_date, 1, 4), NEW.category, 1
    WHERE NEW.deleted = 0 AND NEW.local_date IS NOT NULL
    ON CONFLICT (year, category) DO UPDATE SET n = n + 1;
END;
CREATE TRIGGER IF NOT EXISTS records_year_delete AFTER DELETE ON records
  WHEN OLD.deleted = 0 AND OLD.local_date IS NOT NULL
BEGIN
  UPDATE year_counts SET n = n - 1 WHERE year = substr(OLD.local_date, 1, 4) AND category = OLD.category;
  DELETE FROM year_counts WHERE year = substr(OLD.local_date, 1, 4) AND category = OLD.category AND n = 0;
END;

-- The targets each target axis lists, with the records attached to them (over
-- all formats, no filter). A write marks the targets it can touch and the
-- write's transaction recounts them before it commits.
CREATE TABLE IF NOT EXISTS axis_targets (
  axis TEXT NOT NULL,
  tid TEXT NOT NULL,
  kind TEXT NOT NULL,
  label TEXT NOT NULL,
  entry_revision INTEGER,
  written INTEGER NOT NULL,
  diary INTEGER NOT NULL,
  wiki INTEGER NOT NULL,
  total INTEGER NOT NULL,
  last TEXT,
  PRIMARY KEY (axis, tid)
) WITHOUT ROWID;
CREATE INDEX IF NOT EXISTS axis_targets_by_total ON axis_targets (axis, total);

CREATE VIRTUAL TABLE IF NOT EXISTS search USING fts5 (
  title, summary, body,
  tokenize = 'trigram'
);

-- Search terms of one or two characters, which the trigram index cannot
-- answer: every character and pair of characters of a record's searchable
-- fields, as one token each. It keeps no text: a record's tokens are removed
-- with the 'delete' command and the tokens of its text in the search table.
CREATE VIRTUAL TABLE IF NOT EXISTS search_grams USING fts5 (
  grams,
  tokenize = 'ascii', detail = none, content = ''
);

-- Live records with too many distinct characters and pairs for search_grams:
-- they have no tokens there, and short search terms are looked up in their
-- text in the search table.
CREATE TABLE IF NOT EXISTS search_grams_capped (
  rid INTEGER PRIMARY KEY
);
`;
