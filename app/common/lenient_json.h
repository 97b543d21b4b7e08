#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include <QString>
#include <QStringList>

#include "app/common/json.h"

// Lenient reading of JSON that comes from outside (vault answers, saved state):
// a value of the wrong type reads as empty or as the caller's fallback, and
// nothing here throws or touches memory it does not own, whatever the input.
// Strings cross into Qt here, as UTF-8.
//
// The readers that return `const Json&` hand back a view into their argument
// (or into a shared empty value): keep the argument alive while the view is
// used. Passing a temporary does not compile.
namespace lenient {

// The member `key` of an object; a shared null when the value is not an object
// or has no such member. Never use `operator[]` on a const Json for this: a
// missing key there is undefined behaviour.
[[nodiscard]] const Json& member(const Json& object, std::string_view key);
const Json& member(Json&&, std::string_view) = delete;

// Whether the value is an object that has the member (also when it holds null).
[[nodiscard]] bool has(const Json& object, std::string_view key);

// The value when it is an object, else a shared empty object.
[[nodiscard]] const Json& jsonMap(const Json& value);
const Json& jsonMap(Json&&) = delete;

// The value when it is a list, else a shared empty list.
[[nodiscard]] const Json& jsonList(const Json& value);
const Json& jsonList(Json&&) = delete;

// An integer: a JSON number written without fraction or exponent, within the
// signed 64-bit range. 1.0 and 1e3 are not integers.
[[nodiscard]] std::optional<std::int64_t> integer(const Json& value);

// An integer unchanged; a finite floating-point value without a fractional part
// (and within the 64-bit range) as that integer; anything else 0.
[[nodiscard]] std::int64_t intValue(const Json& value);

// intValue of the value when that is at least 1, else none.
[[nodiscard]] std::optional<std::int64_t> positiveInt(const Json& value);

// Any finite JSON number as a double, else none.
[[nodiscard]] std::optional<double> finiteNumber(const Json& value);

// The value when it is a boolean, else none.
[[nodiscard]] std::optional<bool> boolean(const Json& value);

// The value as text when it is a string (also when empty), else none.
[[nodiscard]] std::optional<QString> text(const Json& value);

// The member when it is text (also when empty), else the fallback.
[[nodiscard]] QString string(const Json& object, std::string_view key, const QString& fallback = QString());

// The member when it is a non-empty text, else none.
[[nodiscard]] std::optional<QString> nonEmptyString(const Json& object, std::string_view key);

// The text elements of a list, in order; everything else dropped.
[[nodiscard]] QStringList strings(const Json& value);

// A deep copy of plain JSON: null, text, booleans, numbers, lists and objects.
// Anything else (binary values, values nested beyond json::kMaxDepth) reads as
// null.
[[nodiscard]] Json copyJsonValue(const Json& value);

// Qt text into JSON text (UTF-8).
[[nodiscard]] Json fromQString(const QString& value);
// Qt texts into a JSON list of texts, in order.
[[nodiscard]] Json fromQStringList(const QStringList& values);

}  // namespace lenient
