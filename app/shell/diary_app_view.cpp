#include "app/shell/diary_app_view.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "engine/app_host.h"
#include "app/common/detached.h"
#include "app/access/local/diary_api_io.h"
#include "app/access/local/diary_local_mcp.h"
#include "app/access/service/remote_login_service.h"
#include "app/access/state/diary_state_store.h"
#include "app/ui/app_icons.h"
#include "app/ui/bottom_sheet_host.h"
#include "app/ui/content_views.h"
#include "app/ui/focus_ring.h"
#include "app/ui/exact_text.h"
#include "app/ui/live_line.h"
#include "app/ui/menu_icons.h"
#include "app/ui/snack_bar.h"
#include "app/ui/text_label.h"
#include "app/ui/theme_controls.h"
#include "app/ui/theme_fade.h"
#include "app/ui/thin_bars.h"
#include "app/workspace/views/diary_workspace_view.h"
#include "app/shell/diary_app_dialogs.h"
#include "app/shell/diary_app_pages.h"
#include "app/shell/diary_settings_dialogs.h"
#include "app/shell/diary_settings_page_state.h"
#include "app/shell/diary_settings_page_view.h"
#include "app/shell/failure_notice.h"
#include "app/shell/login_screen_state.h"
#include "app/shell/login_screen_view.h"
#include "app/shell/qt_file_dialogs.h"
#include "app/shell/system_clipboard.h"
#include "app/shell/window_chrome_view.h"
#include "app/shell/windows_update_checker.h"
#include "app/shell/windows_update_offer.h"

namespace {

const QString kLoadingHint =
    QStringLiteral("보관함을 여는 데 시간이 걸리고 있습니다. 계속 진행되지 않으면 앱을 다시 실행해 주세요.");
const QString kCannotOpen = QStringLiteral("보관함을 열 수 없습니다.");
constexpr int kBannerPadding = 12;
constexpr int kMenuDividerHeight = 12;

QPixmap brandMark(int size) {
  const bool dark = AppDesign::current().isDark();
  return appAsset(
      dark ? QStringLiteral("assets/brand-Tessel-dark.png") : QStringLiteral("assets/brand-Tessel-light.png"), size);
}

}  // namespace

DiaryApp::DiaryApp(DiaryAppServices services, std::shared_ptr<DiaryAppDialogHost> dialogs,
                   engine::BinaryMessenger* messenger, QWidget* parent)
    : QWidget(parent), dialogs_(std::move(dialogs)) {
  setObjectName(QStringLiteral("app-root"));
  setAutoFillBackground(true);
  setBackgroundRole(QPalette::Window);
  dialogs_->setParentWidget(this);
  state_ = new DiaryAppState(std::move(services), this);

  auto* page = new QWidget(this);
  page->setObjectName(QStringLiteral("app-page"));
  auto* pageLayout = new QVBoxLayout(page);
  pageLayout->setContentsMargins(0, 0, 0, 0);
  pageLayout->setSpacing(0);
  pageLayout->addWidget(buildBanner());
  // A backup export or import at work, under the title bar.
  backupProgress_ = busyBar(page, QStringLiteral("diary-backup-progress"));
  backupProgress_->hide();
  pageLayout->addWidget(backupProgress_);
  stack_ = new QWidget(page);
  auto* stackLayout = new QVBoxLayout(stack_);
  stackLayout->setContentsMargins(0, 0, 0, 0);
  body_ = new QStackedWidget(stack_);
  body_->setObjectName(QStringLiteral("diary-app-body"));
  loading_ = buildLoading();
  failure_ = buildFailure();
  body_->addWidget(loading_);
  body_->addWidget(failure_);
  stackLayout->addWidget(body_);
  // The pages over the workspace and the sign-in screen fill these slots.
  pageSlot_ = new QWidget(stack_);
  pageSlot_->setObjectName(QStringLiteral("diary-app-page"));
  (new QVBoxLayout(pageSlot_))->setContentsMargins(0, 0, 0, 0);
  stackLayout->addWidget(pageSlot_);
  loginSlot_ = new QWidget(stack_);
  loginSlot_->setObjectName(QStringLiteral("diary-app-login"));
  (new QVBoxLayout(loginSlot_))->setContentsMargins(0, 0, 0, 0);
  stackLayout->addWidget(loginSlot_);
  loginState_ = new LoginScreenState(this);
  settingsState_ = new DiarySettingsPageState(
      *state_, std::make_shared<DiarySettingsDialogHost>(this, state_),
      [state = QPointer<DiaryAppState>(state_)](const RemoteAccount& account) {
        return state ? state->managementService(account) : nullptr;
      },
      this);
  connect(settingsState_, &DiarySettingsPageState::readerSettingsRequested, this, [this] {
    if (workspace_) {
      detached::start(workspace_->showReaderSettings());
    }
  });
  pageLayout->addWidget(stack_, 1);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(new WindowChrome(buildTitle(), buildActions(), page, messenger, this));
  buildMenu();
  installFailureReporter(state_, [state = state_](const QString& text) { state->feedback(text); });
  snackBar_ = new SnackBar(page);
  updateOffer_ = new WindowsUpdateOffer(
      state_->updateChecker(),
      [this](const QString& text, std::function<void()> download) {
        snackBar_->showAction(text, {QStringLiteral("다운로드"), std::move(download)});
      },
      [state = QPointer<DiaryAppState>(state_)](const QString& text) {
        if (state && state->mounted()) {
          state->feedback(text);
        }
      },
      this);
  qApp->installEventFilter(this);
  connect(state_, &DiaryAppState::changed, this, &DiaryApp::refresh);
  applyTheme();
  refresh();
  state_->start();
}

