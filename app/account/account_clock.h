#pragma once

#include <functional>

#include <QDateTime>

// "Now" for the account screens' expiries and time windows; tests give their
// own.
using AccountClock = std::function<QDateTime()>;

namespace account_clock {

// The system's time.
[[nodiscard]] AccountClock system();

}  // namespace account_clock
