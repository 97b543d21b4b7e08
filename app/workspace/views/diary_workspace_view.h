#pragma once

#include <memory>

#include <QWidget>

#include <qcoro/qcorotask.h>

#include "app/workspace/state/diary_workspace_state.h"
#include "app/workspace/views/diary_workspace_frame.h"

class BottomSheetHost;
class DiaryWorkspaceDialogsView;
class ElidedText;
class QLabel;
class QStackedWidget;
class SnackBar;

// The workspace screen of one open vault. It shows one of four faces, decided
// by the state alone: the draft-only view, the opening spinner, the failure
// with its retry, or the frame. The state attaches when the screen is first
// shown and goes with the widget; the vault connection stays the shell's.
class DiaryWorkspace final : public QWidget {
  Q_OBJECT

 public:
  explicit DiaryWorkspace(DiaryWorkspaceParameters parameters, QWidget* parent = nullptr);
  ~DiaryWorkspace() override;

  // New parameters from the shell: a new vault or account starts over, a
  // different navigation is put in force, an echo of the last save is ignored.
  void setParameters(DiaryWorkspaceParameters parameters);

  [[nodiscard]] DiaryWorkspaceState& state() const { return *state_; }
  [[nodiscard]] DiaryWorkspaceFrame& frame() const { return *frame_; }
  [[nodiscard]] BottomSheetHost& sheets() const { return *sheets_; }
  [[nodiscard]] SnackBar& snackBar() const { return *snackBar_; }

  // The sheet "읽기 설정": its preferences take effect only for the vault in
  // view when it opened, and are then saved with the navigation.
  QCoro::Task<void> showReaderSettings();

  // The dashboard's sheets. Each acts only while the vault and the dashboard
  // query it was opened with are current.
  // A target without its own document: its note and count buttons.
  QCoro::Task<void> showFacetSheet(DiaryFacet facet);
  // Every target of an axis; a chosen target is opened.
  QCoro::Task<void> showTargetSheet(DiaryAxis axis, Json query);
  // The records linked to a target.
  QCoro::Task<void> showMetricSheet(DiaryFacet facet, Json query);

  // Whether the workspace's shortcuts stand back: a dialog, popup or sheet is
  // open, or the focus is in editable text.
  [[nodiscard]] bool shortcutIsBlocked() const;

 protected:
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Offers a key press to the workspace's shortcuts; true when one took it.
  bool offerShortcut(QKeyEvent* event);
  QWidget* buildOpening();
  QWidget* buildFailed();
  void refresh();
  // The first time the frame shows: the workspace takes the keyboard.
  void holdFocusOnce();
  void handKeyboardTo(QWidget* face);

  DiaryWorkspaceState* state_;
  QStackedWidget* faces_;
  QWidget* draftOnly_;
  QWidget* opening_;
  QWidget* failed_;
  ElidedText* failedText_;
  DiaryWorkspaceFrame* frame_;
  SnackBar* snackBar_;
  BottomSheetHost* sheets_;
  std::unique_ptr<DiaryWorkspaceDialogsView> dialogs_;
  bool heldFocus_ = false;
  // The workspace holds the keyboard as a whole by its own choice.
  bool holdsItself_ = false;
};
