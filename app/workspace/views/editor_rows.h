#pragma once

#include <functional>

#include <QString>
#include <QStringList>

class QWidget;

namespace editor_widgets {

// One row of the link and membership lists: a title with subtitle lines that
// starts a change when tapped (when `onTap` is set), and a close button with
// the tooltip when `onRemove` is set. The row's buttons are named `key` and
// `key` + "-remove", so that the keyboard's focus finds its way back to them
// when the rows are made anew.
QWidget* listRow(const QString& title, const QStringList& subtitles, const std::function<void()>& onTap,
                 const QString& removeTip, const std::function<void()>& onRemove, QWidget* parent,
                 const QString& key = QString());

}  // namespace editor_widgets
