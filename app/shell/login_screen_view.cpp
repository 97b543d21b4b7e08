/*
 * Builds the sign-in page: a back button above a scroll area that holds the brand row, a panel and
 * the legal links. Only the panel is replaced: the state's changed signal and setStatus() both
 * lead to rebuild(), which discards its content and builds it again from state_ and options_. As
 * that removes controls that may hold the keyboard focus, the focus is parked on the lasting panel
 * host and handed on afterwards. Presses on back, a provider or a legal link go out through
 * callbacks from the options.
 */
#include "app/shell/login_screen_view.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/ui/app_design.h"
#include "app/ui/app_icons.h"
#include "app/ui/app_panel.h"
#include "app/ui/eliding_button.h"
#include "app/ui/exact_text.h"
#include "app/ui/flow_layout.h"
#include "app/ui/focus_ring.h"
#include "app/ui/social_provider_icon.h"
#include "app/ui/theme_follow.h"
#include "app/ui/text_label.h"
#include "app/ui/thin_bars.h"

namespace {

constexpr int kEdge = 16;
constexpr int kContentMargin = 24;
constexpr int kBrandSize = 32;
constexpr int kProviderGap = 8;
constexpr int kErrorPadding = 12;

// HexArgb keeps the alpha, which the plain name() would drop: 0xD9000000 becomes "#d9000000", a
// form Qt style sheets read as alpha first.
QString css(const QColor& color) { return color.name(QColor::HexArgb); }

// The brand mark of the theme in effect: the dark theme has its own.
QLabel* brandMark() {
  auto* mark = new QLabel();
  mark->setFixedSize(kBrandSize, kBrandSize);
  // The image is chosen inside the callback, so each run reads the theme and the pixel ratio that
  // hold at that moment.
  followTheme(mark, [mark] {
    mark->setPixmap(appAsset(AppDesign::current().isDark() ? QStringLiteral("assets/brand-Tessel-dark.png")
                                                           : QStringLiteral("assets/brand-Tessel-light.png"),
                             kBrandSize, mark->devicePixelRatioF()));
  });
  // A label that shows only a pixmap has no text for a screen reader to speak.
  mark->setAccessibleName(QStringLiteral("Quillon Tessel"));
  return mark;
}

}  // namespace

// Three ids have fixed colours that ignore the theme; any other id takes the theme's primary pair
// as it is at the time of the call. An absent border becomes "none" in the button's style sheet.
ProviderButtonColors providerButtonColors(const QString& providerId) {
  if (providerId == QStringLiteral("google")) {
    return {QColor(Qt::white), QColor::fromRgba(0xFF1F1F1F), QColor::fromRgba(0xFF747775)};
  }
  if (providerId == QStringLiteral("kakao")) {
    return {QColor::fromRgba(0xFFFEE500), QColor::fromRgba(0xD9000000), std::nullopt};
  }
  if (providerId == QStringLiteral("naver")) {
    return {QColor::fromRgba(0xFF03A94D), QColor(Qt::white), std::nullopt};
  }
  const AppTheme& theme = AppDesign::current();
  return {theme.colors.primary, theme.colors.onPrimary, std::nullopt};
}

