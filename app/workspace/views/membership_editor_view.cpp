/*
 * Edits a list of memberships: existing ones appear as rows, and the fields below them add a new
 * one or change the one being edited. The widgets pass each user action to MembershipEditorState,
 * and its changed signal runs refresh, which rewrites the rows and fields from the state. The
 * constructor builds the fixed widgets once and ends with a first refresh, which gives the buttons
 * their texts and fills the rows.
 */
#include "app/workspace/views/membership_editor_view.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/common/detached.h"
#include "app/workspace/model/diary_labels.h"
#include "app/workspace/state/editor_fields.h"
#include "app/workspace/views/editor_dialog_frame.h"
#include "app/workspace/views/editor_rows.h"
#include "app/workspace/views/editor_target_picker_dialog.h"
#include "app/ui/app_design.h"
#include "app/ui/app_icons.h"
#include "app/ui/content_views.h"
#include "app/ui/eliding_button.h"
#include "app/ui/exact_text.h"
#include "app/ui/text_label.h"
#include "app/ui/line_field.h"

// api_ copies the pointer before the state's initialiser moves it away. Members are initialised in
// the order of their declaration, so api_ has to stay declared ahead of state_.
MembershipEditorView::MembershipEditorView(std::shared_ptr<DiaryApi> api, const Json& memberships,
                                           MembershipEditorState::OnChanged onChanged, QWidget* parent)
    : QWidget(parent),
      api_(api),
      state_(new MembershipEditorState(std::move(api), memberships, std::move(onChanged), this)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  QLabel* heading = plainLabel(QStringLiteral("분류·관계"), this);
  heading->setFont(AppDesign::current().text.titleSmall.font());
  layout->addWidget(heading);
  rows_ = new QVBoxLayout();
  layout->addLayout(rows_);

  layout->addWidget(plainLabel(QStringLiteral("관계 유형"), this));
  kind_ = new QComboBox(this);
  for (const QString& kind : MembershipEditorState::kinds()) {
    kind_->addItem(diary_labels::facetKindLabel(kind), kind);
  }
  layout->addWidget(kind_);
  // activated fires only for a choice made by the user, so setting the index in refresh does not
  // come back here as a change of kind. The kind travels as item data, apart from the translated
  // label.
  connect(kind_, &QComboBox::activated, this,
          [this](int index) { state_->setKind(kind_->itemData(index).toString()); });

  // The chosen target's title may be long: its start shows, the rest gives
  // way to "…".
  pick_ = new ElidingButton(QString(), this);
  pick_->setObjectName(QStringLiteral("diary-membership-pick"));
  pick_->setProperty("appButton", QStringLiteral("outlined"));
  pick_->setIcon(appIcon(AppIcon::Search, ColorRole::Primary));
  layout->addWidget(pick_, 0, Qt::AlignLeft);
  connect(pick_, &QPushButton::clicked, this, [this] { detached::start(pick()); });

  roleLabel_ = plainLabel(QStringLiteral("참여 역할 (선택)"), this);
  layout->addWidget(roleLabel_);
  role_ = new LineField(this);
  role_->setObjectName(QStringLiteral("diary-membership-role"));
  // A stored role is shown whole, however long.
  exact_text::keepWhole(role_);
  layout->addWidget(role_);
  // textEdited, unlike textChanged, stays silent when refresh fills the field from the state.
  connect(role_, &QLineEdit::textEdited, this, [this](const QString& text) { state_->setRole(text); });
  // Enter adds (or changes) the membership with the role typed, as the add
  // button does; without a chosen target it does nothing, and never saves
  // the entry without what was typed.
  connect(role_, &QLineEdit::returnPressed, this, [this] {
    if (state_->selected().has_value()) {
      state_->add();
    }
  });

  error_ = editor_widgets::errorLabel(this);
  layout->addWidget(error_);
  auto* actions = new QHBoxLayout();
  actions->addStretch();
  cancelEdit_ = new QPushButton(QStringLiteral("관계 편집 취소"), this);
  add_ = new QPushButton(this);
  add_->setObjectName(QStringLiteral("diary-membership-add"));
  actions->addWidget(cancelEdit_);
  actions->addWidget(add_);
  layout->addLayout(actions);
  connect(cancelEdit_, &QPushButton::clicked, this, [this] { state_->clearSelection(); });
  connect(add_, &QPushButton::clicked, this, [this] { state_->add(); });

  connect(state_, &MembershipEditorState::changed, this, &MembershipEditorView::refresh);
  refresh();
}

