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
