#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace engine {

class EncodableValue;

using EncodableList = std::vector<EncodableValue>;
using EncodableMap = std::map<EncodableValue, EncodableValue>;
using EncodableBytes = std::vector<std::uint8_t>;

using EncodableVariant = std::variant<std::monostate, bool, std::int32_t, std::int64_t, double, std::string,
                                      EncodableBytes, EncodableList, EncodableMap>;

// A value that crosses a method channel. 32- and 64-bit integers stay apart,
// byte lists differ from lists, and map keys are values themselves.
class EncodableValue {
 public:
  EncodableValue() = default;
  // Without this, a string literal would convert to bool.
  EncodableValue(const char* text) : value_(std::string(text)) {}
  template <typename T>
  requires(!std::is_same_v<std::remove_cvref_t<T>, EncodableValue> && std::is_constructible_v<EncodableVariant, T&&>)
      EncodableValue(T&& value)
      : value_(std::forward<T>(value)) {}

  [[nodiscard]] const EncodableVariant& variant() const { return value_; }
  [[nodiscard]] std::size_t index() const { return value_.index(); }
  [[nodiscard]] bool isNull() const { return std::holds_alternative<std::monostate>(value_); }

  template <typename T>
  [[nodiscard]] const T* getIf() const {
    return std::get_if<T>(&value_);
  }

  // Reads an integer of either width.
  [[nodiscard]] bool integer(std::int64_t& out) const {
    if (const auto* small = getIf<std::int32_t>()) {
      out = *small;
      return true;
    }
    if (const auto* big = getIf<std::int64_t>()) {
      out = *big;
      return true;
    }
    return false;
  }

  // Values of different types differ, and order by type first.
  friend bool operator==(const EncodableValue& a, const EncodableValue& b);
  friend bool operator<(const EncodableValue& a, const EncodableValue& b);

 private:
  EncodableVariant value_;
};

}  // namespace engine
