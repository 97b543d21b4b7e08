// Cost of a search whose hits lie at the far end of long records, with and
// without one dotted capital I ("İ", which grows in lower case) at the start
// of each record: 30 records of 200,000 characters in each of two vaults that
// differ only by that letter, the same search in both, in turns on one
// processor, each side keeping its fastest round. The search over the records
// holding the letter must cost at most twice as much.
//
//   node runtime/bench/search_snippet.mjs [--characters 200000] [--quick]
import { compareWithOneLetter } from './long_records.mjs';

await compareWithOneLetter('search_snippet', { field: 'body', goal: 2, hits: 'body hits' });
