/*
 * Draws the title bar above the page and turns mouse and button input into calls on one
 * WindowChromeState. TitleArea handles drags, double-clicks and the system menu, while the three
 * WindowControl buttons minimize, toggle and close. The state answers through maximizedChanged,
 * which changes the look of the maximize button. WindowChrome also filters the events of its
 * top-level window, since that window can be maximized by other means than the bar, and has the
 * state ask again.
 */
#include "app/shell/window_chrome_view.h"

#include <QApplication>
#include <QBoxLayout>
#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOption>
#include <QToolButton>
#include <QWindow>

#include "app/ui/app_design.h"
#include "app/ui/focus_ring.h"
#include "app/ui/plain_tooltip.h"

namespace {

// The empty and titled parts of the bar: drags move the window, a double-click
// toggles maximized, the secondary button opens the system menu.
class TitleArea final : public QWidget {
  Q_OBJECT

 public:
  TitleArea(QWidget* title, WindowChromeState* state, QWidget* parent) : QWidget(parent), state_(state) {
    setObjectName(QStringLiteral("window-title-area"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(WindowChrome::kTitlePadding, 0, WindowChrome::kTitlePadding, 0);
    row->setSpacing(0);
    if (title != nullptr) {
      // The title takes no presses: they go on to the area, so all of it
      // reacts, while the pointer resting on the title still shows the
      // title's own tooltip (a name cut to the bar shows whole there).
      row->addWidget(title, 0, Qt::AlignVCenter | Qt::AlignLeft);
    }
    // The stretch takes the spare width, so the title stays at the left and the empty rest still
    // belongs to this area.
    row->addStretch(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  }

 protected:
  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton) {
      // A press only records where it began, so a plain click does not move the window;
      // mouseMoveEvent decides when it becomes a drag.
      pressAt_ = event->globalPosition().toPoint();
      // Cleared here as well as on release, so a drag whose release never arrived cannot block the
      // next one.
      dragging_ = false;
      event->accept();
      return;
    }
    // The menu opens on release; accepting the press just keeps it from going on to the parent.
    if (event->button() == Qt::RightButton) {
      event->accept();
      return;
    }
    QWidget::mousePressEvent(event);
  }

  void mouseMoveEvent(QMouseEvent* event) override {
    // Global positions keep the distance right even if the window itself moves. With a start
    // distance of 10, a move of 6 across and 4 down sums to 10 and starts the drag, while 5 and 4
    // does not. dragging_ limits this to one beginDrag per press.
    if (pressAt_ && !dragging_ && event->buttons().testFlag(Qt::LeftButton) &&
        (event->globalPosition().toPoint() - *pressAt_).manhattanLength() >= QApplication::startDragDistance()) {
      dragging_ = true;
      state_->beginDrag();
    }
    event->accept();
  }

  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() == Qt::RightButton) {
      state_->showSystemMenu();
    }
    if (event->button() == Qt::LeftButton) {
      pressAt_.reset();
      dragging_ = false;
    }
    event->accept();
  }

  void mouseDoubleClickEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton) {
      // Qt sends this event in place of the second press. With no start point, moving while the
      // button is still held begins no drag.
      pressAt_.reset();
      state_->toggleMaximize();
    }
    event->accept();
  }

 private:
  // Owned by WindowChrome, not by this area.
  WindowChromeState* state_;
  std::optional<QPoint> pressAt_;
  bool dragging_ = false;
};

class TitleBar final : public QWidget {
  Q_OBJECT

 public:
  explicit TitleBar(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("window-title-bar"));
    setFixedHeight(WindowChrome::kTitleBarHeight);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), AppDesign::current().colors.surface);
  }
};

}  // namespace

WindowControl::WindowControl(const QString& key, AppIcon icon, const QString& tooltip, bool isClose, QWidget* parent)
    : QAbstractButton(parent), icon_(icon), isClose_(isClose) {
  setObjectName(key);
  setPlainToolTip(this, tooltip);
  setAccessibleName(tooltip);
  setMinimumSize(kWidth, kHeight);
  setFixedSize(kWidth, kHeight);
  // A keyboard reaches them like any other button; a click leaves the focus
  // where it was.
  setFocusPolicy(Qt::TabFocus);
  // paintEvent below draws the ring itself.
  setProperty(focus_ring::kPaintsOwn, true);
  // Makes Qt repaint the control when the pointer enters or leaves, which the underMouse test in
  // paintEvent depends on.
  setAttribute(Qt::WA_Hover);
}

// Icon, tooltip and accessible name change together, so the button is never announced as something
// other than what it shows.
void WindowControl::setLook(AppIcon icon, const QString& tooltip) {
  icon_ = icon;
  setPlainToolTip(this, tooltip);
  setAccessibleName(tooltip);
  update();
}

