// Whether the sources a record version cites still hold what it pinned: one
// entry per evidence element and per origin or attachment link.
import { createHash } from 'node:crypto';
import { isObject, isInteger } from './validate.mjs';

const CITED_MEMBERS = ['unit', 'id', 'revision', 'representation', 'sha256'];
const SOURCE_RELATIONS = ['origin', 'attachment'];

function digestOf(text) {
  return createHash('sha256').update(text, 'utf8').digest('hex');
}

// What the comparison reads of one version: an entry's body for its Markdown
// (and for a link, which cites the entry as a whole), the saved map otherwise.
// None where the vault keeps no text to compare (files, extractions).
function comparable(unit, representation, versionBody) {
  const record = JSON.parse(versionBody);
  if (unit === 'entry' && (representation === undefined || representation === 'markdown')) {
    return digestOf(typeof record.body === 'string' ? record.body : '');
  }
  if (unit !== 'entry' && unit !== 'asset' && representation === undefined) return digestOf(versionBody);
  return null;
}

function statusOf(store, cited, representation) {
  const row = store.row(cited.unit, cited.id);
  if (!row) return { status: 'missing', currentRevision: null };
  const currentRevision = row.revision;
  if (row.deleted) return { status: 'missing', currentRevision };
  if (!isInteger(cited.revision) || cited.revision < 1) return { status: 'unavailable', currentRevision };
  const pinned = store.version(row.rid, cited.revision);
  if (!pinned || pinned.operation === 'delete') return { status: 'unavailable', currentRevision };
  const then = comparable(cited.unit, representation, pinned.body);
  if (then === null) return { status: 'unavailable', currentRevision };
  if (cited.revision === row.revision) return { status: 'current', currentRevision };
  const now = comparable(cited.unit, representation, store.version(row.rid, row.revision).body);
  return { status: then === now ? 'current' : 'changed', currentRevision };
}

function entryFor(store, element, representation) {
  const entry = {};
  for (const member of CITED_MEMBERS) {
    if (Object.hasOwn(element, member)) entry[member] = element[member];
  }
  const valid = typeof element.unit === 'string' && typeof element.id === 'string';
  const { status, currentRevision } = valid ? statusOf(store, element, representation)
    : { status: 'unavailable', currentRevision: null };
  return { ...entry, status, currentRevision };
}

export function sourceFreshness(store, record) {
  const entries = [];
  for (const element of Array.isArray(record.evidence) ? record.evidence : []) {
    if (!isObject(element)) continue;
    const representation = typeof element.representation === 'string' ? element.representation : null;
    entries.push(entryFor(store, element, representation ?? ''));
  }
  for (const link of Array.isArray(record.links) ? record.links : []) {
    if (!isObject(link) || !SOURCE_RELATIONS.includes(link.relation)) continue;
    entries.push(entryFor(store, link, undefined));
  }
  return entries;
}
