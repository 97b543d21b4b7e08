/*
 * Joins a unit name, the current time and a random number into an id for a new record. Both
 * sources are functions held by the object, so a caller can supply its own.
 */
#include "app/workspace/model/new_record_id.h"

#include <chrono>

#include <QRandomGenerator>

NewRecordId::NewRecordId()
    : NewRecordId(
          [] {
            const auto now = std::chrono::system_clock::now().time_since_epoch();
            return static_cast<std::int64_t>(std::chrono::duration_cast<std::chrono::microseconds>(now).count());
          },
          [] { return QRandomGenerator::system()->generate(); }) {}

NewRecordId::NewRecordId(Clock clock, Random random) : clock_(std::move(clock)), random_(std::move(random)) {}

QString NewRecordId::make(const QString& unit) const {
  // A clock set before 1970 still gives a well-formed id rather than a sign.
  const std::int64_t micros = clock_();
  const std::uint64_t time = micros < 0 ? 0 : static_cast<std::uint64_t>(micros);
  return unit + u'-' + new_record_id::base36(time) + u'-' + new_record_id::base36(random_());
}

namespace new_record_id {

// Digits come out lowest first, so each goes in front: 71 gives "z" (71 % 36 = 35), then "1",
// hence "1z".
QString base36(std::uint64_t value) {
  static constexpr char16_t kDigits[] = u"0123456789abcdefghijklmnopqrstuvwxyz";
  QString digits;
  // The test comes after the body, so zero yields "0" and not an empty string.
  do {
    digits.prepend(QChar(kDigits[value % 36]));
    value /= 36;
  } while (value != 0);
  return digits;
}

}  // namespace new_record_id
