// What the vault derives from a saved record map: the columns that lists,
// filters and periods read, its links and memberships, and its search text.
import { VaultError, invalidInput } from './errors.mjs';
import {
  MAX_TITLE_LENGTH, MAX_TEXT_LENGTH, isObject, isInteger, isCalendarDate, requireId,
  requireText, requireObject, optionalList, requireDepth,
} from './validate.mjs';
import { sliceWhole } from './text.mjs';
import { frontMatterOf, frontMatterSummary } from './front_matter.mjs';

export const UNITS = ['entry', 'event', 'schedule', 'asset'];
export const WRITABLE_UNITS = ['entry', 'event', 'schedule'];
export const ENTRY_KINDS = ['wiki', 'diary', 'reference'];
export const FORMATS = ['event', 'schedule', 'diary', 'wiki', 'reference'];
export const DIARY_FORMATS = ['event', 'schedule', 'diary'];
export const WIKI_FORMATS = ['wiki', 'reference'];
export const LINK_RELATIONS = ['origin', 'context', 'realization', 'attachment'];
export const MEMBERSHIP_KINDS = ['person', 'organization', 'project', 'resource', 'topic'];

// The text of a summary shown in lists when a record has none of its own.
const SUMMARY_LENGTH = 160;
// Rough bound on the JSON text of one record, so one request cannot grow the
// database without limit through members the vault does not read.
export const MAX_RECORD_JSON = 8_000_000;

function textOrNull(value) {
  return typeof value === 'string' && value !== '' ? value : null;
}

function datePart(text) {
  if (typeof text !== 'string') return null;
  const head = text.slice(0, 10);
  return isCalendarDate(head) ? head : null;
}

// Formatters are costly to build and a vault has one time zone.
const dateFormats = new Map();

export function localDateOf(instant, timeZone) {
  let format = dateFormats.get(timeZone);
  if (!format) {
    format = new Intl.DateTimeFormat('en-CA', { timeZone, year: 'numeric', month: '2-digit', day: '2-digit' });
    dateFormats.set(timeZone, format);
  }
  const parts = format.formatToParts(instant);
  const get = (type) => parts.find((p) => p.type === type).value;
  return `${get('year')}-${get('month')}-${get('day')}`;
}

