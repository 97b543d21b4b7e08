/*
 * Paints a rounded message box over the bottom of its host and hides it when a single-shot timer
 * runs out. showMessage() restyles, fills, places and shows the box; an event filter on the host
 * places it again when the host is resized.
 */
#include "app/shell/snack_bar.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QTimer>

#include "app/shell/app_design.h"

SnackBar::SnackBar(QWidget* host) : QFrame(host) {
  setObjectName(QStringLiteral("snack-bar"));
  label_ = new QLabel(this);
  label_->setObjectName(QStringLiteral("snack-bar-text"));
  // Markup in a message shows literally.
  label_->setTextFormat(Qt::PlainText);
  label_->setWordWrap(true);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(16, 12, 16, 12);
  layout->addWidget(label_);
  timer_ = new QTimer(this);
  timer_->setSingleShot(true);
  timer_->setInterval(kShowMs);
  connect(timer_, &QTimer::timeout, this, &QWidget::hide);
  host->installEventFilter(this);
  hide();
}

void SnackBar::showMessage(const QString& text) {
  const AppTheme& theme = AppDesign::current();
  // The theme's style sheet colours every label; the inverse surface needs its own.
  label_->setStyleSheet(QStringLiteral("color: %1;").arg(theme.colors.onInverseSurface.name()));
  label_->setFont(theme.text.bodyMedium.font());
  label_->setText(text);
  place();
  show();
  raise();
  // start() restarts a running timer: a second message at 3000 ms stays until 7000 ms.
  timer_->start();
}

QString SnackBar::text() const { return label_->text(); }

bool SnackBar::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parent() && event->type() == QEvent::Resize && isVisible()) {
    place();
  }
  return QFrame::eventFilter(watched, event);
}

void SnackBar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(AppDesign::current().colors.inverseSurface);
  painter.drawRoundedRect(rect(), AppMetrics::kControlRadius, AppMetrics::kControlRadius);
}

void SnackBar::place() {
  const QWidget* host = parentWidget();
  // A host 1000 wide gives min(560, 952) = 560 at x = 220; one 400 wide gives 352 at x = 24.
  const int width = std::min(kMaxWidth, std::max(0, host->width() - 2 * kBottomMargin));
  // heightForWidth() is -1 when the layout has no height-for-width; the size hint steps in.
  const int height = heightForWidth(width) > 0 ? heightForWidth(width) : sizeHint().height();
  setGeometry((host->width() - width) / 2, host->height() - height - kBottomMargin, width,
              height);
}
