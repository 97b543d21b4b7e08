/*
 * A title button over a body widget, both following one open flag. A click toggles the button,
 * whose signal runs setExpanded; a call from code enters there too and checks the button itself.
 * The open state shows as the button's own arrow until setIcon is first called, then as a chevron
 * inside the button.
 */
#include "app/ui/collapsible_section.h"

#include <QHBoxLayout>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/ui/app_design.h"
#include "app/ui/app_panel.h"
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
  // The layout makes the section the body's parent, so the body is deleted with it.
  layout->addWidget(body_);
  body_->setVisible(false);
  connect(toggle_, &QToolButton::toggled, this, &CollapsibleSection::setExpanded);
  // The toggle goes by the section's name: a screen made anew gives the
  // keyboard back to the toggle of the same name.
  connect(this, &QObject::objectNameChanged, toggle_,
          [this](const QString& name) { toggle_->setObjectName(name + QStringLiteral("-toggle")); });
}

void CollapsibleSection::setIcon(AppIcon icon) {
  icon_ = icon;
  toggle_->setIcon(appIcon(icon, ColorRole::OnSurfaceVariant));
  toggle_->setIconSize(QSize(AppMetrics::kIconSize, AppMetrics::kIconSize));
  toggle_->setArrowType(Qt::NoArrow);
  // The row and its chevron are made once; a later call only swaps the icons.
  if (chevron_ == nullptr) {
    // Inside the title button, so that a click on it opens the section too.
    auto* row = new QHBoxLayout(toggle_);
    row->setContentsMargins(0, 0, 8, 0);
    row->addStretch(1);
    chevron_ = new AppIconBox(AppIcon::ExpandMore, AppMetrics::kIconSize, toggle_);
    chevron_->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(chevron_, 0, Qt::AlignVCenter);
  }
  chevron_->setIcon(expanded_ ? AppIcon::ExpandLess : AppIcon::ExpandMore);
}

void CollapsibleSection::setExpanded(bool expanded) {
  if (expanded == expanded_) {
    return;
  }
  // Stored before the button is checked: setChecked emits toggled, which calls back in here and
  // must find the state already equal, or expandedChanged would go out twice.
  expanded_ = expanded;
  toggle_->setChecked(expanded);
  // Once icon_ is set the chevron exists, as setIcon provides both.
  if (icon_) {
    chevron_->setIcon(expanded ? AppIcon::ExpandLess : AppIcon::ExpandMore);
  } else {
    toggle_->setArrowType(expanded ? Qt::DownArrow : Qt::RightArrow);
  }
  body_->setVisible(expanded);
  emit expandedChanged(expanded);
}
