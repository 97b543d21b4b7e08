#pragma once

#include <QString>

#include "app/workspace/model/diary_record.h"

// The Korean texts of the vault's plain words, and the two rules that decide how
// a preview reads in a list. Pure functions: no state, no failures.
namespace diary_labels {

// "문서", "이벤트", "계획", "파일", "가져온 링크"; any other unit unchanged.
[[nodiscard]] QString unitLabel(const QString& unit);
// "사람", "조직", "프로젝트", "자원", "주제"; any other kind unchanged.
[[nodiscard]] QString facetKindLabel(const QString& kind);
// The schedule states; any other status unchanged.
[[nodiscard]] QString scheduleStatusLabel(const QString& status);
// The search fields; every field not listed, the empty one too, is "본문".
[[nodiscard]] QString searchFieldLabel(const QString& field);

// A preview's one-line summary: the summary itself, except for a schedule, whose
// status, date and time, and precision are joined by " · " instead.
[[nodiscard]] QString displaySummary(const DiaryPreview& preview);

// The text under a record's title in a list: its search matches ("field:
// snippet" a line), else its one-line summary; then its goal line.
[[nodiscard]] QString previewDescription(const DiaryPreview& preview);

// An open schedule whose local date is a calendar date before `today`
// (YYYY-MM-DD). A local date that is not a calendar date is never overdue.
[[nodiscard]] bool isOverdue(const DiaryPreview& preview, const QString& today);

// The search-index state of the shown version of a record, as a sentence;
// `record` may be null.
[[nodiscard]] QString diarySearchIndexAvailability(const DiaryRecord* record);

}  // namespace diary_labels
