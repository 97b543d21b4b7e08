/*
 * Declares the widget side of the dialog that controls AI access to the open vault. The buttons,
 * fields and feedback lines are held as pointers that stay null until they are built, while the
 * values they show and the rules about what may be pressed belong to the state object. Dismissal
 * takes the same route: reject() is overridden so that an unsaved port can be asked about first.
 */
#pragma once

#include <memory>

#include <QDialog>

#include "app/account/diary_local_mcp_dialog_state.h"

class AppPanel;
class CollapsibleSection;
class FeedbackLine;
class QButtonGroup;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QVBoxLayout;

// "현재 보관함 AI 접근": a thin view over DiaryLocalMcpDialogState. Closing it
// leaves the HTTP server running.
class DiaryLocalMcpDialog final : public QDialog {
  Q_OBJECT

 public:
  // The body's width, in logical pixels.
  static constexpr int kBodyWidth = 480;

  DiaryLocalMcpDialog(DiaryLocalMcpDialogConfig config, TextClipboard& clipboard, QWidget* parent = nullptr);
  ~DiaryLocalMcpDialog() override;

  // The pointer leads to a mutable state even when the dialog is const.
  [[nodiscard]] DiaryLocalMcpDialogState* state() const { return state_; }

  // Escape and other dismissals go through the state's close request.
  void reject() override;

 private:
  QCoro::Task<bool> askDiscard();
  void buildHeader(QVBoxLayout* body);
  void buildPermission(QVBoxLayout* body);
  void buildHttp(QVBoxLayout* body);
  void buildStdio(QVBoxLayout* body);
  void buildGuide(QVBoxLayout* body);
  void refresh();

  // Unlike the widget pointers below, this has no default, so the constructor must set it before
  // state() or reject() can be used.
  DiaryLocalMcpDialogState* state_;
  QButtonGroup* permissions_ = nullptr;
  QList<QRadioButton*> permissionChoices_;
  QLabel* permissionBusy_ = nullptr;
  FeedbackLine* permissionFeedback_ = nullptr;
  QLabel* status_ = nullptr;
  QLabel* endpoint_ = nullptr;
  QLineEdit* port_ = nullptr;
  QLabel* portError_ = nullptr;
  QLabel* portUnsaved_ = nullptr;
  QPushButton* savePort_ = nullptr;
  FeedbackLine* portFeedback_ = nullptr;
  QLabel* portLocked_ = nullptr;
  QPushButton* start_ = nullptr;
  QPushButton* stop_ = nullptr;
  QPushButton* copyHttp_ = nullptr;
  QLabel* disabledHint_ = nullptr;
  QLabel* preparing_ = nullptr;
  FeedbackLine* error_ = nullptr;
  QPushButton* retryPrepare_ = nullptr;
  FeedbackLine* httpFeedback_ = nullptr;
  CollapsibleSection* stdioSection_ = nullptr;
  AppPanel* stdioBox_ = nullptr;
  QLabel* stdioConfiguration_ = nullptr;
  QPushButton* copyStdio_ = nullptr;
  FeedbackLine* stdioFeedback_ = nullptr;
  QPushButton* close_ = nullptr;
};
