#include "app/ui/text_label.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QTextOption>

#include "app/ui/app_design.h"
#include "app/ui/theme_follow.h"

namespace {

// The least line, in average characters, that a label keeps for a word it
// breaks: a label narrower than that asks for it.
constexpr int kLeastLine = 10;
// Widths whose height is kept; a window being resized asks for many.
constexpr int kKnownHeights = 16;

// The text as QPainter lays plain text out: a CR reads as a space and a line
// feed as a line separator.
QString paintedText(const QString& text) {
  QString shown = text;
  for (QChar& c : shown) {
    if (c == u'\r') {
      c = u' ';
    } else if (c == u'\n') {
      c = QChar::LineSeparator;
    }
  }
  return shown;
}

QString withoutEndSpaces(QString line) {
  while (!line.isEmpty() && line.back().isSpace()) {
    line.chop(1);
  }
  return line;
}

// Set on a label that assistive technology reads as a heading.
constexpr char kHeadingProperty[] = "accessibleHeading";

class HeadingAccessible final : public QAccessibleWidget {
 public:
  explicit HeadingAccessible(QLabel* label) : QAccessibleWidget(label, QAccessible::Heading) {}

  [[nodiscard]] QString text(QAccessible::Text kind) const override {
    if (kind == QAccessible::Name && widget()->accessibleName().isEmpty()) {
      return static_cast<const QLabel*>(widget())->text();
    }
    return QAccessibleWidget::text(kind);
  }
};

// Asked with each class name of an object from its own class up, before Qt's
// own answer for QLabel: a wrapping label is asked as a TextLabel first.
QAccessibleInterface* headingAccessible(const QString& key, QObject* object) {
  if (key == QLatin1String("TextLabel") && object->property(kHeadingProperty).toBool()) {
    return new HeadingAccessible(static_cast<QLabel*>(object));
  }
  return nullptr;
}

QTextOption wrapOption(const QFont& font, QTextOption::WrapMode mode) {
  QTextOption option;
  option.setWrapMode(mode);
  // Tabs stop where QPainter's plain text stops them.
  option.setTabStopDistance(QFontMetricsF(font).horizontalAdvance(u'x') * 8);
  return option;
}

}  // namespace

TextLabel::TextLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
  setTextFormat(Qt::PlainText);
  setWordWrap(true);
}

bool TextLabel::breaksWords() const { return wordWrap() && textFormat() == Qt::PlainText && !text().isEmpty(); }

void TextLabel::forgetIfChanged() const {
  if (text() != measuredText_ || font() != measuredFont_) {
    measuredText_ = text();
    measuredFont_ = font();
    widest_ = -1;
    heights_.clear();
  }
}

qreal TextLabel::widestWord() const {
  forgetIfChanged();
  if (widest_ < 0) {
    // At no width at all, each line holds one piece that cannot break.
    QTextLayout layout(paintedText(text()), font());
    layout.setTextOption(wrapOption(font(), QTextOption::WordWrap));
    qreal widest = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
      line.setLineWidth(0);
      widest = std::max(widest, line.naturalTextWidth());
    }
    layout.endLayout();
    widest_ = widest;
  }
  return widest_;
}

bool TextLabel::mustBreak(int textWidth) const { return breaksWords() && widestWord() > textWidth; }

TextLabel::Laid TextLabel::layOut(int textWidth) const {
  Laid laid;
  const QString shown = paintedText(text());
  QTextLayout layout(shown, font());
  layout.setTextOption(
      wrapOption(font(), wordWrap() ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::ManualWrap));
  // Lines stand on whole pixels, a leading apart, as QPainter sets them.
  const qreal leading = QFontMetricsF(font()).leading();
  qreal y = 0;
  layout.beginLayout();
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(std::max(textWidth, 1));
    y = std::ceil(y + leading);
    const qreal height = line.ascent() + line.descent();
    laid.tops.append(y);
    laid.heights.append(height);
    laid.lines.append(withoutEndSpaces(shown.mid(line.textStart(), line.textLength())));
    y += height;
  }
  layout.endLayout();
  laid.height = static_cast<int>(std::ceil(y));
  return laid;
}

