/*
 * Passes the question on to open_editors::letAllGo and hands back its answer, keeping no state
 * between calls.
 */
#include "app/shell/editor_dismissal_guard.h"

#include "app/workspace/state/open_editors.h"

QCoro::Task<bool> EditorDismissalGuard::requestDismissal() {
  const bool dismissed = co_await open_editors::letAllGo();
  co_return dismissed;
}

namespace editor_guard {

EditorDismissalGuard& editorDismissalGuard() {
  static EditorDismissalGuard guard;
  return guard;
}

}  // namespace editor_guard
