// Facet targets: people and organizations, projects, resources, topics, and
// the periods of the time axis, with counts of the records attached to each
// under the current query.
import { dataRevisionConflict, invalidInput } from './errors.mjs';
import {
  requireArgs, readPaging, optionalObject, stringList, isInteger, MAX_PAGE_LIMIT,
} from './validate.mjs';
import { AXES, axisOf, compileQuery, fingerprint, decodeCursor, page } from './query.mjs';
import { FORMATS, DIARY_FORMATS, WIKI_FORMATS } from './records.mjs';

const GRAINS = { year: 4, month: 7, day: 10 };
const DEFAULT_INDEX_LIMIT = 3;

function placeholders(list) {
  return list.map(() => '?').join(', ');
}

function matchesTargetSearch(targetSearch) {
  const needle = targetSearch.toLowerCase();
  return (facet) => facet.label.toLowerCase().includes(needle) || facet.id.toLowerCase().includes(needle);
}

// Facets of the targets `where` keeps, as their summaries count them over the
// whole vault. Read as arrays: a row object per target would cost more than
// the read itself.
function summaryFacets(store, important, where, ...params) {
  return store.sql(`SELECT tid, kind, label, entry_revision, written, diary, wiki, total, last FROM axis_targets
    WHERE ${where}`).raw(true).all(...params)
    .map(([id, kind, label, revision, written, diary, wiki, total, last]) => ({
      id,
      kind,
      label,
      counts: { diary, wiki },
      role: null,
      target: revision === null ? null : { unit: 'entry', id, revision },
      bodyState: written ? 'written' : 'missing',
      linkedRecordCount: total,
      lastActivity: last,
      important: important.has(id),
    }));
}

// Every target of a target axis: the wiki entries written for it and the
// membership targets that have no such entry yet, as the summaries keep them.
function axisTargets(store, axis, targetSearch, important = new Set()) {
  const facets = summaryFacets(store, important, 'axis = ?', axis.queryKey);
  return targetSearch === '' ? facets : facets.filter(matchesTargetSearch(targetSearch));
}

// The live entries `t` of targets of these kinds, found through the index of
// facet kinds (the unary plus keeps the planner from reading every entry).
function axisEntriesOf(kinds) {
  return `+t.unit = 'entry' AND t.deleted = 0 AND t.facet_kind IS NOT NULL AND t.facet_kind IN (${placeholders(kinds)})`;
}

// The SQL that counts, per target of the axis and category, the records the
// query keeps, with their last write. The kept records are gathered once
// (driven by the search words when there are any) into a materialized set;
// memberships from them are looked up by their source, each kept record in
// turn (the unary plus keeps the planner from seeking the memberships by kind
// instead), and links from the axis's own entries are followed from those
// entries into the set. Links to the axis's entries are taken from whichever
// side is smaller: from each kept record, or, with `linksToTargets`, from the
// axis's entries through the links into them. So the cost follows the kept
// records, never every membership of the axis, and the search runs once. A
// record counts once per target however many ways it is attached.
export function targetCountsSql(axis, compiled, { linksToTargets = false } = {}) {
  const kinds = axis.kinds;
  const { from, drivenWhere, drivenParams } = compiled;
  const axisEntries = axisEntriesOf(kinds);
  const linked = linksToTargets
    ? `SELECT t.id AS tid, k.rid, k.category, k.updated_at FROM records t
        CROSS JOIN links l ON l.dst_id = t.id AND l.dst_unit = 'entry' CROSS JOIN kept k ON k.rid = l.src_rid
        WHERE ${axisEntries} AND k.rid != t.rid`
    : `SELECT t.id AS tid, k.rid, k.category, k.updated_at FROM kept k CROSS JOIN links l ON l.src_rid = k.rid
        CROSS JOIN records t ON t.unit = 'entry' AND t.id = l.dst_id
        WHERE l.dst_unit = 'entry' AND ${axisEntries} AND k.rid != t.rid`;
  const sql = `WITH kept (rid, unit, id, category, updated_at) AS MATERIALIZED (
      SELECT r.rid, r.unit, r.id, r.category, r.updated_at FROM ${from.sql} WHERE ${drivenWhere})
    SELECT tid, category, COUNT(DISTINCT rid) AS n, MAX(updated_at) AS last FROM (
      SELECT m.target_id AS tid, k.rid, k.category, k.updated_at FROM kept k CROSS JOIN memberships m ON m.src_rid = k.rid
        WHERE +m.kind IN (${placeholders(kinds)}) AND NOT (k.unit = 'entry' AND k.id = m.target_id)
      UNION ALL
      ${linked}
      UNION ALL
      SELECT t.id AS tid, k.rid, k.category, k.updated_at FROM records t CROSS JOIN links l ON l.src_rid = t.rid
        CROSS JOIN records r ON r.unit = l.dst_unit AND r.id = l.dst_id CROSS JOIN kept k ON k.rid = r.rid
        WHERE ${axisEntries} AND r.rid != t.rid
    ) GROUP BY tid, category`;
  return { sql, params: [...from.params, ...drivenParams, ...kinds, ...kinds, ...kinds] };
}

