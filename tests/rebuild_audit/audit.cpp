#include "audit.h"

#include <QWidget>

#include "app/ui/app_design.h"

namespace rebuild_audit {
namespace {

// The window narrows and shortens this much, staying in the layout it had.
constexpr int kNarrower = 120;
constexpr int kShorter = 90;

void run(const QString& view, Scene& scene, const Event& event, Outcome& outcome) {
  const Place before = Place::read(scene.root());
  event.deliver();
  settle();
  for (const Finding& finding : before.compare(scene.root(), event.reflow)) {
    outcome.reports.append({view, event.kind, finding});
  }
  ++outcome.events;
}

}  // namespace

std::vector<View>& views() {
  static std::vector<View> all;
  return all;
}

Outcome audit(const QString& view, Scene& scene) {
  Outcome outcome;
  setPlace(scene.root(), scene.steps);
  outcome.placeSize = Place::read(scene.root()).userSet();
  for (const Event& event : scene.events) {
    run(view, scene, event, outcome);
  }
  QWidget* window = scene.root()->window();
  const Event theme{QStringLiteral("theme"), [window] {
                      for (Brightness brightness : {Brightness::Dark, Brightness::Light}) {
                        AppDesign::install(window, AppDesign::theme(brightness));
                        settle();
                      }
                    }};
  run(view, scene, theme, outcome);
  const QSize size = window->size();
  const Event resize{QStringLiteral("resize"),
                     [window, size] { window->resize(size.width() - kNarrower, size.height() - kShorter); }, true};
  run(view, scene, resize, outcome);
  window->resize(size);
  settle();
  return outcome;
}

}  // namespace rebuild_audit
