#pragma once

#include <functional>
#include <vector>

#include <QList>
#include <QPoint>
#include <QPointer>
#include <QString>

class QAbstractScrollArea;
class QWidget;

// What a user sets on a screen (scroll places, pages, open sections, open
// dialogs and sheets, the focus, the text typed into fields), read back from
// the widgets as they stand, and compared after something arrives late.
namespace rebuild_audit {

// One thing the user set that a late event moved, closed or lost.
struct Finding {
  // "moved": a scroll place or a page; "closed": a section, find bar, dialog
  // or sheet; "focus": the control that had the keyboard; "text": what was
  // typed into a field.
  QString kind;
  QString detail;
};

// Delivers what is posted, the layouts that ask again and the zero-time
// timers, until the screen stands still.
void settle();

// Types `text` into the focused-or-not `field` as the keyboard would, one
// character a key press, whatever its script.
void typeInto(QWidget* field, const QString& text);

// How the audit sets a place on a screen before its late events.
struct PlaceSteps {
  // Opens what only this screen knows how to open (a find bar, a sheet).
  std::function<void()> open;
  // The control the keyboard goes to; the deepest named control when empty.
  QString focusKey;
  // Opens a dialog over the screen, last: it takes the keyboard.
  std::function<void()> openDialog;
};

// Sets a place on the screen `root` shows, as a user would: what only the
// screen opens, every paged document two pages on with a line number typed
// into its jump field, every closed section opened, the focus on a control
// deep in the screen, every scroll area half way down, then the screen's own
// dialog.
void setPlace(QWidget* root, const PlaceSteps& steps);

// The place the user has on the screen `root` shows and on the windows open
// over it, as it stands now.
class Place {
 public:
  static Place read(QWidget* root);

  // What moved, closed or was lost since the place was read. `reflow`: the
  // event lays the text out anew (a font size, a window size), so a scroll
  // place holds while what stood at the top stays in view.
  [[nodiscard]] QList<Finding> compare(QWidget* root, bool reflow) const;

  // How many things the user set: areas scrolled away from their top, open
  // sections, pages, typed fields, dialogs and sheets, the focus. An audit
  // that set nothing audits nothing.
  [[nodiscard]] int userSet() const;

 private:
  struct Scroll {
    QPointer<QAbstractScrollArea> area;
    QString key;
    int value = 0;
    // The first named widget at the top of the viewport, where it stands.
    QString anchor;
    int anchorTop = 0;
  };
  struct Section {
    QPointer<QWidget> widget;
    QString key;
    bool open = false;
  };
  struct Window {
    QPointer<QWidget> window;
    QString key;
    QPointer<QWidget> focus;
    QString focusKey;
    // Where the focused control stood in the content of the innermost scroll
    // area holding it: a control that hid once its job was done (a "more"
    // whose list came to its end) hands the keyboard on to the one that now
    // stands there (the first row the last page brought).
    QPointer<QWidget> focusContent;
    QPoint focusAt;
  };
  struct Field {
    QPointer<QWidget> widget;
    QString key;
    QString text;
  };
  struct Page {
    QPointer<QWidget> widget;
    QString key;
    int page = 0;
  };

  std::vector<Scroll> scrolls_;
  std::vector<Section> sections_;
  std::vector<Window> windows_;
  std::vector<Field> fields_;
  std::vector<Page> pages_;
  QPointer<QWidget> sheet_;
  bool sheetOpen_ = false;
};

}  // namespace rebuild_audit