// Whether the links into the axis's entries are fewer than the records the
// search words match (as their index counts them): then those links are the
// cheaper side to follow. Each count stops once it has the answer, so this
// costs no more than the smaller side. Without search words the kept records
// are not known in advance, and each kept record is looked at.
function fewerLinksToTargets(store, axis, compiled) {
  const indexed = compiled.driverIndexed;
  if (indexed === null) return false;
  const matches = store.sql(`SELECT COUNT(*) FROM (${indexed.sql})`).pluck().get(...indexed.params);
  const links = store.sql(`SELECT COUNT(*) FROM (SELECT 1 FROM records t
      CROSS JOIN links l ON l.dst_id = t.id AND l.dst_unit = 'entry' WHERE ${axisEntriesOf(axis.kinds)} LIMIT ?)`).pluck().get(...axis.kinds, matches + 1);
  return links <= matches;
}

// Records attached to each target of the axis among those the query keeps,
// per category, with their last write.
function targetCounts(store, axis, compiled) {
  const { sql, params } = targetCountsSql(axis, compiled, { linksToTargets: fewerLinksToTargets(store, axis, compiled) });
  const rows = store.sql(sql).raw(true).all(...params);
  const counts = new Map();
  for (const [tid, category, n, last] of rows) {
    const entry = counts.get(tid) ?? { diary: 0, wiki: 0, total: 0, last: null };
    if (category === 'diary' || category === 'wiki') entry[category] += n;
    entry.total += n;
    if (last !== null && (entry.last === null || last > entry.last)) entry.last = last;
    counts.set(tid, entry);
  }
  return counts;
}

// Compares as `localeCompare(…, 'ko')` does, without building a collator per call.
const KOREAN = new Intl.Collator('ko');

function compareTargets(sort) {
  const byLabel = (a, b) => KOREAN.compare(a.label, b.label) || (a.id < b.id ? -1 : a.id > b.id ? 1 : 0);
  if (sort === 'record_count') return (a, b) => b.linkedRecordCount - a.linkedRecordCount || byLabel(a, b);
  if (sort === 'recent_activity') {
    return (a, b) => (b.lastActivity ?? '').localeCompare(a.lastActivity ?? '') || byLabel(a, b);
  }
  return (a, b) => Number(b.important) - Number(a.important) || b.linkedRecordCount - a.linkedRecordCount || byLabel(a, b);
}

function targetFacets(store, axis, compiled) {
  const facets = axisTargets(store, axis, compiled.targetSearch, compiled.important);
  if (!compiled.formatsOnly) {
    const counts = targetCounts(store, axis, compiled);
    for (const facet of facets) {
      const c = counts.get(facet.id) ?? { diary: 0, wiki: 0, total: 0, last: null };
      facet.counts = { diary: c.diary, wiki: c.wiki };
      facet.linkedRecordCount = c.total;
      facet.lastActivity = c.last;
    }
  }
  return facets.sort(compareTargets(compiled.targetSort));
}

