/*
 * Collects a child's standard output until one newline-ended line yields an origin, then treats
 * anything that follows as a fault. Data, end of output, exit and process errors can all lead to a
 * stop that takes effect once: it ends listening, settles a pending wait and, on a fault the
 * report policy covers, is followed by the owner's callback.
 */
#include "app/access/local/ready_line_reader.h"

#include <optional>
#include <utility>

#include "app/access/local/diary_api_io.h"

ReadyLineReader::ReadyLineReader(QProcess* process, FaultReport report, std::function<void()> onFault)
    : process_(process), report_(report), onFault_(std::move(onFault)) {
  // A process that was never started has QProcess's default UnknownError. One that failed to start
  // is also NotRunning but carries another error, so it takes the second branch.
  if (process->state() == QProcess::NotRunning && process->error() == QProcess::UnknownError) {
    output_ = new platform::ChildOutput(process);
    connect(output_, &platform::ChildOutput::readyRead, this, &ReadyLineReader::onData);
    connect(output_, &platform::ChildOutput::finished, this, &ReadyLineReader::fail);
    connect(output_, &platform::ChildOutput::failed, this, &ReadyLineReader::fail);
  } else {
    connect(process, &QProcess::readyReadStandardOutput, this, &ReadyLineReader::onData);
    connect(process, &QProcess::readChannelFinished, this, &ReadyLineReader::fail);
  }
  // What the child wrote before it exited counts first.
  connect(process, &QProcess::finished, this, [this] {
    onData();
    fail();
  });
  connect(process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
    if (error == QProcess::FailedToStart || error == QProcess::ReadError) {
      fail();
    }
  });
}

void ReadyLineReader::dispose() { stop(); }

void ReadyLineReader::onData() {
  if (stopped_ || !process_) {
    return;
  }
  const QByteArray chunk = output_ ? output_->readAll() : process_->readAllStandardOutput();
  if (chunk.isEmpty()) {
    return;
  }
  // Checked before appending, so the kept bytes never pass the limit: were it 100 with 90 kept, 10
  // more would fit and 11 would fail.
  if (state_ == State::Ready || chunk.size() > diary_api_io::detail::kMaxReadyLineBytes - kept_.size()) {
    fail();
    return;
  }
  kept_ += chunk;
  const qsizetype end = kept_.indexOf('\n');
  if (end < 0) {
    return;
  }
  if (end != kept_.size() - 1) {
    fail();
    return;
  }
  // A CR before the LF is JSON white space, so it passes either way.
  const std::optional<QUrl> origin = diary_api_io::readyLineOrigin(QByteArrayView(kept_).first(end));
  if (!origin) {
    fail();
    return;
  }
  kept_.clear();
  origin_ = *origin;
  state_ = State::Ready;
  emit settled();
}

void ReadyLineReader::fail() {
  if (stopped_) {
    return;
  }
  const bool ready = state_ == State::Ready;
  // Stopping first means the owner's callback finds the reader already stopped, and calling
  // dispose() from it does nothing.
  stop();
  if (ready || report_ == FaultReport::EveryFault) {
    onFault_();
  }
}

void ReadyLineReader::stop() {
  if (stopped_) {
    return;
  }
  // Set before settled() is emitted, so a handler that re-enters the reader returns at once. A
  // reader that was Ready keeps that state and its origin.
  stopped_ = true;
  stopListening();
  kept_.clear();
  if (state_ == State::Pending) {
    state_ = State::Failed;
    emit settled();
  }
}

void ReadyLineReader::stopListening() {
  if (!process_) {
    return;
  }
  QObject::disconnect(process_, nullptr, this, nullptr);
  // Dropping what comes keeps a chatty child from filling memory with output
  // that nobody reads.
  if (output_) {
    QObject::disconnect(output_, nullptr, this, nullptr);
    output_->discard();
  } else {
    process_->closeReadChannel(QProcess::StandardOutput);
  }
}