QRect TextLabel::textRoom(const QRect& contents) const {
  QRect room = contents.adjusted(margin(), margin(), -margin(), -margin());
  const Qt::Alignment align = QStyle::visualAlignment(layoutDirection(), alignment());
  int shift = indent();
  if (shift < 0 && frameWidth() > 0) {
    shift = fontMetrics().horizontalAdvance(u'x') / 2 - margin();
  }
  if (shift > 0) {
    room.adjust(align.testFlag(Qt::AlignLeft) ? shift : 0, align.testFlag(Qt::AlignTop) ? shift : 0,
                align.testFlag(Qt::AlignRight) ? -shift : 0, align.testFlag(Qt::AlignBottom) ? -shift : 0);
  }
  return room;
}

QSize TextLabel::extra() const {
  int across = 2 * margin();
  int down = across;
  const Qt::Alignment align = QStyle::visualAlignment(layoutDirection(), alignment());
  int shift = indent();
  if (shift < 0 && frameWidth() > 0) {
    shift = fontMetrics().horizontalAdvance(u'x') - 2 * margin();
  }
  if (shift > 0) {
    across += (align & (Qt::AlignLeft | Qt::AlignRight)) ? shift : 0;
    down += (align & (Qt::AlignTop | Qt::AlignBottom)) ? shift : 0;
  }
  const QMargins contents = contentsMargins();
  return {across + contents.left() + contents.right(), down + contents.top() + contents.bottom()};
}

QTextDocument* TextLabel::document() const {
  // QLabel keeps a document of its own only for a text that can be selected.
  return findChild<QTextDocument*>();
}

void TextLabel::letDocumentBreak(int width) const {
  QTextDocument* shown = document();
  if (shown == nullptr) {
    return;
  }
  // QLabel sets its document's wrapping again whenever it lays a changed text
  // out, which asking it for a height does first.
  static_cast<void>(QLabel::heightForWidth(width));
  QTextOption option = shown->defaultTextOption();
  if (option.wrapMode() != QTextOption::WrapAtWordBoundaryOrAnywhere) {
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    shown->setDefaultTextOption(option);
  }
}

QStringList TextLabel::shownLines(int width) const {
  const int textWidth = std::max(1, width - extra().width());
  const QTextDocument* shown = document();
  if (shown == nullptr) {
    return layOut(textWidth).lines;
  }
  // A copy of QLabel's document, laid out as the label lays its own out.
  const std::unique_ptr<QTextDocument> copy(shown->clone());
  QTextOption option = shown->defaultTextOption();
  if (wordWrap()) {
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  }
  copy->setDefaultTextOption(option);
  copy->setDefaultFont(shown->defaultFont());
  copy->setDocumentMargin(shown->documentMargin());
  copy->setTextWidth(wordWrap() ? textWidth : -1);
  static_cast<void>(copy->size());
  QStringList lines;
  for (QTextBlock block = copy->begin(); block.isValid(); block = block.next()) {
    const QTextLayout* layout = block.layout();
    for (int i = 0; i < layout->lineCount(); ++i) {
      const QTextLine line = layout->lineAt(i);
      lines.append(withoutEndSpaces(block.text().mid(line.textStart(), line.textLength())));
    }
  }
  return lines;
}

int TextLabel::heightForWidth(int width) const {
  width = std::max(width, minimumWidth());
  if (!mustBreak(width - extra().width())) {
    return QLabel::heightForWidth(width);
  }
  if (document() != nullptr) {
    letDocumentBreak(width);
    return QLabel::heightForWidth(width);
  }
  const int textWidth = width - extra().width();
  int height = 0;
  if (const auto known = heights_.constFind(textWidth); known != heights_.constEnd()) {
    height = *known;
  } else {
    height = layOut(textWidth).height;
    if (heights_.size() >= kKnownHeights) {
      heights_.clear();
    }
    heights_.insert(textWidth, height);
  }
  return std::max(height + extra().height(), minimumHeight());
}

