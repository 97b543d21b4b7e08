/*
 * Draws the prompt editor from its state and passes the user's actions back to it. Typing goes to
 * setDraft(), whose changed() signal brings refresh(), which updates labels, visibility and
 * buttons but never the field's text. That text is written only by takeDraft(), on
 * draftReplaced(), so ordinary typing does not move the cursor. The buttons call the state's
 * coroutines or clearDraft(), and the state decides by itself whether each may run.
 */
#include "app/account/workspace_writing_prompt_editor_view.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QVBoxLayout>

#include "app/common/detached.h"
#include "app/ui/app_design.h"
#include "app/ui/app_icons.h"
#include "app/ui/app_panel.h"
#include "app/ui/exact_text.h"
#include "app/ui/field_lines.h"
#include "app/account/account_widgets.h"
#include "app/account/confirmation_dialog.h"
#include "app/ui/theme_follow.h"
#include "app/ui/thin_bars.h"
#include "app/ui/text_label.h"

namespace {

// The field grows with its text between these many lines.
constexpr int kMinLines = 6;
constexpr int kMaxLines = 12;

}  // namespace

// The state is a child of this widget and is deleted with it. Its questions to the user go through
// the confirmation dialog opened over the editor.
WorkspaceWritingPromptEditor::WorkspaceWritingPromptEditor(WorkspaceWritingPromptEditorState::Config config,
                                                           QWidget* parent)
    : QWidget(parent), state_(new WorkspaceWritingPromptEditorState(confirmation_dialog::over(this), this)) {
  const TextTheme& text = AppDesign::current().text;
  auto* layout = new QVBoxLayout(this);
  // The panel padding keeps its texts off the page's edge.
  layout->setContentsMargins(AppPanel::kDefaultPadding, AppPanel::kDefaultPadding, AppPanel::kDefaultPadding,
                             AppPanel::kDefaultPadding);
  title_ = styledLabel(QString(), text.bodySmall, this);
  layout->addWidget(title_);

  loadingRow_ = new QWidget(this);
  auto* loading = new QVBoxLayout(loadingRow_);
  loading->setContentsMargins(0, 0, 0, 0);
  loading->addWidget(busyBar(loadingRow_));
  QLabel* loadingText = styledLabel(QStringLiteral("불러오는 중…"), text.bodySmall, loadingRow_);
  loadingText->setAccessibleDescription(loadingText->text());
  loading->addWidget(loadingText);
  layout->addWidget(loadingRow_);

  readOnly_ = styledLabel(QStringLiteral("읽기 전용"), text.labelMedium, this);
  layout->addWidget(readOnly_);
  buildField(layout);
  buildButtons(layout);

  connect(state_, &WorkspaceWritingPromptEditorState::changed, this, &WorkspaceWritingPromptEditor::refresh);
  connect(state_, &WorkspaceWritingPromptEditorState::draftReplaced, this, &WorkspaceWritingPromptEditor::takeDraft);
  // Comes after the widgets are built and the signals connected: setConfig() emits at once, and
  // takeDraft() and refresh() then use the field, labels and buttons.
  state_->setConfig(std::move(config));
  refresh();
}

void WorkspaceWritingPromptEditor::setConfig(WorkspaceWritingPromptEditorState::Config config) {
  // The state tells a new vault from a mere update: with the same service and workspaceId the
  // draft stays and the editor is only redrawn.
  state_->setConfig(std::move(config));
}

void WorkspaceWritingPromptEditor::buildField(QVBoxLayout* layout) {
  const TextTheme& text = AppDesign::current().text;
  layout->addWidget(styledLabel(QStringLiteral("문서 작성 지침"), text.labelLarge, this));
  field_ = new QPlainTextEdit(this);
  field_->setObjectName(QStringLiteral("workspace-writing-prompt-field"));
  field_->setPlaceholderText(QStringLiteral("문서의 문체, 구성, 출처 표기 방식 등을 적어 주세요."));
  field_->setAccessibleName(QStringLiteral("문서 작성 지침"));
  // Tab moves on to the next control instead of typing a tab, so the keyboard can leave the field.
  field_->setTabChangesFocus(true);
  field_lines::fit(field_, kMinLines, kMaxLines);
  layout->addWidget(field_);
  // This also fires when takeDraft() fills the field. The state already holds that text then, and
  // setDraft() returns without a signal, which ends the circle.
  connect(field_, &QPlainTextEdit::textChanged, this, [this] { state_->setDraft(exact_text::text(field_)); });

  // The number is written out in this sentence, while the counter takes it from kMaxBytes: a new
  // limit has to be set in both places.
  limitError_ = account_widgets::errorText(QStringLiteral("16,384바이트를 초과했습니다. 내용을 줄여 주세요."), this,
                                           QStringLiteral("workspace-writing-prompt-limit"));
  layout->addWidget(limitError_);
  counter_ =
      plainLabel(QString(), this,
                 LabelLook().withStyle(text.bodySmall).withKey(QStringLiteral("workspace-writing-prompt-byte-count")));
  counter_->setAlignment(Qt::AlignRight);
  layout->addWidget(counter_);
  error_ = account_widgets::errorText(QString(), this, QStringLiteral("workspace-writing-prompt-error"));
  layout->addWidget(error_);
  success_ =
      plainLabel(QString(), this,
                 LabelLook().withStyle(text.bodyMedium).withKey(QStringLiteral("workspace-writing-prompt-success")));
  layout->addWidget(success_);
}

