#pragma once

#include <QHash>
#include <QString>
#include <QWidget>

class QBoxLayout;

// Plain text that wraps and, past its last allowed line, ends in an ellipsis.
// Vault text is never read as markup here. A text of one line shows its line
// breaks as spaces.
class ElidedText final : public QWidget {
  Q_OBJECT
  // What it shows, for tools that read and try a screen's texts.
  Q_PROPERTY(QString text READ text WRITE setText)

 public:
  ElidedText(const QString& text, int maxLines, QWidget* parent = nullptr);

  void setText(const QString& text);
  [[nodiscard]] const QString& text() const { return text_; }
  void setMaxLines(int lines);
  // The whole text as the tooltip too, kept with every new text: for a name
  // that may be cut to the width it is given.
  void showTextAsTip();
  // The lines stand in the middle of the height the text is given instead of
  // at its top: for a title on a bar taller than its lines.
  void centreVertically();
  // The text as painted at `width`: the wrapped lines, the last one elided.
  [[nodiscard]] Q_INVOKABLE QStringList shownLines(int width) const;

  [[nodiscard]] bool hasHeightForWidth() const override { return true; }
  [[nodiscard]] int heightForWidth(int width) const override;
  [[nodiscard]] QSize sizeHint() const override;
  [[nodiscard]] QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void forgetHeights();

  QString text_;
  int maxLines_;
  bool textAsTip_ = false;
  bool centred_ = false;
  // Layouts ask for heights far more often than anything changes, and every
  // answer lays the text out anew.
  mutable QHash<int, int> heights_;
};

// Adds `text` to the column `layout`, centred in it and no wider than its
// preferred width. A layout item with a horizontal alignment is given its
// preferred width but only the height of its lines at the whole column's
// width, so a wrapped text narrower than its column would lose its last lines.
void addCentred(QBoxLayout* layout, ElidedText* text);
