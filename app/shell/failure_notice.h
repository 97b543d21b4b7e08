#pragma once

#include <functional>

#include "app/ui/text_label.h"

// The text of the latest failure that nobody awaited, as a plain line at the
// top of the window, until the shell has a banner of its own. Hidden until the
// first failure.
class FailureNotice final : public TextLabel {
  Q_OBJECT

 public:
  static constexpr int kPadding = 12;

  explicit FailureNotice(QWidget* parent = nullptr);

  void showFailure(const QString& text);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// Makes `notice` show every failure that escapes a detached task, or a channel
// handler or reply callback of the engine, for as long as the notice exists.
void installFailureReporter(FailureNotice* notice);
// The same with any receiver of the failure's text, for as long as `context`
// exists.
void installFailureReporter(QObject* context, std::function<void(const QString&)> show);