void WindowControl::paintEvent(QPaintEvent*) {
  const ColorScheme& colors = AppDesign::current().colors;
  QPainter painter(this);
  const bool ring = focus_ring::showsFocusRing(this);
  // Keyboard focus counts as active too, so the close button's ring, drawn in onError, has the
  // error fill behind it.
  const bool active = underMouse() || isDown() || ring;
  QColor iconColor = colors.onSurfaceVariant;
  if (active) {
    // Square corners: the controls meet the window's edge.
    painter.fillRect(rect(), isClose_ ? colors.error : colors.surfaceContainerLow);
    if (isClose_) {
      iconColor = colors.onError;
    }
  }
  if (ring) {
    // The focus ring inside the edge, as the other controls draw it.
    constexpr int kRing = 2;
    painter.setPen(QPen(isClose_ ? colors.onError : colors.primary, kRing));
    // A pen is centred on its path, so the rectangle moves in by half the ring's width. In a
    // control of 46 by 40 the path runs from (1, 1) to (45, 39), and the stroke of 2 stays inside
    // the edge.
    painter.drawRect(QRectF(rect()).adjusted(kRing / 2.0, kRing / 2.0, -kRing / 2.0, -kRing / 2.0));
  }
  // Centres the icon: (46 - 18) / 2 puts it 14 from the left, (40 - 18) / 2 puts it 11 from the
  // top.
  const QRectF box((width() - kIconSize) / 2.0, (height() - kIconSize) / 2.0, kIconSize, kIconSize);
  paintAppIcon(painter, icon_, box, iconColor);
}

WindowChrome::WindowChrome(QWidget* title, QWidget* actions, QWidget* child, engine::BinaryMessenger* messenger,
                           QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("window-chrome"));
  // Created before the bar because the title area and the button connections take this pointer. As
  // a child of the frame it is destroyed with it.
  state_ = new WindowChromeState(messenger, this);

  auto* bar = new TitleBar(this);
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  row->addWidget(new TitleArea(title, state_, bar), 1);
  if (actions != nullptr) {
    // The bar is as high as the window controls: its icon buttons keep to it
    // instead of the taller least size icon buttons have elsewhere.
    QList<QToolButton*> buttons = actions->findChildren<QToolButton*>();
    // findChildren looks only below actions, so a tool button passed as actions itself is added by
    // hand. The search runs once: buttons added to actions later keep their own height.
    if (auto* button = qobject_cast<QToolButton*>(actions)) {
      buttons.append(button);
    }
    for (QToolButton* button : buttons) {
      button->setProperty("inBar", true);
      button->setFixedHeight(kTitleBarHeight);
    }
    row->addWidget(actions, 0, Qt::AlignVCenter);
  }
  auto* minimize =
      new WindowControl(QStringLiteral("window-minimize"), AppIcon::Minimize, QStringLiteral("최소화"), false, bar);
  maximize_ =
      new WindowControl(QStringLiteral("window-maximize"), AppIcon::Maximize, QStringLiteral("최대화"), false, bar);
  auto* close = new WindowControl(QStringLiteral("window-close"), AppIcon::Close, QStringLiteral("닫기"), true, bar);
  row->addWidget(minimize);
  row->addWidget(maximize_);
  row->addWidget(close);
  connect(minimize, &QAbstractButton::clicked, state_, &WindowChromeState::minimize);
  connect(maximize_, &QAbstractButton::clicked, state_, &WindowChromeState::toggleMaximize);
  connect(close, &QAbstractButton::clicked, state_, &WindowChromeState::close);
  // showMaximized uses maximize_ without a null check, so the button has to exist before this
  // connection is made.
  connect(state_, &WindowChromeState::maximizedChanged, this, &WindowChrome::showMaximized);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(bar);
  if (child != nullptr) {
    column->addWidget(child, 1);
  } else {
    // Without a page, the stretch keeps the bar at the top.
    column->addStretch(1);
  }
}

// The look follows the window's answer, not the click: pressing the button changes nothing here
// until maximizedChanged arrives.
void WindowChrome::showMaximized(bool maximized) {
  if (maximized) {
    maximize_->setLook(AppIcon::Restore, QStringLiteral("복원"));
  } else {
    maximize_->setLook(AppIcon::Maximize, QStringLiteral("최대화"));
  }
}

void WindowChrome::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The top-level window can differ from the one at construction if the frame was put under
  // another parent since, so it is looked up at each show.
  watchWindow();
}

void WindowChrome::watchWindow() {
  QWidget* top = window();
  // Repeated shows in the same window stop here. After a move to another window the filter moves
  // along, and the QPointer reads as null if the old window has been destroyed.
  if (top == watchedWindow_) {
    return;
  }
  if (watchedWindow_ != nullptr) {
    watchedWindow_->removeEventFilter(this);
  }
  watchedWindow_ = top;
  top->installEventFilter(this);
}

bool WindowChrome::eventFilter(QObject* watched, QEvent* event) {
  // The window's metrics changed: ask again whether it is maximized.
  if (watched == watchedWindow_ && (event->type() == QEvent::Resize || event->type() == QEvent::WindowStateChange ||
                                    event->type() == QEvent::ScreenChangeInternal)) {
    // A resize by hand can send many of these events; each starts a newer request, so earlier
    // answers still on their way are dropped. The event itself still goes on to the base class.
    state_->refreshMaximized();
  }
  return QWidget::eventFilter(watched, event);
}

#include "window_chrome_view.moc"
