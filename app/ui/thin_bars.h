#pragma once

#include <optional>

#include <QString>

class QFrame;
class QProgressBar;
class QWidget;
enum class ColorRole;

// A thin bar without an end, shown while something loads; `key` names it.
[[nodiscard]] QProgressBar* busyBar(QWidget* parent = nullptr, const QString& key = QString());

// A plain one-pixel rule between blocks, in the role's colour of whichever
// theme is in effect where one is given.
[[nodiscard]] QFrame* divider(QWidget* parent, std::optional<ColorRole> color = std::nullopt);