// The first targets of the whole vault in count order, without sorting the
// others: only those counted at least as often as the last one asked can be
// among them.
function topTargets(store, axis, compiled, offset, limit) {
  const boundary = store.sql('SELECT total FROM axis_targets WHERE axis = ? ORDER BY total DESC LIMIT 1 OFFSET ?')
    .pluck().get(axis.queryKey, offset + limit - 1);
  const facets = boundary === undefined ? axisTargets(store, axis, '', compiled.important)
    : summaryFacets(store, compiled.important, 'axis = ? AND total >= ?', axis.queryKey, boundary);
  return facets.sort(compareTargets(compiled.targetSort)).slice(offset, offset + limit);
}

function periodFacet(id, grain) {
  return {
    id, kind: grain, label: periodLabel(id), counts: { diary: 0, wiki: 0 }, role: null,
    target: null, bodyState: 'missing', linkedRecordCount: 0, lastActivity: null, important: false,
  };
}

// Years of the whole vault from their kept counts; the last activity of each
// year shown is one index seek per category.
function yearTotal(store) {
  return store.sql("SELECT COUNT(DISTINCT year) FROM year_counts WHERE category IN ('diary', 'wiki') AND n > 0").pluck().get();
}

function yearFacets(store, offset, limit) {
  const rows = store.sql(`SELECT year, SUM(CASE WHEN category = 'diary' THEN n ELSE 0 END) AS diary,
      SUM(CASE WHEN category = 'wiki' THEN n ELSE 0 END) AS wiki
    FROM year_counts WHERE category IN ('diary', 'wiki') AND n > 0 GROUP BY year ORDER BY year DESC LIMIT ? OFFSET ?`)
    .all(limit, offset);
  const lastOf = store.sql(`SELECT MAX(updated_at) FROM records
    WHERE substr(local_date, 1, 4) = ? AND category = ? AND deleted = 0 AND local_date IS NOT NULL`).pluck();
  return rows.map((row) => {
    const facet = periodFacet(row.year, 'year');
    facet.counts = { diary: row.diary, wiki: row.wiki };
    facet.linkedRecordCount = row.diary + row.wiki;
    for (const category of ['diary', 'wiki']) {
      const last = lastOf.get(row.year, category);
      if (last !== null && (facet.lastActivity === null || last > facet.lastActivity)) facet.lastActivity = last;
    }
    return facet;
  });
}

function periodLabel(id) {
  if (id.length === 4) return `${Number(id)}년`;
  if (id.length === 7) return `${Number(id.slice(0, 4))}년 ${Number(id.slice(5))}월`;
  return id;
}

function periodFacets(store, compiled, path) {
  const grain = compiled.timeGrain;
  if (!Object.hasOwn(GRAINS, grain)) throw invalidInput(`${path}.timeGrain`, '알 수 없는 기간 단위');
  const rows = store.sql(`SELECT substr(r.local_date, 1, ?) AS period, r.category, COUNT(*) AS n, MAX(r.updated_at) AS last
    FROM ${compiled.from.sql} WHERE ${compiled.drivenWhere} AND r.local_date IS NOT NULL
    GROUP BY period, r.category ORDER BY period DESC`)
    .all(GRAINS[grain], ...compiled.from.params, ...compiled.drivenParams);
  const periods = new Map();
  for (const row of rows) {
    const facet = periods.get(row.period) ?? periodFacet(row.period, grain);
    if (row.category === 'diary' || row.category === 'wiki') facet.counts[row.category] += row.n;
    facet.linkedRecordCount += row.n;
    if (facet.lastActivity === null || row.last > facet.lastActivity) facet.lastActivity = row.last;
    periods.set(row.period, facet);
  }
  return [...periods.values()];
}

// Targets are counted over all record formats the query's filters, search and
// basis keep; the query's own unit only picks what a list shows.
function countingQuery(query, path) {
  compileQuery(query, path);
  return compileQuery({ ...optionalObject(query, path), unit: 'all', formats: FORMATS, entryKinds: null }, path);
}

// Facet lists of the latest data revision, so that paging through the
// targets of one query counts them once.
const FACET_CACHE_SIZE = 16;
const facetCache = new WeakMap();

