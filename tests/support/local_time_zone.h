#pragma once

#include <ctime>

#include <QByteArray>
#include <QtGlobal>

// Sets the process's local time zone (an IANA name such as "Europe/Berlin")
// for one scope, so tests know which wall times the zone skips or repeats.
class LocalTimeZone final {
 public:
  explicit LocalTimeZone(const char* zone) : before_(qgetenv("TZ")), had_(qEnvironmentVariableIsSet("TZ")) {
    qputenv("TZ", zone);
    tzset();
  }
  ~LocalTimeZone() {
    if (had_) {
      qputenv("TZ", before_);
    } else {
      qunsetenv("TZ");
    }
    tzset();
  }
  LocalTimeZone(const LocalTimeZone&) = delete;
  LocalTimeZone& operator=(const LocalTimeZone&) = delete;

 private:
  QByteArray before_;
  bool had_;
};
