// Read operations: the vault state, record pages, related records, versions
// and single records.
import { notFound, invalidInput } from './errors.mjs';
import {
  requireArgs, requireObject, requireId, requirePositiveInt, readPaging, optionalObject, requireOneOf,
} from './validate.mjs';
import { compileQuery, fingerprint, decodeCursor, page } from './query.mjs';
import { sliceWhole, findFirstIgnoringCase } from './text.mjs';
import {
  UNITS, linksOf, membershipsOf, evidenceOf,
} from './records.mjs';

const ITEM_COLUMNS = `r.rid, r.unit, r.id, r.revision, r.kind, r.title, r.summary, r.status, r.precision,
  r.local_date, r.local_time, r.goal, r.updated_at`;
// Characters of context on each side of a search match.
const SNIPPET_CONTEXT = 40;
const SEARCH_FIELDS = ['title', 'summary', 'body'];

export function state(store, args) {
  requireArgs(args, 0);
  return {
    workspaceId: store.workspaceId,
    name: store.meta('name'),
    timeZone: store.timeZone,
    todayDate: store.today(),
    dataRevision: store.dataRevision(),
    mcpPermission: store.meta('mcpPermission'),
  };
}

export function previewOf(row) {
  const summaryMetadata = {
    kind: row.kind,
    name: row.title,
    summary: row.summary,
    status: row.status,
    precision: row.precision,
    localDate: row.local_date,
    localTime: row.local_time,
  };
  const item = {
    unit: row.unit,
    id: row.id,
    revision: row.revision,
    kind: row.kind,
    title: row.title,
    summary: row.summary,
    summaryMetadata,
    updatedAt: row.updated_at,
    status: row.status,
    precision: row.precision,
    localDate: row.local_date,
    localTime: row.local_time,
    knowledgeMetadata: row.goal === null ? {} : { goal: JSON.parse(row.goal) },
    searchMatches: [],
  };
  return item;
}

function snippet(text, index, end) {
  const start = Math.max(0, index - SNIPPET_CONTEXT);
  const stop = Math.min(text.length, end + SNIPPET_CONTEXT);
  return `${start > 0 ? '…' : ''}${sliceWhole(text, start, stop).replace(/\s+/g, ' ')}${stop < text.length ? '…' : ''}`;
}

function searchMatches(store, rid, terms) {
  const text = store.sql('SELECT title, summary, body FROM search WHERE rowid = ?').get(rid);
  if (!text) return [];
  const matches = [];
  for (const field of SEARCH_FIELDS) {
    const value = text[field] ?? '';
    const hit = findFirstIgnoringCase(value, terms);
    if (hit) matches.push({ field, snippet: snippet(value, hit.found[0], hit.found[1]) });
  }
  return matches;
}

function totalOf(store, compiled) {
  if (compiled.formatsOnly) {
    if (compiled.formats.length === 0) return 0;
    const row = store.sql(`SELECT COALESCE(SUM(n), 0) AS n FROM format_counts WHERE fmt IN (${compiled.formats.map(() => '?').join(', ')})`)
      .get(...compiled.formats);
    return row.n;
  }
  return store.sql(`SELECT COUNT(*) AS n FROM ${compiled.from.sql} WHERE ${compiled.drivenWhere}`)
    .get(...compiled.from.params, ...compiled.drivenParams).n;
}

export function queryItems(store, args) {
  requireArgs(args, 1, 2);
  const compiled = compileQuery(args[0], 'args[0]');
  const paging = readPaging(args[1], 'args[1]');
  const dataRevision = store.dataRevision();
  const print = fingerprint('queryItems', args[0] ?? null, paging.limit);
  const offset = decodeCursor(paging.cursor, print, dataRevision, 'args[1].cursor');
  const rows = store.sql(`SELECT ${ITEM_COLUMNS} FROM ${compiled.from.sql} WHERE ${compiled.drivenWhere} ORDER BY ${compiled.orderBy} LIMIT ? OFFSET ?`)
    .all(...compiled.from.params, ...compiled.drivenParams, paging.limit, offset);
  const items = rows.map((row) => {
    const item = previewOf(row);
    if (compiled.terms.length > 0) item.searchMatches = searchMatches(store, row.rid, compiled.terms);
    return item;
  });
  const totalCount = totalOf(store, compiled);
  return page(dataRevision, totalCount, items, offset, print, {
    searchScope: {
      status: 'complete',
      fields: SEARCH_FIELDS,
      unavailableExtractionCount: 0,
    },
  });
}

