#pragma once

#include <functional>

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QUrl>

#include "platform/child_output.h"

// Reads a local child's standard output: first its one ready line
// {"origin": "http://127.0.0.1:PORT"}, then watches that nothing else ever
// comes. Every fault fails at once, so that a bad start does not wait for its
// time limit and a running child that breaks the protocol is reported.
//
// Before the line, a fault is output that is not one well-formed ready line
// (other text, a longer or malformed line, more output in the same read), the
// end of the output or of the child, or a program that cannot start. After
// the line, any output, the end of the output or of the child, or a read
// error is one. Output after a fault is never kept.
//
// Made before the process starts, the reader has the child's output to itself
// through a pipe of its own, and hears the output end while the child runs
// on. Made after, it reads what QProcess gives, which tells of the end only
// with the child's exit.
class ReadyLineReader final : public QObject {
  Q_OBJECT

 public:
  enum class State { Pending, Ready, Failed };

  // Which faults reach the owner's callback. A fault after the ready line
  // always does; the policy decides about a fault before it, which the failed
  // wait reports in any case.
  enum class FaultReport {
    // Every fault, before the line or after it.
    EveryFault,
    // Only faults after the line: before it, the failed wait is all the owner
    // needs to hear.
    AfterReadyOnly,
  };

  ReadyLineReader(QProcess* process, FaultReport report, std::function<void()> onFault);

  [[nodiscard]] State state() const { return state_; }
  // The origin the ready line announced, once the state is Ready.
  [[nodiscard]] const QUrl& origin() const { return origin_; }

  // Stops reading without calling back; a wait still pending fails.
  void dispose();

 signals:
  // The ready line has arrived, or the wait for it is over.
  void settled();

 private:
  void onData();
  void fail();
  void stop();
  void stopListening();

  QPointer<QProcess> process_;
  QPointer<platform::ChildOutput> output_;
  FaultReport report_;
  std::function<void()> onFault_;
  QByteArray kept_;
  QUrl origin_;
  State state_ = State::Pending;
  bool stopped_ = false;
};
