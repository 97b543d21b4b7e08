#include "app/common/json.h"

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
  const Json::parser_callback_t depthGuard = [](int depth, Json::parse_event_t event, Json&) {
    if ((event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start) &&
        depth >= kMaxDepth) {
      throw FormatError(QStringLiteral("JSON nests deeper than %1 levels").arg(kMaxDepth));
    }
    return true;
  };
  try {
    return Json::parse(text.begin(), text.end(), depthGuard);
  } catch (const nlohmann::json::exception& e) {
    throw FormatError(describe(e));
  }
}

Json parse(QByteArrayView bytes) {
  return parse(std::string_view(bytes.data(), static_cast<std::size_t>(bytes.size())));
}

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

QString toQString(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

}  // namespace json
