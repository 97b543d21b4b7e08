#include "app/workspace/views/diary_workspace_frame.h"

#include <algorithm>
#include <utility>

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTextLayout>
#include <QToolButton>
#include <QVariantAnimation>
#include <QVBoxLayout>

#include "app/ui/app_design.h"
#include "app/ui/app_icons.h"
#include "app/ui/app_motion.h"
#include "app/ui/content_views.h"
#include "app/ui/elided_text.h"
#include "app/ui/focus_ring.h"
#include "app/ui/document_tabs.h"
#include "app/ui/plain_tooltip.h"
#include "app/workspace/state/diary_workspace_state.h"
#include "app/workspace/views/diary_icons.h"
#include "app/workspace/views/diary_reader_view.h"
#include "app/ui/theme_follow.h"
#include "app/ui/text_label.h"

namespace {

constexpr int kDrawerMaxWidth = 304;
// The drawer dims what lies under it as a modal sheet does.
constexpr qreal kScrimOpacity = 0.32;
// The drawer leaves this much of the screen visible beside it.
constexpr int kDrawerGap = 56;
constexpr int kTitleLines = 2;
// An error above the content shows this many lines at most.
constexpr int kBannerTextLines = 3;

}  // namespace

// The 5-pixel strip between the side column and the content that drags the
// column's width. The keyboard reaches it too: Left and Right change the
// width a step at a time, as a drag does.
class DiaryWorkspaceFrame::Handle final : public QWidget {
  Q_OBJECT

 public:
  Handle(DiaryWorkspaceFrame* frame, QWidget* parent) : QWidget(parent), frame_(frame) {
    setObjectName(QStringLiteral("diary-navigation-handle"));
    setCursor(Qt::SplitHCursor);
    setFocusPolicy(Qt::TabFocus);
    setProperty(focus_ring::kPaintsOwn, true);
  }

 protected:
  void mousePressEvent(QMouseEvent* event) override {
    lastX_ = event->globalPosition().x();
    event->accept();
  }
  void mouseMoveEvent(QMouseEvent* event) override {
    const double x = event->globalPosition().x();
    frame_->moveHandle(x - lastX_);
    lastX_ = x;
    event->accept();
  }
  void keyPressEvent(QKeyEvent* event) override {
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if (plain && (event->key() == Qt::Key_Left || event->key() == Qt::Key_Right)) {
      frame_->moveHandle(event->key() == Qt::Key_Left ? -kKeyStep : kKeyStep);
      event->accept();
      return;
    }
    QWidget::keyPressEvent(event);
  }
  void focusInEvent(QFocusEvent* event) override {
    QWidget::focusInEvent(event);
    update();
  }
  void focusOutEvent(QFocusEvent* event) override {
    QWidget::focusOutEvent(event);
    update();
  }
  void paintEvent(QPaintEvent*) override {
    const AppTheme& theme = AppDesign::current();
    QPainter painter(this);
    // With the keyboard on it, the divider widens to the strip in the
    // theme's strong colour.
    if (focus_ring::showsFocusRing(this)) {
      painter.fillRect(QRect(1, 0, width() - 2, height()), theme.colors.primary);
      return;
    }
    painter.fillRect(QRect(width() / 2, 0, 1, height()), theme.colors.outlineVariant);
  }

 private:
  // How far one press of Left or Right moves the column's edge.
  static constexpr double kKeyStep = 16;

  DiaryWorkspaceFrame* frame_;
  double lastX_ = 0;
};

// A veil of the surface colour over the content, thinning to nothing as the
// content comes in: the same picture as the content fading in over the
// surface.
class DiaryWorkspaceFrame::Veil final : public QWidget {
  Q_OBJECT

 public:
  explicit Veil(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
  }

  void setCover(double cover) {
    cover_ = cover;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    QColor color = AppDesign::current().colors.surface;
    color.setAlphaF(static_cast<float>(std::clamp(cover_, 0.0, 1.0)));
    painter.fillRect(rect(), color);
  }

