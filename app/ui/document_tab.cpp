#include "app/ui/document_tab.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "app/ui/app_design.h"
#include "app/ui/app_icons.h"
#include "app/ui/document_tab_drag.h"
#include "app/ui/focus_ring.h"
#include "app/ui/plain_tooltip.h"

namespace {

constexpr int kButtonPadding = 12;
constexpr int kIconGap = 8;
constexpr int kCloseRadius = 8;
constexpr int kTrailingGap = 4;

QColor tabContentColor(bool selected) {
  const ColorScheme& colors = AppDesign::current().colors;
  return selected ? colors.onSurface : colors.onSurfaceVariant;
}

// The tab's main button: a click selects the tab, a press that moves past the
// drag distance drags it along the strip instead.
class TabButton final : public QAbstractButton {
  Q_OBJECT

 public:
  TabButton(const QString& key, DocumentTabsModel* model, QWidget* parent)
      : QAbstractButton(parent), key_(key), model_(model), drag_(key, model) {
    setObjectName(QStringLiteral("document-tab-") + key);
    // Fills the tab beside the close button.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::TabFocus);
    setProperty(focus_ring::kPaintsOwn, true);
    connect(this, &QAbstractButton::clicked, this, [this] {
      if (model_->callbacks().onSelect) {
        model_->callbacks().onSelect(key_);
      }
    });
  }

  void setLook(const QString& title, const QIcon& icon, bool selected) {
    title_ = title;
    icon_ = icon;
    selected_ = selected;
    setPlainToolTip(this, title);
    setAccessibleName(title);
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const AppTheme& theme = AppDesign::current();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (underMouse() || hasFocus()) {
      painter.setPen(Qt::NoPen);
      painter.setBrush(hasFocus() ? theme.focusColor() : theme.hoverColor());
      painter.drawRoundedRect(QRectF(rect()), AppMetrics::kControlRadius, AppMetrics::kControlRadius);
    }
    const QColor color = tabContentColor(selected_);
    int x = kButtonPadding;
    const int iconTop = (height() - DocumentTab::kIconSize) / 2;
    if (!icon_.isNull()) {
      icon_.paint(&painter, QRect(x, iconTop, DocumentTab::kIconSize, DocumentTab::kIconSize));
    } else {
      paintAppIcon(painter, AppIcon::Document, QRectF(x, iconTop, DocumentTab::kIconSize, DocumentTab::kIconSize),
                   color);
    }
    x += DocumentTab::kIconSize + kIconGap;
    const QFont font = theme.text.labelMedium.font();
    painter.setFont(font);
    painter.setPen(color);
    const QRect textBox(x, 0, qMax(0, width() - x - 4), height());
    const QString shown = QFontMetrics(font).elidedText(title_, Qt::ElideRight, textBox.width(), Qt::TextSingleLine);
    painter.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, shown);
  }

  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton) {
      drag_.press(event->globalPosition().x());
    }
    QAbstractButton::mousePressEvent(event);
  }

  void mouseMoveEvent(QMouseEvent* event) override {
    if (!event->buttons().testFlag(Qt::LeftButton)) {
      QAbstractButton::mouseMoveEvent(event);
      return;
    }
    switch (drag_.move(event->globalPosition().x(), QApplication::startDragDistance())) {
      case DocumentTabDrag::Move::NotPressed:
        QAbstractButton::mouseMoveEvent(event);
        return;
      case DocumentTabDrag::Move::Started:
        // A drag never selects.
        setDown(false);
        return;
      case DocumentTabDrag::Move::BelowDistance:
      case DocumentTabDrag::Move::Dragged:
        return;
    }
  }

  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() != Qt::LeftButton) {
      drag_.forgetPress();
    } else if (drag_.release()) {
      event->accept();
      return;
    }
    QAbstractButton::mouseReleaseEvent(event);
  }

 private:
  QString key_;
  DocumentTabsModel* model_;
  QString title_;
  QIcon icon_;
  bool selected_ = false;
  DocumentTabDrag drag_;
};

class CloseButton final : public QAbstractButton {
  Q_OBJECT

 public:
  CloseButton(const QString& key, DocumentTabsModel* model, QWidget* parent) : QAbstractButton(parent) {
    setObjectName(QStringLiteral("close-document-tab-") + key);
    setFixedSize(DocumentTab::kCloseSize, DocumentTab::kCloseSize);
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::TabFocus);
    setProperty(focus_ring::kPaintsOwn, true);
    connect(this, &QAbstractButton::clicked, this, [key, model] {
      if (model->callbacks().onClose) {
        model->callbacks().onClose(key);
      }
    });
  }

  void setLook(const QString& title, bool selected) {
    selected_ = selected;
    const QString label = title + QStringLiteral(" 닫기");
    setPlainToolTip(this, label);
    setAccessibleName(label);
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const AppTheme& theme = AppDesign::current();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (underMouse() || isDown() || hasFocus()) {
      painter.setPen(Qt::NoPen);
      painter.setBrush(hasFocus() ? theme.focusColor() : theme.hoverColor());
      painter.drawRoundedRect(QRectF(rect()), kCloseRadius, kCloseRadius);
    }
    const qreal inset = (width() - DocumentTab::kIconSize) / 2.0;
    paintAppIcon(painter, AppIcon::Close, QRectF(inset, inset, DocumentTab::kIconSize, DocumentTab::kIconSize),
                 tabContentColor(selected_));
  }

 private:
  bool selected_ = false;
};

}  // namespace

DocumentTab::DocumentTab(const WorkspaceTabItem& item, DocumentTabsModel* model, QWidget* parent)
    : QWidget(parent), item_(item) {
  setObjectName(item.key);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, kTrailingGap, 0);
  row->setSpacing(0);
  main_ = new TabButton(item.key, model, this);
  close_ = new CloseButton(item.key, model, this);
  row->addWidget(main_, 1);
  row->addWidget(close_, 0, Qt::AlignVCenter);
  setItem(item, false);
}

void DocumentTab::setItem(const WorkspaceTabItem& item, bool selected) {
  item_ = item;
  selected_ = selected;
  static_cast<TabButton*>(main_)->setLook(item.title, item.icon, selected);
  static_cast<CloseButton*>(close_)->setLook(item.title, selected);
  setAccessibleDescription(selected ? QStringLiteral("selected") : QString());
  update();
}

void DocumentTab::paintEvent(QPaintEvent*) {
  if (!selected_) {
    return;
  }
  const ColorScheme& colors = AppDesign::current().colors;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // Rounded at the top only: the tab stands on the strip's bottom edge.
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, 0.5);
  const qreal r = kActiveRadius;
  QPainterPath path;
  path.moveTo(box.left(), box.bottom());
  path.lineTo(box.left(), box.top() + r);
  path.arcTo(QRectF(box.left(), box.top(), 2 * r, 2 * r), 180, -90);
  path.lineTo(box.right() - r, box.top());
  path.arcTo(QRectF(box.right() - 2 * r, box.top(), 2 * r, 2 * r), 90, -90);
  path.lineTo(box.right(), box.bottom());
  painter.setBrush(colors.surface);
  painter.setPen(QPen(colors.primary, 1));
  painter.drawPath(path);
}

#include "document_tab.moc"
