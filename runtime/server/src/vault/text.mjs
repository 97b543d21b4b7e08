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

// The text with its lower case, for finding terms in it ignoring case.
export function foldCase(text) {
  return { text, lower: text.toLowerCase(), dotted: undefined };
}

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

// Where the folded text holds `term`, ignoring case, as [start, end) in the
// text itself; null when it does not. Where the lower case grew, the places
// of the dotted capital Is map a place in it back to the text; only a text
// where something else grew is lowered again, a piece at a time up to the hit.
export function findIgnoringCase(folded, term) {
  const needle = term.toLowerCase();
  const index = folded.lower.indexOf(needle);
  if (index < 0) return null;
  // No character shrinks in lower case, so an equal length says none grew.
  if (folded.lower.length === folded.text.length || needle.length === 0) return [index, index + needle.length];
  const places = dottedCapitalIs(folded);
  if (places !== null) {
    return [placeAmongDotted(folded.text, places, index).start, placeAmongDotted(folded.text, places, index + needle.length - 1).end];
  }
  const first = lowerCasePlaceByPieces(folded.text, index);
  const last = lowerCasePlaceByPieces(folded.text, index + needle.length - 1, first);
  return [first.start, last.end];
}