 private:
  double cover_ = 0.0;
};

// Holds the banner and the body and moves them for the fade and slide. The
// fade is a veil over the content, not a graphics effect on it: an effect
// paints the content from a cached picture, and sections rebuilt and moved
// while it ran stayed painted where they had stood.
class DiaryWorkspaceFrame::Content final : public QWidget {
  Q_OBJECT

 public:
  explicit Content(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("diary-content-transition"));
    inner_ = new QWidget(this);
    inner_->setObjectName(QStringLiteral("diary-content"));
    veil_ = new Veil(this);
    veil_->hide();
  }

  [[nodiscard]] QWidget* inner() const { return inner_; }

  // The content moves by hand, not by a layout: it needs what the banner and
  // the body need.
  [[nodiscard]] QSize minimumSizeHint() const override { return inner_->minimumSizeHint(); }

  void setProgress(double value) {
    const double eased = QEasingCurve(QEasingCurve::OutCubic).valueForProgress(value);
    veil_->setCover(1.0 - (kFadeFrom + (1.0 - kFadeFrom) * eased));
    // At rest the veil is gone, so that the content paints directly.
    veil_->setVisible(value < 1.0);
    veil_->raise();
    offset_ = static_cast<int>(std::round((1.0 - eased) * kSlideFraction * height()));
    place();
  }

 protected:
  void resizeEvent(QResizeEvent*) override { place(); }
  bool event(QEvent* event) override {
    // A widget without a layout hears of its children's new needs only here.
    if (event->type() == QEvent::LayoutRequest) {
      updateGeometry();
    }
    return QWidget::event(event);
  }

 private:
  void place() {
    inner_->setGeometry(0, offset_, width(), height());
    veil_->setGeometry(rect());
  }

  QWidget* inner_;
  Veil* veil_;
  int offset_ = 0;
};

DiaryWorkspaceFrame::DiaryWorkspaceFrame(DiaryWorkspaceState* state, QWidget* parent) : QWidget(parent), state_(state) {
  setObjectName(QStringLiteral("diary-workspace-frame"));

  side_ = new QWidget(this);
  side_->setObjectName(QStringLiteral("diary-side"));
  setSurfaceRole(side_, ColorRole::SurfaceContainerLow);
  auto* sideLayout = new QVBoxLayout(side_);
  sideLayout->setContentsMargins(0, 0, 0, 0);
  navigationHolder_ = new QWidget(side_);
  navigationHolder_->setObjectName(QStringLiteral("diary-navigation"));
  auto* navigationLayout = new QVBoxLayout(navigationHolder_);
  navigationLayout->setContentsMargins(0, 0, 0, 0);
  sideLayout->addWidget(navigationHolder_);
  rail_ = buildRail();
  sideLayout->addWidget(rail_);
  handle_ = new Handle(this, this);

  auto* main = new QWidget(this);
  main->setObjectName(QStringLiteral("diary-main"));
  setSurfaceRole(main, ColorRole::Surface);
  auto* mainLayout = new QVBoxLayout(main);
  mainLayout->setContentsMargins(0, 0, 0, 0);
  mainLayout->setSpacing(0);
  appBar_ = buildAppBar();
  mainLayout->addWidget(appBar_);
  tabs_ = new DocumentTabs(
      {.onSelect = [this](const QString& key) { state_->selectWorkspaceTab(key); },
       .onClose = [this](const QString& key) { state_->closeWorkspaceTab(key); },
       .onReorder = [this](const QString& key, int index) { state_->reorderWorkspaceTab(key, index); }},
      main);
  tabs_->setObjectName(QStringLiteral("diary-tabs"));
  mainLayout->addWidget(tabs_);
  mainLayout->addWidget(buildContent(), 1);
  main->setParent(this);
  main_ = main;

  buildDrawer();

  motion_ = new QVariantAnimation(this);
  motion_->setStartValue(0.0);
  motion_->setEndValue(1.0);
  motion_->setDuration(kTransitionMs);
  connect(motion_, &QVariantAnimation::valueChanged, this,
          [this](const QVariant& value) { setTransition(value.toDouble()); });
  connect(state_, &DiaryWorkspaceState::contentTransitionRequested, this, &DiaryWorkspaceFrame::runTransition);
  connect(state_, &DiaryWorkspaceState::contentTransitionSettled, this, &DiaryWorkspaceFrame::settleTransition);
  connect(state_, &DiaryWorkspaceState::drawerCloseRequested, this, &DiaryWorkspaceFrame::closeDrawer);
  // Made before the screens, the frame hears of a change before they do: a
  // screen that makes its controls anew takes the keyboard's control with it.
  connect(state_, &DiaryWorkspaceState::changed, this, &DiaryWorkspaceFrame::noteBodyFocus);
  refresh();
}

