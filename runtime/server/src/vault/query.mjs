// Turns a workspace query map into SQL conditions over `records r`. Only fixed
// SQL text is assembled here; every value from the request is a bound parameter.
import { createHash } from 'node:crypto';
import { invalidInput, staleCursor } from './errors.mjs';
import {
  isObject, isCalendarDate, optionalObject, requireText, requireId, stringList, optionalList,
} from './validate.mjs';
import { FORMATS, ENTRY_KINDS, MEMBERSHIP_KINDS, DIARY_FORMATS, WIKI_FORMATS, gramToken } from './records.mjs';

// Bounds on search input: more words or longer words than this are refused
// instead of being turned into an ever larger full-text query.
const MAX_SEARCH_TERMS = 16;
const MAX_SEARCH_LENGTH = 500;
// A filter list longer than this is not a user's choice.
const MAX_FILTER_ITEMS = 50;
// The "current" horizon spans this many days on each side of the basis date,
// the range the dashboard shows for it.
export const HORIZON_DAYS = 15;

export const AXES = [
  { name: 'time', queryKey: 'time', kinds: [] },
  { name: 'relationship', queryKey: 'relationships', kinds: ['person', 'organization'] },
  { name: 'project', queryKey: 'projects', kinds: ['project'] },
  { name: 'resource', queryKey: 'resources', kinds: ['resource'] },
  { name: 'topic', queryKey: 'topics', kinds: ['topic'] },
];

export function axisOf(value, path) {
  const axis = AXES.find((a) => a.queryKey === value || a.name === value);
  if (!axis) throw invalidInput(path, '알 수 없는 분류 축');
  return axis;
}

export function addDays(date, days) {
  const [y, m, d] = date.split('-').map(Number);
  const t = new Date(Date.UTC(y, m - 1, d + days));
  return t.toISOString().slice(0, 10);
}

// [start, end) of a date facet id: a year, a year-month or a day.
function dateFacetRange(id, path) {
  if (/^\d{4}$/.test(id) && id !== '0000') return [`${id}-01-01`, `${String(Number(id) + 1).padStart(4, '0')}-01-01`];
  if (/^\d{4}-\d{2}$/.test(id) && isCalendarDate(`${id}-01`)) {
    const [y, m] = id.split('-').map(Number);
    const next = m === 12 ? `${String(y + 1).padStart(4, '0')}-01` : `${String(y).padStart(4, '0')}-${String(m + 1).padStart(2, '0')}`;
    return [`${id}-01`, `${next}-01`];
  }
  if (isCalendarDate(id)) return [id, addDays(id, 1)];
  throw invalidInput(path, '알 수 없는 기간');
}

export function searchTerms(search, path) {
  if (search === undefined || search === null) return [];
  const text = requireText(search, path, MAX_SEARCH_LENGTH);
  const terms = [...new Set(text.split(/\s+/u).filter((t) => t !== ''))];
  if (terms.length > MAX_SEARCH_TERMS) throw invalidInput(path, '검색어가 너무 많음');
  return terms;
}

function ftsString(term) {
  return `"${term.replaceAll('"', '""')}"`;
}

// ASCII letters fold to lower case, as SQL LIKE and lower() fold them; every
// other character stays as it is.
function foldAscii(text) {
  return text.replace(/[A-Z]/g, (c) => c.toLowerCase());
}

// The full-text matches that keep records whose text holds every term, as
// `{sql, params}` of a query giving their rowids: terms of three or more
// characters go through the trigram index, shorter ones through the index of
// single characters and pairs, and, for the records too varied for that
// index, through their text in the trigram table. `indexed` is the part
// answered from an index alone, about as many rows for a fraction of the
// cost: what a planner can size the matches by.
export function indexMatches(terms) {
  const matches = [];
  const long = terms.filter((t) => [...t].length >= 3);
  const short = terms.filter((t) => [...t].length < 3);
  if (long.length > 0) {
    const match = { sql: 'SELECT rowid AS rid FROM search WHERE search MATCH ?', params: [long.map(ftsString).join(' AND ')] };
    matches.push({ ...match, indexed: match });
  }
  if (short.length > 0) {
    const found = short.map(() => '(instr(lower(s.title), ?) OR instr(lower(s.summary), ?) OR instr(lower(s.body), ?))');
    const grams = short.map((t) => ftsString(gramToken(t))).join(' AND ');
    matches.push({
      sql: `SELECT rowid AS rid FROM search_grams WHERE search_grams MATCH ?
        UNION ALL SELECT c.rid FROM search_grams_capped c CROSS JOIN search s ON s.rowid = c.rid WHERE ${found.join(' AND ')}`,
      params: [grams, ...short.flatMap((t) => Array(3).fill(foldAscii(t)))],
      indexed: { sql: 'SELECT rowid AS rid FROM search_grams WHERE search_grams MATCH ?', params: [grams] },
    });
  }
  return matches;
}

