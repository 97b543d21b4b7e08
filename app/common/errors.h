#pragma once

#include <exception>
#include <stdexcept>
#include <string>

#include <QString>

// Two families of failure. A Failure is expected: the app catches it and shows
// its text. A MisuseError is a programming error: no screen catches it, so it
// reaches the one handler of detached tasks unchanged.

class Failure : public std::exception {
 public:
  explicit Failure(QString message);

  [[nodiscard]] const QString& message() const { return message_; }
  // The text a screen shows for this failure.
  [[nodiscard]] virtual QString text() const { return message_; }
  [[nodiscard]] const char* what() const noexcept override { return what_.c_str(); }

 private:
  QString message_;
  std::string what_;
};

// Text or data that does not have the expected form.
class FormatError : public Failure {
 public:
  using Failure::Failure;
  [[nodiscard]] QString text() const override;
};

class MisuseError : public std::logic_error {
 public:
  explicit MisuseError(const QString& text);
  [[nodiscard]] QString text() const { return QString::fromUtf8(what()); }
};

// An invalid argument: the parameter's name, what is wrong, and the value.
class ArgumentError : public MisuseError {
 public:
  ArgumentError(const QString& name, const QString& message, const QString& value);

  [[nodiscard]] const QString& name() const { return name_; }
  [[nodiscard]] const QString& message() const { return message_; }
  [[nodiscard]] const QString& value() const { return value_; }

 private:
  QString name_;
  QString message_;
  QString value_;
};

// An operation called in a state that does not allow it.
class StateError : public MisuseError {
 public:
  explicit StateError(const QString& message);
};

// An operation that this system or configuration cannot carry out.
class UnsupportedError : public MisuseError {
 public:
  explicit UnsupportedError(const QString& message);
};
