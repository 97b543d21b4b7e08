#include "app/ui/collapsible_section.h"

#include <QToolButton>
#include <QVBoxLayout>

#include "app/ui/button_height.h"
#include "app/ui/exact_text.h"

CollapsibleSection::CollapsibleSection(const QString& title, QWidget* body, QWidget* parent)
    : QWidget(parent), toggle_(new QToolButton(this)), body_(body) {
  toggle_->setText(exact_text::buttonText(title));
  toggle_->setCheckable(true);
  toggle_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  toggle_->setArrowType(Qt::RightArrow);
  toggle_->setAutoRaise(true);
  toggle_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  button_height::fitContent(toggle_);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(toggle_);
  layout->addWidget(body_);
  body_->setVisible(false);
  connect(toggle_, &QToolButton::toggled, this, &CollapsibleSection::setExpanded);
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
