/*
 * Edits a record's links through a LinkEditorState that the view makes: the rows, the relation,
 * the picked target and the version pin. The controls are made once in the constructor and pass
 * each press on to the state; its changed signal runs refresh(), which sets them again from the
 * state and makes the rows anew. Picking a target is the one asynchronous path: pick() waits for a
 * dialog and hands its choice to the state.
 */
#include "app/workspace/views/link_editor_view.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/common/detached.h"
#include "app/workspace/views/editor_dialog_frame.h"
#include "app/workspace/views/editor_rows.h"
#include "app/workspace/views/editor_target_picker_dialog.h"
#include "app/ui/app_design.h"
#include "app/ui/app_icons.h"
#include "app/ui/eliding_button.h"
#include "app/ui/content_views.h"
#include "app/ui/exact_text.h"
#include "app/ui/text_label.h"

// api_ is declared before state_, so it copies the shared pointer before the state's initializer
// moves the parameter away. In the other order api_ would be left empty, and pick() needs it for
// the dialog.
LinkEditorView::LinkEditorView(std::shared_ptr<DiaryApi> api, const Json& links, const Json& memberships,
                               bool allowWikiLinks, LinkEditorState::OnChanged onChanged, QWidget* parent)
    : QWidget(parent),
      api_(api),
      state_(new LinkEditorState(std::move(api), links, memberships, allowWikiLinks, std::move(onChanged), this)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  QLabel* heading = plainLabel(state_->heading(), this);
  heading->setFont(AppDesign::current().text.titleSmall.font());
  layout->addWidget(heading);
  if (allowWikiLinks) {
    layout->addWidget(
        plainLabel(QStringLiteral("위키에 연결하면 해당 위키의 분류에서 이 기록을 찾을 수 있습니다."), this));
    auto* wiki = new QPushButton(QStringLiteral("위키 연결"), this);
    wiki->setIcon(appIcon(AppIcon::MenuBook, ColorRole::Primary));
    wiki->setObjectName(QStringLiteral("diary-link-wiki-pick"));
    wiki->setProperty("appButton", QStringLiteral("outlined"));
    layout->addWidget(wiki, 0, Qt::AlignLeft);
    connect(wiki, &QPushButton::clicked, this, [this] { detached::start(pick(true)); });
  }
  rows_ = new QVBoxLayout();
  layout->addLayout(rows_);

  layout->addWidget(plainLabel(QStringLiteral("연결 종류"), this));
  relation_ = new QComboBox(this);
  relation_->setObjectName(QStringLiteral("diary-link-relation"));
  layout->addWidget(relation_);
  // activated comes from the user's choice and not from setCurrentIndex(), so a refresh does not
  // write the relation back. The item's data carries the raw relation, its text the label.
  connect(relation_, &QComboBox::activated, this,
          [this](int index) { state_->setRelation(relation_->itemData(index).toString()); });

  // The chosen record's title may be long: its start shows, the rest gives
  // way to "…".
  pick_ = new ElidingButton(QString(), this);
  pick_->setObjectName(QStringLiteral("diary-link-pick"));
  pick_->setProperty("appButton", QStringLiteral("outlined"));
  pick_->setIcon(appIcon(AppIcon::Search, ColorRole::Primary));
  layout->addWidget(pick_, 0, Qt::AlignLeft);
  connect(pick_, &QPushButton::clicked, this, [this] { detached::start(pick(false)); });

  pin_ = new QCheckBox(QStringLiteral("선택한 버전에 고정"), this);
  pin_->setObjectName(QStringLiteral("diary-link-pin-revision"));
  layout->addWidget(pin_);
  pinSubtitle_ = plainLabel(QString(), this);
  layout->addWidget(pinSubtitle_);
  connect(pin_, &QCheckBox::toggled, this, [this](bool on) { state_->setPinRevision(on); });

  error_ = editor_widgets::errorLabel(this);
  layout->addWidget(error_);

  auto* actions = new QHBoxLayout();
  actions->addStretch();
  cancelEdit_ = new QPushButton(QStringLiteral("연결 편집 취소"), this);
  add_ = new QPushButton(this);
  add_->setObjectName(QStringLiteral("diary-link-add"));
  actions->addWidget(cancelEdit_);
  actions->addWidget(add_);
  layout->addLayout(actions);
  connect(cancelEdit_, &QPushButton::clicked, this, [this] { state_->clearSelection(); });
  connect(add_, &QPushButton::clicked, this, [this] { state_->add(); });

  connect(state_, &LinkEditorState::changed, this, &LinkEditorView::refresh);
  refresh();
}

