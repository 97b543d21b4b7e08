#pragma once

#include <memory>
#include <optional>
#include <vector>

#include <QDialog>

#include <qcoro/qcorotask.h>

#include "app/ui/content_views.h"
#include "app/workspace/state/editor_choice.h"

class DiaryApi;
class EditorTargetPickerState;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

// The record and target picker's dialog over its state.
class EditorTargetPickerDialog final : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kWidth = 560;
  static constexpr int kHeight = 500;

  EditorTargetPickerDialog(std::shared_ptr<DiaryApi> api, QStringList units, std::optional<QString> targetKind,
                           std::optional<QStringList> entryKinds, QWidget* parent);

  [[nodiscard]] EditorTargetPickerState& state() const { return *state_; }
  // The tapped row, once the dialog was accepted.
  [[nodiscard]] const std::optional<EditorChoice>& choice() const { return choice_; }

  // Opens a picker over `parent` and waits for it without a nested event loop.
  // None when it was cancelled, or when `parent` went away meanwhile.
  static QCoro::Task<std::optional<EditorChoice>> pick(QWidget* parent, std::shared_ptr<DiaryApi> api,
                                                       QStringList units, std::optional<QString> targetKind,
                                                       std::optional<QStringList> entryKinds);

 private:
  void refresh();
  // Brings the rows up to the state's: a page that continues the shown rows
  // adds its rows under them, anything else replaces them from the top.
  void refreshRows(bool loading);
  [[nodiscard]] QPushButton* buildRow(const EditorChoice& choice);

  EditorTargetPickerState* state_;
  std::optional<EditorChoice> choice_;
  QComboBox* unitMenu_ = nullptr;
  QLineEdit* search_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QLabel* error_ = nullptr;
  QPushButton* retry_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  QWidget* list_ = nullptr;
  QLabel* empty_ = nullptr;
  QVBoxLayout* rows_ = nullptr;
  QPushButton* more_ = nullptr;
  // The rows shown, in the order of the state's items.
  std::vector<EditorChoice> shown_;
  std::vector<QPushButton*> rowButtons_;
  // The keyboard stays on "더 보기" while it waits, disabled, for its page.
  std::optional<content_views::FocusKeeper> focus_;
};
