#pragma once

#include <cstdint>
#include <optional>

#include <QString>

#include "app/workspace/model/diary_record.h"
#include "app/workspace/state/record_editor_form.h"

// The schedule editor's form without its widgets. Members of the stored
// schedule that the form does not show are written back as they were stored.
class ScheduleEditorForm final : public RecordEditorForm {
  Q_OBJECT

 public:
  [[nodiscard]] static const QList<Choice>& statuses();
  [[nodiscard]] static const QList<Choice>& precisions();

  // `initialLinks` (a JSON list) is where a new schedule's links start.
  ScheduleEditorForm(std::optional<DiaryRecord> existing, const Json& initialLinks, OnSave onSave,
                     QObject* parent = nullptr);

  [[nodiscard]] const std::optional<DiaryRecord>& existing() const { return existing_; }
  [[nodiscard]] QString dialogTitle() const;
  [[nodiscard]] const QString& title() const { return title_; }
  [[nodiscard]] const QString& rawWhen() const { return rawWhen_; }
  [[nodiscard]] const QString& localDate() const { return localDate_; }
  [[nodiscard]] const QString& localTime() const { return localTime_; }
  [[nodiscard]] const QString& offset() const { return offset_; }
  [[nodiscard]] const QString& start() const { return start_; }
  [[nodiscard]] const QString& end() const { return end_; }
  [[nodiscard]] const QString& status() const { return status_; }
  [[nodiscard]] const QString& precision() const { return precision_; }
  [[nodiscard]] Json memberships() const;
  [[nodiscard]] QList<Choice> statusChoices() const { return choicesWith(statuses(), status_); }
  [[nodiscard]] QList<Choice> precisionChoices() const { return choicesWith(precisions(), precision_); }

  void setTitle(const QString& text) { title_ = text; }
  void setRawWhen(const QString& text) { rawWhen_ = text; }
  void setLocalDate(const QString& text) { localDate_ = text; }
  void setLocalTime(const QString& text) { localTime_ = text; }
  void setOffset(const QString& text) { offset_ = text; }
  void setStart(const QString& text) { start_ = text; }
  void setEnd(const QString& text) { end_ = text; }
  void setStatus(const QString& status);
  void setPrecision(const QString& precision);

  [[nodiscard]] std::optional<QString> validate() const override;
  [[nodiscard]] Json recordMap() const override;

 private:
  std::optional<DiaryRecord> existing_;
  QString title_, rawWhen_, localDate_, localTime_, offset_, start_, end_;
  QString status_;
  QString precision_;
};

namespace schedule_editor {

// An optional sign and ASCII decimal digits within the 64-bit range, else none.
[[nodiscard]] std::optional<std::int64_t> wholeMinutes(const QString& text);

}  // namespace schedule_editor