void MembershipEditorView::refresh() {
  // Taken before the rows are replaced and restored as the last step, once the new rows exist and
  // every field has its final visibility and enabled state.
  focus_.remember();
  // The rows go later: a refresh may run inside one of their own clicks.
  content_views::emptyLayout(rows_, content_views::Removal::later);
  for (int i = 0; i < static_cast<int>(state_->memberships().size()); ++i) {
    std::function<void()> tap;
    std::function<void()> remove;
    // A read-only membership passes empty functions for both actions. The others capture their
    // index, which holds only while the list is unchanged, so the rows must be rebuilt whenever it
    // changes.
    if (!state_->isReadOnly(i)) {
      tap = [this, i] { state_->edit(i); };
      remove = [this, i] { state_->remove(i); };
    }
    rows_->addWidget(editor_widgets::listRow(state_->rowTitle(i), state_->rowSubtitles(i), tap,
                                             QStringLiteral("관계 제거"), remove, this,
                                             QStringLiteral("diary-membership-row-") + QString::number(i)));
  }
  const QString& kind = state_->kind();
  kind_->setObjectName(QStringLiteral("diary-membership-kind-") + kind);
  {
    const QSignalBlocker blocker(kind_);
    // findData returns -1 for a kind that is not in the box; the first entry is shown then, while
    // the state keeps its own kind.
    kind_->setCurrentIndex(std::max(0, kind_->findData(kind)));
  }
  pick_->setText(exact_text::buttonText(state_->pickText()));
  const bool hasRole = MembershipEditorState::hasRole(kind);
  roleLabel_->setVisible(hasRole);
  role_->setVisible(hasRole);
  // Text that already agrees is left alone, so a refresh during typing does not move the cursor.
  if (role_->text() != state_->role()) {
    // A stored role shows as it stands, so that an edit changes only what was typed.
    exact_text::fillLine(role_, state_->role());
  }
  error_->setText(state_->error().value_or(QString()));
  error_->setVisible(state_->error().has_value());
  // An editing index means that an existing membership is being changed: the cancel button appears
  // and the add button takes the wording and icon of a change.
  const bool changing = state_->editingIndex().has_value();
  cancelEdit_->setVisible(changing);
  add_->setText(changing ? QStringLiteral("관계 변경") : QStringLiteral("관계 추가"));
  add_->setIcon(appIcon(changing ? AppIcon::Check : AppIcon::Add, ColorRole::Primary));
  // The same condition guards the Enter key in the role field, so both ways of adding need a
  // chosen target.
  add_->setEnabled(state_->selected().has_value());
  focus_.restore();
}

QCoro::Task<void> MembershipEditorView::pick() {
  // The view can be destroyed while the dialog is open, so after the await the guard is checked
  // before any member is touched.
  QPointer<MembershipEditorView> self(this);
  const QStringList units = {QStringLiteral("all"), QStringLiteral("entry"), QStringLiteral("event"),
                             QStringLiteral("schedule")};
  // Copied into the coroutine before the wait, so the picker keeps the kind it was opened with
  // even if the state changes meanwhile.
  const std::optional<QString> kind = state_->kind();
  const std::optional<EditorChoice> choice =
      co_await EditorTargetPickerDialog::pick(window(), api_, units, kind, std::nullopt);
  // Closing the picker without a choice leaves the earlier target as it was.
  if (self.isNull() || !choice) {
    co_return;
  }
  state_->choose(*choice);
}
