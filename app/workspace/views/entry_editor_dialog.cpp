/*
 * Builds the entry editor's fields over a form object and keeps the two in step. Text fields are
 * filled from the form and then connected, so edits run from widget to form; the form's signals
 * bring back what it changes itself, such as the body, the links and the font size. The tools,
 * body and details have to be built before the first refresh(), which uses some of their widgets
 * without a null check. Inserting a link or the template runs as a coroutine that may wait on
 * another dialog and makes sure this one still exists before it goes on.
 */
#include "app/workspace/views/entry_editor_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QApplication>
#include <QPushButton>
#include <QTextCursor>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/common/detached.h"
#include "app/ui/app_design.h"
#include "app/ui/question_dialog.h"
#include "app/ui/app_type.h"
#include "app/ui/theme_follow.h"
#include "app/ui/exact_text.h"
#include "app/ui/field_tabs.h"
#include "app/ui/text_label.h"
#include "app/workspace/state/entry_editor_state.h"
#include "app/workspace/views/editor_target_picker_dialog.h"
#include "app/workspace/views/link_editor_view.h"
#include "app/workspace/views/membership_editor_view.h"
#include "app/workspace/views/reader_preferences_sheet.h"

EntryEditorDialog::EntryEditorDialog(std::shared_ptr<DiaryApi> api, EntryEditorForm* form, QWidget* parent)
    : EditorDialogFrame(form, QStringLiteral("diary-entry-save"), parent), api_(std::move(api)), form_(form) {
  setWindowTitle(exact_text::windowTitle(form->dialogTitle()));
  buildTitle();
  buildTools();
  buildBody();
  buildDetails();
  connect(form_, &EntryEditorForm::changed, this, &EntryEditorDialog::refresh);
  // links_ is used without a check, which holds because buildDetails() has already set it. The
  // form's new links go to the view's state, since the view was only given a list when it was
  // built.
  connect(form_, &EntryEditorForm::linksReplaced, this, [this] { links_->state().setLinks(form_->links()); });
  // The form's signal covers later changes only; this first call fills the choice lists and sets
  // the body's font size.
  refresh();
  refreshFrame();
}

void EntryEditorDialog::buildTitle() {
  QLineEdit* title = addLineField(formLayout(), QStringLiteral("제목"), QStringLiteral("diary-entry-title"));
  exact_text::fillLine(title, form_->title());
  connect(title, &QLineEdit::textChanged, this, [this](const QString& t) { form_->setTitle(t); });
}

void EntryEditorDialog::buildTools() {
  auto* tools = new QHBoxLayout();
  // Kept as a member because showFontSize() adds its control here and later swaps it in place. It
  // has to be set before the call below.
  tools_ = tools;
  tools->addStretch();
  // Called between the stretch and the buttons, so the first control is appended to the left of
  // them.
  showFontSize();
  // For other kinds template_ stays null, which is why refresh() checks it.
  if (form_->kind() == u"reference") {
    template_ = new QPushButton(QStringLiteral("공통 양식"));
    template_->setObjectName(QStringLiteral("diary-reference-template"));
    tools->addWidget(template_);
    // A slot cannot await, so the coroutine is started detached and has to guard its own use of
    // the dialog.
    connect(template_, &QPushButton::clicked, this, [this] { detached::start(insertTemplate()); });
  }
  insertLink_ = new QPushButton(QStringLiteral("내부 링크"));
  insertLink_->setObjectName(QStringLiteral("diary-entry-insert-link"));
  tools->addWidget(insertLink_);
  connect(insertLink_, &QPushButton::clicked, this, [this] { detached::start(insertLink()); });
  formLayout()->addLayout(tools);
}

