/*
 * Builds the schedule form's input fields and ties each to a setter of the form, which holds the
 * values being edited. Text flows one way after the initial fill, from field to form. The two
 * choice fields also flow back: whenever the form reports a change, refresh() reloads their
 * entries and selection.
 */
#include "app/workspace/views/schedule_editor_dialog.h"

#include <QComboBox>
#include <QLineEdit>
#include <QVBoxLayout>

#include "app/ui/exact_text.h"
#include "app/workspace/state/schedule_editor_state.h"
#include "app/workspace/views/link_editor_view.h"

ScheduleEditorDialog::ScheduleEditorDialog(std::shared_ptr<DiaryApi> api, ScheduleEditorForm* form, QWidget* parent)
    : EditorDialogFrame(form, QStringLiteral("diary-schedule-save"), parent), form_(form) {
  setWindowTitle(exact_text::windowTitle(form->dialogTitle()));
  QVBoxLayout* layout = formLayout();
  // Each field is filled before its change signal is connected.
  const auto line = [this, layout](const QString& label, const QString& key, const QString& value,
                                   void (ScheduleEditorForm::*set)(const QString&)) {
    QLineEdit* field = addLineField(layout, label, key);
    exact_text::fillLine(field, value);
    // The form is captured itself, not through the dialog: built with the
    // sanitizers, g++ 12 read a null `this` through the enclosing lambda's
    // capture here, and typing in the field crashed.
    ScheduleEditorForm* form = form_;
    connect(field, &QLineEdit::textChanged, this, [form, set](const QString& text) { (form->*set)(text); });
    return field;
  };
  line(QStringLiteral("제목"), QStringLiteral("diary-schedule-title"), form->title(), &ScheduleEditorForm::setTitle);
  status_ = addChoiceField(layout, QStringLiteral("상태"), QString());
  // The activated signal comes only from the user's own choice, so refilling the box in refresh()
  // does not call the setter again. The item's data is passed on, not its visible label.
  connect(status_, &QComboBox::activated, this,
          [this](int index) { form_->setStatus(status_->itemData(index).toString()); });
  precision_ = addChoiceField(layout, QStringLiteral("시간 정밀도"), QString());
  connect(precision_, &QComboBox::activated, this,
          [this](int index) { form_->setPrecision(precision_->itemData(index).toString()); });
  line(QStringLiteral("원문 일정 표현"), QString(), form->rawWhen(), &ScheduleEditorForm::setRawWhen);
  line(QStringLiteral("현지 날짜 (YYYY-MM-DD)"), QString(), form->localDate(), &ScheduleEditorForm::setLocalDate);
  line(QStringLiteral("현지 시간 (선택)"), QString(), form->localTime(), &ScheduleEditorForm::setLocalTime);
  QLineEdit* offset =
      line(QStringLiteral("UTC 시차 (분, 선택)"), QString(), form->offset(), &ScheduleEditorForm::setOffset);
  // This only suggests a keyboard layout to input methods; it does not restrict what can be typed.
  offset->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
  line(QStringLiteral("시작 시각 (ISO 8601, 선택)"), QString(), form->start(), &ScheduleEditorForm::setStart);
  line(QStringLiteral("종료 시각 (ISO 8601, 선택)"), QString(), form->end(), &ScheduleEditorForm::setEnd);
  layout->addWidget(new LinkEditorView(
      std::move(api), form->links(), form->memberships(), true, [this](const Json& list) { form_->setLinks(list); },
      this));
  connect(form_, &ScheduleEditorForm::changed, this, &ScheduleEditorDialog::refresh);
  // The choice boxes were created empty, so this first call gives them their entries.
  refresh();
  refreshFrame();
}

// The entries are read again along with the selection, so choices that depend on other values stay
// in step.
void ScheduleEditorDialog::refresh() {
  editor_widgets::fillChoices(status_, form_->statusChoices(), form_->status());
  editor_widgets::fillChoices(precision_, form_->precisionChoices(), form_->precision());
}
