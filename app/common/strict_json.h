#pragma once

#include <memory>

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include "app/common/json.h"

// Strict reading of JSON from outside (service answers, archives). Every check
// stops at the first violation with a FormatError whose English message names
// the member by the dotted path the caller gives ("user.id must be a non-empty
// string."). Members are looked up with lenient::member, integers read with
// lenient::integer: those rules are the same for both readers.
namespace strict_json {

// The text of a JSON string. The value must be one: callers check first.
[[nodiscard]] QString fromJsonString(const Json& value);

const Json& object(const Json& value, const QString& path);
const Json& list(const Json& value, const QString& path);
// Text of at least one character (spaces count).
[[nodiscard]] QString requiredString(const Json& value, const QString& path);
// Null (none) or any text, also empty.
[[nodiscard]] std::optional<QString> optionalString(const Json& value, const QString& path);
// Any text, also empty.
[[nodiscard]] QString requiredText(const Json& value, const QString& path);
// An integer of at least 0.
[[nodiscard]] qint64 requiredInt(const Json& value, const QString& path);
// requiredString, then an ISO 8601 date-time with the letter "T".
[[nodiscard]] QDateTime requiredIsoTimestamp(const Json& value, const QString& path);
// requiredString, then at most `maximum` UTF-16 code units and no control character.
[[nodiscard]] QString requiredBoundedText(const Json& value, const QString& path, qsizetype maximum);
// A list whose entries are all text (empty allowed).
[[nodiscard]] QStringList requiredStrings(const Json& value, const QString& path);
// Canonical base64 (what encoding the bytes gives back exactly); `path` names
// the member the text came from.
[[nodiscard]] QByteArray decodeCanonicalBase64(const QString& text, const QString& path);

// A read-only copy of a JSON value: every object and array inside is fixed.
[[nodiscard]] std::shared_ptr<const Json> freezeJsonValue(const Json& value);

}  // namespace strict_json