void EntryEditorDialog::buildBody() {
  body_ = addTextField(formLayout(), QStringLiteral("본문 (Markdown)"), QStringLiteral("diary-entry-body"), 10, 20);
  body_->setProperty(app_type::kOwnTypeProperty, QLatin1String(app_type::kReaderType));
  // Markdown indents with Tab; Ctrl+Tab leaves the body.
  field_tabs::keepTabForIndenting(body_);
  exact_text::fill(body_, form_->body());
  connect(body_, &QPlainTextEdit::textChanged, this, [this] { form_->setBody(exact_text::text(body_)); });
  // Typed text reaches the form through setBody(); this is the way back, for a body the form
  // replaced. Text the editor already holds is not filled in again, so the caret is not disturbed
  // for nothing.
  connect(form_, &EntryEditorForm::bodyReplaced, this, [this] {
    if (exact_text::text(body_) != form_->body()) {
      exact_text::fill(body_, form_->body());
    }
  });
  if (form_->kind() == u"diary") {
    QLineEdit* date =
        addLineField(formLayout(), QStringLiteral("원문 기록 날짜 (선택)"), QStringLiteral("diary-entry-date"));
    exact_text::fillLine(date, form_->date());
    connect(date, &QLineEdit::textChanged, this, [this](const QString& t) { form_->setDate(t); });
  }
}

void EntryEditorDialog::buildDetails() {
  auto* toggle = new QToolButton();
  toggle->setObjectName(QStringLiteral("diary-entry-details"));
  toggle->setText(exact_text::buttonText(form_->detailsHeading()));
  toggle->setCheckable(true);
  toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  toggle->setArrowType(Qt::RightArrow);
  formLayout()->addWidget(toggle);
  auto* details = new QWidget();
  auto* layout = new QVBoxLayout(details);
  layout->setContentsMargins(0, 0, 0, 0);
  // The toggle starts unchecked with a right arrow, and toggled() fires only on a change, so the
  // matching hidden state has to be set by hand.
  details->hide();
  formLayout()->addWidget(details);
  connect(toggle, &QToolButton::toggled, this, [toggle, details](bool open) {
    toggle->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
    details->setVisible(open);
  });

  if (form_->isWiki()) {
    targetKind_ = addChoiceField(layout, QStringLiteral("대상 유형 (선택)"), QStringLiteral("diary-entry-target-kind"));
    // activated() fires only when the user picks an item, so refilling the list in refresh() does
    // not write back to the form.
    connect(targetKind_, &QComboBox::activated, this,
            [this](int index) { form_->setTargetKind(targetKind_->itemData(index).toString()); });
  }
  // Change signals are connected after the fill: filling is no edit.
  QPlainTextEdit* aliases =
      addTextField(layout, QStringLiteral("별칭 (한 줄에 하나씩)"), QStringLiteral("diary-entry-aliases"), 2, 4);
  exact_text::fill(aliases, form_->aliases());
  connect(aliases, &QPlainTextEdit::textChanged, this,
          [this, aliases] { form_->setAliases(exact_text::text(aliases)); });
  QPlainTextEdit* keywords =
      addTextField(layout, QStringLiteral("검색어 (한 줄에 하나씩)"), QStringLiteral("diary-entry-keywords"), 2, 4);
  exact_text::fill(keywords, form_->keywords());
  connect(keywords, &QPlainTextEdit::textChanged, this,
          [this, keywords] { form_->setKeywords(exact_text::text(keywords)); });
  QPlainTextEdit* summary =
      addTextField(layout, QStringLiteral("요약 (선택)"), QStringLiteral("diary-entry-summary"), 2, 6);
  exact_text::fill(summary, form_->summary());
  connect(summary, &QPlainTextEdit::textChanged, this,
          [this, summary] { form_->setSummary(exact_text::text(summary)); });
  if (const QString hint = form_->summaryHint(); !hint.isEmpty()) {
    layout->addWidget(plainLabel(hint));
  }

  if (form_->isWiki()) {
    goalNotice_ = plainLabel(QStringLiteral("기존 목표에 이 양식에서 지원하지 않는 값이 있습니다."));
    goalNotice_->setVisible(form_->unsupportedGoal());
    layout->addWidget(goalNotice_);
    goal_ = new QCheckBox(QStringLiteral("목표로 관리"));
    goal_->setObjectName(QStringLiteral("diary-entry-goal"));
    goal_->setChecked(form_->isGoal());
    layout->addWidget(goal_);
    connect(goal_, &QCheckBox::toggled, this, [this](bool on) { form_->setGoal(on); });
    // The goal fields are built even when the entry is no goal; refresh() then only has to show or
    // hide this one box, and what was typed in it survives unticking.
    goalFields_ = new QWidget();
    auto* goalLayout = new QVBoxLayout(goalFields_);
    goalLayout->setContentsMargins(0, 0, 0, 0);
    goalStatus_ = addChoiceField(goalLayout, QStringLiteral("목표 상태"), QStringLiteral("diary-entry-goal-status"));
    connect(goalStatus_, &QComboBox::activated, this,
            [this](int index) { form_->setGoalStatus(goalStatus_->itemData(index).toString()); });
    QLineEdit* goalDate = addLineField(goalLayout, QStringLiteral("목표 날짜 (선택, YYYY-MM-DD)"),
                                       QStringLiteral("diary-entry-goal-date"));
    exact_text::fillLine(goalDate, form_->goalDate());
    connect(goalDate, &QLineEdit::textChanged, this, [this](const QString& t) { form_->setGoalDate(t); });
    layout->addWidget(goalFields_);

    layout->addWidget(new MembershipEditorView(
        api_, form_->memberships(), [this](const Json& list) { form_->setMemberships(list); }, details));
  }
  // A wiki's memberships are edited in the view above, so here it passes an empty list and false.
  // Any other entry has no such view and passes the form's memberships and true.
  links_ = new LinkEditorView(
      api_, form_->links(), form_->isWiki() ? Json::array() : form_->memberships(), !form_->isWiki(),
      [this](const Json& list) { form_->setLinks(list); }, details);
  layout->addWidget(links_);
}

