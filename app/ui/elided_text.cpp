#include "app/ui/elided_text.h"

#include "app/ui/exact_text.h"

#include <algorithm>

#include <QBoxLayout>
#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QRegularExpression>
#include <QTextLayout>

#include "app/ui/plain_tooltip.h"
#include "app/ui/theme_follow.h"

namespace {

// A width at which nothing sensible fits still lays out one character a line.
constexpr int kMinWidth = 8;
// Widths whose height is kept; a window being resized asks for many.
constexpr int kKnownHeights = 16;

// Elides `text` to no more than `width`: Qt's eliding can overshoot by a
// pixel or two where the ellipsis is wider than the run it replaces.
QString elidedWithin(const QFontMetricsF& metrics, const QString& text, int width) {
  QString elided = metrics.elidedText(text, Qt::ElideRight, width);
  for (qreal room = width; metrics.horizontalAdvance(elided) > width && room > 0;) {
    room -= std::max<qreal>(1, metrics.horizontalAdvance(elided) - width);
    elided = metrics.elidedText(text, Qt::ElideRight, room);
  }
  return elided;
}

// Where a line ends in a text: CR LF counts as one break.
const QRegularExpression& lineBreaks() {
  static const QRegularExpression breaks(QStringLiteral("\r\n|[\r\n\u2028\u2029]"));
  return breaks;
}

}  // namespace

ElidedText::ElidedText(const QString& text, int maxLines, QWidget* parent)
    : QWidget(parent), text_(text), maxLines_(std::max(1, maxLines)) {
  // Painted by hand in the palette's text colour: the theme's style sheet
  // gives it the content colour of whichever theme is in effect.
  setTextRole(this, ColorRole::OnSurface);
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  setToolTip(QString());
}

void ElidedText::setText(const QString& text) {
  if (text == text_) {
    return;
  }
  text_ = text;
  if (textAsTip_) {
    setPlainToolTip(this, text_);
  }
  forgetHeights();
  updateGeometry();
  update();
}

void ElidedText::setMaxLines(int lines) {
  maxLines_ = std::max(1, lines);
  forgetHeights();
  updateGeometry();
  update();
}

void ElidedText::showTextAsTip() {
  textAsTip_ = true;
  setPlainToolTip(this, text_);
}

QStringList ElidedText::shownLines(int width) const {
  width = std::max(width, kMinWidth);
  QStringList lines;
  const QFontMetricsF metrics(font());
  // Each paragraph wraps on its own; the line budget runs across them. A line
  // or paragraph separator ends a line as a line feed does. A text of one
  // line is one paragraph whose breaks read as spaces, cut only where the
  // width runs out.
  const QStringList paragraphs = maxLines_ == 1 ? QStringList{exact_text::oneLine(text_)} : text_.split(lineBreaks());
  // A word wider than the line breaks where it must instead of running past
  // the edge.
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  for (int p = 0; p < paragraphs.size() && lines.size() < maxLines_; ++p) {
    QTextLayout layout(paragraphs[p], font());
    layout.setTextOption(option);
    layout.beginLayout();
    while (true) {
      QTextLine line = layout.createLine();
      if (!line.isValid()) {
        break;
      }
      line.setLineWidth(width);
      const QString part = paragraphs[p].mid(line.textStart(), line.textLength());
      if (lines.size() == maxLines_ - 1) {
        // The last allowed line takes the rest of the text and elides it.
        const QString rest = paragraphs[p].mid(line.textStart());
        const bool more = p + 1 < paragraphs.size();
        QString last = elidedWithin(metrics, rest, width);
        if (more && last == rest) {
          last = elidedWithin(metrics, rest + QStringLiteral("…"), width);
        }
        lines << last;
        break;
      }
      // A wrapped line keeps the spaces it broke at, which show nothing; the
      // paragraph's own indent shows and stays.
      qsizetype end = part.size();
      while (end > 0 && part[end - 1].isSpace()) {
        --end;
      }
      lines << part.left(end);
    }
    layout.endLayout();
  }
  return lines;
}

int ElidedText::heightForWidth(int width) const {
  if (const auto known = heights_.constFind(width); known != heights_.constEnd()) {
    return *known;
  }
  const int count = std::max<int>(1, static_cast<int>(shownLines(width).size()));
  const int height = static_cast<int>(std::ceil(QFontMetricsF(font()).lineSpacing() * count));
  if (heights_.size() >= kKnownHeights) {
    heights_.clear();
  }
  heights_.insert(width, height);
  return height;
}

void ElidedText::forgetHeights() { heights_.clear(); }

QSize ElidedText::sizeHint() const {
  const QFontMetricsF metrics(font());
  qreal natural = 0;
  if (maxLines_ == 1) {
    natural = metrics.horizontalAdvance(exact_text::oneLine(text_));
  } else {
    // The widest of the paragraphs that can show, each on lines of its own.
    const QStringList paragraphs = text_.split(lineBreaks());
    for (qsizetype p = 0; p < std::min<qsizetype>(paragraphs.size(), maxLines_); ++p) {
      natural = std::max(natural, metrics.horizontalAdvance(paragraphs[p]));
    }
  }
  const int width = std::min(static_cast<int>(std::ceil(natural)), 480);
  return {width, heightForWidth(width)};
}

QSize ElidedText::minimumSizeHint() const {
  const int line = static_cast<int>(std::ceil(QFontMetricsF(font()).lineSpacing()));
  // A text that never grows past its preferred width needs at least the
  // height of its lines at that width, also where a layout does not ask for
  // its height at the width it gives (a window's least size).
  if ((sizePolicy().horizontalPolicy() & QSizePolicy::GrowFlag) == 0) {
    return {kMinWidth, std::max(line, heightForWidth(sizeHint().width()))};
  }
  return {kMinWidth, line};
}

void ElidedText::centreVertically() {
  centred_ = true;
  update();
}

void ElidedText::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setPen(palette().color(foregroundRole()));
  painter.setFont(font());
  const QFontMetricsF metrics(font());
  const QStringList lines = shownLines(width());
  // The last line needs no leading below it.
  const qreal block = metrics.lineSpacing() * lines.size() - metrics.leading();
  qreal y = metrics.ascent() + (centred_ ? std::max<qreal>(0, (height() - block) / 2) : 0);
  for (const QString& line : lines) {
    painter.drawText(QPointF(0, y), line);
    y += metrics.lineSpacing();
  }
}

void ElidedText::changeEvent(QEvent* event) {
  if (event->type() == QEvent::FontChange) {
    forgetHeights();
    updateGeometry();
  }
  QWidget::changeEvent(event);
}

void addCentred(QBoxLayout* layout, ElidedText* text) {
  QSizePolicy narrow = text->sizePolicy();
  narrow.setHorizontalPolicy(QSizePolicy::Maximum);
  text->setSizePolicy(narrow);
  auto* row = new QHBoxLayout();
  row->setContentsMargins(0, 0, 0, 0);
  row->addStretch(1);
  row->addWidget(text);
  row->addStretch(1);
  layout->addLayout(row);
}
