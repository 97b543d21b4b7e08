#pragma once

#include <QWidget>

#include "app/account/workspace_writing_prompt_editor_state.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

// The writing prompt of the open server vault: a field for the draft with its
// UTF-8 byte count, and save, reload and clear. A thin view of its state.
class WorkspaceWritingPromptEditor final : public QWidget {
  Q_OBJECT

 public:
  explicit WorkspaceWritingPromptEditor(WorkspaceWritingPromptEditorState::Config config, QWidget* parent = nullptr);

  [[nodiscard]] WorkspaceWritingPromptEditorState* state() const { return state_; }
  // Another vault or account: the editor starts over.
  void setConfig(WorkspaceWritingPromptEditorState::Config config);
  // Shows the state again, asking anew whether the vault is still current:
  // the owner calls it whenever what that answer rests on may have changed.
  void refresh();

 private:
  void buildField(QVBoxLayout* layout);
  void buildButtons(QVBoxLayout* layout);
  void takeDraft();

  WorkspaceWritingPromptEditorState* state_;
  QLabel* title_ = nullptr;
  QWidget* loadingRow_ = nullptr;
  QLabel* readOnly_ = nullptr;
  QPlainTextEdit* field_ = nullptr;
  QLabel* limitError_ = nullptr;
  QLabel* counter_ = nullptr;
  QLabel* error_ = nullptr;
  QLabel* success_ = nullptr;
  QPushButton* save_ = nullptr;
  QPushButton* reload_ = nullptr;
  QPushButton* clear_ = nullptr;
};
