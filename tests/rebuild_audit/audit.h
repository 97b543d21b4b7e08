#pragma once

#include <functional>
#include <memory>
#include <vector>

#include <QList>
#include <QString>

#include "place.h"

class QWidget;

namespace rebuild_audit {

// Something that reaches a screen after the user set a place on it: an
// answer of the vault or the service, or a change of the app around it.
struct Event {
  // "next page", "linked records", "related page", "versions", "refresh",
  // "rebuild", "font size"; the audit adds "theme" and "resize" itself.
  QString kind;
  // Brings the event about and waits until the screen took it in.
  std::function<void()> deliver;
  // The event lays text out anew: a scroll place holds while what stood at
  // the top of the view stays in it.
  bool reflow = false;
};

// One screen shown, loaded and ready for its place and its late events.
class Scene {
 public:
  virtual ~Scene() = default;
  // The screen; its window is the one resized and themed.
  [[nodiscard]] virtual QWidget* root() const = 0;

  PlaceSteps steps;
  std::vector<Event> events;
};

// A screen of the app the audit shows and delivers late events to.
struct View {
  QString name;
  std::function<std::unique_ptr<Scene>()> make;
};

[[nodiscard]] std::vector<View>& views();

// Adds a screen to the audit at start-up.
struct Enlist {
  explicit Enlist(View view) { views().push_back(std::move(view)); }
};

// A finding as the audit reports it.
struct Report {
  QString view;
  QString event;
  Finding finding;
};

struct Outcome {
  int events = 0;
  QList<Report> reports;
  // How many things the user had set before the first event.
  int placeSize = 0;
};

// Sets the place on the scene's screen, then delivers each event, and the
// theme and window size changes, checking after each that nothing the user
// set moved, closed or lost the focus.
[[nodiscard]] Outcome audit(const QString& view, Scene& scene);

}  // namespace rebuild_audit
