#pragma once

#include <QByteArray>
#include <QObject>

class QProcess;
class QSocketNotifier;

namespace platform {

// A child's standard output read through a pipe of its own, so that its end is
// heard while the child runs on: QProcess closes the output of a running child
// without a word when it ends, and reports the end only with the child's exit.
//
// Made before the process starts, as a child object of the process; the
// process then sends nothing of standard output to a channel of its own.
class ChildOutput final : public QObject {
  Q_OBJECT

 public:
  explicit ChildOutput(QProcess* process);
  ~ChildOutput() override;
  ChildOutput(const ChildOutput&) = delete;
  ChildOutput& operator=(const ChildOutput&) = delete;

  // Everything that has arrived and was not taken yet, what the pipe holds
  // right now included.
  [[nodiscard]] QByteArray readAll();

  // Stops reporting. What still comes is read and dropped, so that the child
  // never blocks on a full pipe, until the output ends.
  void discard();

 signals:
  void readyRead();
  // The output has ended: every process holding it has closed it.
  void finished();
  // The output could not be read, or its pipe could not be made.
  void failed();

 private:
  // Reads what the pipe holds now; emits nothing.
  void drain();
  void onReadable();
  // Emits finished or failed once the pipe has ended, once, unless discarding.
  void tellEnd();
  void closeWriteEnd();
  void closeReadEnd();

  int readEnd_ = -1;
  int writeEnd_ = -1;
  QSocketNotifier* notifier_ = nullptr;
  QByteArray buffer_;
  bool ended_ = false;
  bool endTold_ = false;
  bool broken_ = false;
  bool discarding_ = false;
};

}  // namespace platform
