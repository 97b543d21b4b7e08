#pragma once

#include <optional>

#include <QString>

#include "app/workspace/model/diary_record.h"
#include "app/workspace/state/record_editor_form.h"

// The event editor's form without its widgets. Members of the stored event
// that the form does not show are written back as they were stored.
class EventEditorForm final : public RecordEditorForm {
  Q_OBJECT

 public:
  [[nodiscard]] static const QList<Choice>& timeKinds();
  [[nodiscard]] static const QList<Choice>& summaryKinds();

  // `initialLinks` (a JSON list) is where a new event's links start; an
  // existing event keeps its own.
  EventEditorForm(std::optional<DiaryRecord> existing, const Json& initialLinks, OnSave onSave,
                  QObject* parent = nullptr);

  [[nodiscard]] const std::optional<DiaryRecord>& existing() const { return existing_; }
  [[nodiscard]] QString dialogTitle() const;
  [[nodiscard]] const QString& title() const { return title_; }
  [[nodiscard]] const QString& summary() const { return summary_; }
  [[nodiscard]] const QString& date() const { return date_; }
  [[nodiscard]] const QString& start() const { return start_; }
  [[nodiscard]] const QString& end() const { return end_; }
  [[nodiscard]] const QString& caution() const { return caution_; }
  [[nodiscard]] const QString& timeKind() const { return timeKind_; }
  [[nodiscard]] const QString& summaryKind() const { return summaryKind_; }
  // The stored memberships, shown by the link editor and never changed here.
  [[nodiscard]] Json memberships() const;
  [[nodiscard]] QList<Choice> timeKindChoices() const { return choicesWith(timeKinds(), timeKind_); }
  [[nodiscard]] QList<Choice> summaryKindChoices() const { return choicesWith(summaryKinds(), summaryKind_); }

  void setTitle(const QString& text) { title_ = text; }
  void setSummary(const QString& text) { summary_ = text; }
  // Hidden fields keep their text for when their kind comes back.
  void setDate(const QString& text) { date_ = text; }
  void setStart(const QString& text) { start_ = text; }
  void setEnd(const QString& text) { end_ = text; }
  void setCaution(const QString& text) { caution_ = text; }
  void setTimeKind(const QString& kind);
  void setSummaryKind(const QString& kind);

  // The "time" member from the fields of the chosen kind; none when they do
  // not make one.
  [[nodiscard]] std::optional<Json> timeMap() const;
  [[nodiscard]] std::optional<QString> validate() const override;
  [[nodiscard]] Json recordMap() const override;

 private:
  std::optional<DiaryRecord> existing_;
  QString title_, summary_, date_, start_, end_, caution_;
  QString timeKind_;
  QString summaryKind_;
};
