#pragma once

#include <functional>

#include <qcoro/qcorotask.h>

class QObject;

// The editor dialogs open now, each with the way it asks the user before it
// lets go of what the user typed and has not saved. The window's close guard
// goes through them before the window may close.
namespace open_editors {

// Answers true when the editor holds nothing unsaved, or the user lets it go.
using LetGo = std::function<QCoro::Task<bool>()>;

// `editor` takes part until it is destroyed.
void add(QObject* editor, LetGo letGo);

// Asks the open editors, the last opened first, and stops at the first that
// keeps its text: true when every one lets go, at once when none is open.
[[nodiscard]] QCoro::Task<bool> letAllGo();

}  // namespace open_editors
