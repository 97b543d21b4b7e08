#pragma once

#include <QList>
#include <QString>

class QWidget;

namespace test_support {

// One place where a screen lets something other than the user's own act
// change a value, or loses the keyboard.
struct InputFinding {
  // w: a wheel notch over a drop-down, spin box, slider or calendar without
  // the focus changed its value, made it signal, took the focus or left the
  // form under it unscrolled; k: an arrow key in a group of choices, or an
  // arrow key or Enter on a closed drop-down, chose, signalled or closed the
  // window; t: after a Tab the focus stands out of view or only partly in it,
  // under something, draws nothing, or stays where it was; o: Tab reaches a
  // control after one that stands below or right of it; p: Space on a button
  // left the keyboard nowhere, on what is no enabled and shown control, out of
  // view, without its ring, or selected a field's text.
  char kind = 'w';
  QString widgetClass;
  QString objectName;
  QString detail;
};

// The input audit of the window `shown` belongs to (or of the dialog open
// over it, which holds the input), as it stands now; the screen is left as it
// was. `controls`, when given, receives how many controls were tried.
// `presses`: each enabled button is pressed too, on a copy of the process.
[[nodiscard]] QList<InputFinding> auditInput(QWidget* shown, int* controls = nullptr, bool presses = true);

// Whether the whole-suite input audit runs (KORVID_INPUT_AUDIT names its log).
[[nodiscard]] bool inputAuditOn();

// Audits a pictured screen and writes what it found to the log. Does nothing
// unless inputAuditOn().
void auditPicturedInput(QWidget* shown, const QString& pictureName);

// Marks the log as complete; the test program's main calls it at its end.
void finishInputAudit();

}  // namespace test_support
