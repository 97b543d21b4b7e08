/*
 * Checks JSON values one at a time and turns them into Qt types, or throws through one shared
 * helper. The checks build on each other: timestamps and bounded text pass the non-empty string
 * check first, and string lists pass the list check. Each function tests the type before it reads
 * the text.
 */
#include "app/common/strict_json.h"

#include "app/common/errors.h"
#include "app/common/iso_date.h"
#include "app/common/lenient_json.h"
#include "app/common/unicode_text.h"

namespace strict_json {

namespace {

// Never returns, so code after a failed check may rely on it, as when the parsed timestamp is
// dereferenced.
[[noreturn]] void fail(const QString& message) { throw FormatError(message); }

}  // namespace

// On a value that is no string, get_ref throws the JSON library's own error, not a FormatError.
QString fromJsonString(const Json& value) { return json::toQString(value.get_ref<const std::string&>()); }

const Json& object(const Json& value, const QString& path) {
  if (!value.is_object()) {
    fail(path + QStringLiteral(" must be an object."));
  }
  return value;
}

const Json& list(const Json& value, const QString& path) {
  if (!value.is_array()) {
    fail(path + QStringLiteral(" must be a list."));
  }
  return value;
}

QString requiredString(const Json& value, const QString& path) {
  // The type test must come first, because reading the text of a number would throw a different
  // error.
  if (!value.is_string() || value.get_ref<const std::string&>().empty()) {
    fail(path + QStringLiteral(" must be a non-empty string."));
  }
  return fromJsonString(value);
}

std::optional<QString> optionalString(const Json& value, const QString& path) {
  if (value.is_null()) {
    return std::nullopt;
  }
  if (!value.is_string()) {
    fail(path + QStringLiteral(" must be a string."));
  }
  return fromJsonString(value);
}

QString requiredText(const Json& value, const QString& path) {
  if (!value.is_string()) {
    fail(path + QStringLiteral(" must be a string."));
  }
  return fromJsonString(value);
}

qint64 requiredInt(const Json& value, const QString& path) {
  const std::optional<std::int64_t> number = lenient::integer(value);
  // -1 reads as an integer and is still refused; 0 passes.
  if (!number || *number < 0) {
    fail(path + QStringLiteral(" must be a non-negative integer."));
  }
  return *number;
}

QDateTime requiredIsoTimestamp(const Json& value, const QString& path) {
  const QString text = requiredString(value, path);
  const std::optional<QDateTime> parsed = iso_date::parseIsoDateTime(text, true);
  if (!parsed) {
    fail(path + QStringLiteral(" must be an ISO-8601 timestamp."));
  }
  return *parsed;
}

QString requiredBoundedText(const Json& value, const QString& path, qsizetype maximum) {
  const QString text = requiredString(value, path);
  // A text of exactly the maximum passes; a character outside the BMP counts as two.
  if (text.size() > maximum || unicode_text::hasControlCharacter(text)) {
    fail(path + QStringLiteral(" is outside the supported bounds."));
  }
  return text;
}

QStringList requiredStrings(const Json& value, const QString& path) {
  QStringList texts;
  // An empty list gives an empty result; a failing entry is reported under the list's path,
  // without its index.
  for (const Json& entry : list(value, path)) {
    if (!entry.is_string()) {
      fail(path + QStringLiteral(" must contain strings."));
    }
    texts.append(fromJsonString(entry));
  }
  return texts;
}

QByteArray decodeCanonicalBase64(const QString& text, const QString& path) {
  const auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
  // Encoding again catches spellings that decode but are not canonical: "QR==" gives the byte "A",
  // which encodes as "QQ==", so it is refused.
  if (!decoded || QString::fromLatin1(decoded.decoded.toBase64()) != text) {
    fail(path + QStringLiteral(" must be canonical base64."));
  }
  return decoded.decoded;
}

// The copy is deep, so later changes to the caller's value do not reach it.
std::shared_ptr<const Json> freezeJsonValue(const Json& value) {
  // nlohmann objects have text keys only, so a map with other keys, which the
  // readers would refuse, cannot arise here.
  return std::make_shared<const Json>(value);
}

}  // namespace strict_json
