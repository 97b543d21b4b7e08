#include "app/ui/thin_bars.h"

#include <QFrame>
#include <QProgressBar>

#include "app/ui/theme_follow.h"

namespace {

// The theme draws bars without text this thin; the limit keeps a bar thin
// before it is polished too.
constexpr int kBusyBarHeight = 4;

}  // namespace

QProgressBar* busyBar(QWidget* parent, const QString& key) {
  auto* bar = new QProgressBar(parent);
  bar->setRange(0, 0);
  bar->setTextVisible(false);
  bar->setMaximumHeight(kBusyBarHeight);
  if (!key.isEmpty()) {
    bar->setObjectName(key);
  }
  return bar;
}

QFrame* divider(QWidget* parent, std::optional<ColorRole> color) {
  auto* line = new QFrame(parent);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Plain);
  if (color) {
    setTextRole(line, *color);
  }
  return line;
}
