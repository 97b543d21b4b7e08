#include "app/ui/bottom_sheet_host.h"

#include <memory>
#include <utility>

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>

#include "app/common/signal_wait.h"
#include "app/ui/app_design.h"
#include "app/ui/content_views.h"
#include "app/ui/focus_ring.h"

namespace {

// Takes the first result the host gives after a sheet opened and says so
// once: later results (a sheet opened and closed again before the wait
// resumed) are another sheet's. It lives in the waiting frame, so the wait
// always ends and never resumes twice.
class SheetEnd final : public QObject {
  Q_OBJECT

 public:
  explicit SheetEnd(BottomSheetHost* host) {
    connect(host, &BottomSheetHost::finished, this, [this](const QVariant& result) {
      if (!over) {
        over = true;
        this->result = result;
        emit ended();
      }
    });
  }

  bool over = false;
  QVariant result;

 signals:
  void ended();
};

}  // namespace

BottomSheetHost::BottomSheetHost(QWidget* parent) : QWidget(parent), frame_(new QScrollArea(this)) {
  setObjectName(QStringLiteral("bottom-sheet-host"));
  // The frame is no stop of its own: Tab goes round the sheet's controls.
  frame_->setFocusPolicy(Qt::NoFocus);
  frame_->setFrameShape(QFrame::NoFrame);
  frame_->setWidgetResizable(true);
  frame_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  content_views::seeThrough(frame_);
  content_views::keepFocusInView(this);
  // Holds the focus for a sheet that has no control (yet), so that Escape
  // still reaches it.
  setFocusPolicy(Qt::ClickFocus);
  parent->installEventFilter(this);
  hide();
}

BottomSheetHost::~BottomSheetHost() {
  // Waiters resume with a dismissal; their own guards tell them the screen is gone.
  if (sheet_) {
    emit finished(QVariant());
  }
}

QCoro::Task<QVariant> BottomSheetHost::open(QWidget* sheet) {
  if (sheet_) {
    finish(QVariant());
  }
  opener_ = focus_return::remember();
  const auto end = std::make_unique<SheetEnd>(this);
  frame_->setWidget(sheet);
  content_views::seeThrough(frame_);
  sheet_ = sheet;
  place();
  show();
  raise();
  sheet->show();
  const QList<QWidget*> controls = stops();
  if (controls.isEmpty()) {
    setFocus(Qt::PopupFocusReason);
  } else {
    focus_ring::giveFocus(controls.constFirst());
  }
  if (!end->over) {
    co_await signal_wait::next(end.get(), &SheetEnd::ended);
  }
  co_return end->result;
}

void BottomSheetHost::finish(const QVariant& result) {
  if (!sheet_) {
    return;
  }
  QWidget* closing = sheet_;
  sheet_.clear();
  // Back to the opener before the sheet hides, so that the focus does not
  // pass through whatever follows the sheet (and scroll to it) on its way.
  focus_return::giveBack(std::exchange(opener_, {}));
  // Out of the frame, so that a newer sheet does not delete it at once.
  frame_->takeWidget();
  closing->setParent(this);
  closing->hide();
  closing->deleteLater();
  hide();
  emit finished(result);
}

bool BottomSheetHost::event(QEvent* event) {
  // Escape closes the sheet, before any shortcut of the screen under it.
  if (event->type() == QEvent::ShortcutOverride && sheet_ && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
    event->accept();
    return true;
  }
  return QWidget::event(event);
}

void BottomSheetHost::keyPressEvent(QKeyEvent* event) {
  if (sheet_ && event->key() == Qt::Key_Escape) {
    finish(QVariant());
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

QList<QWidget*> BottomSheetHost::stops() const {
  QList<QWidget*> found;
  if (!sheet_) {
    return found;
  }
  for (QWidget* at = sheet_->nextInFocusChain(); at != sheet_; at = at->nextInFocusChain()) {
    if (sheet_->isAncestorOf(at) && at->isVisible() && at->isEnabled() &&
        (at->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && at->focusProxy() == nullptr) {
      found.append(at);
    }
  }
  return found;
}

bool BottomSheetHost::focusNextPrevChild(bool next) {
  if (!sheet_) {
    return QWidget::focusNextPrevChild(next);
  }
  const QList<QWidget*> controls = stops();
  if (controls.isEmpty()) {
    setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
  }
  const auto count = controls.size();
  const auto at = controls.indexOf(QApplication::focusWidget());
  const auto to = at < 0 ? (next ? 0 : count - 1) : (at + (next ? 1 : count - 1)) % count;
  controls.at(to)->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
  return true;
}

bool BottomSheetHost::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parent() && event->type() == QEvent::Resize && isVisible()) {
    place();
  }
  return QWidget::eventFilter(watched, event);
}

void BottomSheetHost::mousePressEvent(QMouseEvent* event) {
  if (sheet_ && !frame_->geometry().contains(event->position().toPoint())) {
    finish(QVariant());
  }
}

void BottomSheetHost::paintEvent(QPaintEvent*) {
  const ColorScheme& colors = AppDesign::current().colors;
  QPainter painter(this);
  painter.fillRect(rect(), withOpacity(colors.scrim, kScrimOpacity));
  if (!sheet_) {
    return;
  }
  // The sheet's surface: the dialogs' surface, its top corners rounded, no
  // shadow (nothing in the theme is raised). The sheet's content sits on it.
  const QRectF box = frame_->geometry();
  const qreal r = AppMetrics::kDialogRadius;
  QPainterPath surface;
  surface.moveTo(box.left(), box.bottom() + 1);
  surface.lineTo(box.left(), box.top() + r);
  surface.arcTo(QRectF(box.left(), box.top(), 2 * r, 2 * r), 180, -90);
  surface.lineTo(box.right() + 1 - r, box.top());
  surface.arcTo(QRectF(box.right() + 1 - 2 * r, box.top(), 2 * r, 2 * r), 90, -90);
  surface.lineTo(box.right() + 1, box.bottom() + 1);
  surface.closeSubpath();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(colors.surfaceContainerLow);
  painter.drawPath(surface);
}

void BottomSheetHost::place() {
  setGeometry(parentWidget()->rect());
  if (!sheet_) {
    return;
  }
  const int width = std::min(kMaxSheetWidth, this->width());
  // A sheet whose height follows its width (wrapped text) is asked at the
  // width it gets; its size hint answers for some other width.
  const int wanted = sheet_->hasHeightForWidth() ? sheet_->heightForWidth(width) : sheet_->sizeHint().height();
  const int height = std::min(wanted, this->height());
  // Below the least height its rows need, the frame scrolls the sheet.
  frame_->setGeometry((this->width() - width) / 2, this->height() - height, width, height);
}

#include "bottom_sheet_host.moc"
