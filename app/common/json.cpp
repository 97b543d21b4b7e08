#include "app/common/json.h"
#include "app/common/json_checks.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <QStringDecoder>

#include "app/common/errors.h"

namespace json {

namespace {

// nlohmann's messages start with "[json.exception.kind.id] "; the rest is ours to show.
QString describe(const nlohmann::json::exception& e) {
  std::string_view text = e.what();
  if (const auto end = text.find("] "); !text.empty() && text.front() == '[' && end != std::string_view::npos) {
    text.remove_prefix(end + 2);
  }
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Builds the value as the library's own reader does and refuses nesting
// past kMaxDepth as it descends. A parse callback could do the same check,
// but the library then looks through a container for discarded values each
// time one of its elements ends, which makes reading many values quadratic.
//
// An object's members are kept in the order they were written, as the
// library's reader keeps them, but without looking each new key up among the
// earlier ones (which makes an object of many members quadratic): members go
// in as written, and a key written twice is found when its object ends. It
// keeps its first place and takes its last value, as before.
class DepthLimitedReader {
 public:
  explicit DepthLimitedReader(Json& root) : root_(root) {}

  bool null() {
    (void)put(nullptr);
    return true;
  }
  bool boolean(bool value) {
    (void)put(value);
    return true;
  }
  bool number_integer(Json::number_integer_t value) {
    (void)put(value);
    return true;
  }
  bool number_unsigned(Json::number_unsigned_t value) {
    (void)put(value);
    return true;
  }
  bool number_float(Json::number_float_t value, const Json::string_t& /*text*/) {
    (void)put(value);
    return true;
  }
  // The reader hands over its own buffer, which it clears before reusing.
  bool string(Json::string_t& value) {
    (void)put(std::move(value));
    return true;
  }
  bool binary(Json::binary_t& value) {
    (void)put(std::move(value));
    return true;
  }
  bool start_object(std::size_t /*size*/) {
    enter();
    open_.push_back(put(Json::value_t::object));
    return true;
  }
  bool key(Json::string_t& name) {
    auto& members = open_.back()->get_ref<Json::object_t&>();
    members.Json::object_t::Container::emplace_back(std::move(name), nullptr);
    member_ = &members.back().second;
    return true;
  }
  bool end_object() {
    keepFirstPlaceLastValue(open_.back()->get_ref<Json::object_t&>());
    open_.pop_back();
    --depth_;
    return true;
  }
  bool start_array(std::size_t /*size*/) {
    enter();
    open_.push_back(put(Json::value_t::array));
    return true;
  }
  bool end_array() {
    open_.pop_back();
    --depth_;
    return true;
  }
  template <class Exception>
  bool parse_error(std::size_t /*position*/, const std::string& /*token*/, const Exception& error) {
    throw error;
  }

 private:
  void enter() {
    if (depth_ >= kMaxDepth) {
      throw FormatError(QStringLiteral("JSON nests deeper than %1 levels").arg(kMaxDepth));
    }
    ++depth_;
  }

  // Places a read value: the whole document, the next element of the open
  // array, or the value of the open object's last key.
  template <typename Value>
  Json* put(Value&& value) {
    if (open_.empty()) {
      root_ = Json(std::forward<Value>(value));
      return &root_;
    }
    Json& container = *open_.back();
    if (container.is_array()) {
      return &container.emplace_back(std::forward<Value>(value));
    }
    *member_ = Json(std::forward<Value>(value));
    return member_;
  }

  // Up to this many members, keys are compared pair by pair.
  static constexpr std::size_t kFewMembers = 16;

  static bool hasRepeatedKey(const Json::object_t::Container& members) {
    if (members.size() <= kFewMembers) {
      for (std::size_t i = 1; i < members.size(); ++i) {
        for (std::size_t j = 0; j < i; ++j) {
          if (members[i].first == members[j].first) {
            return true;
          }
        }
      }
      return false;
    }
    std::unordered_set<std::string_view> seen;
    seen.reserve(members.size());
    for (const auto& member : members) {
      if (!seen.insert(member.first).second) {
        return true;
      }
    }
    return false;
  }

  // A key written more than once keeps the place it was first written at
  // and the value it was last given.
  static void keepFirstPlaceLastValue(Json::object_t& members) {
    if (!hasRepeatedKey(members)) {
      return;
    }
    Json::object_t kept;
    kept.reserve(members.size());
    Json::object_t::Container& places = kept;
    // The keys in `members` stay where they are while it is read.
    std::unordered_map<std::string_view, std::size_t> placeOf;
    placeOf.reserve(members.size());
    for (auto& [name, value] : members) {
      const auto [place, first] = placeOf.try_emplace(name, kept.size());
      if (first) {
        kept.Json::object_t::Container::emplace_back(name, std::move(value));
      } else {
        places[place->second].second = std::move(value);
      }
    }
    members.swap(kept);
  }

  Json& root_;
  // The arrays and objects being read, innermost last.
  std::vector<Json*> open_;
  Json* member_ = nullptr;
  int depth_ = 0;
};

}  // namespace

Json parse(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) {
    throw FormatError(QStringLiteral("Unexpected byte order mark"));
  }
  // The parser takes a NUL byte for the end of its input and would accept a
  // value followed by anything. Strict JSON has no raw NUL anywhere (inside a
  // string it must be escaped), so any NUL is an error where it stands.
  if (const auto nul = text.find('\0'); nul != std::string_view::npos) {
    throw FormatError(QStringLiteral("Unexpected NUL byte at offset %1").arg(nul));
  }
  Json value;
  DepthLimitedReader reader(value);
  try {
    (void)Json::sax_parse(text.begin(), text.end(), &reader);
  } catch (const nlohmann::json::exception& e) {
    throw FormatError(describe(e));
  }
  return value;
}

Json parse(QByteArrayView bytes) {
  return parse(std::string_view(bytes.data(), static_cast<std::size_t>(bytes.size())));
}

namespace {

int hexDigit(char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  if (c >= 'A' && c <= 'F') {
    return c - 'A' + 10;
  }
  return -1;
}

// The code unit of a "\uXXXX" escape starting at `at`, or -1.
int escapedUnit(std::string_view text, std::size_t at) {
  if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') {
    return -1;
  }
  int unit = 0;
  for (std::size_t i = at + 2; i < at + 6; ++i) {
    const int digit = hexDigit(text[i]);
    if (digit < 0) {
      return -1;
    }
    unit = unit * 16 + digit;
  }
  return unit;
}

bool isLeadUnit(int unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isTrailUnit(int unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Whether the text may hold a surrogate escape at all: "\u" then D and 8-F.
bool mayHoldSurrogateEscape(std::string_view text) {
  for (std::size_t at = text.find("\\u"); at != std::string_view::npos; at = text.find("\\u", at + 1)) {
    if (at + 3 < text.size() && (text[at + 2] == 'd' || text[at + 2] == 'D') && hexDigit(text[at + 3]) >= 8) {
      return true;
    }
  }
  return false;
}

}  // namespace

Json parseMendingLoneSurrogates(std::string_view text) {
  if (!mayHoldSurrogateEscape(text)) {
    return parse(text);
  }
  std::string mended;
  mended.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    if (text[at] != '\\' || at + 1 >= text.size()) {
      mended.push_back(text[at]);
      ++at;
      continue;
    }
    const int unit = escapedUnit(text, at);
    if (isLeadUnit(unit) && isTrailUnit(escapedUnit(text, at + 6))) {
      mended.append(text.substr(at, 12));
      at += 12;
    } else if (isLeadUnit(unit) || isTrailUnit(unit)) {
      mended.append("\\uFFFD");
      at += 6;
    } else {
      // Any other escape is copied whole, so an escaped backslash is never
      // taken for the start of another escape.
      mended.append(text.substr(at, 2));
      at += 2;
    }
  }
  return parse(std::string_view(mended));
}

namespace {

// What a number too large for a double stands in for while the text is read:
// a string no writer puts in a JSON text that holds no NUL escape.
const std::string kPositiveInfinity = std::string("\0+inf", 5);
const std::string kNegativeInfinity = std::string("\0-inf", 5);

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Whether the token is a JSON number too large for a double: its grammar
// right, and its first significant digit beyond the largest power of ten a
// double reaches.
bool overflowsADouble(std::string_view token) {
  std::size_t at = token.starts_with('-') ? 1 : 0;
  const std::size_t integerStart = at;
  while (at < token.size() && isDigit(token[at])) {
    ++at;
  }
  const std::size_t integerDigits = at - integerStart;
  if (integerDigits == 0 || (integerDigits > 1 && token[integerStart] == '0')) {
    return false;
  }
  std::string digits(token.substr(integerStart, integerDigits));
  if (at < token.size() && token[at] == '.') {
    const std::size_t fractionStart = ++at;
    while (at < token.size() && isDigit(token[at])) {
      ++at;
    }
    if (at == fractionStart) {
      return false;
    }
    digits.append(token.substr(fractionStart, at - fractionStart));
  }
  long long exponent = 0;
  if (at < token.size() && (token[at] == 'e' || token[at] == 'E')) {
    ++at;
    const bool negative = at < token.size() && token[at] == '-';
    if (at < token.size() && (token[at] == '+' || token[at] == '-')) {
      ++at;
    }
    const std::size_t exponentStart = at;
    while (at < token.size() && isDigit(token[at])) {
      // Past this the number is out of any double's reach either way.
      exponent = std::min(exponent * 10 + (token[at] - '0'), 1'000'000'000LL);
      ++at;
    }
    if (at == exponentStart) {
      return false;
    }
    exponent = negative ? -exponent : exponent;
  }
  if (at != token.size()) {
    return false;
  }
  const std::size_t firstSignificant = digits.find_first_not_of('0');
  if (firstSignificant == std::string::npos) {
    return false;
  }
  // The power of ten of the first significant digit.
  const long long order =
      static_cast<long long>(integerDigits) - 1 - static_cast<long long>(firstSignificant) + exponent;
  if (order < std::numeric_limits<double>::max_exponent10) {
    return false;
  }
  double value = 0;
  const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), value);
  return error == std::errc::result_out_of_range || !std::isfinite(value);
}

void putBackInfinities(Json& value) {
  if (value.is_string()) {
    const std::string& text = value.get_ref<const std::string&>();
    if (text == kPositiveInfinity || text == kNegativeInfinity) {
      const double infinity = std::numeric_limits<double>::infinity();
      value = text == kPositiveInfinity ? infinity : -infinity;
    }
  } else if (value.is_object()) {
    for (auto& [name, element] : value.items()) {
      // A number where a member's name belongs was never JSON.
      if (name == kPositiveInfinity || name == kNegativeInfinity) {
        throw FormatError(QStringLiteral("A number stands as a member's name"));
      }
      putBackInfinities(element);
    }
  } else if (value.is_array()) {
    for (Json& element : value) {
      putBackInfinities(element);
    }
  }
}

}  // namespace

