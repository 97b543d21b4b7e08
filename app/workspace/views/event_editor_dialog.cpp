/*
 * Builds the event editor's fields over a form object. Text fields are filled from the form before
 * they are connected, so filling them does not count as an edit, and the choice lists write back
 * only what the user picks. The date, start and end fields are built whatever the time kind is;
 * refresh() shows those that fit it, on each change of the form and once at the end of the
 * constructor, when the widgets it uses exist.
 */
#include "app/workspace/views/event_editor_dialog.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "app/ui/exact_text.h"
#include "app/workspace/state/event_editor_state.h"
#include "app/workspace/views/link_editor_view.h"

namespace {

// A field with its label in a box of its own, so that a time kind can hide both.
QWidget* fieldBox(QVBoxLayout*& layout) {
  // `layout` is an out parameter: it is pointed at the new box's own layout, where the caller adds
  // the field. The caller must still add the box to the form.
  auto* box = new QWidget();
  layout = new QVBoxLayout(box);
  layout->setContentsMargins(0, 0, 0, 0);
  return box;
}

}  // namespace

EventEditorDialog::EventEditorDialog(std::shared_ptr<DiaryApi> api, EventEditorForm* form, QWidget* parent)
    : EditorDialogFrame(form, QStringLiteral("diary-event-save"), parent), form_(form) {
  setWindowTitle(exact_text::windowTitle(form->dialogTitle()));
  QVBoxLayout* layout = formLayout();
  QLineEdit* title = addLineField(layout, QStringLiteral("제목"), QStringLiteral("diary-event-title"));
  exact_text::fillLine(title, form->title());
  connect(title, &QLineEdit::textChanged, this, [this](const QString& t) { form_->setTitle(t); });
  QPlainTextEdit* summary =
      addTextField(layout, QStringLiteral("요약 또는 원문 발췌"), QStringLiteral("diary-event-summary"), 3, 8);
  exact_text::fill(summary, form->summary());
  connect(summary, &QPlainTextEdit::textChanged, this,
          [this, summary] { form_->setSummary(exact_text::text(summary)); });

  timeKind_ = addChoiceField(layout, QStringLiteral("발생 시점"), QString());
  connect(timeKind_, &QComboBox::activated, this,
          [this](int index) { form_->setTimeKind(timeKind_->itemData(index).toString()); });

  // One variable serves three boxes. Each fieldBox() call points it at the next box, so a field
  // has to be added before the following call.
  QVBoxLayout* boxLayout = nullptr;
  dateField_ = fieldBox(boxLayout);
  QLineEdit* date = addLineField(boxLayout, QStringLiteral("날짜 (YYYY-MM-DD)"), QStringLiteral("diary-event-date"));
  exact_text::fillLine(date, form->date());
  connect(date, &QLineEdit::textChanged, this, [this](const QString& t) { form_->setDate(t); });
  layout->addWidget(dateField_);
  startField_ = fieldBox(boxLayout);
  QLineEdit* start =
      addLineField(boxLayout, QStringLiteral("시작 (ISO 8601, UTC/offset)"), QStringLiteral("diary-event-start"));
  exact_text::fillLine(start, form->start());
  connect(start, &QLineEdit::textChanged, this, [this](const QString& t) { form_->setStart(t); });
  layout->addWidget(startField_);
  endField_ = fieldBox(boxLayout);
  QLineEdit* end = addLineField(boxLayout, QStringLiteral("종료 (비우면 진행 중)"), QStringLiteral("diary-event-end"));
  exact_text::fillLine(end, form->end());
  connect(end, &QLineEdit::textChanged, this, [this](const QString& t) { form_->setEnd(t); });
  layout->addWidget(endField_);

  summaryKind_ = addChoiceField(layout, QStringLiteral("요약 성격"), QString());
  connect(summaryKind_, &QComboBox::activated, this,
          [this](int index) { form_->setSummaryKind(summaryKind_->itemData(index).toString()); });
  QLineEdit* caution = addLineField(layout, QStringLiteral("주의 또는 확인 사항 (선택)"), QString());
  exact_text::fillLine(caution, form->caution());
  connect(caution, &QLineEdit::textChanged, this, [this](const QString& t) { form_->setCaution(t); });

  // This is the last use of api, so the pointer can be moved rather than copied.
  layout->addWidget(new LinkEditorView(
      std::move(api), form->links(), form->memberships(), true, [this](const Json& list) { form_->setLinks(list); },
      this));
  connect(form_, &EventEditorForm::changed, this, &EventEditorDialog::refresh);
  refresh();
  refreshFrame();
}

void EventEditorDialog::refresh() {
  const QString& kind = form_->timeKind();
  editor_widgets::fillChoices(timeKind_, form_->timeKindChoices(), kind);
  editor_widgets::fillChoices(summaryKind_, form_->summaryKindChoices(), form_->summaryKind());
  // "date" shows the date alone, "instant" the start alone, and "interval" the start and the end;
  // another kind hides all three. Hiding does not clear a field, so its text is back when the user
  // returns to the earlier kind.
  dateField_->setVisible(kind == u"date");
  startField_->setVisible(kind == u"instant" || kind == u"interval");
  endField_->setVisible(kind == u"interval");
}
