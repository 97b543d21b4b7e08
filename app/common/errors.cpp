/*
 * Builds the texts of both exception families, putting a fixed prefix before the message where the
 * type has one.
 */
#include "app/common/errors.h"

// what_ is made from message_, which is declared, and so initialized, first.
Failure::Failure(QString message) : message_(std::move(message)), what_(message_.toStdString()) {}

QString FormatError::text() const { return QStringLiteral("FormatException: ") + message(); }

MisuseError::MisuseError(const QString& text) : std::logic_error(text.toStdString()) {}

// All three values go into one arg() call, so a "%1" inside a value is not replaced again.
ArgumentError::ArgumentError(const QString& name, const QString& message, const QString& value)
    : MisuseError(QStringLiteral("Invalid argument(s) (%1): %2: %3").arg(name, message, value)),
      name_(name),
      message_(message),
      value_(value) {}

StateError::StateError(const QString& message) : MisuseError(QStringLiteral("Bad state: ") + message) {}

UnsupportedError::UnsupportedError(const QString& message)
    : MisuseError(QStringLiteral("Unsupported operation: ") + message) {}
