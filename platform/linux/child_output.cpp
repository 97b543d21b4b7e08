#include "platform/child_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include <QMetaObject>
#include <QPointer>
#include <QProcess>
#include <QSocketNotifier>

namespace platform {

namespace {

constexpr qsizetype kChunkBytes = 16 * 1024;
// A child that writes without pause is read in turns with everything else the
// window does.
constexpr int kChunksPerTurn = 64;

}  // namespace

ChildOutput::ChildOutput(QProcess* process) : QObject(process) {
  // Nothing of standard output goes to the process's own channel.
  process->setStandardOutputFile(QProcess::nullDevice());
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) {
    broken_ = true;
    QMetaObject::invokeMethod(this, &ChildOutput::tellEnd, Qt::QueuedConnection);
    return;
  }
  readEnd_ = ends[0];
  writeEnd_ = ends[1];
  (void)::fcntl(readEnd_, F_SETFL, ::fcntl(readEnd_, F_GETFL) | O_NONBLOCK);
  // In the child, between fork and exec: the pipe becomes its standard output.
  // The copy on descriptor 1 alone survives the exec.
  process->setChildProcessModifier([writeEnd = writeEnd_] { (void)::dup2(writeEnd, STDOUT_FILENO); });
  // Once the child holds its copy, or never will, this side lets go of the
  // write end, so that the output ends when the child's copies close.
  connect(process, &QProcess::started, this, &ChildOutput::closeWriteEnd);
  connect(process, &QProcess::finished, this, &ChildOutput::closeWriteEnd);
  connect(process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
    if (error == QProcess::FailedToStart) {
      closeWriteEnd();
    }
  });
  notifier_ = new QSocketNotifier(readEnd_, QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, &ChildOutput::onReadable);
}

ChildOutput::~ChildOutput() {
  delete notifier_;
  if (readEnd_ >= 0) {
    ::close(readEnd_);
  }
  if (writeEnd_ >= 0) {
    ::close(writeEnd_);
  }
}

QByteArray ChildOutput::readAll() {
  drain();
  if (ended_ || broken_) {
    // Perhaps found here rather than by the notifier, which goes with the
    // pipe: the end is told from the event loop, after what came before it.
    QMetaObject::invokeMethod(this, &ChildOutput::tellEnd, Qt::QueuedConnection);
  }
  return std::exchange(buffer_, QByteArray());
}

void ChildOutput::discard() {
  discarding_ = true;
  buffer_.clear();
}

void ChildOutput::drain() {
  char chunk[kChunkBytes];
  for (int turn = 0; readEnd_ >= 0 && turn < kChunksPerTurn;) {
    const ssize_t got = ::read(readEnd_, chunk, sizeof chunk);
    if (got > 0) {
      if (!discarding_) {
        buffer_.append(chunk, static_cast<qsizetype>(got));
      }
      ++turn;
      continue;
    }
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      return;
    }
    if (got == 0) {
      ended_ = true;
    } else {
      broken_ = true;
    }
    closeReadEnd();
  }
}

void ChildOutput::onReadable() {
  const qsizetype before = buffer_.size();
  drain();
  if (discarding_) {
    return;
  }
  const QPointer<ChildOutput> self(this);
  if (buffer_.size() > before) {
    emit readyRead();
  }
  if (self) {
    tellEnd();
  }
}

void ChildOutput::tellEnd() {
  if (endTold_ || discarding_ || !(ended_ || broken_)) {
    return;
  }
  endTold_ = true;
  if (broken_) {
    emit failed();
  } else {
    emit finished();
  }
}

void ChildOutput::closeWriteEnd() {
  if (writeEnd_ >= 0) {
    ::close(writeEnd_);
    writeEnd_ = -1;
  }
}

void ChildOutput::closeReadEnd() {
  if (notifier_) {
    // Possibly inside its own signal: it goes from the event loop.
    notifier_->setEnabled(false);
    notifier_->deleteLater();
    notifier_ = nullptr;
  }
  if (readEnd_ >= 0) {
    ::close(readEnd_);
    readEnd_ = -1;
  }
}

}  // namespace platform