QSize TextLabel::sizeHint() const {
  // QLabel's own first try: a line of about 80 characters.
  const int wide = std::min(fontMetrics().averageCharWidth() * 80, maximumWidth());
  if (!mustBreak(wide - extra().width())) {
    return QLabel::sizeHint();
  }
  return QSize(wide, heightForWidth(wide)).expandedTo(minimumSize());
}

QSize TextLabel::minimumSizeHint() const {
  const QSize own = QLabel::minimumSizeHint();
  if (!breaksWords()) {
    return own;
  }
  const int least = fontMetrics().averageCharWidth() * kLeastLine + extra().width();
  const int word = static_cast<int>(std::ceil(widestWord())) + extra().width();
  if (word <= least && document() == nullptr) {
    return own;
  }
  return QSize(std::min(word, least), own.height()).expandedTo(minimumSize());
}

void TextLabel::paintEvent(QPaintEvent* event) {
  const QRect room = textRoom(contentsRect());
  if (!mustBreak(room.width())) {
    QLabel::paintEvent(event);
    return;
  }
  if (document() != nullptr) {
    letDocumentBreak(width());
    QLabel::paintEvent(event);
    return;
  }
  // Each line drawn as QLabel draws its plain text, in its colours, enabled
  // or not, where its alignment puts it.
  QPainter painter(this);
  drawFrame(&painter);
  QStyleOption option;
  option.initFrom(this);
  const Laid laid = layOut(room.width());
  const Qt::Alignment align = QStyle::visualAlignment(layoutDirection(), alignment());
  qreal top = room.top();
  if (align.testFlag(Qt::AlignBottom)) {
    top += room.height() - laid.height;
  } else if (align.testFlag(Qt::AlignVCenter)) {
    top += (room.height() - laid.height) / 2.0;
  }
  const int across = static_cast<int>(align & (Qt::AlignLeft | Qt::AlignRight | Qt::AlignHCenter)) | Qt::AlignTop;
  for (qsizetype i = 0; i < laid.lines.size(); ++i) {
    const QRect line(room.left(), static_cast<int>(std::floor(top + laid.tops[i])), room.width(),
                     static_cast<int>(std::ceil(laid.heights[i])));
    style()->drawItemText(&painter, line, across, option.palette, isEnabled(), laid.lines[i], foregroundRole());
  }
}

QLabel* plainLabel(const QString& text, QWidget* parent, const LabelLook& look) {
  QLabel* label = look.wrap ? new TextLabel(text, parent) : new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(look.wrap);
  if (look.style != nullptr) {
    label->setFont(look.style->font());
  }
  if (look.color) {
    setTextRole(label, *look.color);
  }
  if (!look.key.isEmpty()) {
    label->setObjectName(look.key);
  }
  if (look.interaction != Qt::NoTextInteraction) {
    label->setTextInteractionFlags(look.interaction);
  }
  return label;
}

QLabel* styledLabel(const QString& text, const TextStyle& style, QWidget* parent) {
  return plainLabel(text, parent, LabelLook().withStyle(style));
}

void setLabelColor(QLabel* label, ColorRole role) { setTextRole(label, role); }

void markAsHeading(QLabel* label) {
  static const bool installed = (QAccessible::installFactory(headingAccessible), true);
  Q_UNUSED(installed);
  label->setProperty(kHeadingProperty, true);
  // Qt asks for a label's accessible face as soon as its text is set, and
  // keeps the one it made: that one goes, and the next ask makes the heading.
  QAccessibleInterface* made = QAccessible::queryAccessibleInterface(label);
  if (made != nullptr && made->role() != QAccessible::Heading) {
    QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
  }
}
