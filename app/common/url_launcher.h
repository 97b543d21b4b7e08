#pragma once

#include <functional>

#include <QUrl>

// Opens an address outside the app, in the user's default browser. Every
// screen that opens links takes one, so that tests see the address instead.
class UrlLauncher final {
 public:
  using Open = std::function<bool(const QUrl& address)>;

  // The desktop's own handler.
  UrlLauncher();
  explicit UrlLauncher(Open open) : open_(std::move(open)) {}

  // Whether the address could be handed on.
  bool operator()(const QUrl& address) const { return open_ && open_(address); }

 private:
  Open open_;
};
