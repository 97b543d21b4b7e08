#pragma once

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

class QLayout;
class QScrollArea;
class QVBoxLayout;
class QWidget;

// Helpers that fill, empty and swap the content of a view's holders.
namespace content_views {

// How `emptyLayout` lets the old widgets go.
enum class Removal {
  // Deleted at once.
  now,
  // Hidden and nameless at once (they and everything in them give up their
  // object names, so a lookup by name finds only the new widgets), deleted
  // from the event loop: for a rebuild that a press inside one of them started.
  later,
};

// Takes every item out of `layout`, deleting its widgets and its nested
// layouts with what they hold.
void emptyLayout(QLayout* layout, Removal removal);

// Puts `view` into `holder` in place of what it held, which is deleted later.
void replaceContent(QWidget* holder, QWidget* view);
// Lets a scroll area and the widget it holds show what lies behind them, so a
// panel's surface shows through in either theme.
void seeThrough(QScrollArea* scroll);
// Keeps the keyboard on the control of the same object name while a holder's
// widgets are made anew, so that a control pressed with the keyboard keeps the
// focus instead of sending it back to the window's first control. Call
// `remember` before the old widgets go and `restore` once the new ones are in.
class FocusKeeper {
 public:
  explicit FocusKeeper(QWidget* holder) : holder_(holder) {}
  void remember();
  void restore();
  // The keyboard waits for that control, which was not there or could not
  // take it at the last `restore`: it is on nothing, the holder, or the
  // control the kit's rule gave it to in the meantime.
  [[nodiscard]] bool waiting() const;
  // The control the focus waits for is not coming back (the action it
  // started made it go): the focus goes on to the control that now stands
  // where it stood (the first after the nearest one before it that is still
  // there), else to the nearest before it, shows it, and stops waiting.
  // Nothing happens while that control is still there.
  void moveOn();

 private:
  // On the holder or a part of it that no key reaches.
  [[nodiscard]] bool parkedIn(const QWidget* focused) const;

  QWidget* holder_;
  // The control to keep the focus on; empty when the focus is elsewhere.
  QString key_;
  // Some of that control showed when it was remembered.
  bool showed_ = false;
  // The named controls that stood after it and before it, nearest first.
  QStringList after_;
  QStringList before_;
};

// Puts the controls inside `holder` into the window's Tab order where the
// holder stands, keeping their order among themselves. Qt adds a new widget
// at the end of its window's Tab order, so without this the rows of a list
// made anew would be reached only after everything else on the screen. Call it
// once the new widgets are in.
void orderTabs(QWidget* holder);
// Puts the controls inside `holders` into the window's Tab order one holder
// after another, as listed, right after the nearest control before `within`
// (which holds them all), each holder's controls keeping their order among
// themselves; a holder that is itself a control stands in its own place. For
// a screen whose parts stand in the chain out of reading order: made in
// another order, or made anew since.
void orderTabs(QWidget* within, const QList<QWidget*>& holders);
// Puts `controls`, which stand inside `holder`, into the window's Tab order
// in the order given, where the holder stands.
void placeTabs(QWidget* holder, const QList<QWidget*>& controls);

// Scrolls each scroll area inside `holder` that holds the focused control,
// innermost first, until the control shows, whichever way the focus came (Tab
// into a list from outside it, a dialog's own Tab order, a control given the
// focus by code). Qt scrolls an area only for a Tab that starts inside it.
void keepFocusInView(QWidget* holder);

// Hands the keyboard from `from`, a control that is about to hide (a "more"
// whose list came to its end), to `to`, which takes its place. The scroll
// areas holding `to` bring it into view only when `from` showed: the keyboard
// the user left out of view does not take the place the user scrolled to.
void handFocusOn(QWidget* from, QWidget* to);
// Some of `widget` shows in its window: its rectangle cut by every parent's.
[[nodiscard]] bool showsInWindow(const QWidget* widget);
// Scrolls each scroll area holding `widget` until it shows, once the layouts
// waiting in the event loop have placed it: a "more" pressed by key stays
// under the keyboard while its page's rows come in above it.
void bringIntoViewLater(QWidget* widget);

// A centred busy indicator filling a new widget named `key`.
[[nodiscard]] QWidget* busyPage(const QString& key, QWidget* parent);

// A frameless scroll area holding a column of widgets that takes the area's
// width and scrolls up and down only.
struct ScrollingColumn {
  QScrollArea* area;
  QWidget* column;
  QVBoxLayout* layout;
};
// The area is named `key` where one is given.
[[nodiscard]] ScrollingColumn scrollingColumn(QWidget* parent, const QString& key = QString());
// A scrolling column for a dialog's content, on the dialog's own surface: the
// dialog grows with the column, up to two thirds of the screen's height, and
// the column scrolls when the dialog has less room than it needs. While it
// scrolls, Tab reaches the area and the keys that page through a text scroll it.
[[nodiscard]] ScrollingColumn dialogBody(QWidget* parent);
// A scrolling column on its holder's surface that asks for its whole height,
// as a dialog's body does, but gives way down to `leastHeight` where its
// window has less room, and scrolls: for a strip over a screen that must not
// make the window taller than the user set it.
[[nodiscard]] ScrollingColumn givingWayBody(QWidget* parent, int leastHeight);
// Makes `area`, the scrolling body of a dialog laid out by hand, read by
// keyboard as `dialogBody`'s is: no stop for Tab while it shows all it holds,
// a stop while it scrolls, and the dialog opens with the keyboard on its
// first control. Call it once the controls are in the area.
void keyboardBody(QScrollArea* area);

}  // namespace content_views