QWidget* DiaryWorkspaceFrame::buildAppBar() {
  auto* bar = new QWidget(this);
  bar->setObjectName(QStringLiteral("diary-app-bar"));
  bar->setMinimumHeight(kAppBarHeight);
  auto* layout = new QHBoxLayout(bar);
  layout->setContentsMargins(4, 0, 8, 0);
  auto* menu =
      appIconButton(AppIcon::Menu, QStringLiteral("기록 목록 열기"), QStringLiteral("diary-open-navigation"), bar);
  connect(menu, &QToolButton::clicked, this, &DiaryWorkspaceFrame::openDrawer);
  layout->addWidget(menu);
  title_ = new ElidedText(QString(), kTitleLines, bar);
  title_->setObjectName(QStringLiteral("diary-title"));
  title_->setFont(AppDesign::current().text.titleMedium.font());
  title_->showTextAsTip();
  // The bar is taller than one or two lines of the title: they stand on the
  // line of its icons.
  title_->centreVertically();
  QSizePolicy titlePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  titlePolicy.setHeightForWidth(true);
  title_->setSizePolicy(titlePolicy);
  layout->addWidget(title_, 1);
  signIn_ = appIconButton(AppIcon::Login, QStringLiteral("로그인"), QStringLiteral("diary-sign-in"), bar);
  connect(signIn_, &QToolButton::clicked, this, [this] {
    if (state_->parameters().onSignIn) {
      state_->parameters().onSignIn();
    }
  });
  layout->addWidget(signIn_);
  auto* vaults =
      appIconButton(AppIcon::Folder, QStringLiteral("보관함 전환"), QStringLiteral("diary-switch-vault"), bar);
  connect(vaults, &QToolButton::clicked, this, [this] {
    if (state_->parameters().onSwitchVault) {
      state_->parameters().onSwitchVault();
    }
  });
  layout->addWidget(vaults);
  return bar;
}

QWidget* DiaryWorkspaceFrame::buildRail() {
  auto* rail = new QWidget(side_);
  rail->setObjectName(QStringLiteral("diary-navigation-rail"));
  auto* railLayout = new QVBoxLayout(rail);
  railLayout->setContentsMargins(0, 0, 0, 0);
  // A window too short for the buttons scrolls them rather than squeezing them
  // onto each other.
  auto* scroll = new QScrollArea(rail);
  scroll->setObjectName(QStringLiteral("diary-navigation-rail-scroll"));
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setFocusPolicy(Qt::NoFocus);
  auto* column = new QWidget(scroll);
  // The buttons stand centred without side margins, so the column still fits
  // beside the scroll bar.
  auto* layout = new QVBoxLayout(column);
  layout->setContentsMargins(0, 12, 0, 12);
  layout->setSpacing(4);
  const struct {
    AppIcon icon;
    const char16_t* tip;
    const char* key;
    DiaryScreen screen;
  } entries[] = {
      {AppIcon::Dashboard, u"대시보드", "navigation-rail-dashboard", DiaryScreen::indexView},
      {AppIcon::History, u"최근 방문", "navigation-rail-history", DiaryScreen::history},
      {AppIcon::Star, u"즐겨찾기", "navigation-rail-favorites", DiaryScreen::favorites},
  };
  for (const auto& entry : entries) {
    auto* button = appIconButton(entry.icon, QString::fromUtf16(entry.tip), QString::fromLatin1(entry.key), rail);
    const DiaryScreen screen = entry.screen;
    connect(button, &QToolButton::clicked, this, [this, screen] { state_->openScreen(screen); });
    layout->addWidget(button, 0, Qt::AlignHCenter);
  }
  layout->addSpacing(16 - layout->spacing());
  auto* expand =
      appIconButton(AppIcon::LastPage, QStringLiteral("문서 목록 펼치기"), QStringLiteral("navigation-expand"), rail);
  connect(expand, &QToolButton::clicked, this, [this] {
    state_->navigationCollapsed = false;
    state_->notifyChanged();
  });
  layout->addWidget(expand, 0, Qt::AlignHCenter);
  layout->addStretch(1);
  scroll->setWidget(column);
  content_views::seeThrough(scroll);
  railLayout->addWidget(scroll);
  return rail;
}

