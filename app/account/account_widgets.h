#pragma once

#include <QString>

class QFrame;
class QLabel;
class QProgressBar;
class QWidget;
struct TextStyle;

// Small pieces every account panel builds from.
namespace account_widgets {

// Plain, wrapping text: account screens show outside text (names, e-mail
// addresses, the service's messages), which is never read as rich text.
[[nodiscard]] QLabel* text(const QString& value, const TextStyle& style, QWidget* parent,
                           const QString& key = QString());
// The same in the theme's error colour, announced to assistive technology.
[[nodiscard]] QLabel* errorText(const QString& value, QWidget* parent, const QString& key);
// A thin progress bar without an end.
[[nodiscard]] QProgressBar* progress(QWidget* parent, const QString& key = QString());
[[nodiscard]] QFrame* divider(QWidget* parent);

}  // namespace account_widgets
