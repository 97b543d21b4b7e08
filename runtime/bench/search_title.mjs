// Cost of a search whose hits lie in the titles of long records, with and
// without one dotted capital I ("İ", which grows in lower case) at the start
// of each body: 30 records of 200,000 characters in each of two vaults that
// differ only by that letter, the same search in both, in turns on one
// processor, each side keeping its fastest round. The letters of a body
// where the term is not must cost next to nothing: the search over the
// records holding the letter must cost at most 1.5 times as much.
//
//   node runtime/bench/search_title.mjs [--characters 200000] [--quick]
import { compareWithOneLetter } from './long_records.mjs';

await compareWithOneLetter('search_title', { field: 'title', goal: 1.5, hits: 'title hits' });