function cachedFacets(store, axis, query, counting, path) {
  let cache = facetCache.get(store);
  if (!cache || cache.dataRevision !== store.dataRevision()) {
    cache = { dataRevision: store.dataRevision(), lists: new Map() };
    facetCache.set(store, cache);
  }
  const key = fingerprint(axis.queryKey, query ?? null);
  let facets = cache.lists.get(key);
  if (!facets) {
    facets = axis.name === 'time' ? periodFacets(store, counting, path) : targetFacets(store, axis, counting);
    if (cache.lists.size >= FACET_CACHE_SIZE) cache.lists.delete(cache.lists.keys().next().value);
    cache.lists.set(key, facets);
  }
  return facets;
}

// The facets of an axis under a query, as `total()` and `slice(offset, limit)`.
// Over the whole vault, the year list and the targets in count order come from
// the summaries a page at a time; other lists are built whole and cached.
function facetSource(store, axis, query, path) {
  const counting = countingQuery(query, path);
  if (axis.name === 'time' && !Object.hasOwn(GRAINS, counting.timeGrain)) {
    throw invalidInput(`${path}.timeGrain`, '알 수 없는 기간 단위');
  }
  if (counting.formatsOnly && axis.name === 'time' && counting.timeGrain === 'year') {
    return { total: () => yearTotal(store), slice: (offset, limit) => yearFacets(store, offset, limit) };
  }
  const ranked = counting.targetSort === 'record_count'
    || (counting.targetSort === 'importance_mentions' && counting.important.size === 0);
  if (counting.formatsOnly && axis.name !== 'time' && counting.targetSearch === '' && ranked) {
    return {
      total: () => store.sql('SELECT COUNT(*) FROM axis_targets WHERE axis = ?').pluck().get(axis.queryKey),
      slice: (offset, limit) => topTargets(store, axis, counting, offset, limit),
    };
  }
  let facets = null;
  const all = () => { facets ??= cachedFacets(store, axis, query, counting, path); return facets; };
  return { total: () => all().length, slice: (offset, limit) => all().slice(offset, offset + limit) };
}

// The records a counting query keeps, per category, and with `grain` the
// number of periods they fall in, in one pass.
function keptCounts(store, counting, grain) {
  const { from, drivenWhere, drivenParams } = counting;
  const periods = grain === null ? '0' : 'COUNT(DISTINCT substr(r.local_date, 1, ?))';
  const row = store.sql(`SELECT COALESCE(SUM(r.fmt IN (${placeholders(DIARY_FORMATS)})), 0),
      COALESCE(SUM(r.fmt IN (${placeholders(WIKI_FORMATS)})), 0), ${periods}
    FROM ${from.sql} WHERE ${drivenWhere}`).raw(true)
    .get(...DIARY_FORMATS, ...WIKI_FORMATS, ...(grain === null ? [] : [GRAINS[grain]]), ...from.params, ...drivenParams);
  return { diary: row[0], wiki: row[1], periods: row[2] };
}

// The number of targets of an axis, without counting their records.
function targetTotal(store, axis, query, path) {
  const counting = countingQuery(query, path);
  if (axis.name !== 'time' && counting.targetSearch === '') {
    return store.sql('SELECT COUNT(*) FROM axis_targets WHERE axis = ?').pluck().get(axis.queryKey);
  }
  if (axis.name !== 'time') return axisTargets(store, axis, counting.targetSearch).length;
  if (!Object.hasOwn(GRAINS, counting.timeGrain)) throw invalidInput(`${path}.timeGrain`, '알 수 없는 기간 단위');
  if (counting.formatsOnly && counting.timeGrain === 'year') return yearTotal(store);
  return store.sql(`SELECT COUNT(DISTINCT substr(r.local_date, 1, ?)) AS n FROM ${counting.from.sql}
    WHERE ${counting.drivenWhere} AND r.local_date IS NOT NULL`)
    .get(GRAINS[counting.timeGrain], ...counting.from.params, ...counting.drivenParams).n;
}

export function listTargets(store, args) {
  requireArgs(args, 2, 3);
  const axis = axisOf(args[0], 'args[0]');
  const paging = readPaging(args[2], 'args[2]');
  const dataRevision = store.dataRevision();
  const print = fingerprint('listTargets', axis.queryKey, args[1] ?? null, paging.limit);
  const offset = decodeCursor(paging.cursor, print, dataRevision, 'args[2].cursor');
  const facets = facetSource(store, axis, args[1], 'args[1]');
  return page(dataRevision, facets.total(), facets.slice(offset, paging.limit), offset, print);
}

