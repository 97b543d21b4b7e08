#pragma once

#include <functional>

#include <QWidget>

#include "app/shell/file_dialogs.h"

// The file choosers as window-modal dialogs opened with open(), never with a
// nested event loop, and awaited through the dialog helper: they belong to
// the window's registry of open dialogs, which closes them when the vault
// changes.
class QtFileDialogs final : public FileDialogs {
 public:
  // `parent` answers the window the dialogs belong to when one opens.
  explicit QtFileDialogs(std::function<QWidget*()> parent);

  QCoro::Task<std::optional<QString>> openFile(QString groupLabel, QStringList extensions) override;
  QCoro::Task<std::optional<QString>> saveFile(QString suggestedName) override;

 private:
  std::function<QWidget*()> parent_;
};
