#pragma once

#include <QAccessible>
#include <QWidget>

// Has assistive technology read `line` out now: a line that appears or
// changes by itself (a failure, what a wait is doing) while the user's eyes
// and focus are elsewhere.
inline void announceLine(QWidget* line) {
  QAccessibleEvent event(line, QAccessible::Alert);
  QAccessible::updateAccessibility(&event);
}