void DiaryApp::checkForUpdate() {
  if (state_->mounted()) {
    detached::start(updateOffer_->checkOnce());
  }
}

DiaryApp::~DiaryApp() {
  disconnect(state_, nullptr, this, nullptr);
  state_->dispose();
}

QWidget* DiaryApp::buildTitle() {
  auto* title = new QWidget(this);
  auto* row = new QHBoxLayout(title);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(kBrandGap);
  brand_ = new QLabel(title);
  brand_->setObjectName(QStringLiteral("diary-brand-icon"));
  brand_->setFixedSize(kBrandSize, kBrandSize);
  brand_->setAccessibleName(QStringLiteral("Quillon Tessel"));
  row->addWidget(brand_);
  // The vault's name, cut to the room the title bar leaves it.
  title_ = new ElidedText(QString(), 1, title);
  title_->setObjectName(QStringLiteral("diary-app-title"));
  title_->setFont(AppDesign::current().text.titleSmall.font());
  title_->showTextAsTip();
  row->addWidget(title_, 1);
  return title;
}

QWidget* DiaryApp::buildActions() {
  auto* actions = new QWidget(this);
  auto* row = new QHBoxLayout(actions);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  toggle_ = new ThemeToggle(
      themeMode_, [this] { toggleTheme(); }, actions);
  row->addWidget(toggle_);
  menuButton_ = new QToolButton(actions);
  menuButton_->setObjectName(QStringLiteral("diary-app-menu"));
  menuButton_->setToolTip(QStringLiteral("앱 메뉴"));
  menuButton_->setAccessibleName(QStringLiteral("앱 메뉴"));
  menuButton_->setAutoRaise(true);
  menuButton_->setFixedSize(AppMetrics::kIconButtonMinSize, WindowChrome::kTitleBarHeight);
  connect(menuButton_, &QToolButton::clicked, this, [this] {
    refreshMenu();
    // popup(), not exec(): no nested event loop.
    menu_->popup(menuButton_->mapToGlobal(QPoint(0, menuButton_->height())));
  });
  row->addWidget(menuButton_);
  return actions;
}

