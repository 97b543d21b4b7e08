#pragma once

#include <md4c.h>

#include "bench_run.h"

namespace bench_support {

// md4c parsing a UTF-8 document with the extensions our reader reads and
// callbacks that do nothing: the baseline of the Markdown benchmarks. A parse
// that fails leaves no baseline.
inline int md4cParse(const char* text, unsigned size) {
  MD_PARSER parser{};
  parser.flags = MD_FLAG_TABLES | MD_FLAG_TASKLISTS | MD_FLAG_WIKILINKS;
  parser.enter_block = [](MD_BLOCKTYPE, void*, void*) { return 0; };
  parser.leave_block = [](MD_BLOCKTYPE, void*, void*) { return 0; };
  parser.enter_span = [](MD_SPANTYPE, void*, void*) { return 0; };
  parser.leave_span = [](MD_SPANTYPE, void*, void*) { return 0; };
  parser.text = [](MD_TEXTTYPE, const MD_CHAR*, MD_SIZE, void*) { return 0; };
  const int result = md_parse(text, MD_SIZE(size), &parser, nullptr);
  if (result != 0) {
    fail("md4c failed to parse the document");
  }
  return result;
}

}  // namespace bench_support
