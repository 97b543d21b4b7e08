#pragma once

#include <optional>

#include <QFont>
#include <QHash>
#include <QLabel>
#include <QString>
#include <QStringList>
#include <Qt>

class QTextDocument;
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

// A plain-text label that wraps at word boundaries and, only where one word is
// wider than its line, inside that word, so a long name, path or address never
// runs past the label's edge nor makes every layout above it as wide as the
// word. A text whose words all fit its line is laid out and painted by QLabel
// itself; `text()` stays the text it was given.
class TextLabel : public QLabel {
  Q_OBJECT

 public:
  explicit TextLabel(const QString& text, QWidget* parent = nullptr);

  // The lines the label paints when it is `width` wide, each without the
  // spaces that end it, for tools that check what a screen shows.
  [[nodiscard]] Q_INVOKABLE QStringList shownLines(int width) const;

  [[nodiscard]] int heightForWidth(int width) const override;
  [[nodiscard]] QSize sizeHint() const override;
  [[nodiscard]] QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  struct Laid {
    QStringList lines;
    // Each line's top and height, from the text's top.
    QList<qreal> tops;
    QList<qreal> heights;
    int height = 0;
  };

  // Whether the label lays its text out itself: a wrapping plain text.
  [[nodiscard]] bool breaksWords() const;
  // The widest piece of the text that QLabel would not break.
  [[nodiscard]] qreal widestWord() const;
  // Whether a line `textWidth` wide must break inside a word.
  [[nodiscard]] bool mustBreak(int textWidth) const;
  [[nodiscard]] Laid layOut(int textWidth) const;
  // Where the text goes inside the label, as QLabel places it.
  [[nodiscard]] QRect textRoom(const QRect& rect) const;
  // What a size adds to the text's own: margins, indent and contents margins.
  [[nodiscard]] QSize extra() const;
  // QLabel's own document, for a label whose text can be selected.
  [[nodiscard]] QTextDocument* document() const;
  // Lets QLabel's document break inside a word, after QLabel has laid it out.
  void letDocumentBreak(int width) const;
  void forgetIfChanged() const;

  mutable QString measuredText_;
  mutable QFont measuredFont_;
  mutable qreal widest_ = -1;
  mutable QHash<int, int> heights_;
};

// The one way the app puts text into a QLabel: the label never reads its text
// as rich text, since vault names, records and the service's messages reach
// the screen through it. A wrapping label is a TextLabel.
[[nodiscard]] QLabel* plainLabel(const QString& text, QWidget* parent = nullptr, const LabelLook& look = LabelLook());

// The common case: wrapping plain text in a theme text style.
[[nodiscard]] QLabel* styledLabel(const QString& text, const TextStyle& style, QWidget* parent = nullptr);

// The label's text drawn in the role's colour of whichever theme is in effect.
void setLabelColor(QLabel* label, ColorRole role);

// Assistive technology reads the label as a heading. Only a wrapping label
// (plainLabel's or styledLabel's by default) can be one.
void markAsHeading(QLabel* label);
