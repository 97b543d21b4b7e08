#include "app/workspace/state/editor_fields.h"

#include <QSet>

#include "app/common/unicode_text.h"
#include "app/workspace/model/diary_load_failure.h"
#include "app/common/errors.h"
#include "app/common/iso_date.h"
#include "app/common/lenient_json.h"
#include "app/access/local/diary_api.h"

namespace diary_workspace {
namespace {

bool isAsciiDigit(QChar c) { return c >= u'0' && c <= u'9'; }

// "(Z|[+-]\d{2}:\d{2})$" over ASCII digits: other digits never parse as a
// date-time afterwards, so the narrower test loses nothing.
bool hasZoneSuffix(const QString& text) {
  if (text.endsWith(u'Z')) {
    return true;
  }
  if (text.size() < 6) {
    return false;
  }
  const QStringView zone = QStringView(text).right(6);
  return (zone[0] == u'+' || zone[0] == u'-') && isAsciiDigit(zone[1]) && isAsciiDigit(zone[2]) && zone[3] == u':' &&
         isAsciiDigit(zone[4]) && isAsciiDigit(zone[5]);
}

}  // namespace

bool isOffsetTimestamp(const QString& text) {
  // The zone belongs to the time of day in the reader's grammar, so a text that
  // ends in one and parses also has a time.
  return hasZoneSuffix(text) && iso_date::parseIsoDateTime(text, false).has_value();
}

QStringList editorLines(const QString& text) {
  QStringList lines;
  QSet<QString> seen;
  for (QStringView piece : QStringView(text).split(u'\n')) {
    const QString line = unicode_text::trimmed(piece);
    if (line.isEmpty() || seen.contains(line)) {
      continue;
    }
    seen.insert(line);
    lines.append(line);
  }
  return lines;
}

Json copyItems(const Json& list) {
  Json items = Json::array();
  for (const Json& item : lenient::jsonList(list)) {
    items.push_back(lenient::copyJsonValue(item));
  }
  return items;
}

QString readFailureText(const std::exception_ptr& error, const QString& fallback) {
  const DiaryLoadFailure failure = readLoadFailure(error, fallback);
  if (failure.misuse) {
    std::rethrow_exception(failure.misuse);
  }
  return failure.message;
}

std::optional<int> indexAfterRemoval(std::optional<int> editing, int removed) {
  if (!editing || *editing == removed) {
    return std::nullopt;
  }
  return *editing > removed ? *editing - 1 : *editing;
}

}  // namespace diary_workspace
