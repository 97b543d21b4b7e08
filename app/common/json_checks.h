#pragma once

#include <string_view>

#include "app/common/json.h"

namespace json {

// As parse, but a \u escape of half a surrogate pair that has no other half
// reads as U+FFFD instead of failing the whole text. For answers of writers
// that cut strings by UTF-16 units and so may leave half a character behind.
[[nodiscard]] Json parseMendingLoneSurrogates(std::string_view text);

}  // namespace json
