#pragma once

#include <string>
#include <string_view>

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <nlohmann/json.hpp>

// The one JSON type: keeps the order in which members were written, and tells
// integers (1) from fractions (1.0).
using Json = nlohmann::ordered_json;

namespace json {

// Nesting deeper than this is refused when reading, so that every recursive
// reader and writer of a value stays well within the stack.
inline constexpr int kMaxDepth = 512;

// Reads one JSON value from UTF-8 text, strictly: malformed UTF-8, a byte order
// mark, nesting beyond kMaxDepth or anything after the value throws FormatError.
[[nodiscard]] Json parse(std::string_view text);
[[nodiscard]] Json parse(QByteArrayView bytes);

// Compact text (no spaces). A string that is not UTF-8 throws FormatError.
[[nodiscard]] std::string compact(const Json& value);
[[nodiscard]] QByteArray compactUtf8(const Json& value);

// Strict UTF-8 decoding: malformed bytes throw FormatError.
[[nodiscard]] QString decodeUtf8(QByteArrayView bytes);

// JSON text (a string value's or a key's, UTF-8) as Qt text. The readers in
// lenient_json.h and strict_json.h cross with this; other code goes through them.
[[nodiscard]] QString toQString(std::string_view text);

}  // namespace json
