#pragma once

#include <QString>

class QScrollArea;
class QWidget;

// Helpers that fill and swap the content of a view's holders.
namespace content_views {
// Puts `view` into `holder` in place of what it held, which is deleted.
void replaceContent(QWidget* holder, QWidget* view);
// Lets a scroll area and the widget it holds show what lies behind them, so a
// panel's surface shows through in either theme.
void seeThrough(QScrollArea* scroll);
// A centred busy indicator filling a new widget named `key`.
[[nodiscard]] QWidget* busyPage(const QString& key, QWidget* parent);
}  // namespace content_views
