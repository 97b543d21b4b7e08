/*
 * Reads the system time in UTC afresh at each call.
 */
#include "app/account/account_clock.h"

namespace account_clock {

AccountClock system() {
  return [] { return QDateTime::currentDateTimeUtc(); };
}

}  // namespace account_clock
