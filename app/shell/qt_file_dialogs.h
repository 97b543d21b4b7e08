#pragma once

#include <functional>

#include <QPointer>
#include <QWidget>

#include "app/shell/file_dialogs.h"

class QDialog;

// The file choosers as window-modal dialogs opened with open(), never with a
// nested event loop. Each opened dialog is handed to `track`, so that the
// shell can close every dialog when the vault changes.
class QtFileDialogs final : public FileDialogs {
 public:
  QtFileDialogs(QWidget* parent, std::function<void(QDialog*)> track);

  QCoro::Task<std::optional<QString>> openFile(QString groupLabel, QStringList extensions) override;
  QCoro::Task<std::optional<QString>> saveFile(QString suggestedName) override;

 private:
  QPointer<QWidget> parent_;
  std::function<void(QDialog*)> track_;
};
