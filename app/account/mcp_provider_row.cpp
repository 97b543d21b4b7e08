/*
 * Draws one provider of the connections panel: a picture tile, two lines of names and a connect
 * button. The row only reports through its button and is given its connecting and enabled states
 * at construction, so a change of state means a new row. Its layout does change while it lives:
 * placeButton puts the button beside the names or below them, and runs at construction, on each
 * resize and when the text scale is set.
 */
#include "app/account/mcp_provider_row.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>

#include "app/ui/app_design.h"
#include "app/ui/app_icons.h"
#include "app/ui/progress_ring.h"
#include "app/ui/theme_follow.h"
#include "app/ui/text_label.h"

namespace {

constexpr qreal kTileRadius = 10;
constexpr int kButtonGap = 12;
constexpr int kRingSize = 20;
// Text at this size that would be drawn larger than kLargestInlineText no
// longer leaves room for the button beside the names.
constexpr qreal kBaseTextSize = 16.0;
constexpr qreal kLargestInlineText = 20.0;

}  // namespace

McpProviderTile::McpProviderTile(McpProvider provider, QWidget* parent)
    : QWidget(parent), provider_(std::move(provider)) {
  setFixedSize(kSize, kSize);
  // A picture only: the row's names say what it is.
  setFocusPolicy(Qt::NoFocus);
  setAccessibleName(QString());
}

void McpProviderTile::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // The half-pixel inset centres the one-pixel outline on whole pixels and keeps it inside the
  // widget.
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  // White in both themes: the pictures are made for a light ground.
  painter.setPen(AppDesign::current().colors.outlineVariant);
  painter.setBrush(Qt::white);
  painter.drawRoundedRect(box, kTileRadius, kTileRadius);
  const int side = kSize - 2 * kInset;
  // The device pixel ratio is passed along so the picture can be sharp on high-density screens.
  painter.drawPixmap(QRect(kInset, kInset, side, side), appAsset(provider_.iconAsset(), side, devicePixelRatioF()));
}

McpProviderRow::McpProviderRow(const McpProvider& provider, bool connecting, bool enabled, QWidget* parent)
    : QWidget(parent) {
  const AppTheme& theme = AppDesign::current();
  auto* header = new QWidget(this);
  auto* headerLayout = new QHBoxLayout(header);
  headerLayout->setContentsMargins(0, 0, 0, 0);
  headerLayout->setSpacing(12);
  headerLayout->addWidget(new McpProviderTile(provider, header));
  auto* names = new QVBoxLayout();
  names->setSpacing(2);
  names->addWidget(plainLabel(provider.label, header, LabelLook().withStyle(theme.text.titleMedium)));
  auto* alias = plainLabel(provider.alias, header, LabelLook().withStyle(theme.text.bodySmall));
  setTextRole(alias, ColorRole::OnSurfaceVariant);
  names->addWidget(alias);
  headerLayout->addLayout(names, 1);

  button_ = new QPushButton(this);
  button_->setObjectName(QStringLiteral("mcp-connect-") + provider.id);
  button_->setAccessibleName(provider.label + QStringLiteral(" MCP 연결"));
  button_->setProperty("appButton", QStringLiteral("outlined"));
  // Independent of connecting: a row can be disabled without a ring while another provider
  // connects.
  button_->setEnabled(enabled);
  auto* face = new QHBoxLayout(button_);
  face->setContentsMargins(12, 0, 12, 0);
  face->setSpacing(8);
  face->addStretch(1);
  if (connecting) {
    face->addWidget(new ProgressRing(kRingSize, button_));
  } else {
    auto* icon = new QLabel(button_);
    setThemedPixmap(icon, AppIcon::OpenInBrowser, ColorRole::Primary, AppMetrics::kIconSize);
    face->addWidget(icon);
  }
  auto* caption =
      plainLabel(QStringLiteral("연결"), button_, LabelLook().withStyle(theme.text.labelLarge).withoutWrap());
  face->addWidget(caption);
  face->addStretch(1);
  // The button has no text of its own, so its size hint doesn't account for the face laid out
  // inside it.
  button_->setMinimumSize(96, AppMetrics::kButtonMinHeight);

  layout_ = new QBoxLayout(QBoxLayout::LeftToRight, this);
  layout_->setContentsMargins(0, 8, 0, 8);
  layout_->setSpacing(kButtonGap);
  layout_->addWidget(header, 1);
  layout_->addWidget(button_);
  placeButton();
}

bool McpProviderRow::stacksButton(int width, qreal textScale) {
  // The limit itself still fits: a scale of 1.25 gives 16 * 1.25 = 20 and stays inline, while 1.5
  // gives 24 and stacks.
  return width < kWideRowWidth || kBaseTextSize * textScale > kLargestInlineText;
}

void McpProviderRow::setTextScale(qreal scale) {
  textScale_ = scale;
  placeButton();
}

void McpProviderRow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  placeButton();
}

void McpProviderRow::placeButton() {
  // Until setTextScale is called, the scale comes from the screen, with 96 dpi as 1.0; 144 dpi
  // gives 1.5.
  const qreal scale = textScale_.value_or(logicalDpiY() / 96.0);
  stacked_ = stacksButton(width(), scale);
  layout_->setDirection(stacked_ ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
  // Item 0 is the header, so it must stay first in the layout. Stretch follows the layout's
  // direction: inline it takes the spare width, but stacked it would take spare height.
  layout_->setStretchFactor(layout_->itemAt(0)->widget(), stacked_ ? 0 : 1);
  button_->setSizePolicy(stacked_ ? QSizePolicy::Expanding : QSizePolicy::Fixed, QSizePolicy::Fixed);
}