const SECTIONS = ['counts', 'axisCounts', 'axes'];

export function queryIndex(store, args) {
  requireArgs(args, 1, 2);
  const options = optionalObject(args[1], 'args[1]');
  const dataRevision = store.dataRevision();
  if (options.expectedDataRevision !== undefined && options.expectedDataRevision !== null) {
    if (!isInteger(options.expectedDataRevision)) throw invalidInput('args[1].expectedDataRevision', '정수가 아님');
    if (options.expectedDataRevision !== dataRevision) throw dataRevisionConflict(dataRevision);
  }
  const sections = options.sections === undefined || options.sections === null ? SECTIONS
    : stringList(options.sections, 'args[1].sections');
  sections.forEach((s, i) => { if (!SECTIONS.includes(s)) throw invalidInput(`args[1].sections[${i}]`, '알 수 없는 구역'); });
  const axes = (options.axes === undefined || options.axes === null ? AXES.map((a) => a.queryKey)
    : stringList(options.axes, 'args[1].axes')).map((name, i) => axisOf(name, `args[1].axes[${i}]`));
  const categories = options.categories === undefined || options.categories === null ? ['diary', 'wiki']
    : stringList(options.categories, 'args[1].categories');
  categories.forEach((c, i) => { if (!['diary', 'wiki'].includes(c)) throw invalidInput(`args[1].categories[${i}]`, '알 수 없는 분류'); });
  let limit = DEFAULT_INDEX_LIMIT;
  if (options.limit !== undefined && options.limit !== null) {
    if (!isInteger(options.limit) || options.limit < 1 || options.limit > MAX_PAGE_LIMIT) throw invalidInput('args[1].limit', '범위를 벗어남');
    limit = options.limit;
  }
  const cursor = readPaging({ cursor: options.cursor ?? null }, 'args[1]').cursor;
  if (cursor !== null && (axes.length !== 1 || !sections.includes('axes'))) {
    throw invalidInput('args[1].cursor', '한 분류 축에만 쓸 수 있음');
  }

  const result = { dataRevision };
  const counting = countingQuery(args[0], 'args[0]');
  const timeCounted = sections.includes('axisCounts') && axes.some((axis) => axis.name === 'time');
  if (timeCounted && !Object.hasOwn(GRAINS, counting.timeGrain)) {
    throw invalidInput('args[0].timeGrain', '알 수 없는 기간 단위');
  }
  // Under a search or a filter, the counts and the periods come from one pass
  // over the kept records, so the search runs once.
  const counted = sections.includes('counts') || timeCounted;
  const shared = counting.formatsOnly || !counted ? null
    : keptCounts(store, counting, timeCounted ? counting.timeGrain : null);
  if (sections.includes('counts')) {
    result.counts = {};
    for (const category of categories) {
      if (shared !== null) {
        result.counts[category] = shared[category];
        continue;
      }
      const compiled = compileQuery(args[0], 'args[0]', { category });
      result.counts[category] = store.sql(`SELECT COUNT(*) AS n FROM ${compiled.from.sql} WHERE ${compiled.drivenWhere}`)
        .get(...compiled.from.params, ...compiled.drivenParams).n;
    }
  }
  if (sections.includes('axisCounts')) {
    result.axisCounts = {};
    for (const axis of axes) {
      result.axisCounts[axis.queryKey] = axis.name === 'time' && shared !== null ? shared.periods
        : targetTotal(store, axis, args[0], 'args[0]');
    }
  }
  if (sections.includes('axes')) {
    result.axes = {};
    result.axisPages = {};
    for (const axis of axes) {
      const print = fingerprint('queryIndex', axis.queryKey, args[0] ?? null, limit);
      const offset = decodeCursor(cursor, print, dataRevision, 'args[1].cursor');
      const facets = facetSource(store, axis, args[0], 'args[0]');
      const shown = page(dataRevision, facets.total(), facets.slice(offset, limit), offset, print);
      result.axes[axis.queryKey] = shown.items;
      result.axisPages[axis.queryKey] = { totalCount: shown.totalCount, nextCursor: shown.nextCursor ?? null };
    }
  }
  return result;
}