QWidget* DiaryWorkspaceFrame::buildBanner() {
  const AppTheme& theme = AppDesign::current();
  auto* banner = new QWidget(content_->inner());
  banner->setObjectName(QStringLiteral("diary-banner"));
  setSurfaceRole(banner, ColorRole::ErrorContainer);
  auto* layout = new QHBoxLayout(banner);
  layout->setContentsMargins(16, 8, 8, 8);
  // A failure text of any length keeps to a few lines, the whole of it in the
  // tooltip, so the content under the banner keeps its room.
  bannerText_ = new ElidedText(QString(), kBannerTextLines, banner);
  bannerText_->setObjectName(QStringLiteral("diary-banner-message"));
  bannerText_->setFont(theme.text.bodyMedium.font());
  bannerText_->showTextAsTip();
  setTextRole(bannerText_, ColorRole::OnErrorContainer);
  layout->addWidget(bannerText_, 1);
  auto* close = new QPushButton(QStringLiteral("닫기"), banner);
  close->setObjectName(QStringLiteral("diary-banner-close"));
  connect(close, &QPushButton::clicked, this, [this] {
    state_->errorMessage.reset();
    state_->notifyChanged();
  });
  auto* reload = new QPushButton(QStringLiteral("새로고침"), banner);
  reload->setObjectName(QStringLiteral("diary-banner-refresh"));
  connect(reload, &QPushButton::clicked, this, [this] { state_->reloadShown(); });
  layout->addWidget(close);
  layout->addWidget(reload);
  return banner;
}

QWidget* DiaryWorkspaceFrame::buildContent() {
  content_ = new Content(this);
  setSurfaceRole(content_->inner(), ColorRole::Surface);
  auto* layout = new QVBoxLayout(content_->inner());
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  banner_ = buildBanner();
  layout->addWidget(banner_);
  body_ = new QStackedWidget(content_->inner());
  body_->setObjectName(QStringLiteral("diary-content-body"));
  const char* holders[] = {"diary-reader-slot", "diary-index-slot", "diary-needs-slot", "diary-period-slot",
                           "diary-collection-slot"};
  for (const char* key : holders) {
    auto* holder = new QWidget(body_);
    holder->setObjectName(QString::fromLatin1(key));
    auto* holderLayout = new QVBoxLayout(holder);
    holderLayout->setContentsMargins(0, 0, 0, 0);
    body_->addWidget(holder);
  }
  loading_ = content_views::busyPage(QStringLiteral("diary-content-loading"), body_);
  body_->addWidget(loading_);
  bodyFocus_.emplace(body_);
  layout->addWidget(body_, 1);
  return content_;
}