LoginScreen::LoginScreen(LoginScreenState* state, Options options, QWidget* parent)
    : QWidget(parent), state_(state), options_(std::move(options)) {
  setObjectName(QStringLiteral("login-screen"));
  auto* root = new QVBoxLayout(this);
  // No bottom margin: the scroll area runs down to the lower edge.
  root->setContentsMargins(kEdge, kEdge, kEdge, 0);
  root->setSpacing(0);
  root->addWidget(buildBackButton(), 0, Qt::AlignLeft);

  auto* scroll = new QScrollArea();
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* page = new QWidget();
  auto* centre = new QHBoxLayout(page);
  centre->setContentsMargins(kContentMargin, kContentMargin, kContentMargin, kContentMargin);
  auto* content = new QWidget();
  content->setMaximumWidth(kMaxContentWidth);
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(buildBrandRow());
  column->addSpacing(24);
  panelHost_ = new QWidget();
  panelHost_->setObjectName(QStringLiteral("login-panel"));
  // Bound to the host, which outlives each panel built inside it. Both the keeper and the host's
  // layout must exist before the first rebuild() below.
  keeper_ = std::make_unique<content_views::FocusKeeper>(panelHost_);
  auto* hostLayout = new QVBoxLayout(panelHost_);
  hostLayout->setContentsMargins(0, 0, 0, 0);
  column->addWidget(panelHost_);
  column->addSpacing(12);
  column->addWidget(buildLegalSection());
  column->addStretch(1);
  centre->addStretch(1);
  // The large stretch factor against 1 on each side gives the content nearly the whole width until
  // it reaches its maximum; beyond that the two side stretches share the rest and keep it centred.
  centre->addWidget(content, kMaxContentWidth);
  centre->addStretch(1);
  scroll->setWidget(page);
  root->addWidget(scroll, 1);

  // Without a state there is nothing to listen to, and the panel shows the loading bar.
  if (state_) {
    connect(state_, &LoginScreenState::changed, this, &LoginScreen::rebuild);
  }
  rebuild();
}

QPushButton* LoginScreen::buildBackButton() {
  back_ = new QPushButton(appIcon(AppIcon::Back, ColorRole::OnSurface), exact_text::buttonText(options_.backLabel));
  back_->setObjectName(QStringLiteral("login-back"));
  back_->setIconSize(QSize(AppMetrics::kIconSize, AppMetrics::kIconSize));
  back_->setFlat(true);
  back_->setEnabled(!options_.pending);
  // Captures a copy of the callback. An empty one makes the press do nothing.
  connect(back_, &QPushButton::clicked, this, [leave = options_.onLeave] {
    if (leave) {
      leave();
    }
  });
  return back_;
}

void LoginScreen::setStatus(const QString& backLabel, bool pending, const std::optional<QString>& error) {
  // Equal values leave the panel alone, so a repeated status does not tear down controls or
  // disturb the focus.
  if (backLabel == options_.backLabel && pending == options_.pending && error == options_.error) {
    return;
  }
  options_.backLabel = backLabel;
  options_.pending = pending;
  options_.error = error;
  // The back button lies outside the panel, so rebuild() does not refresh it; its text and enabled
  // state are set here.
  back_->setText(exact_text::buttonText(backLabel));
  if (pending && back_->hasFocus()) {
    // Qt would hand the focus of a disabled control on to whatever follows
    // it, scrolling there: it waits on the panel instead.
    panelHost_->setFocus(Qt::OtherFocusReason);
  }
  back_->setEnabled(!pending);
  rebuild();
}

// The back button comes first. While a sign-in is pending it is disabled, so the panel's first
// control is tried, and the host itself is the last resort.
void LoginScreen::takeFocus() {
  QWidget* first = back_->isEnabled() ? back_ : focus_ring::firstControl(panelHost_);
  if (first != nullptr) {
    focus_ring::giveFocus(first);
  } else {
    panelHost_->setFocus(Qt::OtherFocusReason);
  }
}

QWidget* LoginScreen::buildBrandRow() {
  auto* row = new QWidget();
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(12);
  layout->addWidget(brandMark());
  layout->addWidget(styledLabel(QStringLiteral("Quillon Tessel"), AppDesign::current().text.titleMedium));
  layout->addStretch(1);
  return row;
}

