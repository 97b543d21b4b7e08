/*
 * Turns JSON values of unknown shape into plain C++ and Qt values by testing the stored type
 * before each read. Lookups hand on references rather than copies, falling back to shared
 * constants, so their results can be fed straight into the typed readers: the text lookups by key
 * run through member and then text. Numbers follow a similar chain, from integer to intValue to
 * positiveInt, each building on the one before.
 */
#include "app/common/lenient_json.h"

#include <cmath>
#include <limits>

namespace lenient {

namespace {

// The static is built on first use and lasts until the program ends, so a reference to it outlives
// the call that returned it.
const Json& sharedNull() {
  static const Json value;
  return value;
}

const Json& sharedEmptyObject() {
  static const Json value = Json::object();
  return value;
}

const Json& sharedEmptyList() {
  static const Json value = Json::array();
  return value;
}

// Doubles from -2^63 up to (not including) 2^63 convert to int64 exactly;
// converting anything outside that range is undefined behaviour.
constexpr double kInt64Low = -9223372036854775808.0;
// The largest int64, 2^63 - 1, has no exact double and would round up to 2^63, so the upper bound
// is exclusive.
constexpr double kInt64HighExclusive = 9223372036854775808.0;

// The outermost value has depth 0. An element at depth 513 becomes null in its place, so its list
// keeps its length and its object keeps the key.
Json copyAtDepth(const Json& value, int depth) {
  if (depth > json::kMaxDepth) {
    return nullptr;
  }
  switch (value.type()) {
    case Json::value_t::null:
    case Json::value_t::string:
    case Json::value_t::boolean:
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
      return value;
    case Json::value_t::array: {
      Json copy = Json::array();
      for (const Json& element : value) {
        copy.push_back(copyAtDepth(element, depth + 1));
      }
      return copy;
    }
    case Json::value_t::object: {
      Json copy = Json::object();
      for (const auto& [key, element] : value.items()) {
        copy[key] = copyAtDepth(element, depth + 1);
      }
      return copy;
    }
    case Json::value_t::binary:
    case Json::value_t::discarded:
      return nullptr;
  }
  return nullptr;
}

}  // namespace

const Json& member(const Json& object, std::string_view key) {
  if (!object.is_object()) {
    return sharedNull();
  }
  const auto found = object.find(key);
  // Both arms are const lvalues, so the conditional makes no temporary and the returned reference
  // stays valid.
  return found == object.end() ? sharedNull() : *found;
}

bool has(const Json& object, std::string_view key) { return object.is_object() && object.find(key) != object.end(); }

const Json& jsonMap(const Json& value) { return value.is_object() ? value : sharedEmptyObject(); }

const Json& jsonList(const Json& value) { return value.is_array() ? value : sharedEmptyList(); }

std::optional<std::int64_t> integer(const Json& value) {
  // The library counts unsigned numbers as integers too. Without the second test,
  // 9223372036854775808 would be converted here and come out negative instead of reaching the
  // range check below.
  if (value.is_number_integer() && !value.is_number_unsigned()) {
    return value.get<std::int64_t>();
  }
  if (value.is_number_unsigned()) {
    const auto unsignedValue = value.get<std::uint64_t>();
    if (unsignedValue <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return static_cast<std::int64_t>(unsignedValue);
    }
  }
  return std::nullopt;
}

std::int64_t intValue(const Json& value) {
  if (const auto whole = integer(value)) {
    return *whole;
  }
  if (value.is_number_float()) {
    const double number = value.get<double>();
    // 2.0 gives 2, while 2.5 and 1e19 fall through to 0.
    if (std::isfinite(number) && std::trunc(number) == number && number >= kInt64Low && number < kInt64HighExclusive) {
      return static_cast<std::int64_t>(number);
    }
  }
  return 0;
}

std::optional<std::int64_t> positiveInt(const Json& value) {
  const std::int64_t number = intValue(value);
  // A 0 from intValue may be a real zero or an unreadable value; both end as none.
  if (number >= 1) {
    return number;
  }
  return std::nullopt;
}

std::optional<double> finiteNumber(const Json& value) {
  if (!value.is_number()) {
    return std::nullopt;
  }
  const double number = value.get<double>();
  if (!std::isfinite(number)) {
    return std::nullopt;
  }
  return number;
}

std::optional<bool> boolean(const Json& value) {
  if (value.is_boolean()) {
    return value.get<bool>();
  }
  return std::nullopt;
}

std::optional<QString> text(const Json& value) {
  if (value.is_string()) {
    return json::toQString(value.get_ref<const std::string&>());
  }
  return std::nullopt;
}

QString string(const Json& object, std::string_view key, const QString& fallback) {
  return text(member(object, key)).value_or(fallback);
}

std::optional<QString> nonEmptyString(const Json& object, std::string_view key) {
  auto value = text(member(object, key));
  if (value && value->isEmpty()) {
    return std::nullopt;
  }
  return value;
}

QStringList strings(const Json& value) {
  QStringList result;
  // Skipped elements leave no gap: ["a", 1, "b"] gives "b" index 1, so positions may differ from
  // the source list.
  for (const Json& element : jsonList(value)) {
    if (element.is_string()) {
      result.append(json::toQString(element.get_ref<const std::string&>()));
    }
  }
  return result;
}

Json copyJsonValue(const Json& value) { return copyAtDepth(value, 0); }

Json fromQString(const QString& value) { return value.toStdString(); }

Json fromQStringList(const QStringList& values) {
  Json list = Json::array();
  for (const QString& value : values) {
    list.push_back(fromQString(value));
  }
  return list;
}

}  // namespace lenient
