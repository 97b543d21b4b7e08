/*
 * Shows one tab and turns its mouse, keyboard and screen-reader input into calls on the strip's
 * model. The tab lays two buttons side by side, and setItem hands the item's look down to them for
 * painting and accessibility. A click just runs the model's onSelect or onClose callback; a new
 * look comes back through setItem. Presses on the select button first pass through
 * DocumentTabDrag, which decides between click and drag.
 */
#include "app/ui/document_tab.h"
#include "app/ui/exact_text.h"

#include <utility>

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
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
    // On its one line: Qt would break at a line or paragraph separator even
    // with Qt::TextSingleLine.
    title_ = exact_text::oneLine(title);
    icon_ = icon;
    setPlainToolTip(this, title);
    setAccessibleName(title);
    // state() answers from selected_, so the new value must be stored before the event goes out.
    // The event's flag names the state that changed, not its value, so it is set for a deselected
    // tab too. An unchanged selection sends nothing.
    if (selected != std::exchange(selected_, selected)) {
      QAccessible::State changed;
      changed.selected = true;
      QAccessibleStateChangeEvent event(this, changed);
      QAccessible::updateAccessibility(&event);
    }
    update();
  }

  [[nodiscard]] bool selected() const { return selected_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    const AppTheme& theme = AppDesign::current();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The focus look only for a focus the keyboard brought: a click or the
    // window's activation leaves it plain.
    const bool ring = focus_ring::showsFocusRing(this);
    if (underMouse() || ring) {
      painter.setPen(Qt::NoPen);
      painter.setBrush(ring ? theme.focusColor() : theme.hoverColor());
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
    // The title starts at 12 + 18 + 8 = 38 px and ends 4 px short of the right edge: a 160 px
    // button leaves 118 px, and one under 42 px gets 0 instead of a negative width.
    const QRect textBox(x, 0, qMax(0, width() - x - 4), height());
    const QString shown = QFontMetrics(font).elidedText(title_, Qt::ElideRight, textBox.width(), Qt::TextSingleLine);
    painter.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, shown);
  }

  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton) {
      // Global, because the tab slides under the pointer during a drag and local positions would
      // shift with it.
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
      // During a drag the base class is not told of the moves: it would set the button down again
      // whenever the pointer is over it, undoing the setDown(false) above.
      case DocumentTabDrag::Move::BelowDistance:
      case DocumentTabDrag::Move::Dragged:
        return;
    }
  }

  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() != Qt::LeftButton) {
      // A drag already begun stays open, so the left button's release still settles it.
      drag_.forgetPress();
    } else if (drag_.release()) {
      // The base class does not see the release that ends a drag, so clicked() is not emitted.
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

// Asks for the close and leaves the tab standing: the strip removes it once the items arrive
// without its key. A press here cannot start a drag.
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
    // The title keeps the close buttons of several tabs apart for a screen reader: "a.txt" gives
    // "a.txt 닫기".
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
    const bool ring = focus_ring::showsFocusRing(this);
    if (underMouse() || isDown() || ring) {
      painter.setPen(Qt::NoPen);
      painter.setBrush(ring ? theme.focusColor() : theme.hoverColor());
      painter.drawRoundedRect(QRectF(rect()), kCloseRadius, kCloseRadius);
    }
    const qreal inset = (width() - DocumentTab::kIconSize) / 2.0;
    paintAppIcon(painter, AppIcon::Close, QRectF(inset, inset, DocumentTab::kIconSize, DocumentTab::kIconSize),
                 tabContentColor(selected_));
  }

 private:
  bool selected_ = false;
};

// The select button is what a screen reader lands on: it is read as a page tab
// of the strip, selectable, and selected while its document is the active one.
class TabButtonAccessible final : public QAccessibleWidget {
 public:
  explicit TabButtonAccessible(TabButton* button) : QAccessibleWidget(button, QAccessible::PageTab) {}

  [[nodiscard]] QAccessible::State state() const override {
    QAccessible::State state = QAccessibleWidget::state();
    state.selectable = true;
    state.selected = static_cast<const TabButton*>(widget())->selected();
    return state;
  }

  // QAccessibleWidget does not know its widget is a button, so the press action is offered here
  // and carried out in doAction.
  [[nodiscard]] QStringList actionNames() const override {
    return QStringList{pressAction()} + QAccessibleWidget::actionNames();
  }

  void doAction(const QString& action) override {
    if (action == pressAction()) {
      static_cast<TabButton*>(widget())->click();
      return;
    }
    QAccessibleWidget::doAction(action);
  }
};

// Qt asks by class name, which another class could share, hence the cast. A null answer leaves the
// object, such as the close button, to Qt's other interfaces. Qt's accessibility cache owns the
// interface returned.
QAccessibleInterface* tabButtonAccessible(const QString& key, QObject* object) {
  if (key == QLatin1String("TabButton")) {
    if (auto* button = qobject_cast<TabButton*>(object)) {
      return new TabButtonAccessible(button);
    }
  }
  return nullptr;
}

}  // namespace

DocumentTab::DocumentTab(const WorkspaceTabItem& item, DocumentTabsModel* model, QWidget* parent)
    : QWidget(parent), item_(item) {
  // Runs once per process, however many tabs are made, and before the first TabButton exists: Qt
  // keeps the interface it first makes for an object, so a later install could miss a button.
  static const bool accessible = (QAccessible::installFactory(tabButtonAccessible), true);
  Q_UNUSED(accessible);
  setObjectName(item.key);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, kTrailingGap, 0);
  row->setSpacing(0);
  main_ = new TabButton(item.key, model, this);
  close_ = new CloseButton(item.key, model, this);
  // The select button takes all the width left over: in a 200 px tab, 200 - 30 - 4 = 166 px.
  row->addWidget(main_, 1);
  row->addWidget(close_, 0, Qt::AlignVCenter);
  // Needs both buttons to exist. The tab starts unselected until the strip's own setItem call
  // gives the real selection.
  setItem(item, false);
}

void DocumentTab::setItem(const WorkspaceTabItem& item, bool selected) {
  item_ = item;
  selected_ = selected;
  static_cast<TabButton*>(main_)->setLook(item.title, item.icon, selected);
  static_cast<CloseButton*>(close_)->setLook(item.title, selected);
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
  // Runs from the bottom left over the top to the bottom right and stays open, so the fill reaches
  // the bottom but no line is drawn there. Angles count anticlockwise from three o'clock: 180 with
  // a sweep of -90 turns from the left side to the top. The half-pixel shifts of the box centre
  // the 1 px pen on whole pixels.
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
