#include "app/shell/editor_dismissal_guard.h"

QCoro::Task<bool> EditorDismissalGuard::requestDismissal() { co_return true; }

namespace editor_guard {

EditorDismissalGuard& editorDismissalGuard() {
  static EditorDismissalGuard guard;
  return guard;
}

}  // namespace editor_guard
