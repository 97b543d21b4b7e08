#pragma once

#include <deque>
#include <optional>

#include <QObject>
#include <QString>
#include <QStringList>

#include "app/shell/file_dialogs.h"

namespace test_support {

// File choosers that the test answers. Each call takes the oldest queued
// answer (a path, or none for a cancel); without one it is held until the
// test queues one. The calls are recorded.
class FakeFileDialogs final : public QObject, public FileDialogs {
  Q_OBJECT

 public:
  struct Call {
    QString kind;  // "open" or "save"
    QString label;
    QStringList extensions;
    QString suggestedName;
  };

  QCoro::Task<std::optional<QString>> openFile(QString groupLabel, QStringList extensions) override;
  QCoro::Task<std::optional<QString>> saveFile(QString suggestedName) override;

  // The next dialog's answer: a path, or none for a cancel.
  void queue(std::optional<QString> answer);
  [[nodiscard]] const std::vector<Call>& calls() const { return calls_; }
  // A dialog is open and waits for an answer.
  [[nodiscard]] bool waiting() const { return waiting_ > 0; }

 signals:
  void answered();

 private:
  QCoro::Task<std::optional<QString>> next();

  std::deque<std::optional<QString>> answers_;
  std::vector<Call> calls_;
  int waiting_ = 0;
};

}  // namespace test_support
