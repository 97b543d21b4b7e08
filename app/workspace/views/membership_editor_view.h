#pragma once

#include <memory>

#include <QWidget>

#include <qcoro/qcorotask.h>

#include "app/ui/content_views.h"
#include "app/common/json.h"
#include "app/workspace/state/membership_editor_state.h"

class DiaryApi;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

// The "분류·관계" section of the wiki entry editor, over its state.
class MembershipEditorView final : public QWidget {
  Q_OBJECT

 public:
  MembershipEditorView(std::shared_ptr<DiaryApi> api, const Json& memberships,
                       MembershipEditorState::OnChanged onChanged, QWidget* parent);

  [[nodiscard]] MembershipEditorState& state() const { return *state_; }

 private:
  void refresh();
  QCoro::Task<void> pick();

  std::shared_ptr<DiaryApi> api_;
  MembershipEditorState* state_;
  QVBoxLayout* rows_ = nullptr;
  QComboBox* kind_ = nullptr;
  QPushButton* pick_ = nullptr;
  QLabel* roleLabel_ = nullptr;
  QLineEdit* role_ = nullptr;
  QLabel* error_ = nullptr;
  QPushButton* cancelEdit_ = nullptr;
  QPushButton* add_ = nullptr;
  // The rows are made anew with every change (a name arriving too): the
  // keyboard's focus stays on the row's button it was on.
  content_views::FocusKeeper focus_{this};
};