void LoginScreen::rebuild() {
  // Must run before the focus is moved and the old controls are removed, or there would be nothing
  // left to remember.
  keeper_->remember();
  // Asks the window, not the application, so the control is found even while the window is
  // inactive.
  QWidget* focused = window()->focusWidget();
  if (focused != nullptr && focused != panelHost_ && panelHost_->isAncestorOf(focused)) {
    // Hidden, the old control would hand the focus on to whatever follows it
    // and scroll there: it waits on the panel until the new controls are in.
    panelHost_->setFocus(Qt::OtherFocusReason);
  }
  // The cast holds because the constructor gave the host a QVBoxLayout.
  auto* layout = static_cast<QVBoxLayout*>(panelHost_->layout());
  // Later: the rebuild may come from a press of one of the old buttons.
  content_views::emptyLayout(layout, content_views::Removal::later);
  QWidget* panel = buildPanel();
  layout->addWidget(panel);
  if (panelHost_->isVisible()) {
    // Shown now, not from the event loop: laid out without it for a moment,
    // the page would shrink and lose the place it is scrolled to.
    panel->show();
  }
  keeper_->restore();
  // The control that had the keyboard is gone for good (the retry once the
  // providers are in): the first control now in the panel takes it.
  if (window()->focusWidget() == panelHost_ && (!state_ || !state_->loading())) {
    if (QWidget* first = focus_ring::firstControl(panelHost_)) {
      focus_ring::giveFocus(first);
    }
  }
}

// The pending and error sections add nothing when their option is unset, so a plain panel ends
// after the providers.
QWidget* LoginScreen::buildPanel() {
  auto* body = new QWidget();
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(styledLabel(QStringLiteral("로그인"), AppDesign::current().text.titleLarge));
  column->addSpacing(24);
  addProviderSection(column);
  addPendingSection(column);
  addErrorSection(column);
  return new AppPanel(body, QMargins(24, 24, 24, 24));
}

// Shows one of four things: the loading bar, the error with a retry button, a notice that no
// provider allows sign-in, or the buttons. Each of the first three returns early.
void LoginScreen::addProviderSection(QVBoxLayout* column) {
  const AppTheme& theme = AppDesign::current();
  if (!state_ || state_->loading()) {
    column->addWidget(busyBar(nullptr, QStringLiteral("login-providers-loading")));
    return;
  }
  if (const auto& failure = state_->loadError()) {
    column->addWidget(
        plainLabel(*failure, nullptr,
                   LabelLook().withStyle(theme.text.bodyMedium).withKey(QStringLiteral("login-providers-error"))));
    auto* retry = new QPushButton(QStringLiteral("다시 시도"));
    retry->setObjectName(QStringLiteral("login-providers-retry"));
    retry->setFlat(true);
    retry->setEnabled(!options_.pending);
    connect(retry, &QPushButton::clicked, this, [state = state_] {
      if (state) {
        state->loadProviders();
      }
    });
    column->addWidget(retry, 0, Qt::AlignLeft);
    return;
  }
  // The dereference relies on the returns above: loading() is true while both the list and the
  // error are absent, so with neither case left the list is present.
  const QList<LoginProvider> providers = login_screen::loginProviders(*state_->providers());
  if (providers.isEmpty()) {
    column->addWidget(
        plainLabel(QStringLiteral("사용 가능한 로그인 방법이 없습니다."), nullptr,
                   LabelLook().withStyle(theme.text.bodyMedium).withKey(QStringLiteral("login-no-providers"))));
    return;
  }
  for (const LoginProvider& provider : providers) {
    // A label longer than the column ends in "…", whole in the tooltip.
    auto* button = new ElidingButton(exact_text::buttonText(provider.label));
    button->setObjectName(QStringLiteral("login-provider-") + provider.id);
    // A pending sign-in disables each provider button, so a second one cannot be started from here
    // meanwhile.
    button->setEnabled(provider.enabled && !options_.pending);
    button->setMinimumHeight(AppMetrics::kButtonMinHeight);
    auto* icon = new SocialProviderIcon(provider.id, AppMetrics::kIconSize, button);
    if (const auto look = SocialProviderIcon::lookFor(provider.id);
        look == SocialProviderIcon::Look::Apple || look == SocialProviderIcon::Look::Generic) {
      // A drawn logo on the theme's filled button takes the button's text colour.
      icon->setInk(ColorRole::OnPrimary);
    }
    // The icon is a child of the button but in no layout, so it is placed by hand: 16 pixels from
    // the left and centred in the minimum height.
    icon->move(16, (AppMetrics::kButtonMinHeight - AppMetrics::kIconSize) / 2);
    // The colours are looked up inside the callback, since ids without fixed colours depend on the
    // theme. The left padding is 16 + icon size + 12, which starts the label 12 pixels after the
    // icon.
    setThemedStyleSheet(button, [id = provider.id](const AppTheme&) {
      const ProviderButtonColors colors = providerButtonColors(id);
      return QStringLiteral(
                 "QPushButton{background:%1;color:%2;border:%3;border-radius:%4px;"
                 "padding:12px 16px 12px %5px;text-align:left;}"
                 "QPushButton:disabled{color:%6;}")
          .arg(css(colors.background), css(colors.foreground),
               colors.border ? QStringLiteral("1px solid ") + css(*colors.border) : QStringLiteral("none"),
               QString::number(AppMetrics::kControlRadius), QString::number(16 + AppMetrics::kIconSize + 12),
               css(withOpacity(colors.foreground, 0.45)));
    });
    // Copies the id and the callback, because the loop's provider is gone by the time of a press.
    connect(button, &QPushButton::clicked, this, [id = provider.id, signIn = options_.onSignIn] {
      if (signIn) {
        signIn(id);
      }
    });
    column->addWidget(button);
    // Added after the last button as well, so the pending bar, with its own 8, stands 16 pixels
    // below it.
    column->addSpacing(kProviderGap);
  }
}

