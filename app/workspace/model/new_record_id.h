#pragma once

#include <cstdint>
#include <functional>

#include <QString>

// Ids of new records. The app makes them when an editor opens for a new record,
// so that saving twice from one dialog (after a failure, or from a kept draft)
// names the same record.
class NewRecordId final {
 public:
  // Microseconds since the Unix epoch.
  using Clock = std::function<std::int64_t()>;
  // A number drawn uniformly below 2^32.
  using Random = std::function<std::uint32_t()>;

  // The system clock and the system's secure random generator.
  NewRecordId();
  NewRecordId(Clock clock, Random random);

  // The unit, "-", the time in base 36, "-", the drawn number in base 36.
  [[nodiscard]] QString make(const QString& unit) const;

 private:
  Clock clock_;
  Random random_;
};

namespace new_record_id {

// Digits 0-9 then a-z, no padding.
[[nodiscard]] QString base36(std::uint64_t value);

}  // namespace new_record_id
