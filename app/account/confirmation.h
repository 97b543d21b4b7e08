#pragma once

#include <functional>
#include <optional>

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

// A line of a question set apart from its text, in its own type: a name the
// question is about, or a detail of what it acts on.
struct ConfirmationLine {
  enum class Look { Body, TitleSmall, TitleMedium };
  QString text;
  Look look = Look::Body;
};

// A question a panel asks before it acts. The view answers it with the
// confirmation dialog; tests answer it themselves.
struct ConfirmationRequest {
  QString title;
  QString text;
  QString cancelLabel;
  QString confirmLabel;
  // The confirming button's key.
  QString confirmKey;
  // The cancelling button's key, where it has one.
  QString cancelKey = {};
  // Lines above the text and below it.
  QList<ConfirmationLine> above = {};
  QList<ConfirmationLine> below = {};
};

// True for the confirming button, false for the cancelling one, none when the
// dialog was dismissed otherwise.
using Confirm = std::function<QCoro::Task<std::optional<bool>>(ConfirmationRequest)>;