Json parseMendingLoneSurrogatesAndHugeNumbers(std::string_view text) {
  // A text with a NUL escape could hold the stand-in itself.
  if (text.find("\\u0000") != std::string_view::npos) {
    return parseMendingLoneSurrogates(text);
  }
  std::string mended;
  bool replaced = false;
  bool inString = false;
  std::size_t copied = 0;
  for (std::size_t at = 0; at < text.size(); ++at) {
    const char c = text[at];
    if (inString) {
      if (c == '\\') {
        ++at;
      } else if (c == '"') {
        inString = false;
      }
      continue;
    }
    if (c == '"') {
      inString = true;
      continue;
    }
    if (c != '-' && !isDigit(c)) {
      continue;
    }
    std::size_t end = at;
    while (end < text.size() && (isDigit(text[end]) || text[end] == '-' || text[end] == '+' || text[end] == '.' ||
                                 text[end] == 'e' || text[end] == 'E')) {
      ++end;
    }
    const std::string_view token = text.substr(at, end - at);
    if (overflowsADouble(token)) {
      mended.append(text.substr(copied, at - copied));
      mended.append(json::compact(Json(token.starts_with('-') ? kNegativeInfinity : kPositiveInfinity)));
      copied = end;
      replaced = true;
    }
    at = end - 1;
  }
  if (!replaced) {
    return parseMendingLoneSurrogates(text);
  }
  mended.append(text.substr(copied));
  Json value = parseMendingLoneSurrogates(mended);
  putBackInfinities(value);
  return value;
}

