#pragma once

#include <QList>
#include <QObject>
#include <QString>

// What the getting-started dialog can hand back to the shell, in this order.
enum class DiaryTutorialAction { createLocal, openWorkspaces, account, organization, settings };

// What the shell tells the dialog when it opens it.
struct DiaryGettingStartedFields {
  bool isServerWorkspace = false;
  // A vault is open and none is being opened.
  bool canChooseWorkspace = false;
  // An account is present and confirmed.
  bool accountVerified = false;
};

// One block of a step's content, top to bottom.
struct DiaryTutorialBlock {
  enum class Kind { section, action, note, mutedNote };

  Kind kind = Kind::section;
  // A section's heading; an action's label; a note's text.
  QString title;
  // A section's paragraph.
  QString paragraph;
  // An action's key suffix ("diary-tutorial-" + suffix).
  QString keySuffix;
  DiaryTutorialAction action = DiaryTutorialAction::settings;
  bool enabled = true;
};

// The getting-started dialog without its widgets: which of the five steps is
// shown and what that step holds. It starts at the first step every time.
class DiaryGettingStartedState final : public QObject {
  Q_OBJECT

 public:
  static constexpr int kStepCount = 5;

  struct Step {
    const char* id;
    const char* title;
  };

  explicit DiaryGettingStartedState(DiaryGettingStartedFields fields, QObject* parent = nullptr);

  [[nodiscard]] const DiaryGettingStartedFields& fields() const { return fields_; }
  [[nodiscard]] int step() const { return step_; }
  [[nodiscard]] QString stepId() const;
  [[nodiscard]] QString stepTitle() const;
  // "N / 5단계" and what assistive technology reads for the progress block.
  [[nodiscard]] QString progressText() const;
  [[nodiscard]] QString progressLabel() const;
  [[nodiscard]] bool canGoBack() const { return step_ > 0; }
  [[nodiscard]] bool isLastStep() const { return step_ == kStepCount - 1; }
  [[nodiscard]] QList<DiaryTutorialBlock> content() const;

  // Shows the step; an index outside the five steps is ignored.
  void goTo(int index);

 signals:
  // The step changed: the view rebuilds it and moves the focus to its title.
  void stepChanged();

 private:
  DiaryGettingStartedFields fields_;
  int step_ = 0;
};
