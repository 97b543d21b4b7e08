#pragma once

#include <string>

#include <QString>

#include "app/common/errors.h"

// An argument refused with a sentence written for the user. Screens show a
// failure's text, so its text is that sentence alone: the parameter's name,
// the value and the programmer's framing would reach the user otherwise.
class ArgumentRefusal final : public ArgumentError {
 public:
  ArgumentRefusal(const QString& name, const QString& message, const QString& value)
      : ArgumentError(name, message, value), told_(message.toStdString()) {}

  [[nodiscard]] const char* what() const noexcept override { return told_.c_str(); }

 private:
  std::string told_;
};