// The shared control keeps no size of its own: a new size gets a new control,
// in the same place and with the focus on the same button.
void EntryEditorDialog::showFontSize() {
  // Comparing doubles exactly is enough here: shownFontSize_ is a copy of what this same getter
  // returned, so an unchanged size is equal to the last bit. The null check lets the first call
  // through.
  const double size = form_->fontSize();
  if (fontSize_ != nullptr && shownFontSize_ == size) {
    return;
  }
  // The callback holds the form weakly, so a control that outlives it does nothing when used.
  QPointer<EntryEditorForm> form(form_);
  auto* control = new DocumentFontSizeControl(size, [form](double value) {
    if (form) {
      form->setFontSize(value);
    }
  });
  control->setObjectName(QStringLiteral("diary-editor-font-size-control"));
  if (fontSize_ == nullptr) {
    tools_->addWidget(control);
  } else {
    // Read before the swap, because hiding a focused widget moves the focus elsewhere and the old
    // button could no longer be recognised.
    QWidget* focused = QApplication::focusWidget();
    // The two arrays pair old and new buttons by index, so both must keep the same order.
    QToolButton* const old[] = {fontSize_->decrease(), fontSize_->picker(), fontSize_->increase()};
    QToolButton* const now[] = {control->decrease(), control->picker(), control->increase()};
    tools_->replaceWidget(fontSize_, control);
    // The old control may be the sender of this change: it goes once its
    // signal has returned.
    fontSize_->hide();
    fontSize_->deleteLater();
    for (int i = 0; i < 3; ++i) {
      // A disabled button cannot take the focus. If the press on increase reached a size at which
      // the new increase button is disabled, the focus goes to the picker instead.
      if (focused == old[i]) {
        (now[i]->isEnabled() ? now[i] : control->picker())->setFocus(Qt::OtherFocusReason);
      }
    }
  }
  fontSize_ = control;
  shownFontSize_ = size;
}

