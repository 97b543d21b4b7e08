#pragma once

#include <qcoro/qcorotask.h>

// Decides whether open editors may be dismissed when the window closes: an
// editor that holds what the user typed and has not saved asks the user
// first, and the window closes only when every one lets go. With none open,
// or none holding anything, the answer is true at once.
class EditorDismissalGuard final {
 public:
  [[nodiscard]] QCoro::Task<bool> requestDismissal();
};

namespace editor_guard {

// The one guard of the run, made on first use.
[[nodiscard]] EditorDismissalGuard& editorDismissalGuard();

}  // namespace editor_guard