namespace {

// `depth` is the number of arrays and objects that hold the value.
bool isWritableAt(const Json& value, int depth) {
  switch (value.type()) {
    case Json::value_t::number_float:
      return std::isfinite(value.get<double>());
    case Json::value_t::binary:
    case Json::value_t::discarded:
      return false;
    case Json::value_t::array:
    case Json::value_t::object:
      // The reader takes kMaxDepth arrays and objects, one inside the other.
      if (depth >= kMaxDepth) {
        return false;
      }
      for (const Json& element : value) {
        if (!isWritableAt(element, depth + 1)) {
          return false;
        }
      }
      return true;
    default:
      return true;
  }
}

}  // namespace

bool isWritable(const Json& value) { return isWritableAt(value, 0); }

std::string compact(const Json& value) {
  try {
    return value.dump(-1, ' ', false, Json::error_handler_t::strict);
  } catch (const nlohmann::json::exception& e) {
    throw FormatError(describe(e));
  }
}

QByteArray compactUtf8(const Json& value) {
  const std::string text = compact(value);
  return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

QString decodeUtf8(QByteArrayView bytes) {
  QStringDecoder decoder(QStringDecoder::Utf8,
                         QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
  QString text = decoder.decode(bytes);
  if (decoder.hasError()) {
    throw FormatError(QStringLiteral("Invalid UTF-8 byte sequence"));
  }
  return text;
}

QString toQString(std::string_view text) {
  // fromUtf8 takes a leading U+FEFF for a byte order mark and drops it; inside
  // a JSON string it is a character like any other.
  if (text.starts_with("\xEF\xBB\xBF")) {
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    return decoder.decode(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
  }
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace json