// Shown below the provider section for as long as options_.pending holds; setStatus() with pending
// false rebuilds the panel without it.
void LoginScreen::addPendingSection(QVBoxLayout* column) {
  if (!options_.pending) {
    return;
  }
  column->addSpacing(8);
  column->addWidget(busyBar(nullptr, QStringLiteral("login-pending")));
  column->addSpacing(8);
  auto* hint = styledLabel(QStringLiteral("브라우저에서 로그인을 완료하세요."), AppDesign::current().text.bodySmall);
  hint->setAlignment(Qt::AlignHCenter);
  column->addWidget(hint);
}

void LoginScreen::addErrorSection(QVBoxLayout* column) {
  if (!options_.error) {
    return;
  }
  const AppTheme& theme = AppDesign::current();
  column->addSpacing(8);
  auto* box = new QWidget();
  box->setObjectName(QStringLiteral("login-error"));
  box->setAttribute(Qt::WA_StyledBackground, true);
  // The selector names the box, so the fill and the rounded corners do not spread to the label
  // inside it.
  setThemedStyleSheet(box, [](const AppTheme& theme) {
    return QStringLiteral("#login-error{background:%1;border-radius:%2px;}")
        .arg(css(theme.colors.errorContainer), QString::number(AppMetrics::kControlRadius));
  });
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(kErrorPadding, kErrorPadding, kErrorPadding, kErrorPadding);
  auto* text = styledLabel(*options_.error, theme.text.bodyMedium);
  // The text needs the role that pairs with the errorContainer fill.
  setTextRole(text, ColorRole::OnErrorContainer);
  layout->addWidget(text);
  column->addWidget(box);
}

// Built once by the constructor, outside the panel host, so rebuild() leaves the links and their
// focus alone.
QWidget* LoginScreen::buildLegalSection() {
  auto* section = new QWidget();
  auto* column = new QVBoxLayout(section);
  column->setContentsMargins(0, 0, 0, 0);
  auto* notice = styledLabel(QStringLiteral("로그인하면 이용약관과 개인정보 처리방침에 동의합니다."),
                             AppDesign::current().text.labelSmall);
  notice->setAlignment(Qt::AlignHCenter);
  column->addWidget(notice);
  auto* links = new QWidget();
  auto* flow = new FlowLayout(8, 4, links);
  for (const auto& [label, address] : login_screen::legalLinks(options_.legalOrigin)) {
    auto* link = new QPushButton(exact_text::buttonText(label));
    link->setFlat(true);
    // Copies the launcher and the address: the list from legalLinks() is a temporary that ends
    // with the loop.
    connect(link, &QPushButton::clicked, this, [launcher = options_.launcher, address = address] {
      // A browser that does not open shows nothing: the links are a courtesy.
      (void)launcher(address);
    });
    flow->addWidget(link);
  }
  column->addWidget(links, 0, Qt::AlignHCenter);
  return section;
}