void WorkspaceWritingPromptEditor::buildButtons(QVBoxLayout* layout) {
  auto* row = new QHBoxLayout();
  save_ = new QPushButton(QStringLiteral("저장"), this);
  save_->setObjectName(QStringLiteral("workspace-writing-prompt-save"));
  save_->setProperty("appButton", QStringLiteral("filled"));
  reload_ = new QPushButton(QStringLiteral("다시 불러오기"), this);
  reload_->setObjectName(QStringLiteral("workspace-writing-prompt-reload"));
  reload_->setProperty("appButton", QStringLiteral("outlined"));
  reload_->setIcon(appIcon(AppIcon::Refresh, ColorRole::Primary));
  clear_ = new QPushButton(QStringLiteral("비우기"), this);
  clear_->setObjectName(QStringLiteral("workspace-writing-prompt-clear"));
  clear_->setProperty("appButton", QStringLiteral("text"));
  row->addWidget(save_);
  row->addWidget(reload_);
  row->addWidget(clear_);
  row->addStretch();
  layout->addLayout(row);
  // save() and reload() return tasks that nobody awaits here, so detached::start() takes them and
  // hands whatever escapes them to the failure reporter. A failed request does not get that far:
  // the state catches it and shows it as errorText().
  connect(save_, &QPushButton::clicked, this, [this] { detached::start(state_->save()); });
  connect(reload_, &QPushButton::clicked, this, [this] { detached::start(state_->reload()); });
  connect(clear_, &QPushButton::clicked, this, [this] { state_->clearDraft(); });
}

void WorkspaceWritingPromptEditor::takeDraft() {
  // Equal text is left alone, which keeps the cursor where it is: after a save that returns the
  // text as typed, the user can go on from the same spot.
  if (exact_text::text(field_) == state_->draft()) {
    return;
  }
  exact_text::fill(field_, state_->draft());
  field_->moveCursor(QTextCursor::End);
}

// Safe to repeat, as it only copies the state into the widgets. canEdit(), canSave(), canReload()
// and canClear() ask the predicate anew, so a call with no change in the state can still turn the
// controls off.
void WorkspaceWritingPromptEditor::refresh() {
  const WorkspaceWritingPromptEditorState& s = *state_;
  title_->setText(s.config().workspaceName + QStringLiteral(" · 보관함 공통 지침"));
  loadingRow_->setVisible(s.loading());
  // Shown only for a loaded prompt that the user may not edit. The field is also locked while
  // loading or saving, but without this label.
  readOnly_->setVisible(s.loaded() && !s.loaded()->canEdit);
  // Read-only rather than disabled, so the text can still be selected and copied.
  field_->setReadOnly(!s.canEdit());
  limitError_->setVisible(s.overLimit());
  counter_->setText(QString::number(s.byteCount()) + QStringLiteral(" / ") +
                    QString::number(WorkspaceWritingPromptEditorState::kMaxBytes) + QStringLiteral("바이트"));
  // Set both ways, so the colour returns once the text fits: 16384 bytes are still within the
  // limit, 16385 are over it.
  setTextRole(counter_, s.overLimit() ? ColorRole::Error : ColorRole::OnSurface);
  error_->setVisible(s.errorText().has_value());
  error_->setText(s.errorText().value_or(QString()));
  success_->setVisible(s.successText().has_value());
  success_->setText(s.successText().value_or(QString()));
  save_->setText(s.saving() ? QStringLiteral("저장 중…") : QStringLiteral("저장"));
  save_->setEnabled(s.canSave());
  reload_->setEnabled(s.canReload());
  clear_->setEnabled(s.canClear());
}
