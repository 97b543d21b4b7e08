// The YAML front matter at the top of a Markdown body, found as the app's
// reader finds it: a first line "---" and the first later line "---" or "...",
// each trimmed. Lists show a body's own text, so a summary is taken after it,
// or from its own "summary" where that is a text.

// What the reader trims: White_Space and U+FEFF (JavaScript's trim() leaves
// U+0085 alone).
const EDGE_SPACE = /^[\s\u0085]+|[\s\u0085]+$/g;

function trimmed(line) {
  return line.replace(EDGE_SPACE, '');
}

// The line of `text` that starts at `from`: its text (without the "\n") and
// where the next one starts (-1 after the last).
function lineAt(text, from) {
  const found = text.indexOf('\n', from);
  return found < 0 ? { line: text.slice(from), next: -1 } : { line: text.slice(from, found), next: found + 1 };
}

/**
 * The front matter of `text`: its lines between the delimiters and where the
 * text after it starts, or null when the text opens none or never closes it
 * (the reader then shows it as text). Lines are looked at one at a time, so a
 * long body is not split for its first lines.
 */
export function frontMatterOf(text) {
  const first = lineAt(text, 0);
  if (trimmed(first.line) !== '---') return null;
  const lines = [];
  for (let at = first.next; at >= 0;) {
    const { line, next } = lineAt(text, at);
    const edge = trimmed(line);
    if (edge === '---' || edge === '...') return { lines, bodyStart: next < 0 ? text.length : next };
    lines.push(line.endsWith('\r') ? line.slice(0, -1) : line);
    at = next;
  }
  return null;
}

// Plain scalars that YAML reads as null, a boolean or a number: not texts.
const NOT_TEXT = /^(~|null|Null|NULL|true|True|TRUE|false|False|FALSE|[-+]?[0-9]+|0o[0-7]+|0x[0-9a-fA-F]+|[-+]?(\.[0-9]+|[0-9]+(\.[0-9]*)?)([eE][-+]?[0-9]+)?|[-+]?\.(inf|Inf|INF)|\.(nan|NaN|NAN))$/;
// Characters that open something other than a plain scalar: a flow
// collection, an anchor, an alias, a tag, a directive, reserved marks.
const NOT_PLAIN_START = /^[[\]{}&*!%@`|>]/;
const BLOCK_HEADER = /^([|>])([+-]?[1-9]?|[1-9][+-])[ \t]*(#.*)?$/;
const DOUBLE_QUOTED_ESCAPES = {
  0: '\0', a: '\x07', b: '\b', t: '\t', '\t': '\t', n: '\n', v: '\v', f: '\f', r: '\r', e: '\x1b', ' ': ' ',
  '"': '"', '/': '/', '\\': '\\', N: '\u0085', _: '\u00a0', L: '\u2028', P: '\u2029',
};
const HEX_ESCAPE_LENGTHS = { x: 2, u: 4, U: 8 };

// After a closing quote only white space and a comment may stand.
const endsCleanly = (rest) => /^[ \t]*(#.*)?$/.test(rest);

function doubleQuoted(value) {
  let text = '';
  for (let i = 1; i < value.length; i += 1) {
    const c = value[i];
    if (c === '"') return endsCleanly(value.slice(i + 1)) ? text : null;
    if (c !== '\\') {
      text += c;
      continue;
    }
    const escape = value[i + 1];
    if (Object.hasOwn(HEX_ESCAPE_LENGTHS, escape)) {
      const hex = value.slice(i + 2, i + 2 + HEX_ESCAPE_LENGTHS[escape]);
      if (!/^[0-9a-fA-F]+$/.test(hex) || hex.length !== HEX_ESCAPE_LENGTHS[escape]) return null;
      const code = Number.parseInt(hex, 16);
      if (code > 0x10ffff) return null;
      text += String.fromCodePoint(code);
      i += 1 + hex.length;
    } else if (Object.hasOwn(DOUBLE_QUOTED_ESCAPES, escape)) {
      text += DOUBLE_QUOTED_ESCAPES[escape];
      i += 1;
    } else {
      return null;
    }
  }
  // Continued on the next line: not read here.
  return null;
}

function singleQuoted(value) {
  let text = '';
  for (let i = 1; i < value.length; i += 1) {
    if (value[i] !== "'") {
      text += value[i];
    } else if (value[i + 1] === "'") {
      text += "'";
      i += 1;
    } else {
      return endsCleanly(value.slice(i + 1)) ? text : null;
    }
  }
  return null;
}

// The first line of a block scalar's text: for a literal one its first line,
// for a folded one its first lines up to a blank or more indented line,
// joined with spaces as folding joins them.
function blockScalar(style, following) {
  const body = [];
  let indent = null;
  for (const line of following) {
    if (trimmed(line) === '') {
      if (body.length > 0) break;
      continue;
    }
    const lead = line.length - line.replace(/^ +/, '').length;
    if (lead === 0) break;
    if (indent === null) indent = lead;
    if (lead < indent || (lead > indent && body.length > 0)) break;
    body.push(line.slice(indent));
    if (style === '|') break;
  }
  return body.length === 0 ? null : body.join(' ');
}

/**
 * The front matter's own "summary" when it is a text: a top-level member
 * written as a plain, quoted or block scalar. Anything else (a number, a
 * list, a map, a text running on in forms not read here) gives null.
 */
export function frontMatterSummary(lines) {
  for (let i = 0; i < lines.length; i += 1) {
    const key = /^summary[ \t]*:(?:[ \t]+|$)(.*)$/.exec(lines[i]);
    if (key === null) continue;
    const value = key[1].replace(/[ \t]+$/, '');
    if (value.startsWith('"')) return doubleQuoted(value);
    if (value.startsWith("'")) return singleQuoted(value);
    const header = BLOCK_HEADER.exec(value);
    if (header !== null) return blockScalar(header[1], lines.slice(i + 1));
    // A plain scalar ends at a comment; one that runs on is not read here.
    const plain = value.replace(/[ \t]+#.*$/, '');
    if (plain === '' || plain.startsWith('#') || NOT_PLAIN_START.test(plain) || NOT_TEXT.test(plain)) return null;
    if (/^[-?:][ \t]/.test(plain) || /^[-?:]$/.test(plain)) return null;
    if (i + 1 < lines.length && /^[ \t]+\S/.test(lines[i + 1])) return null;
    return plain;
  }
  return null;
}
