#pragma once

#include <optional>

#include <QDialog>
#include <QPointer>

#include "app/ui/dialog_end.h"
#include "app/shell/diary_app_state.h"

class QLabel;
class LineField;

// The vault chooser "보관함": the rows and notes of a chooser model, and
// "닫기". A row closes the dialog with its choice.
class VaultChooserDialog final : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kWidth = 420;
  static constexpr int kRowIconSize = 24;

  VaultChooserDialog(VaultChooserModel model, QWidget* parent);
  [[nodiscard]] const std::optional<Json>& choice() const { return choice_; }

 protected:
  bool event(QEvent* event) override;

 private:
  QWidget* buildRow(const VaultChoiceRow& row, int index, QWidget* parent);

  VaultChooserModel model_;
  std::optional<Json> choice_;
  QWidget* firstRow_ = nullptr;
  bool activated_ = false;
};

// "새 보관함": one name field, "취소" and "만들기". A blank name keeps it open.
class NewVaultDialog final : public QDialog {
  Q_OBJECT

 public:
  // The local vault opener takes names of at most this many characters.
  static constexpr int kMaxNameLength = 255;

  explicit NewVaultDialog(QWidget* parent);
  [[nodiscard]] const std::optional<QString>& name() const { return name_; }

 private:
  void create();
  // Shows or hides the refusal, and lets the dialog be no shorter than its
  // lines need at its narrowest.
  void showError(bool shown);

  LineField* field_;
  QLabel* error_;
  std::optional<QString> name_;
};

// The shell's dialogs over the app's window, opened without a nested event
// loop. The window keeps one registry of open dialogs (every dialog awaited
// through the dialog helper over it: the shell's own, the file choosers,
// those of the pages and of the editors), and closeAll() closes them all.
class DiaryAppDialogHost final : public DiaryAppDialogs {
 public:
  // Makes the window's registry of open dialogs, owned by `parent`.
  void setParentWidget(QWidget* parent);
  [[nodiscard]] QWidget* parentWidget() const { return parent_; }
  [[nodiscard]] OpenDialogs* openDialogs() const { return registry_; }

  void closeAll() override;
  [[nodiscard]] bool anyOpen() const override;
  QCoro::Task<std::optional<Json>> chooseWorkspace(VaultChooserModel model) override;
  QCoro::Task<std::optional<QString>> askVaultName() override;
  QCoro::Task<std::optional<DiaryTutorialAction>> showTutorial(DiaryGettingStartedFields fields) override;

 private:
  QPointer<QWidget> parent_;
  QPointer<OpenDialogs> registry_;
};