export function listRecentUpdates(store, args) {
  requireArgs(args, 0, 1);
  const paging = readPaging(args[0], 'args[0]');
  const dataRevision = store.dataRevision();
  const print = fingerprint('listRecentUpdates', paging.limit);
  const offset = decodeCursor(paging.cursor, print, dataRevision, 'args[0].cursor');
  const rows = store.sql(`SELECT ${ITEM_COLUMNS} FROM records r WHERE r.deleted = 0 ORDER BY r.write_seq DESC, r.rid DESC LIMIT ? OFFSET ?`)
    .all(paging.limit, offset);
  const totalCount = store.sql('SELECT COALESCE(SUM(n), 0) AS n FROM format_counts').get().n;
  return page(dataRevision, totalCount, rows.map(previewOf), offset, print, { searchScope: {} });
}

function liveRow(store, unit, id) {
  return store.sql(`SELECT ${ITEM_COLUMNS} FROM records r WHERE r.unit = ? AND r.id = ? AND r.deleted = 0`).get(unit, id);
}

// Every edge between the subject and a live record, outgoing first in the
// order the subject lists them (links, memberships, evidence), then incoming.
// Outgoing edges come from the asked revision; a deleted record without one
// has none.
function relatedEdges(store, subject, revision) {
  const edges = [];
  const row = store.row(subject.unit, subject.id);
  if (!row) return edges;
  let record = null;
  if (revision !== null || !row.deleted) {
    const version = store.version(row.rid, revision ?? row.revision);
    if (!version) throw notFound(subject.unit, subject.id, revision);
    record = JSON.parse(version.body);
  }
  const self = (unit, id) => unit === subject.unit && id === subject.id;
  if (record !== null) {
    for (const link of linksOf(record)) {
      const target = self(link.unit, link.id) ? null : liveRow(store, link.unit, link.id);
      if (target) edges.push({ row: target, direction: 'outgoing', via: 'link', relation: link.relation, role: null });
    }
    for (const m of membershipsOf(record)) {
      const target = self('entry', m.targetId) ? null : liveRow(store, 'entry', m.targetId);
      if (target) edges.push({ row: target, direction: 'outgoing', via: 'membership', relation: m.kind, role: m.role });
    }
    for (const e of evidenceOf(record)) {
      const target = self(e.unit, e.id) ? null : liveRow(store, e.unit, e.id);
      if (target) edges.push({ row: target, direction: 'outgoing', via: 'evidence', relation: null, role: e.role });
    }
  }
  const incomingLinks = store.sql(`SELECT ${ITEM_COLUMNS}, l.relation FROM links l JOIN records r ON r.rid = l.src_rid
    WHERE l.dst_id = ? AND l.dst_unit = ? AND r.deleted = 0 AND r.rid != ? ORDER BY r.rid, l.ord`).all(subject.id, subject.unit, row.rid);
  for (const r of incomingLinks) edges.push({ row: r, direction: 'incoming', via: 'link', relation: r.relation, role: null });
  const incomingEvidence = store.sql(`SELECT ${ITEM_COLUMNS}, e.role AS evidence_role FROM evidence e JOIN records r ON r.rid = e.src_rid
    WHERE e.dst_id = ? AND e.dst_unit = ? AND r.deleted = 0 AND r.rid != ? ORDER BY r.rid, e.ord`).all(subject.id, subject.unit, row.rid);
  for (const r of incomingEvidence) {
    edges.push({ row: r, direction: 'incoming', via: 'evidence', relation: null, role: r.evidence_role });
  }
  if (subject.unit === 'entry') {
    const incomingMembers = store.sql(`SELECT ${ITEM_COLUMNS}, m.kind AS membership_kind, m.role AS membership_role
      FROM memberships m JOIN records r ON r.rid = m.src_rid
      WHERE m.target_id = ? AND r.deleted = 0 AND r.rid != ? ORDER BY r.rid, m.ord`).all(subject.id, row.rid);
    for (const r of incomingMembers) {
      edges.push({ row: r, direction: 'incoming', via: 'membership', relation: r.membership_kind, role: r.membership_role });
    }
  }
  return edges;
}