void DiaryWorkspaceFrame::buildDrawer() {
  drawerScrim_ = new QWidget(this);
  drawerScrim_->setObjectName(QStringLiteral("diary-drawer-scrim"));
  setSurfaceRole(drawerScrim_, ColorRole::Scrim, kScrimOpacity);
  drawerScrim_->installEventFilter(this);
  drawerScrim_->hide();
  drawer_ = new QWidget(this);
  drawer_->setObjectName(QStringLiteral("diary-drawer"));
  drawer_->setProperty(focus_ring::kHoldsInput, true);
  setSurfaceRole(drawer_, ColorRole::SurfaceContainerLow);
  auto* layout = new QVBoxLayout(drawer_);
  layout->setContentsMargins(0, 0, 0, 0);
  drawer_->hide();
}

QWidget* DiaryWorkspaceFrame::slotHolder(DiaryWorkspaceSlot slot) const {
  switch (slot) {
    case DiaryWorkspaceSlot::navigation:
      return navigationHolder_;
    case DiaryWorkspaceSlot::reader:
      return body_->widget(0);
    case DiaryWorkspaceSlot::dashboard:
      return body_->widget(1);
    case DiaryWorkspaceSlot::needs:
      return body_->widget(2);
    case DiaryWorkspaceSlot::period:
      return body_->widget(3);
    case DiaryWorkspaceSlot::collection:
      return body_->widget(4);
  }
  return nullptr;
}

void DiaryWorkspaceFrame::setSlotView(DiaryWorkspaceSlot slot, QWidget* view) {
  content_views::replaceContent(slotHolder(slot), view);
  orderTabs();
}

void DiaryWorkspaceFrame::refresh() {
  relayout();
  refreshAppBar();
  refreshTabs();
  refreshBanner();
  refreshContentBody();
  // The screen shown now may need more room beside the column.
  relayout();
  orderTabs();
}

void DiaryWorkspaceFrame::orderTabs() {
  // A view put into its slot, and every control a screen makes anew, joins the
  // window's Tab order at its end: the parts are put back in reading order.
  content_views::orderTabs(this, {navigationHolder_, rail_, handle_, appBar_, tabs_, banner_, body_->currentWidget()});
}

void DiaryWorkspaceFrame::relayout() {
  const bool narrow = width() < kNarrowBelow;
  if (narrow != narrow_) {
    narrow_ = narrow;
    if (!narrow_) {
      closeDrawer();
    }
    emit narrowChanged(narrow_);
  }
  QWidget* navigationHome = narrow_ ? drawer_ : side_;
  if (navigationHolder_->parentWidget() != navigationHome) {
    navigationHome->layout()->addWidget(navigationHolder_);
    if (navigationHome == side_) {
      // The column sits above the rail in the side column.
      auto* layout = static_cast<QVBoxLayout*>(side_->layout());
      layout->removeWidget(navigationHolder_);
      layout->insertWidget(0, navigationHolder_);
    }
  }
  appBar_->setVisible(narrow_);
  const bool collapsed = !narrow_ && state_->navigationCollapsed;
  navigationHolder_->setVisible(narrow_ || !collapsed);
  rail_->setVisible(collapsed);
  side_->setVisible(!narrow_);
  handle_->setVisible(!narrow_ && !collapsed);
  int x = 0;
  if (!narrow_) {
    const int sideWidth = collapsed ? kRailWidth : shownNavigationWidth();
    side_->setGeometry(0, 0, sideWidth, height());
    x = sideWidth;
    if (!collapsed) {
      handle_->setGeometry(x, 0, kHandleWidth, height());
      x += kHandleWidth;
    }
  }
  main_->setGeometry(x, 0, width() - x, height());
  const int drawerWidth = std::min(kDrawerMaxWidth, std::max(0, width() - kDrawerGap));
  drawer_->setGeometry(0, 0, drawerWidth, height());
  drawerScrim_->setGeometry(rect());
}