function matchCondition({ sql, params }) {
  return { sql: `r.rid IN (${sql})`, params };
}

// Records attached to target `id`: a membership to it, a direct link to the
// target's entry, or a link from that entry. The target's own entry is not one
// of its records. The set is gathered from the target's side, so its cost
// follows the target's records rather than the vault.
function targetCondition(id, kinds, role) {
  const params = [];
  let membership = 'SELECT m.src_rid FROM memberships m WHERE m.target_id = ?';
  params.push(id);
  if (kinds.length > 0) {
    membership += ` AND m.kind IN (${kinds.map(() => '?').join(', ')})`;
    params.push(...kinds);
  }
  if (role !== null) {
    membership += ' AND m.role = ?';
    params.push(role);
    params.push(id);
    return { sql: `(r.rid IN (${membership}) AND NOT (r.unit = 'entry' AND r.id = ?))`, params };
  }
  params.push(id, id, id);
  const sql = `(r.rid IN (${membership}
      UNION SELECT l.src_rid FROM links l WHERE l.dst_id = ? AND l.dst_unit = 'entry'
      UNION SELECT d.rid FROM records t JOIN links l ON l.src_rid = t.rid JOIN records d ON d.unit = l.dst_unit AND d.id = l.dst_id
        WHERE t.unit = 'entry' AND t.id = ? AND t.deleted = 0)
    AND NOT (r.unit = 'entry' AND r.id = ?))`;
  return { sql, params };
}

function anyOf(parts) {
  return { sql: `(${parts.map((p) => p.sql).join(' OR ')})`, params: parts.flatMap((p) => p.params) };
}

function filterConditions(filters, path) {
  const where = [];
  const params = [];
  const push = (part) => { where.push(part.sql); params.push(...part.params); };
  const limited = (list, at) => {
    if (list.length > MAX_FILTER_ITEMS) throw invalidInput(at, '조건이 너무 많음');
    return list;
  };
  const relationships = limited(optionalList(filters.relationships, `${path}.relationships`), `${path}.relationships`);
  if (relationships.length > 0) {
    push(anyOf(relationships.map((item, index) => {
      const at = `${path}.relationships[${index}]`;
      if (!isObject(item)) throw invalidInput(at, '객체가 아님');
      const id = requireId(item.id, `${at}.id`);
      const kinds = item.kind === undefined || item.kind === null ? ['person', 'organization']
        : [item.kind];
      if (!MEMBERSHIP_KINDS.includes(kinds[0])) throw invalidInput(`${at}.kind`, '알 수 없는 분류');
      const role = item.role === undefined || item.role === null || item.role === '' ? null : requireText(item.role, `${at}.role`, 200);
      return targetCondition(id, kinds, role);
    })));
  }
  for (const [key, kind] of [['projects', 'project'], ['resources', 'resource'], ['topics', 'topic']]) {
    const ids = limited(stringList(filters[key], `${path}.${key}`), `${path}.${key}`);
    if (ids.length > 0) push(anyOf(ids.map((id) => targetCondition(id, [kind], null))));
  }
  const dates = limited(stringList(filters.dates, `${path}.dates`), `${path}.dates`);
  if (dates.length > 0) {
    push(anyOf(dates.map((id, index) => {
      const [start, end] = dateFacetRange(id, `${path}.dates[${index}]`);
      return { sql: '(r.local_date >= ? AND r.local_date < ?)', params: [start, end] };
    })));
  }
  if (filters.dateRange !== undefined && filters.dateRange !== null) {
    const range = optionalObject(filters.dateRange, `${path}.dateRange`);
    if (!isCalendarDate(range.startDate)) throw invalidInput(`${path}.dateRange.startDate`, '날짜가 아님');
    if (!isCalendarDate(range.endDate)) throw invalidInput(`${path}.dateRange.endDate`, '날짜가 아님');
    push({ sql: '(r.local_date >= ? AND r.local_date <= ?)', params: [range.startDate, range.endDate] });
  }
  return { where, params, hasDates: dates.length > 0 };
}