void LinkEditorView::refresh() {
  // Remembered before the rows go and restored once the last control is set, since the row button
  // that held the keyboard is replaced by a new one.
  focus_.remember();
  // The rows go later: a refresh may run inside one of their own clicks.
  content_views::emptyLayout(rows_, content_views::Removal::later);
  const Json& memberships = state_->memberships();
  if (!memberships.empty()) {
    rows_->addWidget(plainLabel(QStringLiteral("기존 위키 연결"), this));
    rows_->addWidget(plainLabel(QStringLiteral("이전에 저장한 관계와 역할은 그대로 보존됩니다."), this));
    for (int i = 0; i < static_cast<int>(memberships.size()); ++i) {
      // Both callbacks are empty: memberships are listed for reading only.
      rows_->addWidget(
          editor_widgets::listRow(state_->membershipTitle(i), state_->membershipSubtitles(i), {}, QString(), {}, this));
    }
  }
  // The callbacks keep the row's index rather than its link, so a row is good only until the links
  // change. With three links, removing 0 makes the old 1 and 2 into 0 and 1, and the rows have to
  // be made anew to match.
  for (int i = 0; i < static_cast<int>(state_->links().size()); ++i) {
    const bool readOnly = state_->isReadOnly(i);
    std::function<void()> tap;
    std::function<void()> remove;
    if (!readOnly) {
      tap = [this, i] { state_->edit(i); };
      remove = [this, i] { state_->remove(i); };
    }
    rows_->addWidget(editor_widgets::listRow(state_->linkTitle(i), state_->linkSubtitles(i), tap,
                                             QStringLiteral("연결 제거"), remove, this,
                                             QStringLiteral("diary-link-row-") + QString::number(i)));
  }

  {
    const QSignalBlocker blocker(relation_);
    relation_->clear();
    for (const QString& relation : LinkEditorState::relations()) {
      relation_->addItem(diary_workspace::editorRelationLabel(relation), relation);
    }
    // Looks for the raw relation in the items' data; one that is not listed gives -1 and gets an
    // entry of its own at 0. The next refresh clears the box, so that entry lasts only while the
    // state holds the relation.
    int index = relation_->findData(state_->relation());
    if (index < 0) {
      // A stored relation outside the three shows as it is until one is picked.
      relation_->insertItem(0, state_->relation(), state_->relation());
      index = 0;
    }
    relation_->setCurrentIndex(index);
  }

  const auto& selected = state_->selected();
  pick_->setText(exact_text::buttonText(state_->pickText()));
  {
    // Without the blocker setChecked() would reach setPinRevision(), and a tick forced by
    // requiresRevision() would be passed on as the user's own. With requiresRevision() true and
    // pinRevision() false the box shows ticked and disabled.
    const QSignalBlocker blocker(pin_);
    pin_->setVisible(selected.has_value());
    pin_->setChecked(state_->requiresRevision() || state_->pinRevision());
    pin_->setEnabled(!state_->requiresRevision());
  }
  pinSubtitle_->setVisible(selected.has_value());
  pinSubtitle_->setText(state_->pinSubtitle());
  error_->setText(state_->error().value_or(QString()));
  error_->setVisible(state_->error().has_value());
  const bool changing = state_->editingIndex().has_value();
  cancelEdit_->setVisible(changing);
  add_->setText(changing ? QStringLiteral("연결 변경") : QStringLiteral("연결 추가"));
  add_->setIcon(appIcon(changing ? AppIcon::Check : AppIcon::Add, ColorRole::Primary));
  add_->setEnabled(state_->canAdd());
  focus_.restore();
}

QCoro::Task<void> LinkEditorView::pick(bool wikiOnly) {
  // The view may be destroyed while the dialog is open, so after the wait its members are touched
  // only if this pointer still holds.
  QPointer<LinkEditorView> self(this);
  std::optional<QStringList> kinds;
  if (wikiOnly) {
    kinds = QStringList{QStringLiteral("wiki")};
  }
  const QStringList units = state_->pickerUnits(wikiOnly);
  const std::optional<EditorChoice> choice =
      co_await EditorTargetPickerDialog::pick(window(), api_, units, std::nullopt, kinds);
  if (self.isNull() || !choice) {
    co_return;
  }
  state_->choose(*choice, wikiOnly);
}
