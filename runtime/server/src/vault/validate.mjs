// Strict readers of request arguments. Each failure names the argument by its
// path so a refused request can be told apart in the details.
import { hasControlCharacter } from '../checks.mjs';
import { invalidInput } from './errors.mjs';

// Longest title and longest other text a record may hold (UTF-16 code units);
// bigger texts are refused rather than indexed.
export const MAX_TITLE_LENGTH = 1000;
export const MAX_TEXT_LENGTH = 2_000_000;
// Ids are chosen by the app; this bounds what a request can put in an index.
export const MAX_ID_LENGTH = 200;
export const MAX_PAGE_LIMIT = 500;
// Deepest nesting a stored value may have (a record, an import mapping). The
// app reads answers nested at most 512 levels; stored values sit a few levels
// down inside them (a bundle puts a record eight levels deep), so this leaves
// ample room for every answer that carries them.
export const MAX_STORED_DEPTH = 200;
// Deepest nesting of a request's arguments: a stored value plus the request
// members around it. Checked before anything walks the arguments recursively.
export const MAX_ARGUMENT_DEPTH = MAX_STORED_DEPTH + 16;
// Revisions and data revisions stay integers that JSON numbers (doubles) hold
// exactly, so that the app and a later import read back the same value.
export const MAX_REVISION = Number.MAX_SAFE_INTEGER;
export const DEFAULT_PAGE_LIMIT = 30;

export function isObject(value) {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

export function requireArgs(args, min, max = min) {
  if (!Array.isArray(args)) throw invalidInput('args', '목록이 아님');
  if (args.length < min || args.length > max) throw invalidInput('args', `인자 ${min}개 필요`);
  return args;
}

export function requireObject(value, path) {
  if (!isObject(value)) throw invalidInput(path, '객체가 아님');
  return value;
}

export function optionalObject(value, path) {
  if (value === undefined || value === null) return {};
  return requireObject(value, path);
}

export function requireId(value, path) {
  if (typeof value !== 'string' || value.trim() === '' || value.length > MAX_ID_LENGTH || hasControlCharacter(value)) {
    throw invalidInput(path, '식별자가 아님');
  }
  // Half a surrogate pair is no character: the database keeps U+FFFD in its
  // place, so the record would be listed under an id that finds nothing, and
  // two ids would become one.
  if (!value.isWellFormed()) throw invalidInput(path, '짝이 없는 서로게이트가 든 식별자');
  return value;
}

export function requireText(value, path, max = MAX_TEXT_LENGTH) {
  if (typeof value !== 'string') throw invalidInput(path, '문자열이 아님');
  if (value.length > max) throw invalidInput(path, '너무 긴 문자열');
  return value;
}

export function optionalText(value, path, max = MAX_TEXT_LENGTH) {
  if (value === undefined || value === null) return null;
  return requireText(value, path, max);
}

export function requireOneOf(value, allowed, path) {
  if (typeof value !== 'string' || !allowed.includes(value)) throw invalidInput(path, '알 수 없는 값');
  return value;
}

export function isInteger(value) {
  return typeof value === 'number' && Number.isSafeInteger(value);
}

export function requirePositiveInt(value, path) {
  if (!isInteger(value) || value < 1) throw invalidInput(path, '양의 정수가 아님');
  return value;
}

export function requireNonNegativeInt(value, path) {
  if (!isInteger(value) || value < 0) throw invalidInput(path, '0 이상의 정수가 아님');
  return value;
}

export function requireBoolean(value, path) {
  if (typeof value !== 'boolean') throw invalidInput(path, '참/거짓이 아님');
  return value;
}

export function optionalList(value, path) {
  if (value === undefined || value === null) return [];
  if (!Array.isArray(value)) throw invalidInput(path, '목록이 아님');
  return value;
}

export function stringList(value, path, max = MAX_ID_LENGTH) {
  return optionalList(value, path).map((item, index) => requireText(item, `${path}[${index}]`, max));
}

// Paging map {"cursor", "limit"}; absent members take their defaults.
export function readPaging(value, path) {
  const paging = optionalObject(value, path);
  let limit = DEFAULT_PAGE_LIMIT;
  if (paging.limit !== undefined && paging.limit !== null) {
    if (!isInteger(paging.limit) || paging.limit < 1 || paging.limit > MAX_PAGE_LIMIT) {
      throw invalidInput(`${path}.limit`, `1~${MAX_PAGE_LIMIT} 사이의 정수가 아님`);
    }
    limit = paging.limit;
  }
  const cursor = paging.cursor === undefined || paging.cursor === null ? null
    : requireText(paging.cursor, `${path}.cursor`, 2000);
  return { cursor, limit };
}

// Nesting depth of a JSON value (a scalar is 0, an empty list or map 1),
// walked without recursion so that any input is measured without overflowing
// the stack. Stops as soon as the depth passes `limit`.
export function depthExceeds(value, limit) {
  const pending = [[value, 1]];
  while (pending.length > 0) {
    const [current, depth] = pending.pop();
    if (current === null || typeof current !== 'object') continue;
    if (depth > limit) return true;
    for (const child of Object.values(current)) {
      if (child !== null && typeof child === 'object') pending.push([child, depth + 1]);
    }
  }
  return false;
}

export function requireDepth(value, path, limit = MAX_STORED_DEPTH) {
  if (depthExceeds(value, limit)) throw invalidInput(path, `${limit}단계보다 깊게 중첩됨`);
  return value;
}

// A timestamp as the vault writes it: ISO 8601 date and time with seconds
// optional, a fraction optional, and a required offset ("Z" or ±hh:mm).
const ISO_TIMESTAMP = /^(\d{4}-\d{2}-\d{2})T([01]\d|2[0-3]):[0-5]\d(:[0-5]\d(\.\d{1,9})?)?(Z|[+-]([01]\d|2[0-3]):[0-5]\d)$/;

export function isIsoTimestamp(text) {
  if (typeof text !== 'string') return false;
  const match = ISO_TIMESTAMP.exec(text);
  return match !== null && isCalendarDate(match[1]);
}

export function isCalendarDate(text) {
  if (typeof text !== 'string' || !/^\d{4}-\d{2}-\d{2}$/.test(text)) return false;
  const [y, m, d] = text.split('-').map(Number);
  const date = new Date(Date.UTC(y, m - 1, d));
  return date.getUTCFullYear() === y && date.getUTCMonth() === m - 1 && date.getUTCDate() === d && y >= 1;
}
