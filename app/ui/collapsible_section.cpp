#include "app/ui/collapsible_section.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/ui/app_panel.h"
#include "app/ui/button_height.h"
#include "app/ui/exact_text.h"

namespace {

// The leading icon's size and its gap to the title row, as a section
// heading's.
constexpr int kIconSize = 18;
constexpr int kIconGap = 2;

}  // namespace

CollapsibleSection::CollapsibleSection(const QString& title, QWidget* body, QWidget* parent)
    : QWidget(parent), titleRow_(new QHBoxLayout()), toggle_(new QToolButton(this)), body_(body) {
  toggle_->setText(exact_text::buttonText(title));
  toggle_->setCheckable(true);
  toggle_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  toggle_->setArrowType(Qt::RightArrow);
  toggle_->setAutoRaise(true);
  toggle_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  button_height::fitContent(toggle_);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  titleRow_->setContentsMargins(0, 0, 0, 0);
  titleRow_->setSpacing(kIconGap);
  titleRow_->addWidget(toggle_);
  layout->addLayout(titleRow_);
  layout->addWidget(body_);
  body_->setVisible(false);
  connect(toggle_, &QToolButton::toggled, this, &CollapsibleSection::setExpanded);
}

void CollapsibleSection::setLeadingIcon(AppIcon icon) {
  if (icon_ == nullptr) {
    icon_ = new AppIconBox(icon, kIconSize, this);
    icon_->installEventFilter(this);
    titleRow_->insertWidget(0, icon_, 0, Qt::AlignVCenter);
  }
  icon_->setIcon(icon);
}

bool CollapsibleSection::eventFilter(QObject* watched, QEvent* event) {
  if (watched == icon_ && event->type() == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton &&
      icon_->rect().contains(static_cast<QMouseEvent*>(event)->position().toPoint())) {
    toggle_->click();
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

void CollapsibleSection::setExpanded(bool expanded) {
  if (expanded == expanded_) {
    return;
  }
  expanded_ = expanded;
  toggle_->setChecked(expanded);
  toggle_->setArrowType(expanded ? Qt::DownArrow : Qt::RightArrow);
  body_->setVisible(expanded);
  emit expandedChanged(expanded);
}
