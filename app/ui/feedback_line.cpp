/*
 * Lays out two icons and a message label once, then reports each outcome by switching which icon
 * is visible and recolouring the label, so nothing is rebuilt between reports.
 */
#include "app/ui/feedback_line.h"

#include <QHBoxLayout>
#include <QLabel>

#include "app/ui/app_design.h"
#include "app/ui/app_icons.h"
#include "app/ui/live_line.h"
#include "app/ui/text_label.h"
#include "app/ui/theme_follow.h"

namespace {

constexpr int kIconSize = 18;
constexpr int kGap = 6;

QLabel* iconOf(AppIcon shape, ColorRole role, const QString& name, QWidget* parent) {
  auto* icon = new QLabel(parent);
  icon->setFixedSize(kIconSize, kIconSize);
  setThemedPixmap(icon, shape, role, kIconSize);
  icon->setAccessibleName(name);
  return icon;
}

}  // namespace

FeedbackLine::FeedbackLine(QWidget* parent) : QWidget(parent) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(kGap);
  errorIcon_ = iconOf(AppIcon::Error, ColorRole::Error, QStringLiteral("오류"), this);
  doneIcon_ = iconOf(AppIcon::CheckCircle, ColorRole::OnSurfaceVariant, QStringLiteral("완료"), this);
  row->addWidget(errorIcon_, 0, Qt::AlignTop);
  row->addWidget(doneIcon_, 0, Qt::AlignTop);
  message_ = styledLabel(QString(), AppDesign::current().text.bodySmall, this);
  row->addWidget(message_, 1);
  // An explicit hide keeps the line out of sight when its parent is shown, until showFeedback
  // calls show().
  hide();
}

void FeedbackLine::showFeedback(bool error, const QString& message) {
  // Compared before the members below are overwritten. A hidden line counts as changed, so the
  // same failure reported again after clearFeedback is announced again, while a repeat on a line
  // still showing is not.
  const bool changed = isHidden() || error != error_ || message_->text() != message;
  error_ = error;
  errorIcon_->setVisible(error);
  doneIcon_->setVisible(!error);
  // icon() chooses by error_, so error_ has to be set first.
  const QString kind = icon()->accessibleName();
  setLabelColor(message_, error ? ColorRole::Error : ColorRole::OnSurfaceVariant);
  message_->setText(message);
  message_->setAccessibleName(kind + QStringLiteral(": ") + message);
  show();
  if (changed) {
    announceLine(message_);
  }
}

void FeedbackLine::clearFeedback() {
  hide();
  message_->clear();
  message_->setAccessibleName(QString());
}
