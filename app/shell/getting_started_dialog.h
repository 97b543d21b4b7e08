#pragma once

#include <optional>

#include <QDialog>

#include <qcoro/qcorotask.h>

#include "app/shell/getting_started_state.h"

class QHBoxLayout;
class QLabel;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

// "사용 안내": five steps about vaults, writing, finding and backups. Some
// steps close the dialog with an action that the shell carries out.
class DiaryGettingStartedDialog final : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kMaxWidth = 760;
  static constexpr int kWindowInset = 16;
  static constexpr int kWideWindow = 600;

  explicit DiaryGettingStartedDialog(DiaryGettingStartedFields fields, QWidget* parent = nullptr);

  [[nodiscard]] DiaryGettingStartedState* state() const { return state_; }
  // The action the dialog closed with; none after any other dismissal.
  [[nodiscard]] std::optional<DiaryTutorialAction> chosenAction() const { return chosen_; }

  // Opens the dialog over `parent` (without a nested event loop) and yields
  // the action it closed with.
  static QCoro::Task<std::optional<DiaryTutorialAction>> ask(QWidget* parent, DiaryGettingStartedFields fields);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QWidget* buildHeader();
  QWidget* buildProgress();
  QWidget* buildButtons();
  void buildStep();
  void refresh();
  // Width, height and padding for a window of that size.
  void fitToWindow(QSize window);
  void choose(DiaryTutorialAction action);
  // Scrolls the body to its top, where the progress and the step's title stand.
  void showStepFromTop();

  DiaryGettingStartedState* state_;
  std::optional<DiaryTutorialAction> chosen_;
  QScrollArea* scroll_ = nullptr;
  QWidget* progress_ = nullptr;
  QLabel* progressText_ = nullptr;
  QProgressBar* progressBar_ = nullptr;
  QWidget* stepHost_ = nullptr;
  QVBoxLayout* stepLayout_ = nullptr;
  QLabel* title_ = nullptr;
  QPushButton* back_ = nullptr;
  QPushButton* next_ = nullptr;
  QPushButton* finish_ = nullptr;
  QVBoxLayout* root_ = nullptr;
  QHBoxLayout* headerLayout_ = nullptr;
  QVBoxLayout* bodyLayout_ = nullptr;
  QHBoxLayout* buttonsLayout_ = nullptr;
};