void DiaryApp::buildMenu() {
  menu_ = new QMenu(this);
  menu_->setObjectName(QStringLiteral("diary-app-menu-list"));
  // Rows of kMenuRowHeight with their icon at kMenuIconSize, kMenuIconGap
  // from the label, and dividers of kMenuDividerHeight with the line in their
  // middle.
  const int above = (kMenuDividerHeight - 1) / 2;
  menu_->setStyleSheet(QStringLiteral("QMenu::item { min-height: %1px; padding: 0 16px 0 %2px; }\n"
                                      "QMenu::separator { height: 1px; margin: %3px 8px %4px 8px; }\n")
                           .arg(QString::number(kMenuRowHeight), QString::number(kMenuRowInset), QString::number(above),
                                QString::number(kMenuDividerHeight - 1 - above)));
  menu_icons::lay(menu_, kMenuIconSize, kMenuRowInset, kMenuIconGap);
  const auto row = [this](const QString& key, AppIcon icon, const QString& label, std::function<void()> act) {
    QAction* action = menu_->addAction(exact_text::buttonText(label));
    action->setObjectName(key);
    action->setProperty("appIcon", static_cast<int>(icon));
    connect(action, &QAction::triggered, this, std::move(act));
    return action;
  };
  row(QStringLiteral("diary-menu-workspaces"), AppIcon::Folder, QStringLiteral("보관함 열기"), [this] {
    if (!state_->loading) {
      detached::start(state_->chooseWorkspace());
    }
  });
  row(QStringLiteral("diary-menu-new"), AppIcon::Add, QStringLiteral("새 보관함"), [this] {
    if (!state_->loading) {
      detached::start(state_->newLocal());
    }
  });
  menu_->addSeparator();
  row(QStringLiteral("diary-menu-tutorial"), AppIcon::Help, QStringLiteral("사용 안내"),
      [this] { detached::start(state_->showTutorial()); });
  menu_->addSeparator();
  row(QStringLiteral("diary-menu-settings"), AppIcon::Settings, QStringLiteral("설정"),
      [this] { state_->openPage(ManagementPage::Settings); });
  row(QStringLiteral("diary-menu-account"), AppIcon::Account, QStringLiteral("계정"), [this] {
    if (!state_->loading) {
      state_->openPage(ManagementPage::Account);
    }
  });
  row(QStringLiteral("diary-menu-organization"), AppIcon::Group, QStringLiteral("조직"), [this] {
    if (state_->organizationAvailable()) {
      state_->openPage(ManagementPage::Organization);
    }
  });
  connect(menu_, &QMenu::aboutToShow, this, &DiaryApp::refreshMenu);
}

QWidget* DiaryApp::buildBanner() {
  banner_ = new QWidget(this);
  banner_->setObjectName(QStringLiteral("diary-app-banner"));
  banner_->setAutoFillBackground(true);
  (new QVBoxLayout(banner_))->setContentsMargins(0, 0, 0, 0);
  // The whole message where the window has room; in a short window one line
  // of it, and the rest scrolls: the banner never makes the window taller
  // than the user set it by more than that line.
  const TextStyle& style = AppDesign::current().text.bodyMedium;
  const int line = static_cast<int>(std::ceil(QFontMetricsF(style.font()).lineSpacing()));
  const content_views::ScrollingColumn strip = content_views::givingWayBody(banner_, line);
  strip.area->setObjectName(QStringLiteral("diary-app-banner-strip"));
  banner_->layout()->addWidget(strip.area);
  auto* row = new QHBoxLayout();
  row->setContentsMargins(kBannerPadding, kBannerPadding / 2, kBannerPadding, kBannerPadding / 2);
  row->setSpacing(kBannerPadding);
  strip.layout->addLayout(row);
  auto* icon = new QLabel(strip.column);
  icon->setObjectName(QStringLiteral("diary-app-banner-icon"));
  row->addWidget(icon);
  bannerText_ = styledLabel(QString(), style, strip.column);
  bannerText_->setObjectName(QStringLiteral("diary-app-banner-text"));
  row->addWidget(bannerText_, 1);
  auto* close = new QPushButton(QStringLiteral("닫기"), strip.column);
  close->setObjectName(QStringLiteral("diary-app-banner-close"));
  connect(close, &QPushButton::clicked, this, [this] { state_->dismissFeedback(); });
  row->addWidget(close);
  // "닫기" scrolls into view when the keyboard comes to it in a squeezed strip.
  content_views::keepFocusInView(banner_);
  banner_->hide();
  return banner_;
}

// A view of the body: one column at most kLoadingWidth wide, centred both
// ways, that scrolls as a whole when the window is too short for it. Its
// gaps are the ones added to `column`, nothing of the style's own.
QScrollArea* DiaryApp::centredColumn(const QString& key, QVBoxLayout*& column) {
  auto* scroll = new QScrollArea(this);
  scroll->setObjectName(key);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  // It holds controls: the keyboard goes to them, never to the area.
  scroll->setFocusPolicy(Qt::NoFocus);
  auto* outer = new QWidget(scroll);
  auto* centre = new QHBoxLayout(outer);
  auto* inner = new QWidget(outer);
  inner->setMaximumWidth(kLoadingWidth);
  column = new QVBoxLayout(inner);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  centre->addStretch(1);
  centre->addWidget(inner, 4);
  centre->addStretch(1);
  scroll->setWidget(outer);
  // The scroll area fills its viewport and content from the style's palette,
  // not the theme's: let the root's surface show through.
  outer->setAutoFillBackground(false);
  scroll->viewport()->setAutoFillBackground(false);
  return scroll;
}

