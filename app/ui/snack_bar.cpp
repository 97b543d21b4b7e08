/*
 * Shows one message at a time in a bar laid over the bottom of its host, outside any layout of the
 * host. Both ways of showing set the callback, the buttons and the timer for their kind of
 * message, then go through present(), which fills in the text, places the bar and raises it. The
 * host's resizes and a change of the left inset place it again while it is visible. One label, one
 * callback and one timer serve every message, so each call has to undo what the previous one left.
 */
#include "app/ui/snack_bar.h"

#include <utility>

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTimer>

#include "app/ui/app_design.h"
#include "app/ui/app_icons.h"
#include "app/ui/exact_text.h"
#include "app/ui/theme_follow.h"
#include "app/ui/text_label.h"

SnackBar::SnackBar(QWidget* host) : QFrame(host) {
  setObjectName(QStringLiteral("snack-bar"));
  label_ = new TextLabel(QString(), this);
  label_->setObjectName(QStringLiteral("snack-bar-text"));
  // On the inverse surface, in either theme.
  setTextRole(label_, ColorRole::OnInverseSurface);
  action_ = new QPushButton(this);
  action_->setObjectName(QStringLiteral("snack-bar-action"));
  action_->setFlat(true);
  action_->setAutoDefault(false);
  // The inverse primary reads on the inverse surface in both themes.
  setTextRole(action_, ColorRole::InversePrimary);
  connect(action_, &QPushButton::clicked, this, [this] {
    // Hidden before the callback runs: hiding afterwards would also take away a message the
    // callback had just shown.
    hide();
    // Taken first: the action may show the next message.
    if (const std::function<void()> pressed = std::exchange(onAction_, nullptr)) {
      pressed();
    }
  });
  close_ = new QPushButton(this);
  close_->setObjectName(QStringLiteral("snack-bar-close"));
  close_->setToolTip(QStringLiteral("닫기"));
  close_->setAccessibleName(QStringLiteral("닫기"));
  close_->setFlat(true);
  close_->setAutoDefault(false);
  close_->setIcon(appIcon(AppIcon::Close, ColorRole::OnInverseSurface));
  close_->setIconSize(QSize(AppMetrics::kIconSize, AppMetrics::kIconSize));
  connect(close_, &QPushButton::clicked, this, [this] {
    onAction_ = nullptr;
    hide();
  });
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(16, 12, 16, 12);
  layout->addWidget(label_, 1);
  layout->addWidget(action_);
  layout->addWidget(close_);
  timer_ = new QTimer(this);
  timer_->setSingleShot(true);
  timer_->setInterval(kShowMs);
  connect(timer_, &QTimer::timeout, this, &QWidget::hide);
  // The bar's place is computed from the host's size, so it has to hear of the host's resizes;
  // `host` must not be null.
  host->installEventFilter(this);
  // An explicitly hidden child stays hidden when its parent is shown, so the bar waits for its
  // first message.
  hide();
}

void SnackBar::showMessage(const QString& text) {
  onAction_ = nullptr;
  action_->hide();
  close_->hide();
  present(text);
  // Starting a running timer restarts it, so a replacing message gets its full time.
  timer_->start();
}

void SnackBar::showAction(const QString& text, Action action) {
  onAction_ = std::move(action.onPressed);
  action_->setText(exact_text::buttonText(action.label));
  action_->show();
  close_->show();
  // A timeout left from an earlier plain message would otherwise hide this one.
  timer_->stop();
  present(text);
}

void SnackBar::present(const QString& text) {
  label_->setFont(AppDesign::current().text.bodyMedium.font());
  label_->setText(text);
  // The height depends on the font, the text and which buttons show, so placing comes after they
  // are set.
  place();
  show();
  raise();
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

void SnackBar::setLeftInset(int inset) {
  leftInset_ = std::max(0, inset);
  if (isVisible()) {
    place();
  }
}

void SnackBar::place() {
  const QWidget* host = parentWidget();
  const int room = std::max(0, host->width() - leftInset_);
  // With a host 1000 wide and an inset of 300, room is 700 and the width min(560, 652) = 560, so
  // the bar starts at 300 + 70 = 370. The inner max keeps the width from going negative in a very
  // narrow host.
  const int width = std::min(kMaxWidth, std::max(0, room - 2 * kBottomMargin));
  // heightForWidth() is -1 when nothing in the layout trades width for height; the size hint
  // serves then.
  const int height = heightForWidth(width) > 0 ? heightForWidth(width) : sizeHint().height();
  setGeometry(leftInset_ + (room - width) / 2, host->height() - height - kBottomMargin, width, height);
}
