#pragma once

#include <qcoro/qcorotask.h>

// Decides whether open editors may be dismissed when the window closes. Editors
// keep their own drafts, so closing never waits on them: the answer is true.
class EditorDismissalGuard final {
 public:
  [[nodiscard]] QCoro::Task<bool> requestDismissal();
};

namespace editor_guard {

// The one guard of the run, made on first use.
[[nodiscard]] EditorDismissalGuard& editorDismissalGuard();

}  // namespace editor_guard
