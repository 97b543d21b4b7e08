/*
 * Lays a back button and a title over a vertical column of elements, inside a scroll area that
 * follows the window's width. The constructor builds the whole tree once; later calls only insert
 * into the column, whose last item must stay a stretch. Width changes reach the outer margins
 * through the resize event, and palette or style changes reach the back icon through the change
 * event.
 */
#include "app/shell/management_scaffold.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/ui/app_design.h"
#include "app/ui/app_icons.h"
#include "app/ui/plain_tooltip.h"
#include "app/ui/text_label.h"

namespace {

const QString kBackLabel = QStringLiteral("보관함으로 돌아가기");

}  // namespace

ManagementScaffold::ManagementScaffold(const QString& title, std::function<void()> onBack,
                                       const QList<QWidget*>& elements, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("diary-management-scaffold"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  scroll_ = new QScrollArea(this);
  scroll_->setObjectName(QStringLiteral("diary-management-") + title);
  // The page takes the viewport's width, so the column can narrow with the window.
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The page is read through its controls: Tab goes from one to the next and
  // brings each into view, so the area that carries them is no stop itself.
  scroll_->setFocusPolicy(Qt::NoFocus);
  outer->addWidget(scroll_);

  page_ = new QWidget();
  auto* centre = new QHBoxLayout(page_);
  centre->setSpacing(0);
  column_ = new QWidget(page_);
  column_->setMaximumWidth(kMaxWidth);
  columnLayout_ = new QVBoxLayout(column_);
  columnLayout_->setContentsMargins(0, 0, 0, 0);
  columnLayout_->setSpacing(0);
  centre->addStretch(1);
  // The column outweighs the side stretches 760 to 1, so it gets nearly all the width until its
  // maximum holds it. With 952 inside the margins it takes 760 and each side 96.
  centre->addWidget(column_, kMaxWidth, Qt::AlignTop);
  centre->addStretch(1);

  auto* heading = new QWidget(column_);
  auto* row = new QHBoxLayout(heading);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  back_ = new QPushButton(heading);
  back_->setObjectName(QStringLiteral("diary-management-back"));
  setPlainToolTip(back_, kBackLabel);
  back_->setAccessibleName(kBackLabel);
  back_->setFlat(true);
  back_->setMinimumSize(AppMetrics::kIconButtonMinSize, AppMetrics::kIconButtonMinSize);
  back_->setIconSize(QSize(AppMetrics::kIconSize, AppMetrics::kIconSize));
  // An empty callback is allowed: the click then does nothing.
  connect(back_, &QPushButton::clicked, this, [onBack = std::move(onBack)] {
    if (onBack) {
      onBack();
    }
  });
  row->addWidget(back_);
  title_ = styledLabel(title, AppDesign::current().text.titleLarge, heading);
  title_->setObjectName(QStringLiteral("diary-management-title"));
  markAsHeading(title_);
  row->addWidget(title_, 1);
  columnLayout_->addWidget(heading);
  columnLayout_->addSpacing(kTitleGap);
  // Elements go above this stretch, so that the column stays at the top.
  columnLayout_->addStretch(1);
  for (QWidget* element : elements) {
    addElement(element);
  }
  // The scroll area takes ownership of the parentless page and turns its background fill on, so
  // the fill must be cleared after this call.
  scroll_->setWidget(page_);
  // The scroll area fills its viewport and content from the style's palette,
  // not the theme's: let the root's surface show through.
  page_->setAutoFillBackground(false);
  scroll_->viewport()->setAutoFillBackground(false);
  applyPadding();
  applyTheme();
}

// The index is that of the closing stretch. With only heading, gap and stretch the count is 3, so
// the first element lands at 2 and the stretch moves to 3.
void ManagementScaffold::addElement(QWidget* element) {
  columnLayout_->insertWidget(columnLayout_->count() - 1, element);
}

void ManagementScaffold::addGap(int height) { columnLayout_->insertSpacing(columnLayout_->count() - 1, height); }

int ManagementScaffold::paddingFor(int width) { return width >= kWideFrom ? kWidePadding : kNarrowPadding; }

void ManagementScaffold::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  applyPadding();
}

void ManagementScaffold::changeEvent(QEvent* event) {
  if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) {
    applyTheme();
  }
  QWidget::changeEvent(event);
}

void ManagementScaffold::applyPadding() {
  // Measured on the scaffold, not the viewport, so a scroll bar coming or going cannot flip the
  // padding: 599 gives 16, 600 gives 24.
  const int padding = paddingFor(width());
  page_->layout()->setContentsMargins(padding, padding, padding, padding);
}

void ManagementScaffold::applyTheme() { back_->setIcon(appIcon(AppIcon::Back, ColorRole::OnSurface)); }
