#pragma once

#include <QList>
#include <QString>

class QWidget;

namespace test_support {

// One fault the screen audit sees on one widget.
struct ScreenFinding {
  // a: text cut without an ellipsis; b: a widget outside its parent or over a
  // sibling; c: a scroll area or box smaller than what it holds; d: a control
  // a keyboard cannot reach or see; e: a style sheet that cannot apply; f: text
  // in a type that is not one of the theme's text styles; g: a multi-line
  // field that shows another number of lines than it holds within its range.
  char kind = 'a';
  QString widgetClass;
  QString objectName;
  QString detail;
};

struct ScreenAuditOptions {
  // Checks that move the focus and compare pictures (d: focus shown) run only
  // when asked: once a screen, not at every size.
  bool focus = true;
  // Style sheet selectors are looked at (e).
  bool styleSheets = true;
};

// Checks a to g on every visible widget of `root`'s window as it stands now.
// `widgets`, when given, receives how many widgets were looked at.
[[nodiscard]] QList<ScreenFinding> auditWidgets(QWidget* root, const ScreenAuditOptions& options = {},
                                                int* widgets = nullptr);

// The whole audit of the screen `shown` belongs to, as auditPicturedScreen
// does it, returning what it finds; `widgets` receives how many were looked at.
[[nodiscard]] QList<ScreenFinding> auditScreen(QWidget* shown, int* widgets = nullptr);

// Whether the whole-suite audit runs (KORVID_SCREEN_AUDIT names its log).
[[nodiscard]] bool screenAuditOn();

// The whole audit of a pictured screen: with vault and user texts made
// hostile, at its own size, at 700 px wide and at short heights, together with
// the dialogs and menus open over it. Findings not excused in the tool go to
// the log; the screen is left as it was. Does nothing unless screenAuditOn().
void auditPicturedScreen(QWidget* shown, const QString& pictureName);

// Marks the log as complete; the test program's main calls it at its end.
void finishScreenAudit();

// Shared with the other audits of pictured screens: the log of the audit
// whose variable (naming the logs' folder) is `variable`, one per program and
// per shard when the audit splits the program's tests (KORVID_AUDIT_SHARD).
[[nodiscard]] QString auditLogPath(const char* variable);
// Delivers what is posted
// until no layout asks to be laid out again.
void settleLayouts();
// Shared with the other audits: sends a key to `window` as the keyboard would
// before a Tab, so that the app takes the next focus as the keyboard's own.
void pressKeyFirst(QWidget* window);

}  // namespace test_support
