#pragma once

#include <functional>

#include <QWidget>

#include "app/shell/file_dialogs.h"

class QDialog;

// The file choosers as window-modal dialogs opened with open(), never with a
// nested event loop. Each opened dialog is handed to `track`, so that the
// shell can close every dialog when the vault changes.
class QtFileDialogs final : public FileDialogs {
 public:
  // `parent` answers the window the dialogs belong to when one opens.
  QtFileDialogs(std::function<QWidget*()> parent, std::function<void(QDialog*)> track);

  QCoro::Task<std::optional<QString>> openFile(QString groupLabel, QStringList extensions) override;
  QCoro::Task<std::optional<QString>> saveFile(QString suggestedName) override;

 private:
  std::function<QWidget*()> parent_;
  std::function<void(QDialog*)> track_;
};
