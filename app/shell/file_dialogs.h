#pragma once

#include <optional>

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

// The desktop's file choosers, behind an interface so that the shell's
// export and import can be driven without them.
class FileDialogs {
 public:
  virtual ~FileDialogs() = default;

  // One existing file of one type group ("json"); none when cancelled.
  [[nodiscard]] virtual QCoro::Task<std::optional<QString>> openFile(QString groupLabel, QStringList extensions) = 0;
  // Where to save, starting from the suggested name, with no type filter;
  // none when cancelled.
  [[nodiscard]] virtual QCoro::Task<std::optional<QString>> saveFile(QString suggestedName) = 0;
};
