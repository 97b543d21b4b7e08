// Cuts of stored text. Strings are UTF-16, so a cut by code units can land
// between the two halves of a surrogate pair; the half left behind is not a
// character and turns into a lone "\ud83d" escape in the JSON answer.

function isLead(unit) {
  return unit >= 0xd800 && unit <= 0xdbff;
}

function isTrail(unit) {
  return unit >= 0xdc00 && unit <= 0xdfff;
}

// True when `index` falls between a lead surrogate and its trail.
function splitsPair(text, index) {
  return index > 0 && index < text.length && isTrail(text.charCodeAt(index)) && isLead(text.charCodeAt(index - 1));
}

// The text from `start` to `end` (code units, as String.slice takes them),
// with each end moved inward off the middle of a character, so the cut never
// holds half of one and is never longer than asked.
export function sliceWhole(text, start, end = text.length) {
  const from = Math.max(0, Math.min(start, text.length));
  const to = Math.max(from, Math.min(end, text.length));
  const wholeFrom = splitsPair(text, from) ? from + 1 : from;
  const wholeTo = splitsPair(text, to) ? to - 1 : to;
  return text.slice(wholeFrom, Math.max(wholeFrom, wholeTo));
}

// The dotted capital I, the one character that grows in lower case in the
// Unicode this engine knows: it becomes "i" and a combining dot above.
const DOTTED_CAPITAL_I = '\u0130';

// Sizes of the pieces a place in the lower-case text is looked for in, where
// something else grew: large pieces first, then small ones inside the piece
// that holds the place, then single characters inside the small piece.
const PIECE_SIZES = [8192, 64];

// Long texts are lowered a piece at a time, and only up to the first hit, so
// a text costs in proportion to what is read of it, and a letter that grows
// in lower case (which makes lowering slower) slows only its own piece.
const FIND_PIECE = 16384;
// Lower case around a place depends on its neighbours (a final sigma looks at
// the letters beside it): each piece is lowered with this much on each side.
const FIND_CONTEXT = 64;

// The character of `text` that starts at `place` or holds it, as { start, end }.
function characterAt(text, place) {
  if (isTrail(text.charCodeAt(place)) && isLead(text.charCodeAt(place - 1))) return { start: place - 1, end: place + 1 };
  if (isLead(text.charCodeAt(place)) && isTrail(text.charCodeAt(place + 1))) return { start: place, end: place + 2 };
  return { start: place, end: place + 1 };
}

// Where each dotted capital I stands in the folded text, when they alone made
// its lower case longer (each by one unit); null when something else grew.
function dottedCapitalIs(folded) {
  if (folded.dotted === undefined) {
    const places = [];
    for (let at = folded.text.indexOf(DOTTED_CAPITAL_I); at >= 0; at = folded.text.indexOf(DOTTED_CAPITAL_I, at + 1)) {
      places.push(at);
    }
    folded.dotted = places.length === folded.lower.length - folded.text.length ? places : null;
  }
  return folded.dotted;
}

// The character of `text` that gave unit `unit` of its lower case, as
// { start, end } in the text, where only the dotted capital Is at `places`
// grew: the one that starts at `places[k]` gives units `places[k] + k` and
// the one after.
function placeAmongDotted(text, places, unit) {
  let before = 0;
  let after = places.length;
  while (before < after) {
    const middle = (before + after) >> 1;
    if (places[middle] + middle <= unit) before = middle + 1;
    else after = middle;
  }
  const last = before - 1;
  if (last >= 0 && unit <= places[last] + last + 1) return { start: places[last], end: places[last] + 1 };
  return characterAt(text, unit - before);
}

