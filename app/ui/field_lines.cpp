#include "app/ui/field_lines.h"

#include <algorithm>
#include <cmath>

#include <QAbstractTextDocumentLayout>
#include <QEvent>
#include <QFontMetricsF>
#include <QPlainTextEdit>
#include <QPointer>
#include <QResizeEvent>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

namespace field_lines {

namespace {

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
    // document keeps its margin above the first line and below the last.
    const int height =
        static_cast<int>(std::ceil(shown + 2 * field_->document()->documentMargin())) + 2 * field_->frameWidth();
    if (field_->minimumHeight() != height || field_->maximumHeight() != height) {
      field_->setFixedHeight(height);
    }
  }

  QPointer<QPlainTextEdit> field_;
  int least_;
  int most_;
  bool pending_ = false;
};

}  // namespace

void fit(QPlainTextEdit* field, int least, int most) {
  field->setProperty(kLeast, least);
  field->setProperty(kMost, most);
  new Fitter(field, least, most);
}

}  // namespace field_lines
