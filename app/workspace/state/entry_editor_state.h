#pragma once

#include <functional>
#include <optional>

#include <QString>

#include "app/common/unicode_text.h"
#include "app/workspace/model/diary_record.h"
#include "app/workspace/state/editor_choice.h"
#include "app/workspace/state/record_editor_form.h"

// The entry editor's form without its widgets: a new wiki entry, or a wiki,
// diary or reference entry being revised. Members of the stored entry that the
// form does not show are written back as they were stored.
class EntryEditorForm final : public RecordEditorForm {
  Q_OBJECT

 public:
  using OnFontSize = std::function<void(double size)>;

  // 28 lines, each ended by a line feed.
  [[nodiscard]] static const QString& referenceTemplate();
  // The goal statuses and the classification target kinds ("" for none) offered.
  [[nodiscard]] static const QList<Choice>& goalStatuses();
  [[nodiscard]] static const QList<Choice>& targetKinds();

  EntryEditorForm(std::optional<DiaryRecord> existing, bool initialGoal, double documentFontSize, OnSave onSave,
                  OnFontSize onFontSize, QObject* parent = nullptr);

  [[nodiscard]] const std::optional<DiaryRecord>& existing() const { return existing_; }
  [[nodiscard]] const QString& kind() const { return kind_; }
  [[nodiscard]] bool isWiki() const { return kind_ == u"wiki"; }
  [[nodiscard]] QString dialogTitle() const;
  [[nodiscard]] QString detailsHeading() const;

  [[nodiscard]] const QString& title() const { return title_; }
  [[nodiscard]] const QString& body() const { return body_; }
  [[nodiscard]] const QString& date() const { return date_; }
  [[nodiscard]] const QString& aliases() const { return aliases_; }
  [[nodiscard]] const QString& keywords() const { return keywords_; }
  [[nodiscard]] const QString& summary() const { return summary_; }
  [[nodiscard]] const QString& goalDate() const { return goalDate_; }
  [[nodiscard]] bool isGoal() const { return isGoal_; }
  [[nodiscard]] const QString& goalStatus() const { return goalStatus_; }
  [[nodiscard]] bool unsupportedGoal() const { return unsupportedGoal_; }
  [[nodiscard]] double fontSize() const { return fontSize_; }
  [[nodiscard]] const std::optional<QString>& targetKind() const { return targetKind_; }
  [[nodiscard]] const Json& memberships() const { return membershipList_; }
  // The hint under the summary field, or "".
  [[nodiscard]] QString summaryHint() const;
  // The status drop-down, led by a stored status outside the three.
  [[nodiscard]] QList<Choice> goalStatusChoices() const;
  [[nodiscard]] QList<Choice> targetKindChoices() const;

  void setTitle(const QString& text) { title_ = text; }
  void setBody(const QString& text) { body_ = text; }
  void setDate(const QString& text) { date_ = text; }
  // These mark their field as edited, even when the text ends up as it was.
  void setAliases(const QString& text);
  void setKeywords(const QString& text);
  void setSummary(const QString& text);
  void setGoalDate(const QString& text);
  void setGoal(bool on);
  void setGoalStatus(const QString& status);
  // "" picks no target kind.
  void setTargetKind(const QString& kind);
  void setFontSize(double size);
  void setMemberships(const Json& memberships) { membershipList_ = memberships; }

  [[nodiscard]] std::optional<QString> validate() const override;
  [[nodiscard]] Json recordMap() const override;
  [[nodiscard]] Json metadataMap() const;

  // Puts a link to the chosen record into the body in place of the selection
  // (start to end; a negative end appends) and adds a context link when no
  // working link has that id. Returns the caret after the link, or none when
  // the link would be ambiguous or cannot be written (the failure text says
  // which).
  std::optional<int> insertBodyLink(const EditorChoice& chosen, int selectionStart, int selectionEnd);
  // Whether replacing the body by the template needs the user's consent.
  [[nodiscard]] bool templateNeedsConfirmation() const { return !unicode_text::trimmed(body_).isEmpty(); }
  void insertReferenceTemplate();

 signals:
  // The body or the working links were replaced by the form itself.
  void bodyReplaced();
  void linksReplaced();

 private:
  [[nodiscard]] bool goalChanged() const { return goalToggled_ || goalStatusChosen_ || goalDateEdited_; }
  [[nodiscard]] bool goalIsNew() const;

  std::optional<DiaryRecord> existing_;
  OnFontSize onFontSize_;
  QString kind_;
  QString title_, body_, date_, aliases_, keywords_, summary_, goalDate_;
  Json metadata_ = Json::object();
  bool isGoal_ = false;
  QString goalStatus_;
  bool unsupportedGoal_ = false;
  double fontSize_;
  std::optional<QString> targetKind_;
  Json membershipList_ = Json::array();
  bool aliasesEdited_ = false;
  bool keywordsEdited_ = false;
  bool summaryEdited_ = false;
  bool goalToggled_ = false;
  bool goalStatusChosen_ = false;
  bool goalDateEdited_ = false;
};