int DiaryWorkspaceFrame::contentLeastWidth() const {
  // A scrolling screen reports little of what its content needs: the content
  // would scroll sideways, its panels cut at the edge. Its least width is its
  // outermost scrolling content's with the area's frame and bar beside it.
  QWidget* page = contentPage();
  int least = 0;
  for (QScrollArea* area : page->findChildren<QScrollArea*>()) {
    if (!area->isVisibleTo(page) || !area->widgetResizable() || area->widget() == nullptr ||
        area->horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOff) {
      continue;
    }
    bool nested = false;
    for (QWidget* up = area->parentWidget(); up != nullptr && up != page && !nested; up = up->parentWidget()) {
      nested = qobject_cast<QScrollArea*>(up) != nullptr;
    }
    if (nested) {
      continue;
    }
    const int bar =
        area->verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOff ? 0 : area->verticalScrollBar()->sizeHint().width();
    least = std::max(least, area->widget()->minimumSizeHint().width() + 2 * area->frameWidth() + bar);
  }
  return std::max(least, main_->minimumSizeHint().width());
}

int DiaryWorkspaceFrame::shownNavigationWidth() const {
  // The column gives up width, never below its least, where the window leaves
  // the content less than it needs; the width the user chose stays and comes
  // back with the room.
  const int chosen = static_cast<int>(std::round(state_->navigationWidth));
  const int room = width() - kHandleWidth - contentLeastWidth();
  return std::max(static_cast<int>(DiaryWorkspaceState::kMinNavigationWidth), std::min(chosen, room));
}

void DiaryWorkspaceFrame::moveHandle(double delta) {
  // A narrowing starts from the edge as it shows, so that it moves at once;
  // a widening from the width chosen, which the room may not show yet.
  const double from = delta < 0 ? shownNavigationWidth() : state_->navigationWidth;
  state_->setNavigationWidth(from + delta);
}

void DiaryWorkspaceFrame::refreshAppBar() {
  const QString title = state_->contentTitle();
  title_->setText(title);
  const auto& parameters = state_->parameters();
  signIn_->setVisible(parameters.isAccountWorkspace && parameters.accountScope.value_or(QString()).isEmpty());
}

void DiaryWorkspaceFrame::refreshTabs() {
  std::vector<WorkspaceTabItem> items;
  for (const DiaryTabItem& item : state_->workspaceTabItems()) {
    items.push_back({item.key, item.title, appIcon(diary_icons::named(item.icon), ColorRole::OnSurfaceVariant)});
  }
  tabs_->setItems(std::move(items), state_->activeWorkspaceTabKey());
}

void DiaryWorkspaceFrame::refreshBanner() {
  banner_->setVisible(state_->errorMessage.has_value());
  bannerText_->setText(state_->errorMessage.value_or(QString()));
}

QWidget* DiaryWorkspaceFrame::contentPage() const {
  if (state_->selectedTab) {
    return slotHolder(DiaryWorkspaceSlot::reader);
  }
  if (state_->contentLoading) {
    return loading_;
  }
  if (state_->screen == DiaryScreen::indexView) {
    return slotHolder(DiaryWorkspaceSlot::dashboard);
  }
  if (state_->screen == DiaryScreen::period) {
    return slotHolder(DiaryWorkspaceSlot::period);
  }
  if (state_->screen == DiaryScreen::needs) {
    return slotHolder(DiaryWorkspaceSlot::needs);
  }
  return slotHolder(DiaryWorkspaceSlot::collection);
}

bool DiaryWorkspaceFrame::keepsBodyFocus() const {
  // A screen that reloads (a filter pressed by key) stays behind the loading
  // page for a moment: the keyboard waits on the body meanwhile and goes on
  // to the control it was on once that is back, rebuilt or not, the screen
  // loaded in parts. Qt would hand it on to a control outside or to nothing.
  QWidget* shown = body_->currentWidget();
  return contentPage() == loading_ || shown == loading_ || bodyFocus_->waiting();
}

void DiaryWorkspaceFrame::noteBodyFocus() {
  // A screen that drops the control with the keyboard leaves the focus on
  // nothing: the control is noted while it is still there.
  if (bodyFocus_ && keepsBodyFocus()) {
    bodyFocus_->remember();
  }
}