// Runs once from the constructor and then on each change of the form. The template button, target
// kind and goal fields exist only for some entries, hence the null checks.
void EntryEditorDialog::refresh() {
  const bool saving = form_->saving();
  if (template_ != nullptr) {
    template_->setEnabled(!saving);
  }
  insertLink_->setEnabled(!saving);
  showFontSize();
  QFont font = body_->font();
  // A form size of 16 gives 12 points.
  font.setPointSizeF(form_->fontSize() * 0.75);  // logical pixels to points at 96 dpi
  body_->setFont(font);
  if (targetKind_ != nullptr) {
    // An unset target kind is looked up as an empty string.
    editor_widgets::fillChoices(targetKind_, form_->targetKindChoices(), form_->targetKind().value_or(QString()));
  }
  // goalStatus_ is created together with goalFields_, so one check covers both.
  if (goalFields_ != nullptr) {
    goalFields_->setVisible(form_->isGoal());
    editor_widgets::fillChoices(goalStatus_, form_->goalStatusChoices(), form_->goalStatus());
  }
}

QCoro::Task<void> EntryEditorDialog::insertLink() {
  QPointer<EntryEditorDialog> self(this);
  // The form counts in the stored body, where a CR LF is two units.
  const QTextCursor cursor = body_->textCursor();
  // Both ends are read before the wait below, so the link goes where the selection was when the
  // button was pressed. In a body stored as "a", CR LF, "b", the caret before "b" is at 2 in the
  // document but at 3 in the stored text. Without a selection, start and end are equal.
  const int start = exact_text::storedPosition(body_, cursor.selectionStart());
  const int end = exact_text::storedPosition(body_, cursor.selectionEnd());
  const QStringList units = {QStringLiteral("all"), QStringLiteral("entry"), QStringLiteral("event"),
                             QStringLiteral("schedule")};
  const std::optional<EditorChoice> choice =
      co_await EditorTargetPickerDialog::pick(this, api_, units, std::nullopt, std::nullopt);
  // The dialog may have been destroyed during the wait, so self is tested before any member is
  // touched. A cancelled picker ends here too.
  if (self.isNull() || !choice) {
    co_return;
  }
  const std::optional<int> caret = form_->insertBodyLink(*choice, start, end);
  // The form answers in stored units, so the position is converted back for the editor. It is
  // applied to a cursor taken after the insertion, not to the one from before the wait.
  if (caret) {
    QTextCursor moved = body_->textCursor();
    moved.setPosition(exact_text::documentPosition(body_, *caret));
    body_->setTextCursor(moved);
  }
}

QCoro::Task<void> EntryEditorDialog::insertTemplate() {
  QPointer<EntryEditorDialog> self(this);
  // When the form needs no confirmation, nothing is awaited and the template goes in at once.
  if (form_->templateNeedsConfirmation()) {
    question_dialog::Question question;
    question.title = QStringLiteral("본문을 공통 양식으로 바꿀까요?");
    question.body = {{QStringLiteral("편집 중인 본문을 공통 양식으로 교체합니다.")}};
    question.cancelLabel = QStringLiteral("취소");
    question.confirmLabel = QStringLiteral("본문 바꾸기");
    question.confirmKey = QStringLiteral("diary-reference-template-confirm");
    const std::optional<bool> answer = co_await question_dialog::ask(this, std::move(question));
    // The comparison with an optional is true for both "no answer" and false, so only an explicit
    // yes replaces the body.
    if (self.isNull() || answer != true) {
      co_return;
    }
  }
  form_->insertReferenceTemplate();
  // The old caret position means nothing in the new text, so the caret goes to the start.
  QTextCursor cursor = body_->textCursor();
  cursor.setPosition(0);
  body_->setTextCursor(cursor);
}
