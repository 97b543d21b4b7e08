#include "app/ui/field_lines.h"

#include <algorithm>
#include <cmath>

#include <QAbstractTextDocumentLayout>
#include <QEvent>
#include <QFontMetricsF>
#include <QPlainTextEdit>
#include <QPointer>
#include <QResizeEvent>
#include <QScrollArea>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

namespace field_lines {

namespace {

// Room kept around the caret when the form scrolls to it.
constexpr int kCaretRoom = 8;

// Watches one field and sets its height. The field's own handlers see a font
// or style change after its filters do, so the height follows those once the
// handlers have run.
class Fitter final : public QObject {
 public:
  Fitter(QPlainTextEdit* field, int least, int most) : QObject(field), field_(field), least_(least), most_(most) {
    field->installEventFilter(this);
    // An edit is laid out by the time it is told, so the field is as tall as
    // its text before anyone looks; the layout's own later changes (a block
    // laid out while the field paints) are followed once that is done.
    connect(field->document(), &QTextDocument::contentsChanged, this, &Fitter::fit);
    connect(field->document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            &Fitter::fitLater);
    // Typing moves the caret; the form around the field follows it.
    connect(field, &QPlainTextEdit::cursorPositionChanged, this, &Fitter::followLater);
    fit();
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == field_) {
      switch (event->type()) {
        case QEvent::FontChange:
        case QEvent::StyleChange:
        case QEvent::Polish:
        case QEvent::Show:
          fitLater();
          break;
        case QEvent::FocusIn:
          // Tab shows the field's top; its caret may lie lower.
          followLater();
          break;
        case QEvent::Resize:
          // A new width wraps the text anew; a new height is this fitter's own.
          if (static_cast<QResizeEvent*>(event)->oldSize().width() != field_->width()) {
            fitLater();
          }
          break;
        default:
          break;
      }
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  void fitLater() {
    if (pending_) {
      return;
    }
    pending_ = true;
    QMetaObject::invokeMethod(
        this, [this] { fit(); }, Qt::QueuedConnection);
  }

  void followLater() {
    if (following_ || field_ == nullptr || !field_->hasFocus()) {
      return;
    }
    following_ = true;
    QMetaObject::invokeMethod(
        this, [this] { follow(); }, Qt::QueuedConnection);
  }

  // Scrolls every scroll area the field lies in so that its caret shows: a
  // field taller than the form it grows in would otherwise take the typing
  // out of sight below the form's edge. Once the field has its new height:
  // a caret on a new line lies below the old one.
  void follow() {
    following_ = false;
    if (field_ == nullptr || !field_->hasFocus()) {
      return;
    }
    const QRect caret = field_->cursorRect();
    for (QWidget* up = field_->parentWidget(); up != nullptr && !up->isWindow(); up = up->parentWidget()) {
      auto* area = qobject_cast<QScrollArea*>(up);
      if (area == nullptr || area->widget() == nullptr || !area->widget()->isAncestorOf(field_)) {
        continue;
      }
      const QPoint centre = field_->viewport()->mapTo(area->widget(), caret.center());
      area->ensureVisible(centre.x(), centre.y(), caret.width() / 2 + kCaretRoom, caret.height() / 2 + kCaretRoom);
    }
  }

  // The height of one line as the field lays it out: the first line of its
  // first block, or the font's line when nothing is laid out yet.
  [[nodiscard]] qreal lineHeight() const {
    const QTextBlock first = field_->document()->firstBlock();
    (void)field_->document()->documentLayout()->blockBoundingRect(first);
    if (first.layout() != nullptr && first.layout()->lineCount() > 0) {
      return first.layout()->lineAt(0).height();
    }
    return std::ceil(QFontMetricsF(field_->document()->defaultFont()).lineSpacing());
  }

  // The text's height, counted no further than `enough`: a long text costs no
  // more than the lines the field can show.
  [[nodiscard]] qreal textHeight(qreal enough) const {
    QTextDocument* document = field_->document();
    QAbstractTextDocumentLayout* layout = document->documentLayout();
    // The last block keeps the document's margin below it.
    qreal height = -document->documentMargin();
    for (QTextBlock block = document->firstBlock(); block.isValid() && height < enough; block = block.next()) {
      height += layout->blockBoundingRect(block).height();
    }
    return height;
  }

  void fit() {
    pending_ = false;
    if (field_ == nullptr) {
      return;
    }
    field_->ensurePolished();
    const qreal line = lineHeight();
    const qreal shown = std::clamp(textHeight(most_ * line), least_ * line, most_ * line);
    // The frame's width holds the style sheet's border and padding; the
    // document keeps its margin above the first line and below the last. The
    // field counts its last line as shown only where its viewport is a pixel
    // taller than the lines and margins: one pixel less and it scrolls by a
    // line, and the wheel hides the first.
    const int height =
        static_cast<int>(std::ceil(shown + 2 * field_->document()->documentMargin())) + 1 + 2 * field_->frameWidth();
    if (field_->minimumHeight() != height || field_->maximumHeight() != height) {
      field_->setFixedHeight(height);
    }
  }

  QPointer<QPlainTextEdit> field_;
  int least_;
  int most_;
  bool pending_ = false;
  bool following_ = false;
};

}  // namespace

void fit(QPlainTextEdit* field, int least, int most) {
  field->setProperty(kLeast, least);
  field->setProperty(kMost, most);
  new Fitter(field, least, most);
}

}  // namespace field_lines