function allowedFormats(query, path) {
  const unit = query.unit ?? 'all';
  let formats;
  switch (unit) {
    case 'all': formats = [...FORMATS]; break;
    case 'entry': formats = [...ENTRY_KINDS]; break;
    case 'event': formats = ['event']; break;
    case 'schedule': formats = ['schedule']; break;
    case 'asset': formats = ['asset']; break;
    default: throw invalidInput(`${path}.unit`, '알 수 없는 단위');
  }
  const given = stringList(query.formats, `${path}.formats`);
  for (const [index, f] of given.entries()) {
    if (!FORMATS.includes(f)) throw invalidInput(`${path}.formats[${index}]`, '알 수 없는 형식');
  }
  if (given.length > 0 && unit !== 'asset') formats = formats.filter((f) => given.includes(f));
  const kinds = stringList(query.entryKinds, `${path}.entryKinds`);
  for (const [index, k] of kinds.entries()) {
    if (!ENTRY_KINDS.includes(k)) throw invalidInput(`${path}.entryKinds[${index}]`, '알 수 없는 문서 종류');
  }
  if (kinds.length > 0) formats = formats.filter((f) => !ENTRY_KINDS.includes(f) || kinds.includes(f));
  return formats;
}

// Reads a query map into conditions. `category` ("diary" or "wiki") replaces
// the query's own unit and formats, as counts per category need.
export function compileQuery(rawQuery, path, { category = null } = {}) {
  const query = optionalObject(rawQuery, path);
  const where = ['r.deleted = 0'];
  const params = [];
  let formats = allowedFormats(query, path);
  if (category === 'diary') formats = [...DIARY_FORMATS];
  if (category === 'wiki') formats = [...WIKI_FORMATS];
  where.push(formats.length === 0 ? '0' : `r.fmt IN (${formats.map(() => '?').join(', ')})`);
  params.push(...formats);
  let extra = 0;

  const collection = query.collection ?? 'all';
  if (!['all', 'related', 'needs_confirmation'].includes(collection)) throw invalidInput(`${path}.collection`, '알 수 없는 모음');
  if (collection === 'needs_confirmation') { where.push('r.needs_confirmation = 1'); extra += 1; }

  if (query.goalOnly !== undefined && query.goalOnly !== null && typeof query.goalOnly !== 'boolean') {
    throw invalidInput(`${path}.goalOnly`, '참/거짓이 아님');
  }
  if (query.goalOnly === true) { where.push('r.goal IS NOT NULL'); extra += 1; }

  const filters = filterConditions(optionalObject(query.filters, `${path}.filters`), `${path}.filters`);
  where.push(...filters.where);
  params.push(...filters.params);
  extra += filters.where.length;

  let horizon = null;
  if (query.basis !== undefined && query.basis !== null) {
    const basis = optionalObject(query.basis, `${path}.basis`);
    if (!isCalendarDate(basis.date)) throw invalidInput(`${path}.basis.date`, '날짜가 아님');
    horizon = basis.horizon ?? 'current';
    if (!['past', 'current', 'future'].includes(horizon)) throw invalidInput(`${path}.basis.horizon`, '알 수 없는 시점');
    const from = addDays(basis.date, -HORIZON_DAYS);
    const to = addDays(basis.date, HORIZON_DAYS);
    if (horizon === 'past') { where.push('r.local_date < ?'); params.push(from); }
    if (horizon === 'current') { where.push('r.local_date >= ? AND r.local_date <= ?'); params.push(from, to); }
    if (horizon === 'future') { where.push('r.local_date > ?'); params.push(to); }
    extra += 1;
  }

  const terms = searchTerms(query.search, `${path}.search`);
  const search = indexMatches(terms).map(matchCondition);
  extra += search.length;

  const order = query.order ?? 'newest';
  if (!['newest', 'oldest'].includes(order)) throw invalidInput(`${path}.order`, '알 수 없는 순서');
  const ascending = order === 'oldest' || horizon === 'future';
  const targetSort = query.targetSort ?? 'importance_mentions';
  if (!['importance_mentions', 'record_count', 'recent_activity'].includes(targetSort)) {
    throw invalidInput(`${path}.targetSort`, '알 수 없는 정렬');
  }
  const important = stringList(query.importantTargetIds, `${path}.importantTargetIds`);

  // With search words, the first index's matches drive the query: a page then
  // costs what the matches cost, not what the vault holds.
  const [driver, ...checked] = indexMatches(terms);
  const from = driver === undefined ? { sql: 'records r', params: [] } : {
    sql: `(${driver.sql}) AS s CROSS JOIN records r ON r.rid = s.rid`,
    params: driver.params,
  };
  const rest = checked.map(matchCondition);

  return {
    // Every condition, for use where `records r` is joined in by the caller.
    where: [...where, ...search.map((c) => c.sql)].join(' AND '),
    params: [...params, ...search.flatMap((c) => c.params)],
    // The conditions left once `from` has applied the driving search words.
    from,
    // The index part of the driving search words, or null without any.
    driverIndexed: driver === undefined ? null : driver.indexed,
    drivenWhere: [...where, ...rest.map((c) => c.sql)].join(' AND '),
    drivenParams: [...params, ...rest.flatMap((c) => c.params)],
    formats,
    // Only the format restriction applies: the total can come from the counters.
    formatsOnly: extra === 0,
    terms,
    orderBy: ascending ? 'r.local_date IS NULL, r.local_date ASC, r.rid ASC' : 'r.local_date DESC, r.rid DESC',
    targetSort,
    important: new Set(important),
    targetSearch: query.targetSearch === undefined || query.targetSearch === null ? ''
      : requireText(query.targetSearch, `${path}.targetSearch`, 200).trim(),
    timeGrain: query.timeGrain ?? 'year',
  };
}