QWidget* DiaryApp::buildLoading() {
  QVBoxLayout* layout = nullptr;
  QScrollArea* scroll = centredColumn(QStringLiteral("diary-app-loading"), layout);
  QWidget* column = layout->parentWidget();
  layout->addStretch(1);
  layout->addWidget(busyBar(column));
  layout->addSpacing(24);
  const TextTheme& text = AppDesign::current().text;
  // The message and the hint under it: the hint's 12 px come and go with it.
  auto* lines = new QVBoxLayout();
  lines->setSpacing(12);
  loadingText_ = styledLabel(QString(), text.bodyLarge, column);
  loadingText_->setObjectName(QStringLiteral("diary-app-loading-message"));
  loadingText_->setAlignment(Qt::AlignCenter);
  lines->addWidget(loadingText_);
  loadingHint_ = styledLabel(kLoadingHint, text.bodySmall, column);
  loadingHint_->setObjectName(QStringLiteral("diary-app-loading-hint"));
  loadingHint_->setAlignment(Qt::AlignCenter);
  lines->addWidget(loadingHint_);
  layout->addLayout(lines);
  layout->addSpacing(16);
  auto* settings = new QPushButton(QStringLiteral("화면 설정"), column);
  settings->setObjectName(QStringLiteral("diary-app-loading-settings"));
  // The settings page can be used while a vault loads.
  connect(settings, &QPushButton::clicked, this, [this] { state_->openPage(ManagementPage::Settings); });
  layout->addWidget(settings, 0, Qt::AlignHCenter);
  layout->addStretch(1);
  return scroll;
}

QWidget* DiaryApp::buildFailure() {
  QVBoxLayout* layout = nullptr;
  QScrollArea* scroll = centredColumn(QStringLiteral("diary-app-failure"), layout);
  QWidget* column = layout->parentWidget();
  layout->addStretch(1);
  // The failure and, when there are any, the system's own words under it.
  auto* lines = new QVBoxLayout();
  lines->setSpacing(8);
  failureText_ = styledLabel(QString(), AppDesign::current().text.bodyLarge, column);
  failureText_->setObjectName(QStringLiteral("diary-app-failure-text"));
  failureText_->setAlignment(Qt::AlignCenter);
  lines->addWidget(failureText_);
  failureDetail_ = styledLabel(QString(), AppDesign::current().text.bodySmall, column);
  failureDetail_->setObjectName(QStringLiteral("diary-app-failure-detail"));
  failureDetail_->setAlignment(Qt::AlignCenter);
  failureDetail_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  failureDetail_->hide();
  lines->addWidget(failureDetail_);
  layout->addLayout(lines);
  layout->addSpacing(16);
  auto* reopen = new QPushButton(QStringLiteral("다시 열기"), column);
  reopen->setObjectName(QStringLiteral("diary-app-reopen"));
  reopen->setProperty("appButton", QStringLiteral("filled"));
  connect(reopen, &QPushButton::clicked, this, [this] { state_->reopen(); });
  layout->addWidget(reopen, 0, Qt::AlignHCenter);
  layout->addStretch(1);
  return scroll;
}

void DiaryApp::refresh() {
  backupProgress_->setVisible(state_->backupBusy());
  refreshTitle();
  refreshBody();
  refreshMenu();
  const auto& feedback = state_->feedbackText;
  const bool announce = feedback.has_value() && (!banner_->isVisible() || bannerText_->text() != *feedback);
  banner_->setVisible(feedback.has_value());
  bannerText_->setText(feedback.value_or(QString()));
  if (announce) {
    announceLine(bannerText_);
  }
}

void DiaryApp::refreshTitle() {
  title_->setText(state_->workspaceName);
  brand_->setPixmap(brandMark(kBrandSize));
}

