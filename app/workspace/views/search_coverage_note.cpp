/*
 * Shows what a search covered, from the page last handed over. A new page and a click on the tile
 * both end in refresh(), which derives the coverage again and sets the text and visibility of
 * every part. The page is kept so that opening the tile can redraw without its owner.
 */
#include "app/workspace/views/search_coverage_note.h"

#include <QEvent>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/ui/app_design.h"
#include "app/ui/app_icons.h"
#include "app/ui/theme_follow.h"
#include "app/ui/text_label.h"
#include "app/workspace/state/navigation_column.h"

namespace {}  // namespace

SearchCoverageNote::SearchCoverageNote(const QString& key, QWidget* parent) : QWidget(parent) {
  setObjectName(key);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 4, 0, 0);
  layout->setSpacing(2);
  unavailable_ = plainLabel(
      QString(), this,
      LabelLook().withStyle(AppDesign::current().text.labelMedium).withKey(key + QStringLiteral("-unavailable")));
  setTextRole(unavailable_, ColorRole::Error);
  layout->addWidget(unavailable_);
  limited_ = plainLabel(
      QString(), this,
      LabelLook().withStyle(AppDesign::current().text.labelMedium).withKey(key + QStringLiteral("-limited")));
  layout->addWidget(limited_);
  toggle_ = new QToolButton(this);
  toggle_->setObjectName(key + QStringLiteral("-toggle"));
  toggle_->setText(QStringLiteral("검색 범위"));
  toggle_->setCheckable(true);
  toggle_->setAutoRaise(true);
  toggle_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  layout->addWidget(toggle_, 0, Qt::AlignLeft);
  fields_ =
      plainLabel(QString(), this,
                 LabelLook().withStyle(AppDesign::current().text.labelMedium).withKey(key + QStringLiteral("-fields")));
  layout->addWidget(fields_);
  // The tile's checked state is the only record of whether the fields are open.
  connect(toggle_, &QToolButton::toggled, this, [this] { refresh(); });
  applyColors();
  refresh();
}

void SearchCoverageNote::setPage(const std::optional<DiaryPage>& page) {
  page_ = page;
  refresh();
}

// An open tile emits toggled here and so redraws; a closed one emits nothing.
void SearchCoverageNote::collapse() { toggle_->setChecked(false); }

void SearchCoverageNote::changeEvent(QEvent* event) {
  // The icon is made for the colours in effect at that moment, so a new palette needs a new one.
  if (event->type() == QEvent::PaletteChange) {
    applyColors();
  }
  QWidget::changeEvent(event);
}

void SearchCoverageNote::applyColors() {
  toggle_->setIcon(
      appIcon(toggle_->isChecked() ? AppIcon::ExpandLess : AppIcon::ExpandMore, ColorRole::OnSurfaceVariant));
}

void SearchCoverageNote::refresh() {
  const navigation_column::SearchCoverage coverage = navigation_column::searchCoverage(page_);
  // The arrow depends on the checked state, so it is renewed here as well as on a palette change.
  applyColors();
  // While the coverage is unknown, the label for the limit doubles as the progress line and the
  // rest is hidden. The tile keeps its checked state meanwhile, so open fields return afterwards.
  if (coverage.checking) {
    unavailable_->hide();
    toggle_->hide();
    fields_->hide();
    limited_->show();
    limited_->setText(QStringLiteral("검색 범위 확인 중…"));
    return;
  }
  // With a count of 0 the line disappears; from 1 on it shows.
  unavailable_->setVisible(coverage.unavailableExtractions > 0);
  unavailable_->setText(navigation_column::unavailableExtractionsText(coverage.unavailableExtractions));
  limited_->setVisible(coverage.limited);
  limited_->setText(QStringLiteral("검색 범위 제한"));
  toggle_->show();
  fields_->setVisible(toggle_->isChecked());
  fields_->setText(coverage.fields);
}
