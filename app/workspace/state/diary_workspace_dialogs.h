#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include <QString>

#include <qcoro/qcorotask.h>

#include "app/common/json.h"
#include "app/workspace/model/diary_record.h"
#include "app/workspace/model/diary_server_draft.h"

class DiaryApi;

// What the workspace needs to open one record editor. The editor never writes:
// it hands its record map to `onSave`, which answers nothing when the record
// was written (or kept as a draft) and the text to show otherwise.
struct DiaryEditorRequest {
  // "entry", "event" or "schedule".
  QString unit;
  std::shared_ptr<DiaryApi> api;
  std::optional<DiaryRecord> existing;
  std::function<QCoro::Task<std::optional<QString>>(Json record)> onSave;
  // The entry editor's goal flag, font size and font-size callback.
  bool initialGoal = false;
  double fontSize = 0;
  std::function<void(double size)> onFontSize;
  // The event and schedule editors' initial links.
  Json initialLinks = Json::array();
};

// The modal dialogs the workspace's write actions wait on. The workspace view
// opens them over itself with open() and completes each task when its dialog
// closes; tests answer them by hand. A dialog that goes with its view never
// completes, so nothing resumes into a screen that is gone.
class DiaryWorkspaceDialogs {
 public:
  virtual ~DiaryWorkspaceDialogs() = default;

  virtual QCoro::Task<void> showEditor(DiaryEditorRequest request) = 0;
  // "기록을 삭제할까요?": true only for "삭제".
  virtual QCoro::Task<bool> confirmDelete() = 0;
  // "최신 버전 검토": true only for "현재 버전 기준으로 편집".
  virtual QCoro::Task<bool> reviewDraftRevision(DiaryRecord current, Json draftRecord,
                                                std::optional<std::int64_t> expectedRevision) = 0;
  virtual QCoro::Task<void> showDraftDetails(DiaryServerDraft draft) = 0;
};
