/*
 * Detects unsaved edits by comparing record maps and runs one save at a time as a coroutine.
 * Subclasses supply validate and recordMap; noteOpened has to run once the form shows its starting
 * values, because without that copy only a running save counts as unsaved. A save ends in
 * closeRequested or in a failure text, and changed() announces each new text.
 */
#include "app/workspace/state/record_editor_form.h"

#include <QPointer>

#include "app/common/errors.h"
#include "app/common/lenient_json.h"
#include "app/workspace/model/diary_record.h"
#include "app/workspace/state/editor_fields.h"

RecordEditorForm::RecordEditorForm(OnSave onSave, QObject* parent) : QObject(parent), onSave_(std::move(onSave)) {}

bool RecordEditorForm::holdsUnsavedEdits() const { return saving_ || (opened_ && recordMap() != *opened_); }

void RecordEditorForm::noteOpened() {
  if (!opened_) {
    opened_ = recordMap();
  }
}

void RecordEditorForm::setFailureText(std::optional<QString> text) {
  failureText_ = std::move(text);
  emit changed();
}

QCoro::Task<void> RecordEditorForm::save() {
  if (saving_) {
    co_return;
  }
  if (std::optional<QString> failure = validate()) {
    setFailureText(std::move(failure));
    co_return;
  }
  // Built before the wait, so typing during the save changes nothing sent.
  Json record = recordMap();
  // Set before setFailureText emits changed(), so listeners see the running save and the cleared
  // text together.
  saving_ = true;
  setFailureText(std::nullopt);

  // The form may be destroyed while the callback runs, so each path checks this before touching
  // members.
  QPointer<RecordEditorForm> self(this);
  std::optional<QString> answer;
  try {
    answer = co_await onSave_(std::move(record));
  } catch (const MisuseError&) {
    if (!self.isNull()) {
      saving_ = false;
      setFailureText(QStringLiteral("저장하지 못했습니다."));
    }
    // Passed on to the caller, after the form has been made usable again.
    throw;
  } catch (const std::exception&) {
    // The callback reports failures as text; this only keeps the form usable
    // should one escape.
    answer = QStringLiteral("저장하지 못했습니다.");
  }
  if (self.isNull()) {
    co_return;
  }
  if (!answer) {
    // saving_ stays set, so another save before the form closes does nothing.
    emit closeRequested();
    co_return;
  }
  saving_ = false;
  setFailureText(std::move(answer));
}

QList<RecordEditorForm::Choice> RecordEditorForm::choicesWith(const QList<Choice>& choices, const QString& current) {
  for (const Choice& choice : choices) {
    if (choice.value == current) {
      return choices;
    }
  }
  // With choices A and B and a stored X, the list becomes X, A, B.
  QList<Choice> all{Choice{current, current}};
  all.append(choices);
  return all;
}

Json RecordEditorForm::stored(const std::optional<DiaryRecord>& existing, std::string_view key, Json absent) {
  if (!existing || !lenient::has(existing->json(), key)) {
    return absent;
  }
  return lenient::copyJsonValue(lenient::member(existing->json(), key));
}

Json RecordEditorForm::storedItems(const std::optional<DiaryRecord>& existing, std::string_view key) {
  return existing ? diary_workspace::copyItems(existing->list(key)) : Json::array();
}
