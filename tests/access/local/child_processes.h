#pragma once

#include <QList>
#include <QString>

namespace access_test {

// The processes whose parent is this test process, zombies included.
[[nodiscard]] QList<qint64> childProcessIds();

// Whether a process with this id exists.
[[nodiscard]] bool processExists(qint64 pid);

// Sets an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const QString& value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  bool had_;
  QByteArray old_;
};

}  // namespace access_test