// The character of `text` that gave unit `unit` of its lower case, as
// { start, end } in the text, whatever grew: walked from `from`, a place in
// the text ({ at, lowered }, where `lowered` is how long the lower case of
// the text before `at` is), a piece at a time. Lowered alone, a piece of the
// text gives as many units as within the text: the one mapping that depends
// on its neighbours (a final sigma) keeps the length.
export function lowerCasePlaceByPieces(text, unit, from = { at: 0, lowered: 0 }) {
  let { at, lowered } = from;
  for (const size of PIECE_SIZES) {
    while (at < text.length) {
      let stop = Math.min(text.length, at + size);
      if (splitsPair(text, stop)) stop += 1;
      const units = text.slice(at, stop).toLowerCase().length;
      if (lowered + units > unit) break;
      lowered += units;
      at = stop;
    }
  }
  while (at < text.length) {
    const width = isLead(text.charCodeAt(at)) && isTrail(text.charCodeAt(at + 1)) ? 2 : 1;
    const units = text.slice(at, at + width).toLowerCase().length;
    if (lowered + units > unit) return { start: at, end: at + width, at, lowered };
    lowered += units;
    at += width;
  }
  return { start: text.length, end: text.length, at, lowered };
}

// Where `folded` ({ text, lower, dotted }) has the unit `index` of its lower
// case and the `length` units after it, as [start, end) in the text. Where
// the lower case grew, the places of the dotted capital Is map a place back
// to the text; only a text where something else grew is lowered again, a
// piece at a time up to the hit.
function placeInText(folded, index, length) {
  // No character shrinks in lower case, so an equal length says none grew.
  if (folded.lower.length === folded.text.length || length === 0) return [index, index + length];
  const places = dottedCapitalIs(folded);
  if (places !== null) {
    return [placeAmongDotted(folded.text, places, index).start, placeAmongDotted(folded.text, places, index + length - 1).end];
  }
  const first = lowerCasePlaceByPieces(folded.text, index);
  const last = lowerCasePlaceByPieces(folded.text, index + length - 1, first);
  return [first.start, last.end];
}

// The first of `terms` that `text` holds ignoring case, with the place of its
// first hit: { term, found: [start, end) in the text itself }, or null when
// the text holds none of them. A term earlier in the list wins over a later
// one wherever their hits lie.
export function findFirstIgnoringCase(text, terms) {
  const needles = terms.map((term) => term.toLowerCase());
  if (needles.length === 0) return null;
  if (needles.some((needle) => needle.length === 0)) {
    const term = needles.findIndex((needle) => needle.length === 0);
    return { term, found: [0, 0] };
  }
  // A hit is never longer in the text than in lower case.
  const reach = Math.max(...needles.map((needle) => needle.length)) - 1;
  const hits = new Array(needles.length).fill(null);
  for (let start = 0; start < text.length || start === 0;) {
    let stop = Math.min(text.length, start + FIND_PIECE);
    if (splitsPair(text, stop)) stop += 1;
    let from = Math.max(0, start - FIND_CONTEXT);
    if (splitsPair(text, from)) from -= 1;
    let to = Math.min(text.length, stop + reach + FIND_CONTEXT);
    if (splitsPair(text, to)) to += 1;
    const piece = from === 0 && to === text.length ? text : text.slice(from, to);
    const folded = { text: piece, lower: piece.toLowerCase(), dotted: undefined };
    const skip = start === from ? 0 : piece.slice(0, start - from).toLowerCase().length;
    // A term after one already found can no longer win.
    const wanted = hits.findIndex((hit) => hit !== null);
    for (let k = 0; k < (wanted < 0 ? needles.length : wanted); k += 1) {
      const index = folded.lower.indexOf(needles[k], skip);
      if (index < 0) continue;
      const [hitStart, hitEnd] = placeInText(folded, index, needles[k].length);
      // A hit that starts past this piece is the next piece's to find, where
      // it is lowered with its neighbours on both sides.
      if (from + hitStart >= stop && to < text.length) continue;
      // Whole characters, wherever the text was cut: a term that is half of
      // a pair is placed on the pair.
      const wholeStart = splitsPair(text, from + hitStart) ? from + hitStart - 1 : from + hitStart;
      const wholeEnd = splitsPair(text, from + hitEnd) ? from + hitEnd + 1 : from + hitEnd;
      hits[k] = [wholeStart, wholeEnd];
      break;
    }
    if (hits[0] !== null) break;
    if (stop >= text.length) break;
    start = stop;
  }
  const term = hits.findIndex((hit) => hit !== null);
  return term < 0 ? null : { term, found: hits[term] };
}

// Where `text` holds `term`, ignoring case, as [start, end) in the text
// itself, whole characters; null when it does not.
export function findIgnoringCase(text, term) {
  return findFirstIgnoringCase(text, [term])?.found ?? null;
}
