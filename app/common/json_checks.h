#pragma once

#include <string_view>

#include "app/common/json.h"

namespace json {

// As parse, but a \u escape of half a surrogate pair that has no other half
// reads as U+FFFD instead of failing the whole text. For answers of writers
// that cut strings by UTF-16 units and so may leave half a character behind.
[[nodiscard]] Json parseMendingLoneSurrogates(std::string_view text);

// As parseMendingLoneSurrogates, but a number too large for a double reads as
// an infinity of its sign instead of failing the whole text, as readers of
// writers without that limit take it. Such a value is not writable: whoever
// keeps it checks that it is finite.
[[nodiscard]] Json parseMendingLoneSurrogatesAndHugeNumbers(std::string_view text);

// Whether a value can be written as JSON text: no NaN or infinity (which the
// writer would silently turn into null), no binary value, no nesting beyond
// kMaxDepth.
[[nodiscard]] bool isWritable(const Json& value);

}  // namespace json
