#pragma once

#include <functional>

#include <QString>
#include <QStringList>

class QWidget;

namespace editor_widgets {

// One row of the link and membership lists: a title with subtitle lines that
// starts a change when tapped (when `onTap` is set), and a close button with
// the tooltip when `onRemove` is set.
QWidget* listRow(const QString& title, const QStringList& subtitles, const std::function<void()>& onTap,
                 const QString& removeTip, const std::function<void()>& onRemove, QWidget* parent);

}  // namespace editor_widgets
