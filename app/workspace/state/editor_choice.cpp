/*
 * Turns the JSON of two kinds of list items into one EditorChoice, so a picker can handle records
 * and classification targets alike, and maps kinds to labels and list axes. record() falls back to
 * the item's metadata for kind, title and summary, while target() fixes the unit to entry.
 * typeLabel() then works from the stored kind and unit alone.
 */
#include "app/workspace/state/editor_choice.h"

#include "app/common/errors.h"
#include "app/common/lenient_json.h"
#include "app/workspace/model/diary_labels.h"
#include "app/workspace/state/editor_fields.h"

namespace {

// The member when it is text (an empty text included), else the fallback's.
QString stringOr(const Json& item, std::string_view key, const Json& fallback, std::string_view fallbackKey) {
  if (const std::optional<QString> value = lenient::text(lenient::member(item, key))) {
    return *value;
  }
  return lenient::string(fallback, fallbackKey);
}

}  // namespace

EditorChoice EditorChoice::record(const Json& item) {
  const Json& metadata = lenient::jsonMap(lenient::member(item, "summaryMetadata"));
  return EditorChoice{
      .id = lenient::string(item, "id"),
      .unit = lenient::string(item, "unit"),
      .kind = stringOr(item, "kind", metadata, "kind"),
      .title = stringOr(item, "title", metadata, "name"),
      .revision = lenient::positiveInt(lenient::member(item, "revision")),
      .summary = stringOr(item, "summary", metadata, "summary"),
  };
}

EditorChoice EditorChoice::target(const Json& item) {
  // Only the revision comes from the nested member; id, kind and label are read from the item
  // itself.
  const Json& target = lenient::jsonMap(lenient::member(item, "target"));
  return EditorChoice{
      .id = lenient::string(item, "id"),
      .unit = QStringLiteral("entry"),
      .kind = lenient::string(item, "kind"),
      .title = lenient::string(item, "label"),
      .revision = lenient::positiveInt(lenient::member(target, "revision")),
      .summary = QString(),
  };
}

QString EditorChoice::typeLabel() const {
  if (kind == u"wiki")
    return QStringLiteral("위키");
  if (kind == u"reference")
    return QStringLiteral("참고문서");
  if (kind == u"diary")
    return QStringLiteral("원문 기록");
  // Kind is tested before unit because a target's unit is fixed, so a person would otherwise get
  // the label of an entry.
  if (kind == u"person" || kind == u"organization" || kind == u"project" || kind == u"resource" || kind == u"topic") {
    return diary_labels::facetKindLabel(kind);
  }
  return diary_labels::unitLabel(unit);
}

namespace diary_workspace {

QString editorMembershipAxis(const QString& kind) {
  // Two kinds share this axis, so a list of it can hold both; the picker's keeps() drops the kind
  // not asked for.
  if (kind == u"person" || kind == u"organization")
    return QStringLiteral("relationships");
  if (kind == u"project")
    return QStringLiteral("projects");
  if (kind == u"resource")
    return QStringLiteral("resources");
  if (kind == u"topic")
    return QStringLiteral("topics");
  throw FormatError(QStringLiteral("Unsupported membership kind: ") + kind);
}

}  // namespace diary_workspace