void DiaryApp::refreshBody() {
  const DiaryAppState& s = *state_;
  if (s.loading) {
    const bool announce = body_->currentWidget() != loading_ || loadingText_->text() != s.loadingMessage;
    loadingText_->setText(s.loadingMessage);
    if (announce) {
      announceLine(loadingText_);
    }
    loadingHint_->setVisible(s.showLoadingHint);
    body_->setCurrentWidget(loading_);
  } else if (s.api) {
    auto parameters = state_->workspaceParameters();
    if (workspace_ != nullptr && workspaceKey_ != s.workspaceKey) {
      // A backup import asks for the workspace made afresh from the restored
      // navigation: the only time the screen is replaced.
      body_->removeWidget(workspace_);
      workspace_->deleteLater();
      workspace_ = nullptr;
    }
    workspaceKey_ = s.workspaceKey;
    if (workspace_ == nullptr) {
      workspace_ = new DiaryWorkspace(std::move(parameters), body_);
      body_->addWidget(workspace_);
    } else if (workspace_->state().parameters().api != s.api) {
      workspace_->setParameters(std::move(parameters));
    }
    workspace_->state().setBackupBusy(s.backupBusy());
    body_->setCurrentWidget(workspace_);
  } else {
    failureText_->setText(s.openError.value_or(kCannotOpen));
    failureDetail_->setText(s.openErrorDetail.value_or(QString()));
    failureDetail_->setVisible(s.openErrorDetail.has_value());
    body_->setCurrentWidget(failure_);
  }
  // A page or the sign-in screen covers the body, which keeps its state but is
  // neither painted nor focusable meanwhile.
  const bool covered = s.loginVisible || s.page.has_value();
  if (s.loginVisible && login_ == nullptr) {
    // Before the body or the page under the screen hides it.
    loginOpener_ = focus_return::remember();
  }
  if (s.page.has_value() && !pageOpener_) {
    // Before the body hides it.
    pageOpener_ = focus_return::remember();
  }
  body_->setVisible(!covered);
  refreshPage();
  refreshLogin();
  pageSlot_->setVisible(page_ != nullptr);
  loginSlot_->setVisible(s.loginVisible);
}

void DiaryApp::refreshPage() {
  const DiaryAppState& s = *state_;
  const std::optional<ManagementPage> shown = s.loginVisible ? std::nullopt : state_->shownPage();
  const QString key = diary_app_pages::pageKey(shown, s);
  if (!s.page.has_value() && !s.loginVisible && pageOpener_) {
    // The last page closed: once the body shows again.
    QMetaObject::invokeMethod(
        this, [opener = *std::exchange(pageOpener_, std::nullopt)] { focus_return::giveBack(opener); },
        Qt::QueuedConnection);
  }
  if (key == pageKey_ && (page_ != nullptr) == shown.has_value()) {
    return;
  }
  pageKey_ = key;
  // The same page made anew for what it shows (the account signed out) is no
  // page opened: the keyboard on it goes to the control in its place, as the
  // kit's rule hands it on from the old one, not back to its first control.
  const bool madeAnew = page_ != nullptr && shown && pageShown_ == shown;
  if (page_ != nullptr) {
    // Not at once: the change may come from a button on that page.
    page_->hide();
    page_->deleteLater();
    page_ = nullptr;
  }
  pageShown_ = shown;
  if (shown) {
    page_ = diary_app_pages::build(*shown, *this);
    pageSlot_->layout()->addWidget(page_);
    // Laid over the body, the page takes the keyboard once it shows; coming
    // back from the sign-in screen, the screen gives it to its opener.
    if (login_ == nullptr && !madeAnew) {
      QMetaObject::invokeMethod(
          page_,
          [page = page_] {
            if (QWidget* first = page ? focus_ring::firstControl(page) : nullptr) {
              focus_ring::giveFocus(first);
            }
          },
          Qt::QueuedConnection);
    }
  }
}

