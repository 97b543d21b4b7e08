/*
 * Paints a push button whose text lines are cut to the present width, while the button's own text
 * stays whole. Since only the painted copy is shortened, size hints and the tooltip still work
 * from the full text, and widening the button brings the words back.
 */
#include "app/ui/eliding_button.h"

#include <algorithm>

#include <QEvent>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QTextDocument>
#include <QToolTip>

namespace {

// A button's text as it reads: "&&" is one "&", a lone "&" marks a mnemonic.
QString readText(const QString& text) {
  QString read;
  read.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    // Skips the marker and takes the next character as it is: "&Save && exit" reads "Save & exit".
    // A "&" at the very end has nothing to mark and is kept.
    if (text[i] == u'&' && i + 1 < text.size()) {
      ++i;
    }
    read.append(text[i]);
  }
  return read;
}

const QString kEllipsis = QStringLiteral("\u2026");

}  // namespace

ElidingButton::ElidingButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {
  // Its least width, not its words, is what a layout must give it.
  setSizePolicy(QSizePolicy::Preferred, sizePolicy().verticalPolicy());
}

int ElidingButton::faceWidth() const {
  const int textWidth = fontMetrics().size(Qt::TextShowMnemonic, text()).width();
  return std::max(0, sizeHint().width() - textWidth);
}

QSize ElidingButton::minimumSizeHint() const {
  const QSize hint = sizeHint();
  // The smaller of the two, so a text narrower than an ellipsis does not push the least width
  // above the preferred one.
  return {std::min(hint.width(), faceWidth() + fontMetrics().horizontalAdvance(kEllipsis)), hint.height()};
}

QString ElidingButton::shownText() const {
  const int room = width() - faceWidth();
  QStringList lines = text().split(u'\n');
  for (QString& line : lines) {
    const QString read = readText(line);
    if (fontMetrics().horizontalAdvance(read) > room) {
      // The cut line is shown as it reads, its "&" doubled back.
      line = fontMetrics().elidedText(read, Qt::ElideRight, std::max(0, room)).replace(u'&', QStringLiteral("&&"));
    }
  }
  return lines.join(u'\n');
}

// Lines that fit are returned untouched, mnemonics included, so a difference means a cut.
bool ElidingButton::elided() const { return shownText() != text(); }

bool ElidingButton::event(QEvent* event) {
  if (event->type() == QEvent::ToolTip && toolTip().isEmpty() && elided()) {
    // Converted because a tooltip would otherwise render text that looks like markup.
    QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), Qt::convertFromPlainText(readText(text())), this);
    return true;
  }
  return QPushButton::event(event);
}

void ElidingButton::paintEvent(QPaintEvent*) {
  QStylePainter painter(this);
  QStyleOptionButton option;
  initStyleOption(&option);
  option.text = shownText();
  painter.drawControl(QStyle::CE_PushButton, option);
}
