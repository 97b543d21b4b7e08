#pragma once

#include <optional>

#include <QWidget>

#include <qcoro/qcorotask.h>

#include "app/account/confirmation.h"

namespace confirmation_dialog {

// Opens the question as the kit's question dialog over `parent` and waits for
// its answer without a nested event loop. None when the dialog was dismissed or
// `parent` went away.
[[nodiscard]] QCoro::Task<std::optional<bool>> ask(QWidget* parent, ConfirmationRequest request);

// The asking function of a view: its dialogs open over `parent`.
[[nodiscard]] Confirm over(QWidget* parent);

}  // namespace confirmation_dialog