void DiaryApp::refreshLogin() {
  const DiaryAppState& s = *state_;
  if (!s.loginVisible) {
    if (login_ != nullptr) {
      if (QWidget* focused = window()->focusWidget(); focused != nullptr && login_->isAncestorOf(focused)) {
        // Hidden, the screen would hand the keyboard on to whatever follows it
        // and scroll there: it waits on the root until it goes back.
        setFocus(Qt::OtherFocusReason);
      }
      login_->hide();
      login_->deleteLater();
      login_ = nullptr;
      // Once the page under the screen, made anew, shows: the keyboard goes
      // back to the control that opened the screen.
      QMetaObject::invokeMethod(
          this, [opener = std::exchange(loginOpener_, {})] { focus_return::giveBack(opener); }, Qt::QueuedConnection);
    }
    loginKey_.clear();
    return;
  }
  const QString backLabel = s.loginReturnPage == ManagementPage::Account ? QStringLiteral("계정으로 돌아가기")
                                                                         : QStringLiteral("보관함으로 돌아가기");
  const QString key = backLabel + QLatin1Char('\n') + QString::number(int(s.accountBusy())) + QLatin1Char('\n') +
                      s.loginError.value_or(QString());
  if (login_ != nullptr && key == loginKey_) {
    return;
  }
  loginKey_ = key;
  if (login_ != nullptr) {
    // A sign-in that starts, ends or fails changes the screen where it
    // stands: its scroll place and the keyboard stay.
    login_->setStatus(backLabel, s.accountBusy(), s.loginError);
    return;
  }
  // A sign-in screen shown anew asks for the providers anew.
  const auto service = state_->services().login;
  loginState_->setLoader([service] { return service->listLoginProviders(); });
  LoginScreen::Options options;
  const QPointer<DiaryAppState> shell(state_);
  options.onSignIn = [shell](const QString& providerId) {
    if (shell) {
      detached::start(shell->signIn(providerId));
    }
  };
  options.onLeave = [shell] {
    if (shell) {
      shell->leaveLogin();
    }
  };
  options.backLabel = backLabel;
  options.pending = s.accountBusy();
  options.error = s.loginError;
  options.legalOrigin = QUrl(state_->login().serverOrigin());
  options.launcher = state_->services().launcher;
  login_ = new LoginScreen(loginState_, std::move(options));
  loginSlot_->layout()->addWidget(login_);
  // Laid over everything, the screen takes the keyboard once it shows: the
  // controls under it are hidden.
  QMetaObject::invokeMethod(login_, &LoginScreen::takeFocus, Qt::QueuedConnection);
}

void DiaryApp::refreshMenu() {
  const DiaryAppState& s = *state_;
  menuButton_->setEnabled(!s.accountBusy());
  const auto enable = [this](const char* key, bool enabled) {
    if (auto* action = menu_->findChild<QAction*>(QString::fromLatin1(key))) {
      action->setEnabled(enabled);
    }
  };
  enable("diary-menu-workspaces", !s.loading);
  enable("diary-menu-new", !s.loading);
  enable("diary-menu-tutorial", true);
  enable("diary-menu-settings", true);
  enable("diary-menu-account", !s.loading);
  enable("diary-menu-organization", state_->organizationAvailable());
  const QColor ink = AppDesign::current().colors.onSurfaceVariant;
  for (QAction* action : menu_->actions()) {
    const QVariant icon = action->property("appIcon");
    if (icon.isValid()) {
      action->setIcon(appIcon(static_cast<AppIcon>(icon.toInt()), ink, kMenuIconSize));
    }
  }
}

void DiaryApp::toggleTheme() { setThemeMode(toggledThemeMode(themeMode_)); }

void DiaryApp::setThemeMode(ThemeMode mode) {
  themeMode_ = mode;
  applyTheme();
}

void DiaryApp::applyTheme() {
  // Installing the theme changes palettes itself; that is no desktop switch.
  const QScopedValueRollback guard(applyingTheme_, true);
  theme_fade::beforeSwitch(this);
  AppDesign::install(this, AppDesign::theme(AppDesign::brightnessFor(themeMode_)));
  toggle_->setMode(themeMode_);
  if (auto* settings = page_ ? page_->findChild<DiarySettingsPage*>() : nullptr) {
    settings->setThemeMode(themeMode_);
  }
  menuButton_->setIcon(appIcon(AppIcon::Menu, ColorRole::OnSurface));
  const ColorScheme& colors = AppDesign::current().colors;
  QPalette palette = banner_->palette();
  palette.setColor(QPalette::Window, colors.errorContainer);
  palette.setColor(QPalette::WindowText, colors.onErrorContainer);
  banner_->setPalette(palette);
  banner_->findChild<QLabel*>(QStringLiteral("diary-app-banner-icon"))
      ->setPixmap(appIcon(AppIcon::Error, colors.onErrorContainer, AppMetrics::kIconSize)
                      .pixmap(AppMetrics::kIconSize, AppMetrics::kIconSize));
  if (menu_ != nullptr) {
    refreshMenu();
  }
  brand_->setPixmap(brandMark(kBrandSize));
}

