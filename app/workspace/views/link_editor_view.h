#pragma once

#include <memory>

#include <QWidget>

#include <qcoro/qcorotask.h>

#include "app/ui/content_views.h"
#include "app/common/json.h"
#include "app/workspace/state/link_editor_state.h"

class DiaryApi;
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QVBoxLayout;

// The link editor's section of an editor dialog, over its state.
class LinkEditorView final : public QWidget {
  Q_OBJECT

 public:
  LinkEditorView(std::shared_ptr<DiaryApi> api, const Json& links, const Json& memberships, bool allowWikiLinks,
                 LinkEditorState::OnChanged onChanged, QWidget* parent);

  [[nodiscard]] LinkEditorState& state() const { return *state_; }

 private:
  void refresh();
  QCoro::Task<void> pick(bool wikiOnly);

  std::shared_ptr<DiaryApi> api_;
  LinkEditorState* state_;
  QVBoxLayout* rows_ = nullptr;
  QComboBox* relation_ = nullptr;
  QPushButton* pick_ = nullptr;
  QCheckBox* pin_ = nullptr;
  QLabel* pinSubtitle_ = nullptr;
  QLabel* error_ = nullptr;
  QPushButton* cancelEdit_ = nullptr;
  QPushButton* add_ = nullptr;
  // The rows are made anew with every change (a name arriving too): the
  // keyboard's focus stays on the row's button it was on.
  content_views::FocusKeeper focus_{this};
};