// The first line of `text` with any text, from `from` on, heading marks and
// surrounding space taken off. It looks at one line at a time: a record of
// two million characters is not split into all its lines for its first one.
function firstLine(text, from = 0) {
  let line = '';
  for (let start = from; line === '' && start <= text.length;) {
    const found = text.indexOf('\n', start);
    const end = found < 0 ? text.length : found;
    // A line's "\r" before its "\n" is space at its end, which trim() drops.
    line = text.slice(start, end).replace(/^#+\s*/, '').trim();
    start = end + 1;
  }
  return line.length > SUMMARY_LENGTH ? `${sliceWhole(line, 0, SUMMARY_LENGTH)}…` : line;
}

// What a list shows of an entry's body: its front matter's own summary when
// that is a text with something in it, else its first line of text after the
// front matter.
function bodySummary(body) {
  const frontMatter = frontMatterOf(body);
  if (frontMatter === null) return firstLine(body);
  const own = frontMatterSummary(frontMatter.lines);
  const line = own === null ? '' : firstLine(own);
  return line !== '' ? line : firstLine(body, frontMatter.bodyStart);
}

// The summary an entry is listed with: its own, or one taken from its body.
export function entrySummary(record) {
  const metadata = isObject(record.knowledgeMetadata) ? record.knowledgeMetadata : {};
  if (typeof metadata.summary === 'string') return metadata.summary;
  return bodySummary(typeof record.body === 'string' ? record.body : '');
}

function checkLinks(record, path) {
  const links = optionalList(record.links, `${path}.links`);
  links.forEach((link, index) => {
    const at = `${path}.links[${index}]`;
    requireObject(link, at);
    requireText(link.relation, `${at}.relation`, 100);
    if (!UNITS.includes(link.unit)) throw invalidInput(`${at}.unit`, '알 수 없는 단위');
    requireId(link.id, `${at}.id`);
    if (link.revision !== undefined && link.revision !== null && !(isInteger(link.revision) && link.revision >= 1)) {
      throw invalidInput(`${at}.revision`, '양의 정수가 아님');
    }
  });
  const memberships = optionalList(record.memberships, `${path}.memberships`);
  memberships.forEach((membership, index) => {
    const at = `${path}.memberships[${index}]`;
    requireObject(membership, at);
    if (!MEMBERSHIP_KINDS.includes(membership.kind)) throw invalidInput(`${at}.kind`, '알 수 없는 분류');
    requireId(membership.targetId, `${at}.targetId`);
    if (membership.role !== undefined && membership.role !== null) requireText(membership.role, `${at}.role`, 200);
  });
}

// What a person calls a record of this unit and kind.
const ENTRY_KIND_LABELS = { wiki: '위키 문서', diary: '원문 기록', reference: '참고문서' };
const UNIT_LABELS = { entry: '문서', event: '이벤트', schedule: '계획', asset: '파일' };
// The record members a person edits by name; others are named by their key.
const FIELD_LABELS = { title: '제목', body: '본문', summary: '요약' };

export function recordLabel(unit, record) {
  if (unit === 'entry' && isObject(record) && Object.hasOwn(ENTRY_KIND_LABELS, record.kind)) {
    return ENTRY_KIND_LABELS[record.kind];
  }
  return UNIT_LABELS[unit] ?? '기록';
}

// Whole characters, as a person counts them: an emoji is one.
function characterCount(text) {
  let count = 0;
  for (const _ of text) count += 1;
  return count;
}

// A member longer than the vault keeps, told as the editor's field with its
// limit; the request path stays in the details for whoever reads them.
function tooLong(unit, record, path, key, limit) {
  const field = FIELD_LABELS[key] ?? `'${key}' 항목`;
  return new VaultError(
    'invalid_input',
    `${recordLabel(unit, record)}의 ${field}이 너무 깁니다. ${limit.toLocaleString('en-US')}자까지 쓸 수 있습니다.`,
    { path: `${path}.${key}`, field: key, limit },
  );
}

// Checks a record map sent by an editor (or read from a bundle) for the
// members the vault relies on; members it does not know pass unchanged.
export function checkRecord(unit, record, path) {
  requireObject(record, path);
  requireDepth(record, path);
  const title = record.title;
  if (typeof title !== 'string' || title.trim() === '') throw invalidInput(`${path}.title`, '제목이 비어 있음');
  if (characterCount(title) > MAX_TITLE_LENGTH) throw tooLong(unit, record, path, 'title', MAX_TITLE_LENGTH);
  for (const [key, value] of Object.entries(record)) {
    if (typeof value === 'string' && value.length > MAX_TEXT_LENGTH && characterCount(value) > MAX_TEXT_LENGTH) {
      throw tooLong(unit, record, path, key, MAX_TEXT_LENGTH);
    }
  }
  if (unit === 'entry') {
    if (!ENTRY_KINDS.includes(record.kind)) throw invalidInput(`${path}.kind`, '알 수 없는 문서 종류');
    // Its length was measured above, in characters.
    requireText(record.body ?? '', `${path}.body`, Infinity);
    if (record.diaryDate !== undefined && record.diaryDate !== null && !isCalendarDate(record.diaryDate)) {
      throw invalidInput(`${path}.diaryDate`, '날짜가 아님');
    }
    if (record.facetTargetKind !== undefined && record.facetTargetKind !== null
        && !MEMBERSHIP_KINDS.includes(record.facetTargetKind)) {
      throw invalidInput(`${path}.facetTargetKind`, '알 수 없는 분류');
    }
    if (record.knowledgeMetadata !== undefined && record.knowledgeMetadata !== null) {
      requireObject(record.knowledgeMetadata, `${path}.knowledgeMetadata`);
    }
  } else if (unit === 'event') {
    if (record.time !== undefined && record.time !== null) requireObject(record.time, `${path}.time`);
    if (record.summary !== undefined && record.summary !== null) requireText(record.summary, `${path}.summary`, Infinity);
  } else if (unit === 'schedule') {
    if (record.localDate !== undefined && record.localDate !== null && !isCalendarDate(record.localDate)) {
      throw invalidInput(`${path}.localDate`, '날짜가 아님');
    }
    for (const key of ['status', 'precision', 'rawWhen', 'localTime', 'startInstant', 'endInstant']) {
      if (record[key] !== undefined && record[key] !== null) requireText(record[key], `${path}.${key}`, 1000);
    }
  }
  checkLinks(record, path);
  if (JSON.stringify(record).length > MAX_RECORD_JSON) throw invalidInput(path, '너무 큰 기록');
  return record;
}

export function formatOf(unit, record) {
  if (unit === 'entry') return ENTRY_KINDS.includes(record.kind) ? record.kind : 'wiki';
  if (unit === 'asset') return 'asset';
  return unit;
}

export function categoryOf(fmt) {
  return WIKI_FORMATS.includes(fmt) ? 'wiki' : DIARY_FORMATS.includes(fmt) ? 'diary' : 'asset';
}

// Columns of a live record. `createdAt` is when its first revision was written.
export function deriveColumns(unit, record, createdAt, timeZone) {
  const fmt = formatOf(unit, record);
  const row = {
    fmt,
    category: categoryOf(fmt),
    kind: unit === 'entry' || unit === 'event' ? textOrNull(record.kind) : null,
    title: typeof record.title === 'string' ? record.title : (typeof record.name === 'string' ? record.name : ''),
    summary: '',
    status: null,
    precision: null,
    local_date: null,
    local_time: null,
    needs_confirmation: 0,
    goal: null,
    facet_kind: null,
    has_body: 0,
  };
  const createdDate = localDateOf(new Date(createdAt), timeZone);
  if (unit === 'entry') {
    const body = typeof record.body === 'string' ? record.body : '';
    const metadata = isObject(record.knowledgeMetadata) ? record.knowledgeMetadata : {};
    row.summary = entrySummary(record);
    row.local_date = fmt === 'diary' && isCalendarDate(record.diaryDate) ? record.diaryDate : createdDate;
    row.goal = isObject(metadata.goal) ? JSON.stringify(metadata.goal) : null;
    row.facet_kind = fmt === 'wiki' && MEMBERSHIP_KINDS.includes(record.facetTargetKind) ? record.facetTargetKind : null;
    row.has_body = body.trim() === '' ? 0 : 1;
  } else if (unit === 'event') {
    row.summary = typeof record.summary === 'string' ? record.summary : '';
    const time = isObject(record.time) ? record.time : {};
    row.local_date = time.kind === 'date' ? datePart(time.date) : datePart(time.start);
    row.needs_confirmation = row.local_date === null || time.kind === 'unknown' ? 1 : 0;
  } else if (unit === 'schedule') {
    row.status = textOrNull(record.status);
    row.precision = textOrNull(record.precision);
    row.local_date = isCalendarDate(record.localDate) ? record.localDate : datePart(record.startInstant);
    row.local_time = textOrNull(record.localTime);
    row.summary = typeof record.rawWhen === 'string' ? record.rawWhen : '';
    row.needs_confirmation = row.local_date === null || row.status === 'needs_confirmation'
      || row.precision === 'unresolved' ? 1 : 0;
  } else {
    row.summary = typeof record.mediaType === 'string' ? record.mediaType : '';
    row.local_date = createdDate;
  }
  return row;
}

export function searchFields(unit, record, row) {
  let body = '';
  if (unit === 'entry' && typeof record.body === 'string') body = record.body;
  else if (unit === 'event') {
    body = [record.caution, ...(Array.isArray(record.sections) ? record.sections : [])]
      .map((part) => (typeof part === 'string' ? part : isObject(part) ? Object.values(part).filter((v) => typeof v === 'string').join('\n') : ''))
      .filter((part) => part !== '').join('\n');
  } else if (unit === 'schedule') {
    body = [record.location, record.project].filter((part) => typeof part === 'string').join('\n');
  }
  return { title: row.title, summary: row.summary, body };
}

// Search matches substrings with SQL LIKE: ASCII letters in either case,
// every other character exactly. Terms never hold white space.
const ASCII_UPPER = /[A-Z]/g;

function foldedCodePoints(text) {
  return [...text.replace(ASCII_UPPER, (c) => c.toLowerCase())];
}

function codeHex(c) {
  return c.codePointAt(0).toString(16);
}

// One token per character or pair of characters, in letters and digits only,
// so that no tokenizer rule can split or fold it.
export function gramToken(term) {
  return foldedCodePoints(term).map(codeHex).join('x');
}

// Distinct characters and pairs a record's short-term index holds at most. A
// record with more (a long text of varied characters) keeps none there, and a
// search of one or two characters reads its text in the full-text index
// instead: the work of a write stays bounded, and results stay the same.
export const MAX_RECORD_GRAMS = 30_000;

// The code points JavaScript's \s matches, as the split of search words does.
function isWhiteSpaceCode(c) {
  if (c < 0x80) return c === 0x20 || (c >= 0x09 && c <= 0x0d);
  return c === 0xa0 || c === 0x1680 || (c >= 0x2000 && c <= 0x200a) || c === 0x2028 || c === 0x2029
    || c === 0x202f || c === 0x205f || c === 0x3000 || c === 0xfeff;
}

// The distinct tokens of one record: an open-addressing hash set of code
// points (`second` 0) and pairs of code points, each stored plus one, in typed
// arrays, so that a long text costs no object per character.
class TokenSet {
  // Room for `capacity` tokens at most half full.
  constructor(capacity) {
    let slots = 16;
    while (slots < capacity * 2 + 2) slots *= 2;
    this.mask = slots - 1;
    this.first = new Int32Array(slots);
    this.second = new Int32Array(slots);
    this.size = 0;
  }

  add(first, second) {
    let slot = (Math.imul(first, 0x9e3779b1) ^ Math.imul(second + 1, 0x85ebca6b)) & this.mask;
    for (;;) {
      const stored = this.first[slot];
      if (stored === 0) break;
      if (stored === first && this.second[slot] === second) return;
      slot = (slot + 1) & this.mask;
    }
    this.first[slot] = first;
    this.second[slot] = second;
    this.size += 1;
  }

  text() {
    const tokens = [];
    for (let slot = 0; slot <= this.mask; slot += 1) {
      const first = this.first[slot];
      if (first === 0) continue;
      const second = this.second[slot];
      tokens.push(second === 0 ? (first - 1).toString(16) : `${(first - 1).toString(16)}x${(second - 1).toString(16)}`);
    }
    return tokens.join(' ');
  }
}

// The tokens of every character and pair of characters in the fields, each
// once, as one text; pairs do not run across fields or white space. Null when
// there are more than `limit` of them: the walk stops there.
export function gramsOf(fields, limit = MAX_RECORD_GRAMS) {
  // A text has at most a character and a pair per code unit: small records get a small set.
  const length = fields.reduce((sum, field) => sum + field.length, 0);
  const tokens = new TokenSet(Math.min(limit + 1, 2 * length));
  for (const field of fields) {
    let previous = 0;
    for (let i = 0; i < field.length; i += 1) {
      let c = field.charCodeAt(i);
      if (c >= 0xd800 && c <= 0xdbff && i + 1 < field.length) {
        const low = field.charCodeAt(i + 1);
        if (low >= 0xdc00 && low <= 0xdfff) {
          c = 0x10000 + ((c - 0xd800) << 10) + (low - 0xdc00);
          i += 1;
        }
      } else if (c >= 0x41 && c <= 0x5a) {
        c += 0x20;
      }
      if (isWhiteSpaceCode(c)) {
        previous = 0;
        continue;
      }
      tokens.add(c + 1, 0);
      if (previous !== 0) tokens.add(previous, c + 1);
      if (tokens.size > limit) return null;
      previous = c + 1;
    }
  }
  return tokens.text();
}

export function linksOf(record) {
  return (Array.isArray(record.links) ? record.links : [])
    .filter((link) => isObject(link) && typeof link.unit === 'string' && typeof link.id === 'string')
    .map((link) => ({
      relation: typeof link.relation === 'string' ? link.relation : '',
      unit: link.unit,
      id: link.id,
      revision: isInteger(link.revision) && link.revision >= 1 ? link.revision : null,
    }));
}

// Evidence elements that name a record; the rest cite nothing the vault knows.
export function evidenceOf(record) {
  return (Array.isArray(record.evidence) ? record.evidence : [])
    .filter((element) => isObject(element) && typeof element.unit === 'string' && typeof element.id === 'string')
    .map((element) => ({ unit: element.unit, id: element.id, role: textOrNull(element.role) }));
}

export function membershipsOf(record) {
  return (Array.isArray(record.memberships) ? record.memberships : [])
    .filter((m) => isObject(m) && MEMBERSHIP_KINDS.includes(m.kind) && typeof m.targetId === 'string')
    .map((m) => ({
      kind: m.kind,
      targetId: m.targetId,
      role: textOrNull(m.role),
      label: textOrNull(m.label),
    }));
}
