#pragma once

#include <exception>
#include <functional>

#include <QString>

#include <qcoro/qcorotask.h>

namespace detached {

// Shows the text of a failure that escaped a task nobody awaits. The shell
// installs one; until then such failures are dropped (the app writes no log).
using FailureReporter = std::function<void(const QString& text)>;
void setFailureReporter(FailureReporter reporter);

// Hands a failure that nobody else catches to the reporter as its own text.
void report(const std::exception_ptr& error);

// Starts a task that nobody awaits. Whatever it throws is caught here, handed to
// the reporter as the failure's own text, and the app keeps running.
void start(QCoro::Task<void> task);

// The text shown for an exception: a failure's or misuse error's own text, else
// what() of a standard exception.
[[nodiscard]] QString textOf(const std::exception_ptr& error);

}  // namespace detached
