#pragma once

#include <QString>
#include <QStringList>

#include "app/workspace/model/diary_enums.h"
#include "app/workspace/model/diary_record.h"

// The Korean texts of the vault's plain words, and the two rules that decide how
// a preview reads in a list. Pure functions: no state, no failures.
namespace diary_labels {

// "과거", "현재", "미래": a horizon's tab title and the word the dashboard
// puts before its counts.
[[nodiscard]] QString horizonLabel(DiaryHorizon horizon);
// "문서", "이벤트", "계획", "파일", "가져온 링크"; any other unit unchanged.
[[nodiscard]] QString unitLabel(const QString& unit);
// The name of the icon every list, tile and tab shows for a record of the
// unit: "article", "event_note", "calendar_month", "file", and "description"
// for any other unit.
[[nodiscard]] QString unitIcon(const QString& unit);
// The kinds a facet may be of, in the order the editors offer them: "person",
// "organization", "project", "resource", "topic".
[[nodiscard]] const QStringList& facetKinds();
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

// What the workspace's loads and saves report.
inline const QString kOpenFailed = QStringLiteral("작업공간을 열지 못했습니다.");
inline const QString kListFailed = QStringLiteral("목록을 불러오지 못했습니다.");
inline const QString kNavigationListFailed = QStringLiteral("기록 목록을 불러오지 못했습니다.");
inline const QString kRecordFailed = QStringLiteral("기록을 불러오지 못했습니다.");
inline const QString kVersionsFailed = QStringLiteral("이력을 불러오지 못했습니다.");
inline const QString kRelatedFailed = QStringLiteral("관련 기록을 불러오지 못했습니다.");
inline const QString kFilesSuspended = QStringLiteral("파일 기능이 일시 중지되었습니다.");
inline const QString kNavigationSaveFailed = QStringLiteral("탐색 상태를 저장하지 못했습니다.");
inline const QString kIndexPartFailed = QStringLiteral("이 항목을 불러오지 못했습니다.");
inline const QString kIndexGaveUp =
    QStringLiteral("기록이 계속 변경되어 일관된 목록을 불러오지 못했습니다. 다시 시도해 주세요.");
inline const QString kPeriodYearsFailed = QStringLiteral("기간 목록을 불러오지 못했습니다.");
inline const QString kPeriodYearsChanged = QStringLiteral("기간 목록이 변경되었습니다.");
inline const QString kPeriodRecordsFailed = QStringLiteral("기간 기록을 불러오지 못했습니다.");
inline const QString kPeriodGaveUp =
    QStringLiteral("기록이 계속 변경되어 기간 목록을 불러오지 못했습니다. 다시 시도해 주세요.");
inline const QString kListChanged = QStringLiteral("기록이 변경되어 목록을 새로 불러옵니다.");

// What writes and server drafts answer and report.
inline const QString kWriteScopeChanged = QStringLiteral("작업공간이 변경되어 저장하지 않았습니다. 다시 열어 주세요.");
inline const QString kWriteNotApplied = QStringLiteral("작업공간이 변경되어 저장 결과를 적용하지 않았습니다.");
inline const QString kWrittenNavigationNotSaved = QStringLiteral("기록은 저장했지만 탐색 상태를 저장하지 못했습니다.");
inline const QString kWriteFailed = QStringLiteral("저장하지 못했습니다.");
inline const QString kDraftKeptAfterConflict =
    QStringLiteral("최신 버전과 충돌했습니다. 초안을 보존했고 직접 다시 시도할 수 있습니다.");
inline const QString kDraftKeptOffline = QStringLiteral("서버에 연결되지 않아 이 계정 작업공간 초안으로 보관했습니다.");
inline const QString kDraftNotSaved = QStringLiteral("서버 초안을 저장하지 못했습니다. 입력을 유지했습니다.");
inline const QString kDraftNotCurrent = QStringLiteral("현재 작업공간에 속하지 않는 초안입니다.");
inline const QString kDraftFilesSuspended = QStringLiteral("파일 기능이 일시 중지되었습니다. 초안은 보존됩니다.");
inline const QString kRetryConflict = QStringLiteral("현재 버전을 확인한 뒤 새 기대 버전으로 직접 저장해 주세요.");
inline const QString kRetryFailed = QStringLiteral("초안을 다시 전송하지 못했습니다.");
inline const QString kDiscardNotSaved = QStringLiteral("초안 폐기를 저장하지 못했습니다. 초안을 유지했습니다.");
inline const QString kDraftNotEditable = QStringLiteral("이 초안은 편집할 수 없습니다.");
inline const QString kDraftRecordDeleted =
    QStringLiteral("현재 기록이 삭제되어 초안의 기대 버전을 검토할 수 없습니다.");
inline const QString kEditedDraftNotSaved = QStringLiteral("수정한 초안을 저장하지 못했습니다. 입력을 유지했습니다.");
inline const QString kEditedDraftNotApplied =
    QStringLiteral("작업공간이 변경되어 초안 수정 결과를 적용하지 않았습니다.");
inline const QString kDeletedVersionNotRestorable = QStringLiteral("삭제 버전은 복원 원본으로 선택할 수 없습니다.");

}  // namespace diary_labels
