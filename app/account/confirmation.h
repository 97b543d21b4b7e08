#pragma once

#include <functional>
#include <optional>

#include <QString>

#include <qcoro/qcorotask.h>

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
};

// True for the confirming button, false for the cancelling one, none when the
// dialog was dismissed otherwise.
using Confirm = std::function<QCoro::Task<std::optional<bool>>(ConfirmationRequest)>;
