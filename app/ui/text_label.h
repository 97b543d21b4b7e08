#pragma once

#include <optional>

#include <QString>
#include <Qt>

class QLabel;
class QWidget;
struct TextStyle;
enum class ColorRole;

// How a plain label looks beyond its text, built up from the default:
// `LabelLook().withStyle(theme.text.bodySmall).withKey(key)`.
struct LabelLook {
  // The theme text style whose font it takes; none keeps the inherited font.
  const TextStyle* style = nullptr;
  // Drawn in this role's colour of whichever theme is in effect.
  std::optional<ColorRole> color;
  // The object name tests and tools find it by.
  QString key;
  bool wrap = true;
  // How the text answers mouse and keyboard (selection, for copying); none
  // keeps the label's own.
  Qt::TextInteractionFlags interaction = Qt::NoTextInteraction;

  [[nodiscard]] LabelLook withStyle(const TextStyle& value) const {
    LabelLook look = *this;
    look.style = &value;
    return look;
  }
  [[nodiscard]] LabelLook withColor(ColorRole value) const {
    LabelLook look = *this;
    look.color = value;
    return look;
  }
  [[nodiscard]] LabelLook withKey(const QString& value) const {
    LabelLook look = *this;
    look.key = value;
    return look;
  }
  [[nodiscard]] LabelLook withoutWrap() const {
    LabelLook look = *this;
    look.wrap = false;
    return look;
  }
  [[nodiscard]] LabelLook withInteraction(Qt::TextInteractionFlags value) const {
    LabelLook look = *this;
    look.interaction = value;
    return look;
  }
};

// The one way the app puts text into a QLabel: the label never reads its text
// as rich text, since vault names, records and the service's messages reach
// the screen through it.
[[nodiscard]] QLabel* plainLabel(const QString& text, QWidget* parent = nullptr, const LabelLook& look = LabelLook());

// The common case: wrapping plain text in a theme text style.
[[nodiscard]] QLabel* styledLabel(const QString& text, const TextStyle& style, QWidget* parent = nullptr);

// The label's text drawn in the role's colour of whichever theme is in effect.
void setLabelColor(QLabel* label, ColorRole role);
