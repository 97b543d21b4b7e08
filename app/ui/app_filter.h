#pragma once

#include <QCoreApplication>

namespace app_filter {

// Puts one application-wide event filter of type `Filter` (constructed with
// the application as its parent) in place: a second call, or a call before
// the application exists, does nothing. Says whether this call put it there.
template <typename Filter>
bool installOnce() {
  static Filter* filter = nullptr;
  QCoreApplication* app = QCoreApplication::instance();
  if (filter != nullptr || app == nullptr) {
    return false;
  }
  filter = new Filter(app);
  app->installEventFilter(filter);
  return true;
}

}  // namespace app_filter
