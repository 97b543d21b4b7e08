#pragma once

#include <string_view>

#include "app/common/json.h"

namespace json {

// As parse, but a \u escape of half a surrogate pair that has no other half
// reads as U+FFFD instead of failing the whole text. For answers of writers
// that cut strings by UTF-16 units and so may leave half a character behind.
[[nodiscard]] Json parseMendingLoneSurrogates(std::string_view text);

// Whether a value can be written as JSON text: no NaN or infinity (which the
// writer would silently turn into null), no binary value, no nesting beyond
// kMaxDepth.
[[nodiscard]] bool isWritable(const Json& value);

}  // namespace json
