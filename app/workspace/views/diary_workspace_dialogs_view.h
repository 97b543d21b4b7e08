#pragma once

#include <QPointer>
#include <QWidget>

#include "app/workspace/state/diary_workspace_dialogs.h"

// The workspace's dialogs as widgets: each opens over the workspace view with
// open() and is awaited, never run in a nested event loop. When the view goes,
// its dialogs go with it and their waits never resume.
class DiaryWorkspaceDialogsView final : public DiaryWorkspaceDialogs {
 public:
  static constexpr int kReviewWidth = 620;

  explicit DiaryWorkspaceDialogsView(QWidget* view) : view_(view) {}

  QCoro::Task<void> showEditor(DiaryEditorRequest request) override;
  QCoro::Task<bool> confirmDelete() override;
  QCoro::Task<bool> reviewDraftRevision(DiaryRecord current, Json draftRecord,
                                        std::optional<std::int64_t> expectedRevision) override;
  QCoro::Task<void> showDraftDetails(DiaryServerDraft draft) override;

 private:
  QPointer<QWidget> view_;
};