void DiaryApp::changeEvent(QEvent* event) {
  // The desktop switched between light and dark: follow it in system mode.
  if ((event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::ThemeChange) &&
      themeMode_ == ThemeMode::System && !applyingTheme_) {
    applyTheme();
  }
  QWidget::changeEvent(event);
}

namespace {

bool isBackKey(const QKeyEvent* key) {
  return (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier) ||
         (key->key() == Qt::Key_Left && key->modifiers() == Qt::AltModifier);
}

}  // namespace

bool DiaryApp::backKeysGoBack() const {
  if (!state_->loginVisible && !state_->page.has_value()) {
    return false;
  }
  if (QApplication::activeModalWidget() != nullptr || QApplication::activePopupWidget() != nullptr) {
    return false;
  }
  const QList<BottomSheetHost*> sheets = findChildren<BottomSheetHost*>();
  return std::none_of(sheets.begin(), sheets.end(), [](const BottomSheetHost* host) { return host->isOpen(); });
}

bool DiaryApp::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::ShortcutOverride && watched == this && isBackKey(static_cast<QKeyEvent*>(event)) &&
      backKeysGoBack()) {
    // The key came up to the root unclaimed: no control under the page uses
    // it. Claimed here, it comes as a press, which goes back.
    event->accept();
    backKey_ = static_cast<QKeyEvent*>(event)->keyCombination();
    return true;
  }
  const std::optional<QKeyCombination> backKey =
      event->type() == QEvent::KeyPress ? std::exchange(backKey_, std::nullopt) : std::nullopt;
  const bool back =
      (backKey && static_cast<QKeyEvent*>(event)->keyCombination() == *backKey) ||
      (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Back) ||
      (event->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent*>(event)->button() == Qt::BackButton);
  auto* widget = qobject_cast<QWidget*>(watched);
  if ((event->type() == QEvent::KeyPress || event->type() == QEvent::MouseButtonPress) && widget != nullptr) {
    // A key or a click anywhere over this window, its menus and dialogs included.
    for (const QWidget* at = widget; at != nullptr; at = at->parentWidget()) {
      if (at == this) {
        state_->noteUserAction();
        break;
      }
    }
  }
  if (back && widget != nullptr && (widget == this || isAncestorOf(widget))) {
    // Taken or not, a back action never reaches the widgets below.
    (void)state_->back();
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

DiaryAppServices realAppServices(engine::AppHost& host, std::shared_ptr<DiaryAppDialogs> dialogs) {
  DiaryAppServices services;
  services.stateStore = std::make_shared<DiaryStateStore>();
  services.listLocalDiaries = [] { return diary_api_io::listLocalDiaries(); };
  services.openLocalDiary = [](QString id, QString name, bool create) {
    return diary_api_io::openLocalDiary(std::move(id), std::move(name), create);
  };
  services.login = std::make_shared<RemoteLoginService>(host.messenger(), RemoteLoginSettings::builtIn());
  services.localMcp = std::make_shared<DiaryLocalMcpController>();
  services.clipboard = std::make_shared<SystemClipboard>();
  // The file choosers open over the shell's window, so its registry of open
  // dialogs closes them with the others.
  services.files = std::make_shared<QtFileDialogs>([host = std::weak_ptr<DiaryAppDialogs>(dialogs)]() -> QWidget* {
    const auto shared = std::dynamic_pointer_cast<DiaryAppDialogHost>(host.lock());
    return shared ? shared->parentWidget() : nullptr;
  });
  WindowsUpdateChecker::Options update;
  update.serviceOrigin = QUrl(QStringLiteral(KORVID_SERVICE_ORIGIN));
  update.installedVersion = QStringLiteral("1.0.14+27");
  services.updateChecker = std::make_shared<WindowsUpdateChecker>(std::move(update));
  services.dialogs = std::move(dialogs);
  services.lifecycle = &host.lifecycle();
  return services;
}