void DiaryWorkspaceFrame::refreshContentBody() {
  QWidget* page = contentPage();
  QWidget* shown = body_->currentWidget();
  const bool keep = keepsBodyFocus();
  // The control the screens moved the keyboard to within the body counts; a
  // control they dropped (the keyboard left on nothing, handed out of the
  // body, or held by a part of no name while it is made anew) is still the
  // one noted before they took the change.
  if (QWidget* focused = window()->focusWidget();
      keep && focused != nullptr && body_->isAncestorOf(focused) && !focused->objectName().isEmpty()) {
    bodyFocus_->remember();
  }
  if (page != shown) {
    // The focus leaves the page before it hides, so that Qt does not hand it
    // on down the chain (and scroll the list that holds the next control),
    // nor the stack to the first widget of the new page that takes it (an
    // area that only holds controls). Unless the screen keeps it for its
    // control, it waits on the body for the new screen's first control.
    if (QWidget* focused = window()->focusWidget(); focused != nullptr && shown->isAncestorOf(focused)) {
      if (keep) {
        focused->clearFocus();
      } else {
        body_->setFocus(Qt::OtherFocusReason);
        screenTakesFocus_ = true;
        screenOpener_ = nullptr;
      }
    }
    body_->setCurrentWidget(page);
  }
  if (keep) {
    bodyFocus_->restore();
  }
  focusShownScreen();
}

void DiaryWorkspaceFrame::openDrawer() {
  if (!narrow_) {
    return;
  }
  QWidget* focused = QApplication::focusWidget();
  drawerOpener_ = focused != nullptr && isAncestorOf(focused) && !drawer_->isAncestorOf(focused) ? focused : nullptr;
  drawerScrim_->show();
  drawerScrim_->raise();
  drawer_->show();
  drawer_->raise();
  // What lies under the scrim takes no keys while the drawer is open.
  const QList<QWidget*> chain = drawerFocusChain();
  if (!chain.isEmpty()) {
    chain.first()->setFocus(Qt::TabFocusReason);
  }
}

void DiaryWorkspaceFrame::closeDrawer() {
  if (!drawer_->isVisible()) {
    return;
  }
  QWidget* focused = QApplication::focusWidget();
  const bool focusInside = focused == nullptr || drawer_->isAncestorOf(focused);
  drawerScrim_->hide();
  drawer_->hide();
  QPointer<QWidget> opener = std::exchange(drawerOpener_, nullptr);
  if (focusInside && opener && opener->isVisible()) {
    focus_ring::giveFocus(opener);
  }
}

