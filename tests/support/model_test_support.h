#pragma once

#include <functional>
#include <string>

#include <QByteArray>
#include <QCryptographicHash>
#include <QList>
#include <QString>

#include <gtest/gtest.h>

#include "app/common/errors.h"
#include "app/common/json.h"
#include "qt_printers.h"

namespace model_tests {

// One violation of a valid answer and the message it must fail with.
struct Violation {
  const char* name;
  std::function<void(Json&)> change;
  QString message;
};

// The message of the FormatError that `read` throws, or a test failure.
template <typename Read>
QString formatErrorOf(Read&& read) {
  try {
    (void)read();
  } catch (const FormatError& e) {
    return e.message();
  }
  ADD_FAILURE() << "no FormatError";
  return {};
}

// Applies each violation to a copy of the valid value and expects `read` to
// fail with its message.
template <typename Read>
void expectViolations(const Json& valid, const QList<Violation>& violations, Read&& read) {
  for (const Violation& violation : violations) {
    SCOPED_TRACE(violation.name);
    Json value = valid;
    violation.change(value);
    EXPECT_EQ(formatErrorOf([&] { return read(value); }), violation.message);
  }
}

// A JSON text of a test, read as the app reads JSON.
inline Json parse(const char* text) { return json::parse(std::string_view(text)); }

// The SHA-256 of the bytes in lowercase hex, as archives name their members'.
inline std::string sha256Of(const QByteArray& bytes) {
  return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().toStdString();
}

}  // namespace model_tests
