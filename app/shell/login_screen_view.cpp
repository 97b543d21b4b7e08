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
#include "app/ui/exact_text.h"
#include "app/ui/flow_layout.h"
#include "app/ui/social_provider_icon.h"
#include "app/ui/theme_follow.h"
#include "app/ui/content_views.h"
#include "app/ui/text_label.h"
#include "app/ui/thin_bars.h"

namespace {

constexpr int kEdge = 16;
constexpr int kContentMargin = 24;
constexpr int kBrandSize = 32;
constexpr int kProviderGap = 8;
constexpr int kErrorPadding = 12;

QString css(const QColor& color) { return color.name(QColor::HexArgb); }

// The brand mark: the app's document icon in a rounded tile, drawn in the
// theme's colours so that it reads in both themes.
QLabel* brandMark() {
  auto* mark = new QLabel();
  mark->setFixedSize(kBrandSize, kBrandSize);
  setThemedPixmap(mark, AppIcon::Document, ColorRole::Primary, kBrandSize);
  mark->setAccessibleName(QStringLiteral("Quillon Tessel"));
  return mark;
}

}  // namespace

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
  auto* hostLayout = new QVBoxLayout(panelHost_);
  hostLayout->setContentsMargins(0, 0, 0, 0);
  column->addWidget(panelHost_);
  column->addSpacing(12);
  column->addWidget(buildLegalSection());
  column->addStretch(1);
  centre->addStretch(1);
  centre->addWidget(content, kMaxContentWidth);
  centre->addStretch(1);
  scroll->setWidget(page);
  root->addWidget(scroll, 1);

  if (state_) {
    connect(state_, &LoginScreenState::changed, this, &LoginScreen::rebuild);
  }
  rebuild();
}

QWidget* LoginScreen::buildBackButton() {
  auto* back =
      new QPushButton(appIcon(AppIcon::Back, ColorRole::OnSurface), exact_text::buttonText(options_.backLabel));
  back->setObjectName(QStringLiteral("login-back"));
  back->setIconSize(QSize(AppMetrics::kIconSize, AppMetrics::kIconSize));
  back->setFlat(true);
  back->setEnabled(!options_.pending);
  connect(back, &QPushButton::clicked, this, [leave = options_.onLeave] {
    if (leave) {
      leave();
    }
  });
  return back;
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
  auto* layout = static_cast<QVBoxLayout*>(panelHost_->layout());
  content_views::emptyLayout(layout, content_views::Removal::now);
  layout->addWidget(buildPanel());
}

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
  const QList<LoginProvider> providers = login_screen::loginProviders(*state_->providers());
  if (providers.isEmpty()) {
    column->addWidget(
        plainLabel(QStringLiteral("사용 가능한 로그인 방법이 없습니다."), nullptr,
                   LabelLook().withStyle(theme.text.bodyMedium).withKey(QStringLiteral("login-no-providers"))));
    return;
  }
  for (const LoginProvider& provider : providers) {
    auto* button = new QPushButton(exact_text::buttonText(provider.label));
    button->setObjectName(QStringLiteral("login-provider-") + provider.id);
    button->setEnabled(provider.enabled && !options_.pending);
    button->setMinimumHeight(AppMetrics::kButtonMinHeight);
    auto* icon = new SocialProviderIcon(provider.id, AppMetrics::kIconSize, button);
    icon->move(16, (AppMetrics::kButtonMinHeight - AppMetrics::kIconSize) / 2);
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
    connect(button, &QPushButton::clicked, this, [id = provider.id, signIn = options_.onSignIn] {
      if (signIn) {
        signIn(id);
      }
    });
    column->addWidget(button);
    column->addSpacing(kProviderGap);
  }
}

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
  setThemedStyleSheet(box, [](const AppTheme& theme) {
    return QStringLiteral("#login-error{background:%1;border-radius:%2px;}")
        .arg(css(theme.colors.errorContainer), QString::number(AppMetrics::kControlRadius));
  });
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(kErrorPadding, kErrorPadding, kErrorPadding, kErrorPadding);
  auto* text = styledLabel(*options_.error, theme.text.bodyMedium);
  setTextRole(text, ColorRole::OnErrorContainer);
  layout->addWidget(text);
  column->addWidget(box);
}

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
    connect(link, &QPushButton::clicked, this, [launcher = options_.launcher, address = address] {
      // A browser that does not open shows nothing: the links are a courtesy.
      (void)launcher(address);
    });
    flow->addWidget(link);
  }
  column->addWidget(links, 0, Qt::AlignHCenter);
  return section;
}