// Canonical text of a value, so a cursor can be tied to the request it came from.
function canonical(value) {
  if (Array.isArray(value)) return `[${value.map(canonical).join(',')}]`;
  if (isObject(value)) {
    return `{${Object.keys(value).sort().map((k) => `${JSON.stringify(k)}:${canonical(value[k])}`).join(',')}}`;
  }
  return JSON.stringify(value ?? null);
}

export function fingerprint(...parts) {
  return createHash('sha256').update(canonical(parts)).digest('hex').slice(0, 24);
}

export function encodeCursor(dataRevision, offset, print) {
  return Buffer.from(JSON.stringify({ r: dataRevision, o: offset, h: print })).toString('base64url');
}

// The offset a cursor points at. A cursor made at another data revision no
// longer names the same items and is refused as a conflict.
export function decodeCursor(cursor, print, dataRevision, path) {
  if (cursor === null) return 0;
  let value;
  try {
    if (!/^[A-Za-z0-9_-]+$/.test(cursor)) throw new Error('alphabet');
    value = JSON.parse(Buffer.from(cursor, 'base64url').toString('utf8'));
  } catch {
    throw invalidInput(path, '알 수 없는 목록 위치');
  }
  if (!isObject(value) || !Number.isSafeInteger(value.r) || !Number.isSafeInteger(value.o) || value.o < 0
      || value.h !== print) {
    throw invalidInput(path, '알 수 없는 목록 위치');
  }
  if (value.r !== dataRevision) throw staleCursor(dataRevision);
  return value.o;
}

export function page(dataRevision, totalCount, items, offset, print, extra = {}) {
  const result = { dataRevision, totalCount, items };
  const next = offset + items.length;
  if (items.length > 0 && next < totalCount) result.nextCursor = encodeCursor(dataRevision, next, print);
  return Object.assign(result, extra);
}
