#pragma once

#include <functional>

#include <QSize>

class QWidget;

namespace window_fit {

// Sets a dialog's size from the size of the window it opens over.
using Fit = std::function<void(QWidget* dialog, QSize window)>;

// Fits `dialog` to its parent's window now, again when it shows, and again
// whenever that window is resized, keeping it centred over the window while it shows: a dialog
// sized once would stay larger than a window made smaller under it. Nothing
// happens for a dialog without a parent.
void follow(QWidget* dialog, Fit fit);

}  // namespace window_fit
