import assert from 'node:assert/strict';
import { test } from 'node:test';

import { hasControlCharacter, isDisplayName, isTimeZone, isWorkspaceId } from '../server/src/checks.mjs';

test('vault ids are lowercase UUIDs and nothing else', () => {
  const cases = [
    ['b2721c91-23b0-41ce-9843-dc5a9c902386', true],
    ['B2721C91-23B0-41CE-9843-DC5A9C902386', false],
    ['b2721c91-23b0-41ce-9843-dc5a9c90238', false],
    ['b2721c91-23b0-41ce-9843-dc5a9c902386\n', false],
    ['../b2721c91-23b0-41ce-9843-dc5a9c902386', false],
    ['', false],
    [undefined, false],
    [42, false],
  ];
  for (const [value, expected] of cases) {
    assert.equal(isWorkspaceId(value), expected, JSON.stringify(value));
  }
});

test('control characters are C0, DEL and C1, not the text around them', () => {
  for (const code of [0x00, 0x09, 0x0a, 0x1f, 0x7f, 0x85, 0x9f]) {
    assert.equal(hasControlCharacter(`a${String.fromCharCode(code)}b`), true, code.toString(16));
  }
  for (const text of ['내 보관함', ' ', '\u00a0', '\u2028', 'a b']) {
    assert.equal(hasControlCharacter(text), false, JSON.stringify(text));
  }
});

test('display names are nonblank, at most 255 code units, without control characters', () => {
  const cases = [
    ['내 보관함', true],
    ['n'.repeat(255), true],
    ['n'.repeat(256), false],
    // Counted in UTF-16 code units: 128 characters outside the BMP are 256.
    ['😀'.repeat(127), true],
    ['😀'.repeat(128), false],
    ['', false],
    [' \t', false],
    ['a\u0085b', false],
    [null, false],
  ];
  for (const [value, expected] of cases) {
    assert.equal(isDisplayName(value), expected, JSON.stringify(value)?.slice(0, 40));
  }
});

test('time zones are the ones the platform knows', () => {
  const cases = [
    ['Asia/Seoul', true],
    ['UTC', true],
    ['Mars/Olympus_Mons', false],
    ['', false],
    [undefined, false],
    [9, false],
  ];
  for (const [value, expected] of cases) {
    assert.equal(isTimeZone(value), expected, String(value));
  }
});