export function listRelated(store, args) {
  requireArgs(args, 1, 2);
  const subject = requireObject(args[0], 'args[0]');
  const unit = requireOneOf(subject.unit, UNITS, 'args[0].unit');
  const id = requireId(subject.id, 'args[0].id');
  const revision = subject.revision === undefined || subject.revision === null ? null
    : requirePositiveInt(subject.revision, 'args[0].revision');
  const direction = subject.direction ?? 'both';
  requireOneOf(direction, ['both', 'outgoing', 'incoming'], 'args[0].direction');
  const paging = readPaging(args[1], 'args[1]');
  const dataRevision = store.dataRevision();
  const print = fingerprint('listRelated', unit, id, revision, direction, paging.limit);
  const offset = decodeCursor(paging.cursor, print, dataRevision, 'args[1].cursor');
  const edges = relatedEdges(store, { unit, id }, revision)
    .filter((edge) => direction === 'both' || edge.direction === direction);
  const items = edges.slice(offset, offset + paging.limit).map((edge) => ({
    ...previewOf(edge.row),
    direction: edge.direction,
    via: edge.via,
    relation: edge.relation,
    role: edge.role,
  }));
  return page(dataRevision, edges.length, items, offset, print, { searchScope: {} });
}

export function listVersions(store, args) {
  requireArgs(args, 2, 3);
  const unit = requireOneOf(args[0], UNITS, 'args[0]');
  const id = requireId(args[1], 'args[1]');
  const paging = readPaging(args[2], 'args[2]');
  const dataRevision = store.dataRevision();
  const print = fingerprint('listVersions', unit, id, paging.limit);
  const offset = decodeCursor(paging.cursor, print, dataRevision, 'args[2].cursor');
  const row = store.row(unit, id);
  if (!row) return { dataRevision, totalCount: 0, items: [], currentRevision: null, currentDeleted: false };
  const rows = store.sql('SELECT revision, operation, recorded_at, title FROM versions WHERE rid = ? ORDER BY revision DESC LIMIT ? OFFSET ?')
    .all(row.rid, paging.limit, offset);
  const totalCount = store.sql('SELECT COUNT(*) AS n FROM versions WHERE rid = ?').get(row.rid).n;
  const items = rows.map((v) => ({ revision: v.revision, operation: v.operation, recordedAt: v.recorded_at, title: v.title }));
  return page(dataRevision, totalCount, items, offset, print, {
    currentRevision: row.revision,
    currentDeleted: row.deleted === 1,
  });
}

export function getRecord(unit) {
  return (store, args) => {
    requireArgs(args, 1, 2);
    const id = requireId(args[0], 'args[0]');
    const options = optionalObject(args[1], 'args[1]');
    const revision = options.revision === undefined || options.revision === null ? null
      : requirePositiveInt(options.revision, 'args[1].revision');
    const row = store.row(unit, id);
    if (!row) throw notFound(unit, id);
    const version = store.version(row.rid, revision ?? row.revision);
    if (!version) throw notFound(unit, id, revision);
    return store.answer(row, version);
  };
}

export function unknownOperation(method) {
  return invalidInput('method', `알 수 없는 작업 ${sliceWhole(String(method), 0, 64)}`);
}
