/*
 * Keeps one program-wide list of editors in opening order and asks them one by one, newest first,
 * stopping at the first refusal.
 */
#include "app/workspace/state/open_editors.h"

#include <algorithm>
#include <utility>
#include <vector>

#include <QObject>
#include <QPointer>

namespace open_editors {

namespace {

struct Editor {
  // Becomes null when the editor is destroyed, so editors need not sign off; add and letAllGo drop
  // such entries.
  QPointer<QObject> object;
  LetGo letGo;
};

std::vector<Editor>& editors() {
  static std::vector<Editor> open;
  return open;
}

void forgetClosed() {
  std::erase_if(editors(), [](const Editor& editor) { return editor.object.isNull(); });
}

}  // namespace

void add(QObject* editor, LetGo letGo) {
  forgetClosed();
  editors().push_back({editor, std::move(letGo)});
}

QCoro::Task<bool> letAllGo() {
  forgetClosed();
  // A copy: editors open and close while the user is asked.
  std::vector<Editor> asked = editors();
  std::reverse(asked.begin(), asked.end());
  for (const Editor& editor : asked) {
    // This editor may have closed while an earlier one was asking.
    if (editor.object.isNull()) {
      continue;
    }
    const LetGo letGo = editor.letGo;
    const bool lets = co_await letGo();
    if (!lets) {
      co_return false;
    }
  }
  co_return true;
}

}  // namespace open_editors