QList<QWidget*> DiaryWorkspaceFrame::drawerFocusChain() const {
  QList<QWidget*> chain;
  for (QWidget* widget = drawer_->nextInFocusChain(); widget != drawer_; widget = widget->nextInFocusChain()) {
    if (drawer_->isAncestorOf(widget) && widget->isVisible() && widget->isEnabled() &&
        (widget->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && !chain.contains(widget)) {
      chain.append(widget);
    }
    if (chain.size() > 10000) {
      break;
    }
  }
  return chain;
}

bool DiaryWorkspaceFrame::focusNextPrevChild(bool next) {
  QWidget* focused = QApplication::focusWidget();
  if (!drawerOpen() || focused == nullptr || !drawer_->isAncestorOf(focused)) {
    // A screen may have made controls anew since the last refresh.
    orderTabs();
    return QWidget::focusNextPrevChild(next);
  }
  const QList<QWidget*> chain = drawerFocusChain();
  if (chain.isEmpty()) {
    return true;
  }
  const qsizetype at = chain.indexOf(focused);
  const qsizetype count = chain.size();
  const qsizetype to = at < 0 ? 0 : (at + (next ? 1 : count - 1)) % count;
  chain.at(to)->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
  return true;
}

void DiaryWorkspaceFrame::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape && drawerOpen()) {
    closeDrawer();
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

bool DiaryWorkspaceFrame::drawerOpen() const { return drawer_->isVisible(); }

void DiaryWorkspaceFrame::focusReader() {
  // The reading pane itself, which shows the keyboard's ring and scrolls by
  // keys, not the slot around it, which shows nothing.
  QWidget* holder = slotHolder(DiaryWorkspaceSlot::reader);
  if (auto* reader = holder->findChild<DiaryReaderView*>()) {
    focus_ring::giveFocus(reader->scroll());
    return;
  }
  // A tab of another kind (a period's explorer): its first control, as a
  // screen shown takes it, never an area that only holds its parts.
  if (QWidget* first = focus_ring::firstControl(holder)) {
    focus_ring::giveFocus(first);
  }
}

void DiaryWorkspaceFrame::focusContent() {
  bodyFocus_.emplace(body_);
  // A control that led here and stays (an entry of the navigation) keeps
  // the keyboard while the screen loads, and on a screen that shows no
  // control; one that went with the old screen leaves it on the body.
  QWidget* focused = window()->focusWidget();
  const bool stays = focused != nullptr && isAncestorOf(focused) && !body_->isAncestorOf(focused) &&
                     focused->isVisible() && focused->isEnabled() &&
                     (focused->focusPolicy() & Qt::TabFocus) == Qt::TabFocus;
  screenOpener_ = stays ? focused : nullptr;
  if (!stays) {
    body_->setFocus(Qt::OtherFocusReason);
  }
  screenTakesFocus_ = true;
  focusShownScreen();
}

void DiaryWorkspaceFrame::focusShownScreen() {
  QWidget* page = body_->currentWidget();
  if (!screenTakesFocus_ || page == loading_) {
    return;
  }
  // Unless the user went elsewhere meanwhile: the screen's first control.
  QWidget* focused = window()->focusWidget();
  if (focused != body_ && (screenOpener_ == nullptr || focused != screenOpener_)) {
    screenTakesFocus_ = false;
    screenOpener_ = nullptr;
    return;
  }
  // Only while the control that led here keeps the keyboard does the screen
  // wait for its first control to show (its rows come after it): from the
  // body a later control would take the keyboard from a place the user
  // has scrolled to meanwhile.
  if (screenOpener_ == nullptr) {
    screenTakesFocus_ = false;
  }
  // The first control where the screen stands: one that keeps its place
  // stays there.
  QWidget* first = focus_ring::firstControl(page, focus_ring::Where::inView);
  if (first == nullptr) {
    first = focus_ring::firstControl(page);
  }
  if (first != nullptr) {
    screenTakesFocus_ = false;
    screenOpener_ = nullptr;
    content_views::handFocusOn(nullptr, first);
  }
}

QSize DiaryWorkspaceFrame::minimumSizeHint() const {
  // The parts stand side by side, placed by hand. Their least height is the
  // frame's, whichever is shown: the navigation column (in the side column or
  // the drawer) and the main column each need theirs. The width is the narrow
  // layout's, so the window can always narrow into it.
  const QSize main = main_->minimumSizeHint();
  const int height =
      std::max({main.height(), navigationHolder_->minimumSizeHint().height(), rail_->minimumSizeHint().height()});
  return {main.width(), height};
}

bool DiaryWorkspaceFrame::event(QEvent* event) {
  // Without a layout of its own, the frame hears of its parts' new needs here.
  if (event->type() == QEvent::LayoutRequest) {
    updateGeometry();
    relayout();
  }
  return QWidget::event(event);
}

void DiaryWorkspaceFrame::resizeEvent(QResizeEvent*) {
  relayout();
  refreshAppBar();
}

bool DiaryWorkspaceFrame::eventFilter(QObject* watched, QEvent* event) {
  if (watched == drawerScrim_ && event->type() == QEvent::MouseButtonPress) {
    closeDrawer();
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

void DiaryWorkspaceFrame::runTransition() {
  motion_->stop();
  if (app_motion::reduced()) {
    setTransition(1.0);
    return;
  }
  setTransition(0.0);
  motion_->start();
}

void DiaryWorkspaceFrame::settleTransition() {
  motion_->stop();
  setTransition(1.0);
}

void DiaryWorkspaceFrame::setTransition(double value) {
  transition_ = value;
  content_->setProgress(value);
}

#include "diary_workspace_frame.moc"
