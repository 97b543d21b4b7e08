#include <QAbstractButton>
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QCalendarWidget>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include "engine/app_host.h"
#include "app/common/detached.h"
#include "app/ui/app_locale.h"
#include "app/ui/bottom_sheet_host.h"
#include "app/ui/dialog_end.h"
#include "app/ui/theme_controls.h"
#include "app/account/account_security_panel_view.h"
#include "app/account/billing_panel_view.h"
#include "app/account/confirmation_dialog.h"
#include "app/account/organization_dialogs.h"
#include "app/account/mcp_connection_panel_view.h"
#include "app/account/organization_screen_view.h"
#include "app/shell/diary_account_page.h"
#include "app/shell/diary_app_dialogs.h"
#include "app/shell/diary_app_view.h"
#include "app/shell/diary_settings_dialogs.h"
#include "app/shell/qt_file_dialogs.h"
#include "app/shell/diary_settings_page_state.h"
#include "app/shell/diary_settings_page_view.h"
#include "app/shell/login_screen_view.h"
#include "app/shell/management_scaffold.h"
#include "app/workspace/state/diary_workspace_state.h"
#include "app/workspace/views/diary_dashboard_view.h"
#include "app/workspace/views/diary_workspace_frame.h"
#include "app/workspace/views/diary_workspace_view.h"
#include "fake_clipboard.h"
#include "fake_sign_in.h"
#include "service_answers.h"
#include "shell_fixture.h"
#include "tests/support/keyboard_place.h"
#include "user_input.h"

namespace shell_test {
namespace {

using namespace std::chrono_literals;
using test_support::runTask;
using test_support::waitUntil;
namespace answers = service_answers;

const QString kWorkspaces = QStringLiteral("/v1/sync/workspaces");
const QString kOrganizations = QStringLiteral("/v1/sync/organizations");
const QString kPagesRegistry = QStringLiteral("[\"local-workspaces\"]");

OrganizationSummary summary(const char* id) {
  return OrganizationSummary{QString::fromLatin1(id), QStringLiteral("팀"), QStringLiteral("owner"), 1};
}

// The shell signed in as "u1" against the fake service, its local vault open.
class ShellPages : public ShellFixture {
 protected:
  void SetUp() override {
    ShellFixture::SetUp();
    runner.stored = "tok-1";
    service.answerJson("GET", QStringLiteral("/auth/session"), 200, R"({"user":{"id":"u1","email":"u1@example.com"}})");
  }

  DiaryAppState& signedIn() {
    auto& s = make();
    s.start();
    EXPECT_TRUE(waitUntil([&] { return s.account().has_value() && !s.loading && s.api; }, 20s));
    return s;
  }

  // Opens the server vault `id` of the account, in `organizationId` when given.
  void openServer(DiaryAppState& s, const QString& id, const QString& organizationId = {}) {
    storeState(QStringLiteral("[\"server\",\"%1\",\"u1\",\"%2\"]").arg(service.origin().toString(), id),
               Json{{"schema", 1}});
    const std::optional<QString> organization =
        organizationId.isEmpty() ? std::nullopt : std::optional<QString>(organizationId);
    runTask(s.openRemote(id, QStringLiteral("보관함"), QStringLiteral("u1"), organization), 20s);
    ASSERT_TRUE(s.isAccountWorkspace) << s.openError.value_or(QString()).toStdString();
  }

  static bool remembers(const Json& registry, const char* id) {
    for (const Json& entry : registry.value("serverWorkspaces", Json::array())) {
      if (entry.value("id", "") == id) {
        return true;
      }
    }
    return false;
  }

  test_support::FakeSessionRunner runner{messengers.host()};
};

TEST_F(ShellPages, PagesOpenByTheirRulesAndTheOrganizationPageNeedsAConfirmedAccount) {
  auto& s = signedIn();
  s.openPage(ManagementPage::Organization);
  EXPECT_EQ(s.shownPage(), ManagementPage::Organization);

  // The account becomes unverified: the organization page gives way to the account page.
  s.session().setUnverified(true);
  EXPECT_EQ(s.shownPage(), ManagementPage::Account);
  s.closePage();
  s.openPage(ManagementPage::Organization);
  EXPECT_FALSE(s.page);
  s.session().setUnverified(false);
  s.session().setBusy(true);
  s.openPage(ManagementPage::Organization);
  EXPECT_FALSE(s.page);
  s.session().setBusy(false);

  s.showLogin(ManagementPage::Account);
  EXPECT_TRUE(s.loginVisible);
  EXPECT_FALSE(s.page);
  s.openPage(ManagementPage::Settings);
  EXPECT_FALSE(s.loginVisible);
  EXPECT_EQ(s.shownPage(), ManagementPage::Settings);
}

TEST_F(ShellPages, TheTutorialOpensThePagesItOffers) {
  auto& s = signedIn();
  const auto choose = [&](DiaryTutorialAction action) {
    auto showing = s.showTutorial();
    ASSERT_TRUE(waitUntil([&] { return !dialogs->waiting.empty(); }));
    dialogs->tutorial(action);
    runTask(std::move(showing));
  };
  choose(DiaryTutorialAction::settings);
  EXPECT_EQ(s.page, ManagementPage::Settings);
  // "설정 열기" over the settings page leaves it shown.
  choose(DiaryTutorialAction::settings);
  EXPECT_EQ(s.page, ManagementPage::Settings);
  choose(DiaryTutorialAction::account);
  EXPECT_EQ(s.page, ManagementPage::Account);
  EXPECT_TRUE(dialogs->tutorials.back().accountVerified);
  choose(DiaryTutorialAction::organization);
  EXPECT_EQ(s.page, ManagementPage::Organization);

  s.closePage();
  s.session().setUnverified(true);
  choose(DiaryTutorialAction::organization);
  EXPECT_FALSE(dialogs->tutorials.back().accountVerified);
  EXPECT_FALSE(s.page);
}

TEST_F(ShellPages, TheBoundServiceIsOnePerAccountAndGeneration) {
  auto& s = signedIn();
  const RemoteAccount account = *s.account();
  const auto first = s.managementService(account);
  const auto firstLedger = billingLedgerOf(first);
  EXPECT_EQ(s.managementService(account), first);
  EXPECT_EQ(billingLedgerOf(s.managementService(account)), firstLedger);
  EXPECT_EQ(first->accountId(), QStringLiteral("u1"));
  s.session().renew();
  const auto second = s.managementService(account);
  EXPECT_NE(second, first);
  // Billing requests start afresh with the new service, and with another account.
  const auto secondLedger = billingLedgerOf(second);
  EXPECT_NE(secondLedger, firstLedger);
  RemoteAccount other = account;
  other.id = QStringLiteral("u2");
  EXPECT_NE(billingLedgerOf(s.managementService(other)), secondLedger);
  EXPECT_NE(s.managementService(other), second);
}

// How the listing answers, what came with the check, and whether the open
// server vault closes.
struct AccessCase {
  const char* name;
  int status;
  Json listed;  // with status 200
  std::optional<QList<OrganizationSummary>> organizations;
  std::optional<QString> revokedId;
  bool closes;
  bool slow = false;
};

TEST_F(ShellPages, TheAccessCheckClosesOnlyAVaultTheAccountLost) {
  const Json inO1 = Json::array({answers::workspaceIn(QStringLiteral("w1"), QStringLiteral("o1"))});
  const std::vector<AccessCase> cases = {
      {"404", 404, {}, std::nullopt, std::nullopt, true},
      {"403", 403, {}, std::nullopt, std::nullopt, true},
      {"503", 503, {}, std::nullopt, std::nullopt, false},
      {"time-out", 200, inO1, std::nullopt, std::nullopt, false, true},
      {"unlisted", 200, Json::array({answers::workspace("w2")}), std::nullopt, std::nullopt, true},
      {"organization missing", 200, inO1, QList<OrganizationSummary>{summary("o2")}, std::nullopt, true},
      {"organization listed", 200, inO1, QList<OrganizationSummary>{summary("o1")}, std::nullopt, false},
      {"organization revoked", 200, inO1, std::nullopt, QStringLiteral("o1"), true},
      {"another revoked", 200, inO1, std::nullopt, QStringLiteral("o2"), false},
      {"personal vault", 200, Json::array({answers::workspace("w1")}), QList<OrganizationSummary>{},
       QStringLiteral("o1"), false},
  };
  syncLimits.readLimit = 300ms;
  for (const AccessCase& c : cases) {
    SCOPED_TRACE(c.name);
    restart();
    if (c.slow) {
      FakeService::Answer slow;
      slow.body = answers::list("workspaces", c.listed);
      slow.delay = 3s;
      service.answer("GET", kWorkspaces, slow);
    } else {
      service.answerJson("GET", kWorkspaces, c.status,
                         c.status == 200 ? answers::list("workspaces", c.listed) : QByteArray("{}"));
    }
    auto& s = signedIn();
    openServer(s, QStringLiteral("w1"), QStringLiteral("o1"));
    s.page = ManagementPage::Organization;
    const auto serverApi = s.api;
    ASSERT_TRUE(remembers(s.registry, "w1"));
    runTask(s.checkOrganizationAccess(*s.account(), s.accountGeneration(), c.organizations, c.revokedId), 20s);
    if (!c.closes) {
      EXPECT_TRUE(s.isAccountWorkspace);
      EXPECT_EQ(s.api, serverApi);
      EXPECT_TRUE(remembers(s.registry, "w1"));
      continue;
    }
    // The entry goes at once, on disk too, and the local return vault opens.
    EXPECT_FALSE(remembers(s.registry, "w1"));
    ASSERT_TRUE(waitUntil([&] { return !s.loading && s.api && !s.isAccountWorkspace; }, 20s));
    EXPECT_EQ(s.workspaceId, kDefaultId);
    EXPECT_EQ(s.page, ManagementPage::Organization);
    ASSERT_TRUE(waitUntil([&] { return !remembers(stored(kPagesRegistry).value_or(Json::object()), "w1"); }));
    EXPECT_TRUE(s.account().has_value());
  }
}

TEST_F(ShellPages, AnAccessCheckForAnotherVaultOrAnOldGenerationAsksNothing) {
  auto& s = signedIn();
  // A local vault is open.
  runTask(s.checkOrganizationAccess(*s.account(), s.accountGeneration(), QList<OrganizationSummary>{}, std::nullopt));
  openServer(s, QStringLiteral("w1"), QStringLiteral("o1"));
  runTask(
      s.checkOrganizationAccess(*s.account(), s.accountGeneration() - 1, QList<OrganizationSummary>{}, std::nullopt));
  EXPECT_TRUE(service.requestsTo("GET", kWorkspaces).isEmpty());
  EXPECT_TRUE(s.isAccountWorkspace);
}

TEST_F(ShellPages, ARegistryThatCannotBeSavedIsReportedAndTheLocalVaultOpensAnyway) {
  service.answerJson("GET", kWorkspaces, 200, answers::list("workspaces", Json::array()));
  auto& s = signedIn();
  openServer(s, QStringLiteral("w1"));
  // Another window wrote the registry: this save is refused.
  storeState(kPagesRegistry, Json{{"workspaces", Json::array()}});
  runTask(s.checkOrganizationAccess(*s.account(), s.accountGeneration(), std::nullopt, std::nullopt));
  ASSERT_TRUE(waitUntil([&] { return s.feedbackText.has_value(); }, 20s));
  EXPECT_TRUE(
      s.feedbackText->startsWith(QStringLiteral("서버 보관함 목록에서 권한이 취소된 항목을 지우지 못했습니다: ")))
      << s.feedbackText->toStdString();
  EXPECT_FALSE(remembers(s.registry, "w1"));
  ASSERT_TRUE(waitUntil([&] { return !s.loading && s.api && !s.isAccountWorkspace; }, 20s));
}

TEST_F(ShellPages, TheOrganizationCallbacksActOnlyForTheVerifiedAccount) {
  auto& s = signedIn();
  const RemoteAccount account = *s.account();
  const auto callbacks = s.organizationCallbacks(account, s.accountGeneration());
  const auto stale = s.organizationCallbacks(account, s.accountGeneration() - 1);
  storeState(QStringLiteral("[\"server\",\"%1\",\"u1\",\"w1\"]").arg(service.origin().toString()), Json{{"schema", 1}});
  SyncWorkspace chosen;
  chosen.id = QStringLiteral("w1");
  chosen.name = QStringLiteral("팀 보관함");
  chosen.organizationId = QStringLiteral("o1");
  chosen.organizationName = QStringLiteral("팀");

  // Not from another page, nor for an old generation.
  runTask(callbacks.onOpenWorkspace(chosen), 20s);
  s.page = ManagementPage::Organization;
  runTask(stale.onOpenWorkspace(chosen), 20s);
  stale.onClose();
  EXPECT_FALSE(s.isAccountWorkspace);
  EXPECT_EQ(s.page, ManagementPage::Organization);

  runTask(callbacks.onOpenWorkspace(chosen), 20s);
  EXPECT_TRUE(s.isAccountWorkspace);
  EXPECT_EQ(s.workspaceName, QStringLiteral("팀 보관함"));
  EXPECT_FALSE(s.page);
  const Json entry = (*stored(kPagesRegistry))["serverWorkspaces"].back();
  EXPECT_EQ(entry["organizationId"], "o1");

  s.page = ManagementPage::Organization;
  callbacks.onClose();
  EXPECT_FALSE(s.page);
}

TEST_F(ShellPages, ARejectionOfAnOldGenerationChangesNothing) {
  service.answerJson("GET", kOrganizations, 401, R"({"error":"unauthorized"})");
  auto& s = signedIn();
  const auto old = s.managementService(*s.account());
  s.session().renew();
  EXPECT_THROW(runTask(old->listOrganizations()), RemoteSyncException);
  EXPECT_TRUE(s.account().has_value());
  EXPECT_FALSE(s.page);
}

TEST_F(ShellPages, ARejectionKeepsASettledLocalVaultAndShowsTheAccountPage) {
  service.answerJson("GET", kOrganizations, 401, R"({"error":"unauthorized"})");
  auto& s = signedIn();
  const auto localApi = s.api;
  const std::size_t opened = opens.size();
  const std::int64_t generation = s.accountGeneration();
  const auto checks = service.requestsTo("GET", QStringLiteral("/auth/session")).size();
  // The service no longer knows the session either.
  service.answerJson("GET", QStringLiteral("/auth/session"), 401, R"({"error":"unauthorized"})");
  EXPECT_THROW(runTask(s.managementService(*s.account())->listOrganizations()), RemoteSyncException);
  EXPECT_FALSE(s.account());
  EXPECT_EQ(s.accountGeneration(), generation + 1);
  EXPECT_EQ(s.page, ManagementPage::Account);
  // The account restore runs again, and nothing reopens.
  ASSERT_TRUE(waitUntil([&] { return service.requestsTo("GET", QStringLiteral("/auth/session")).size() > checks; }));
  EXPECT_EQ(s.api, localApi);
  EXPECT_EQ(opens.size(), opened);
}

TEST_F(ShellPages, ARejectionWhileAServerVaultIsOpenReturnsToTheLocalVault) {
  service.answerJson("GET", kOrganizations, 401, R"({"error":"unauthorized"})");
  auto& s = signedIn();
  openServer(s, QStringLiteral("w1"));
  EXPECT_THROW(runTask(s.managementService(*s.account())->listOrganizations()), RemoteSyncException);
  EXPECT_FALSE(s.account());
  ASSERT_TRUE(waitUntil([&] { return !s.loading && s.api && !s.isAccountWorkspace; }, 20s));
  EXPECT_EQ(s.workspaceId, kDefaultId);
}

// The pages as the app shows them.
class ShellPagesView : public ShellPages {
 protected:
  // Opens the vault's table record, "table-1", in the reader and presses its
  // table's enlarge button.
  void enlargeTheTable(DiaryWorkspaceState& workspace) {
    workspace.openTarget(DiaryNavigationTarget(QStringLiteral("entry"), QStringLiteral("table-1"), {}), true);
    QToolButton* expand = nullptr;
    ASSERT_TRUE(test_support::waitUntil(
        [&] {
          expand = find<QToolButton>(QStringLiteral("markdown-table-expand"));
          return expand != nullptr && expand->isVisible();
        },
        std::chrono::seconds(20)));
    expand->click();
  }

  DiaryApp& show() {
    host = std::make_shared<DiaryAppDialogHost>();
    auto services = this->services(host);
    services.clipboard = clipboard;
    services.lifecycle = lifecycle;
    services.launcher = UrlLauncher([this](const QUrl& address) {
      launched.append(address);
      return true;
    });
    app = std::make_unique<DiaryApp>(std::move(services), host, nullptr);
    app->resize(960, 720);
    app->show();
    EXPECT_TRUE(waitUntil([&] { return app->state().account() && !app->state().loading; }, 20s));
    return *app;
  }
  void TearDown() override {
    app.reset();
    ShellPages::TearDown();
  }
  template <typename T = QWidget>
  T* find(const QString& key) const {
    return app->findChild<T*>(key);
  }
  QString text(const char* key) const { return find<QLabel>(QString::fromLatin1(key))->text(); }
  bool visible(const char* key) const {
    auto* widget = find(QString::fromLatin1(key));
    return widget != nullptr && widget->isVisible();
  }
  QAction* row(const char* key) const {
    app->appMenu()->aboutToShow();
    return app->appMenu()->findChild<QAction*>(QString::fromLatin1(key));
  }
  // Shoots the widget in light and then dark.
  void shoot(QWidget* widget, const QString& name) {
    auto* toggle = app->findChild<ThemeToggle*>();
    while (app->themeMode() != ThemeMode::Light) {
      toggle->click();
    }
    test_support::processEventsFor(50ms);
    test_support::saveScreenshot(widget, name + QStringLiteral("-light"));
    toggle->click();
    test_support::processEventsFor(50ms);
    test_support::saveScreenshot(widget, name + QStringLiteral("-dark"));
  }

  std::shared_ptr<test_support::FakeClipboard> clipboard = std::make_shared<test_support::FakeClipboard>();
  engine::AppLifecycle* lifecycle = nullptr;
  QList<QUrl> launched;
  std::shared_ptr<DiaryAppDialogHost> host;
  std::unique_ptr<DiaryApp> app;
};

TEST_F(ShellPagesView, TheMenuOpensThePagesAndTheScaffoldLeadsBack) {
  show();
  DiaryAppState& s = app->state();
  EXPECT_TRUE(row("diary-menu-settings")->isEnabled());
  EXPECT_TRUE(row("diary-menu-account")->isEnabled());
  EXPECT_TRUE(row("diary-menu-organization")->isEnabled());

  row("diary-menu-settings")->trigger();
  EXPECT_EQ(s.page, ManagementPage::Settings);
  EXPECT_FALSE(find(QStringLiteral("diary-app-body"))->isVisible());
  EXPECT_NE(find(QStringLiteral("diary-management-설정")), nullptr);
  find<QPushButton>(QStringLiteral("diary-management-back"))->click();
  EXPECT_FALSE(s.page);
  EXPECT_TRUE(find(QStringLiteral("diary-app-body"))->isVisible());

  s.session().setUnverified(true);
  s.notifyChanged();
  EXPECT_FALSE(row("diary-menu-organization")->isEnabled());
  row("diary-menu-organization")->trigger();
  EXPECT_FALSE(s.page);
  s.session().setUnverified(false);
  s.loading = true;
  s.notifyChanged();
  EXPECT_FALSE(row("diary-menu-account")->isEnabled());
  EXPECT_FALSE(row("diary-menu-organization")->isEnabled());
  // "화면 설정" on the loading view.
  find<QPushButton>(QStringLiteral("diary-app-loading-settings"))->click();
  EXPECT_EQ(s.page, ManagementPage::Settings);
}

// The "≡" button opens its menu on Enter as on Space.
TEST_F(ShellPagesView, TheAppMenuOpensByEnterAsBySpace) {
  show();
  app->activateWindow();
  for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Space}) {
    auto* button = find<QToolButton>(QStringLiteral("diary-app-menu"));
    ASSERT_NE(button, nullptr);
    button->setFocus(Qt::TabFocusReason);
    QTest::keyClick(QApplication::focusWidget(), key);
    EXPECT_TRUE(waitUntil([&] { return app->appMenu()->isVisible(); })) << key;
    app->appMenu()->hide();
    ASSERT_TRUE(waitUntil([&] { return !app->appMenu()->isVisible(); }));
  }
}

// The settings page in the app: its theme choice is the app's, its account
// row leads to the account page, and "읽기 설정" gives the page up for the
// workspace's reader sheet.
TEST_F(ShellPagesView, TheSettingsPageDrivesTheAppsThemeAndPages) {
  show();
  DiaryAppState& s = app->state();
  s.openPage(ManagementPage::Settings);
  auto* settings = find<DiarySettingsPage>(QStringLiteral("diary-settings-page"));
  ASSERT_NE(settings, nullptr);
  const auto chip = [&](ThemeMode mode) -> QPushButton* {
    for (QPushButton* each : settings->findChildren<QPushButton*>()) {
      if (each->isCheckable() && each->text() == themeModeChipLabel(mode)) {
        return each;
      }
    }
    return nullptr;
  };
  const ThemeMode other = app->themeMode() == ThemeMode::Dark ? ThemeMode::Light : ThemeMode::Dark;
  ASSERT_NE(chip(other), nullptr);
  chip(other)->click();
  EXPECT_EQ(app->themeMode(), other);
  // The title bar's toggle and the page's chips stay one choice.
  app->findChild<ThemeToggle*>()->click();
  EXPECT_NE(app->themeMode(), other);
  EXPECT_TRUE(chip(app->themeMode())->isChecked());
  EXPECT_FALSE(chip(other)->isChecked());

  QTest::mouseClick(find(QStringLiteral("diary-settings-account")), Qt::LeftButton);
  EXPECT_EQ(s.page, ManagementPage::Account);
  ASSERT_TRUE(waitUntil([&] { return find<DiaryAccountPage>(QStringLiteral("diary-account-page")); }));
  EXPECT_TRUE(waitUntil([&] { return find(QStringLiteral("diary-settings-page")) == nullptr; }));

  s.openPage(ManagementPage::Settings);
  app->settingsState()->setAfterNextFrame([](std::function<void()> action) { action(); });
  QTest::mouseClick(find(QStringLiteral("diary-settings-reader")), Qt::LeftButton);
  EXPECT_FALSE(s.page);
  EXPECT_TRUE(find(QStringLiteral("diary-app-body"))->isVisible());
}

// A page laid over the workspace gives the keyboard to its back button, not
// to the area that scrolls it (which is no Tab stop at all), and tells its
// title as a heading.
TEST_F(ShellPagesView, APageStartsTheKeyboardOnItsBackButtonUnderAHeading) {
  show();
  app->activateWindow();
  ASSERT_TRUE(waitUntil([&] { return app->isActiveWindow(); }));
  DiaryAppState& s = app->state();
  for (const auto& [page, title] : {std::pair{ManagementPage::Settings, QStringLiteral("설정")},
                                    std::pair{ManagementPage::Account, QStringLiteral("계정")}}) {
    SCOPED_TRACE(title.toStdString());
    s.openPage(page);
    auto* scroll = find<QScrollArea>(QStringLiteral("diary-management-") + title);
    ASSERT_NE(scroll, nullptr);
    auto* back = scroll->findChild<QPushButton*>(QStringLiteral("diary-management-back"));
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(waitUntil([&] { return QApplication::focusWidget() == back; }))
        << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "(none)");
    EXPECT_EQ(scroll->focusPolicy(), Qt::NoFocus);
    auto* heading = scroll->findChild<QLabel*>(QStringLiteral("diary-management-title"));
    ASSERT_NE(heading, nullptr);
    EXPECT_EQ(heading->text(), title);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(heading)->role(), QAccessible::Heading);
    back->click();
    ASSERT_FALSE(s.page);
  }
}

TEST_F(ShellPagesView, TheScaffoldPadsByWidthAndStaysNarrow) {
  EXPECT_EQ(ManagementScaffold::paddingFor(599), 16);
  EXPECT_EQ(ManagementScaffold::paddingFor(600), 24);
  show();
  app->state().openPage(ManagementPage::Account);
  auto* scaffold = find<QScrollArea>(QStringLiteral("diary-management-계정"));
  app->resize(1400, 720);
  test_support::processEventsFor(30ms);
  auto* title = scaffold->findChild<QLabel*>(QStringLiteral("diary-management-title"));
  EXPECT_LE(title->parentWidget()->width(), ManagementScaffold::kMaxWidth);
  EXPECT_EQ(scaffold->widget()->layout()->contentsMargins().top(), 24);
  app->resize(520, 720);
  test_support::processEventsFor(30ms);
  EXPECT_EQ(scaffold->widget()->layout()->contentsMargins().left(), 16);
}

TEST_F(ShellPagesView, TheAccountPageOfflineBusyAndVerified) {
  show();
  DiaryAppState& s = app->state();
  s.session().setUnverified(true);
  s.openPage(ManagementPage::Account);
  EXPECT_EQ(text("diary-account-title"), QStringLiteral("u1@example.com"));
  EXPECT_EQ(text("diary-account-subtitle"), QStringLiteral("오프라인 · 로그인 확인 필요"));
  EXPECT_TRUE(visible("diary-account-sign-in"));
  EXPECT_TRUE(visible("diary-account-sign-out"));
  EXPECT_TRUE(app->page()->findChildren<McpConnectionPanel*>().isEmpty());
  EXPECT_EQ(find(QStringLiteral("account-security-refresh")), nullptr);

  // A sign-out runs: the account is already gone.
  s.session().setAccount(std::nullopt);
  s.session().setUnverified(false);
  s.session().setBusy(true);
  s.notifyChanged();
  EXPECT_EQ(text("diary-account-title"), QStringLiteral("연결된 계정 없음"));
  EXPECT_EQ(text("diary-account-subtitle"), QStringLiteral("계정 확인 중…"));
  EXPECT_TRUE(visible("diary-account-sign-in"));
  EXPECT_FALSE(find(QStringLiteral("diary-account-sign-in"))->isEnabled());
  EXPECT_FALSE(visible("diary-account-sign-out"));
  EXPECT_TRUE(app->page()->findChildren<McpConnectionPanel*>().isEmpty());

  // Confirmed: the panels, keyed by account and generation.
  s.session().setAccount(RemoteAccount{QStringLiteral("u1"), QString(), QStringLiteral("홍길동")});
  s.session().setBusy(false);
  s.notifyChanged();
  EXPECT_EQ(text("diary-account-title"), QStringLiteral("홍길동"));
  EXPECT_FALSE(visible("diary-account-subtitle"));
  EXPECT_FALSE(visible("diary-account-sign-in"));
  const QString key = QStringLiteral("u1-") + QString::number(s.accountGeneration());
  auto* mcp = find(QStringLiteral("diary-account-mcp-") + key);
  auto* security = find(QStringLiteral("diary-account-security-") + key);
  ASSERT_NE(mcp, nullptr);
  ASSERT_NE(security, nullptr);
  EXPECT_NE(dynamic_cast<BillingPanel*>(find(QStringLiteral("diary-account-billing-") + key)), nullptr);
  s.notifyChanged();
  EXPECT_EQ(find(QStringLiteral("diary-account-mcp-") + key), mcp);
  s.session().renew();
  s.notifyChanged();
  EXPECT_NE(find(QStringLiteral("diary-account-mcp-u1-") + QString::number(s.accountGeneration())), nullptr);
}

// "로그아웃" pressed by keys hides itself once the account is gone: the
// keyboard goes to "로그인", shown in its place, and stays on the page.
TEST_F(ShellPagesView, SigningOutByKeysLeavesTheKeyboardOnSignIn) {
  service.answerJson("POST", QStringLiteral("/auth/logout"), 200, "{}");
  show();
  app->activateWindow();
  ASSERT_TRUE(waitUntil([&] { return app->isActiveWindow(); }));
  DiaryAppState& s = app->state();
  s.openPage(ManagementPage::Account);
  auto* signOut = find<QPushButton>(QStringLiteral("diary-account-sign-out"));
  ASSERT_NE(signOut, nullptr);
  // Once the page has taken the keyboard, as a user sees it.
  ASSERT_TRUE(waitUntil([&] {
    QWidget* focus = QApplication::focusWidget();
    return signOut->isVisible() && focus != nullptr && focus->objectName() == QStringLiteral("diary-management-back");
  }));
  signOut->setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(waitUntil([&] { return signOut->hasFocus(); }));
  ASSERT_TRUE(test_support::pressKey(Qt::Key_Space));
  ASSERT_TRUE(waitUntil([&] { return !s.account() && !s.accountBusy(); }, 20s));
  EXPECT_TRUE(waitUntil([&] {
    QWidget* focus = QApplication::focusWidget();
    return focus != nullptr && focus->objectName() == QStringLiteral("diary-account-sign-in") &&
           test_support::keyboardPlaceFault(app.get()).isEmpty();
  })) << test_support::keyboardHolder()
      << " " << test_support::keyboardPlaceFault(app.get()).toStdString();
}

TEST_F(ShellPagesView, SignInFromTheAccountPageShowsTheSignInScreenAndComesBack) {
  service.answerJson("GET", QStringLiteral("/auth/providers"), 200,
                     answers::list("providers", Json::array({answers::provider("google", "Google")})));
  show();
  DiaryAppState& s = app->state();
  s.session().setUnverified(true);
  s.openPage(ManagementPage::Account);
  find<QPushButton>(QStringLiteral("diary-account-sign-in"))->click();
  EXPECT_TRUE(s.loginVisible);
  EXPECT_EQ(s.loginReturnPage, ManagementPage::Account);
  EXPECT_FALSE(s.page);
  ASSERT_TRUE(waitUntil([&] { return visible("login-screen"); }));
  EXPECT_FALSE(find(QStringLiteral("diary-app-page"))->isVisible());
  auto* back = find<QPushButton>(QStringLiteral("login-back"));
  EXPECT_EQ(back->text(), QStringLiteral("계정으로 돌아가기"));
  back->click();
  EXPECT_FALSE(s.loginVisible);
  EXPECT_EQ(s.page, ManagementPage::Account);
  ASSERT_TRUE(waitUntil(
      [&] { return find<DiaryAccountPage>(QStringLiteral("diary-account-page")) && !visible("login-screen"); }));
}

// Awaits a dialog and notes that the wait is over.
QCoro::Task<void> awaitDialog(QDialog* dialog, std::shared_ptr<bool> over) {
  (void)co_await dialog_end::openAndWait(dialog);
  *over = true;
}

// Opening a vault and signing out close every open dialog: those of the
// settings page, the billing panel, the organization page and the editors,
// and each wait on one ends.
TEST_F(ShellPagesView, OpeningAVaultOrSigningOutClosesEveryOpenDialog) {
  service.answerJson("GET", QStringLiteral("/v1/account"), 200,
                     answers::text(answers::accountDetails(QStringLiteral("u1"))));
  service.answerJson("GET", kOrganizations, 200,
                     answers::list("organizations", Json::array({answers::organization("o1")})));
  service.answerJson("GET", QStringLiteral("/v1/sync/invitations"), 200, answers::list("invitations", Json::array()));
  service.answerJson("GET", kOrganizations + QStringLiteral("/o1"), 200,
                     answers::text(answers::organizationDetail(QStringLiteral("o1"))));
  service.answerJson("GET", kWorkspaces, 200, answers::list("workspaces", Json::array()));
  service.answerJson("POST", QStringLiteral("/auth/logout"), 204, "");
  show();
  DiaryAppState& s = app->state();
  const auto reopen = [&] {
    runTask(s.openLocal(kDefaultId, QStringLiteral("내 보관함")), 20s);
    ASSERT_TRUE(waitUntil([&] { return !s.loading && s.api; }, 20s));
  };
  // A dialog opened over a widget of the page, awaited as the app awaits one.
  const auto over = [&](QWidget* widget) {
    auto* dialog = new QDialog(widget);
    auto ended = std::make_shared<bool>(false);
    detached::start(awaitDialog(dialog, ended));
    return std::make_pair(QPointer<QDialog>(dialog), ended);
  };
  const auto closed = [&](const QPointer<QDialog>& dialog, const std::shared_ptr<bool>& ended) {
    return waitUntil([&] { return dialog.isNull() && *ended; }, 20s);
  };

  // The settings page's own dialog, through its row.
  s.openPage(ManagementPage::Settings);
  ASSERT_TRUE(waitUntil([&] { return visible("diary-settings-schedule-automation"); }));
  QTest::mouseClick(find(QStringLiteral("diary-settings-schedule-automation")), Qt::LeftButton);
  QPointer<QDialog> automation;
  ASSERT_TRUE(
      waitUntil([&] { return (automation = find<QDialog>(QStringLiteral("diary-schedule-automation-dialog"))); }));
  EXPECT_TRUE(host->openDialogs()->open().contains(automation.data()));
  reopen();
  EXPECT_TRUE(waitUntil([&] { return automation.isNull(); }));

  // The billing panel on the account page.
  s.openPage(ManagementPage::Account);
  BillingPanel* billing = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (billing = app->findChild<BillingPanel*>()) != nullptr; }, 20s));
  auto [billingDialog, billingEnded] = over(billing);
  ASSERT_TRUE(waitUntil([&] { return billingDialog && billingDialog->isVisible(); }));
  reopen();
  EXPECT_TRUE(closed(billingDialog, billingEnded));

  // The organization page.
  s.openPage(ManagementPage::Organization);
  ASSERT_TRUE(waitUntil([&] { return dynamic_cast<OrganizationScreen*>(app->page()) != nullptr; }, 20s));
  auto [organizationDialog, organizationEnded] = over(app->page());
  ASSERT_TRUE(waitUntil([&] { return organizationDialog && organizationDialog->isVisible(); }));
  reopen();
  EXPECT_TRUE(closed(organizationDialog, organizationEnded));

  // An editor of the workspace, and the link picker over it: the sign-out
  // closes both.
  s.closePage();
  ASSERT_TRUE(waitUntil([&] { return app->workspace() != nullptr && app->workspace()->isVisible(); }, 20s));
  detached::start(app->workspace()->state().showEntryEditor());
  QPointer<QWidget> editor;
  ASSERT_TRUE(waitUntil([&] {
    auto* title = find(QStringLiteral("diary-entry-title"));
    editor = title != nullptr && title->isVisible() ? title->window() : nullptr;
    return editor != nullptr;
  }));
  QTest::mouseClick(editor->findChild<QWidget*>(QStringLiteral("diary-entry-insert-link")), Qt::LeftButton);
  QPointer<QWidget> picker;
  ASSERT_TRUE(waitUntil([&] {
    auto* cancel = find(QStringLiteral("diary-editor-picker-cancel"));
    picker = cancel != nullptr && cancel->isVisible() ? cancel->window() : nullptr;
    return picker != nullptr;
  }));
  EXPECT_EQ(host->openDialogs()->open().size(), 2);
  detached::start(s.signOut());
  EXPECT_TRUE(waitUntil([&] { return editor.isNull() && picker.isNull(); }, 20s));
  ASSERT_TRUE(waitUntil([&] { return !s.accountBusy() && !s.loading && s.api; }, 20s));
  EXPECT_FALSE(s.account());
  EXPECT_TRUE(host->openDialogs()->open().isEmpty());
}

// A charge whose answer never came keeps its request id while the account
// page is away, however it was left: the page opened again offers only the
// resend, and the resend goes out under the first request id.
TEST_F(ShellPagesView, AnUnsettledChargeKeepsItsRequestIdWhenTheAccountPageOpensAgain) {
  service.answerJson("GET", QStringLiteral("/v1/account"), 200,
                     answers::text(answers::accountDetails(QStringLiteral("u1"))));
  service.answerJson("GET", QStringLiteral("/v1/billing/catalog"), 200, answers::text(answers::catalogWithPolicies()));
  Json status = answers::billingStatus();
  status["paymentMethods"].push_back(answers::paymentMethod());
  service.answerJson("GET", QStringLiteral("/v1/billing/status"), 200, answers::text(status));
  const QString subscriptions = QStringLiteral("/v1/billing/subscriptions");
  service.answerJson("POST", subscriptions, 503, "{}");
  show();
  DiaryAppState& s = app->state();
  const auto openBilling = [&]() -> BillingPanel* {
    s.openPage(ManagementPage::Account);
    BillingPanel* billing = nullptr;
    EXPECT_TRUE(waitUntil(
        [&] {
          billing = app->findChild<BillingPanel*>();
          return billing != nullptr && !billing->state()->loading() &&
                 billing->findChild<QPushButton*>(QStringLiteral("billing-subscribe-pro")) != nullptr;
        },
        20s));
    return billing;
  };
  const auto requestIds = [&] {
    QStringList ids;
    for (const auto& request : service.requestsTo("POST", subscriptions)) {
      ids.append(QString::fromStdString(json::parse(request.body).value("requestId", "")));
    }
    return ids;
  };

  BillingPanel* billing = openBilling();
  ASSERT_NE(billing, nullptr);
  billing->findChild<QPushButton*>(QStringLiteral("billing-subscribe-pro"))->click();
  QPushButton* confirm = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    confirm = app->findChild<QPushButton*>(QStringLiteral("billing-confirm-action"));
    return confirm != nullptr && confirm->isVisible();
  }));
  confirm->click();
  ASSERT_TRUE(waitUntil([&] { return billing->state()->retryPending() && !billing->state()->busy(); }, 20s));
  ASSERT_EQ(requestIds().size(), 1);

  const std::vector<std::pair<const char*, std::function<void()>>> roads = {
      {"closing the page", [&] { s.closePage(); }},
      {"opening a vault, then going back",
       [&] {
         runTask(s.openLocal(kDefaultId, QStringLiteral("내 보관함")), 20s);
         ASSERT_TRUE(waitUntil([&] { return !s.loading && s.api; }, 20s));
         EXPECT_TRUE(s.back());
       }},
  };
  for (const auto& [name, leave] : roads) {
    SCOPED_TRACE(name);
    leave();
    ASSERT_TRUE(waitUntil([&] { return app->findChild<BillingPanel*>() == nullptr; }));
    billing = openBilling();
    ASSERT_NE(billing, nullptr);
    EXPECT_TRUE(billing->state()->retryPending());
    EXPECT_FALSE(billing->findChild<QPushButton*>(QStringLiteral("billing-subscribe-pro"))->isEnabled());
    auto* retry = billing->findChild<QPushButton*>(QStringLiteral("billing-retry-same-request"));
    ASSERT_NE(retry, nullptr);
    const qsizetype sent = requestIds().size();
    retry->setFocus();
    QTest::keyClick(retry, Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return requestIds().size() == sent + 1 && !billing->state()->busy(); }, 20s));
  }
  const QStringList ids = requestIds();
  EXPECT_EQ(ids.count(ids.first()), ids.size()) << ids.join(u' ').toStdString();
}

void answerVault(FakeDiaryApi& api);

// A vault that holds one wiki record with a table, "table-1".
void answerTableRecord(FakeDiaryApi& api, const char* title) {
  answerVault(api);
  api.answerAlways(QStringLiteral("getEntry"), Json{{"id", "table-1"},
                                                    {"revision", 1},
                                                    {"kind", "wiki"},
                                                    {"title", title},
                                                    {"body", "| 이름 | 값 |\n| --- | --- |\n| 가 | 1 |\n"}});
  const Json empty{{"dataRevision", 1}, {"totalCount", 0}, {"items", Json::array()}, {"nextCursor", nullptr}};
  api.answerAlways(QStringLiteral("listVersions"), empty);
  api.answerAlways(QStringLiteral("listRelated"), empty);
}

TEST_F(ShellPagesView, OpeningAVaultOrSigningOutClosesTheEnlargedTableAndTheWorkspaceSheets) {
  service.answerJson("GET", kWorkspaces, 200, answers::list("workspaces", Json::array()));
  service.answerJson("POST", QStringLiteral("/auth/logout"), 204, "");
  vaultAnswers = [](FakeDiaryApi& api) { answerTableRecord(api, "표 & 100%"); };
  show();
  // The runner holds the app inside a window of its own.
  auto outer = std::make_unique<QWidget>();
  (new QVBoxLayout(outer.get()))->addWidget(app.get());
  outer->resize(960, 720);
  outer->show();
  DiaryAppState& s = app->state();
  const auto reopen = [&] {
    runTask(s.openLocal(kDefaultId, QStringLiteral("내 보관함")), 20s);
    ASSERT_TRUE(waitUntil([&] { return !s.loading && s.api; }, 20s));
  };
  ASSERT_TRUE(waitUntil([&] { return app->workspace() != nullptr && app->workspace()->isVisible(); }, 20s));

  // A record with a table, open in the reader, its table enlarged.
  ASSERT_TRUE(waitUntil(
      [&] { return !app->workspace()->state().opening && app->workspace()->state().diaryState.has_value(); }, 20s));
  enlargeTheTable(app->workspace()->state());
  ASSERT_FALSE(HasFatalFailure());
  QPointer<QDialog> table;
  ASSERT_TRUE(waitUntil([&] {
    table = outer->findChild<QDialog*>(QStringLiteral("markdown-table-dialog"));
    return table && table->isVisible();
  }));
  reopen();
  EXPECT_TRUE(waitUntil([&] { return table.isNull() || !table->isVisible(); }));

  // Each of the workspace's sheets, then a vault switch; the last one, then a
  // sign-out.
  DiaryFacet facet;
  facet.axis = DiaryAxis::relationship;
  facet.id = QStringLiteral("p1");
  facet.kind = QStringLiteral("person");
  facet.label = QStringLiteral("김서연");
  const std::vector<std::pair<const char*, std::function<void()>>> sheets = {
      {"reader settings", [&] { detached::start(app->workspace()->showReaderSettings()); }},
      {"target picker",
       [&] { detached::start(app->workspace()->showTargetSheet(DiaryAxis::relationship, Json::object())); }},
      {"metric sheet", [&] { detached::start(app->workspace()->showMetricSheet(facet, Json::object())); }},
  };
  for (std::size_t i = 0; i < sheets.size(); ++i) {
    SCOPED_TRACE(sheets[i].first);
    ASSERT_TRUE(waitUntil([&] { return app->workspace() != nullptr && app->workspace()->isVisible(); }, 20s));
    sheets[i].second();
    const QPointer<BottomSheetHost> host(&app->workspace()->sheets());
    ASSERT_TRUE(waitUntil([&] { return host->isOpen() && host->isVisible(); }));
    if (i + 1 < sheets.size()) {
      reopen();
    } else {
      detached::start(s.signOut());
      ASSERT_TRUE(waitUntil([&] { return !s.accountBusy() && !s.loading && s.api; }, 20s));
    }
    ASSERT_TRUE(host) << "the workspace stays across the switch";
    EXPECT_FALSE(host->isOpen());
    EXPECT_FALSE(host->isVisible());
  }
  app->setParent(nullptr);
  app.reset();
}

// A button text with Latin letters and no Hangul: a text Qt chose in English.
bool latinOnly(QString text) {
  text.remove(u'&');
  bool latin = false;
  for (const QChar c : std::as_const(text)) {
    if (c.unicode() >= 0xAC00 && c.unicode() <= 0xD7A3) {
      return false;
    }
    latin = latin || (c.unicode() < 0x80 && c.isLetter());
  }
  return latin;
}

// Runs a task for its dialog; its answer does not matter here.
template <typename T>
QCoro::Task<void> dropped(QCoro::Task<T> task) {
  (void)co_await std::move(task);
}

QList<QDialog*> shownDialogs() {
  QList<QDialog*> shown;
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (auto* dialog = qobject_cast<QDialog*>(widget); dialog != nullptr && dialog->isVisible()) {
      shown.append(dialog);
    }
  }
  return shown;
}

TEST_F(ShellPagesView, EveryDialogLabelsItsButtonsInKorean) {
  app_locale::install();
  service.answerJson("GET", kOrganizations, 200, answers::list("organizations", Json::array()));
  service.answerJson("GET", kWorkspaces, 200, answers::list("workspaces", Json::array()));
  vaultAnswers = [](FakeDiaryApi& api) { answerTableRecord(api, "표"); };
  show();
  DiaryAppState& s = app->state();
  ASSERT_TRUE(waitUntil([&] { return app->workspace() != nullptr && app->workspace()->isVisible(); }, 20s));
  DiaryWorkspaceState& ws = app->workspace()->state();
  ASSERT_TRUE(waitUntil([&] { return !ws.opening && ws.diaryState.has_value(); }, 20s));
  DiarySettingsDialogHost settings(app.get(), &s);
  QtFileDialogs files([this] { return static_cast<QWidget*>(app.get()); });
  const auto dashboard = [&] { return app->findChild<DiaryDashboardView*>(); };

  const std::vector<std::pair<const char*, std::function<void()>>> roads = {
      {"vault chooser", [&] { detached::start(s.chooseWorkspace()); }},
      {"new vault", [&] { detached::start(s.newLocal()); }},
      {"getting started", [&] { detached::start(s.showTutorial()); }},
      {"AI access", [&] { detached::start(dropped(settings.chooseMcpPermission(std::nullopt))); }},
      {"open file", [&] { detached::start(dropped(files.openFile(QStringLiteral("백업"), {QStringLiteral("zip")}))); }},
      {"save file", [&] { detached::start(dropped(files.saveFile(QStringLiteral("백업.zip")))); }},
      {"confirmation",
       [&] {
         ConfirmationRequest request{QStringLiteral("확인"), QStringLiteral("계속할까요?"), QStringLiteral("취소"),
                                     QStringLiteral("계속"), QStringLiteral("confirm")};
         detached::start(dropped(confirmation_dialog::ask(app.get(), std::move(request))));
       }},
      {"new organization",
       [&] { detached::start(dropped(organization_dialogs::showOrganizationCreateDialog(app.get()))); }},
      {"entry editor", [&] { detached::start(ws.showEntryEditor()); }},
      {"event editor", [&] { detached::start(ws.showEventEditor()); }},
      {"schedule editor", [&] { detached::start(ws.showScheduleEditor()); }},
      {"delete", [&] { detached::start(dropped(ws.dialogs->confirmDelete())); }},
      {"basis date",
       [&] {
         ws.selectCollection(DiaryScreen::indexView);
         ASSERT_TRUE(waitUntil([&] { return dashboard() != nullptr && dashboard()->isVisible(); }, 20s));
         dashboard()->chooseBasisDate();
       }},
      {"enlarged table", [&] { enlargeTheTable(ws); }},
  };
  for (const auto& [name, open] : roads) {
    SCOPED_TRACE(name);
    const QList<QDialog*> before = shownDialogs();
    open();
    QDialog* dialog = nullptr;
    ASSERT_TRUE(waitUntil([&] {
      for (QDialog* shown : shownDialogs()) {
        if (!before.contains(shown)) {
          dialog = shown;
        }
      }
      return dialog != nullptr;
    }));
    int labelled = 0;
    for (const QAbstractButton* button : dialog->findChildren<QAbstractButton*>()) {
      if (button->isVisible() && !button->text().isEmpty()) {
        ++labelled;
        EXPECT_FALSE(latinOnly(button->text())) << button->text().toStdString();
      }
    }
    // The enlarged table has icon buttons only; every other dialog has words.
    if (std::string_view(name) != "enlarged table") {
      EXPECT_GT(labelled, 0) << "a dialog with no labelled button tells nothing";
    }
    if (std::string_view(name) == "basis date") {
      // The picker's calendar names its months in Korean too.
      auto* calendar = dialog->findChild<QCalendarWidget*>(QStringLiteral("diary-basis-calendar"));
      ASSERT_NE(calendar, nullptr);
      EXPECT_EQ(calendar->locale().language(), QLocale::Korean);
      bool monthInKorean = false;
      for (const QToolButton* button : calendar->findChildren<QToolButton*>()) {
        monthInKorean = monthInKorean || button->text().contains(u'월');
      }
      EXPECT_TRUE(monthInKorean);
    }
    const QPointer<QDialog> guard(dialog);
    dialog->reject();
    ASSERT_TRUE(waitUntil([&] { return guard.isNull() || !guard->isVisible(); }));
  }
}

// The runner as the engine offers it to the app: its messenger and its
// life-cycle notices.
class RunnerHost final : public engine::AppHost {
 public:
  explicit RunnerHost(engine::BinaryMessenger& messenger) : messenger_(messenger) {}
  [[nodiscard]] const std::vector<std::string>& arguments() const override { return arguments_; }
  [[nodiscard]] engine::BinaryMessenger& messenger() override { return messenger_; }
  void addPostFrameCallback(std::function<void()> callback) override { callback(); }
  [[nodiscard]] engine::AppLifecycle& lifecycle() override { return lifecycle_; }

 private:
  engine::BinaryMessenger& messenger_;
  std::vector<std::string> arguments_;
  engine::AppLifecycle lifecycle_;
};

TEST_F(ShellPagesView, TheAppResumingReloadsTheAiConnectionGrantsThroughTheRealServices) {
  RunnerHost runnerHost(messengers.app());
  const DiaryAppServices real = realAppServices(runnerHost, std::make_shared<DiaryAppDialogHost>());
  ASSERT_EQ(real.lifecycle, &runnerHost.lifecycle());
  lifecycle = real.lifecycle;
  service.answerJson("GET", QStringLiteral("/v1/sync/connections"), 200, answers::list("connections", Json::array()));
  show();
  app->state().openPage(ManagementPage::Account);
  const auto loads = [&] { return service.requestsTo("GET", QStringLiteral("/v1/sync/connections")).size(); };
  ASSERT_TRUE(waitUntil([&] { return loads() >= 1; }, 20s));
  test_support::processEventsFor(100ms);
  const auto before = loads();
  runnerHost.lifecycle().setState(engine::AppLifecycleState::Inactive);
  runnerHost.lifecycle().setState(engine::AppLifecycleState::Resumed);
  EXPECT_TRUE(waitUntil([&] { return loads() > before; }, 20s));
}

TEST_F(ShellPagesView, ScreensOfTheAccountAndOrganizationPages) {
  service.answerJson("GET", QStringLiteral("/v1/account"), 200,
                     answers::text(answers::accountDetails(QStringLiteral("u1"))));
  service.answerJson("GET", kOrganizations, 200,
                     answers::list("organizations", Json::array({answers::organization("o1")})));
  service.answerJson("GET", QStringLiteral("/v1/sync/invitations"), 200, answers::list("invitations", Json::array()));
  service.answerJson("GET", kOrganizations + QStringLiteral("/o1"), 200,
                     answers::text(answers::organizationDetail(QStringLiteral("o1"))));
  service.answerJson(
      "GET", kWorkspaces, 200,
      answers::list("workspaces", Json::array({answers::workspaceIn(QStringLiteral("w1"), QStringLiteral("o1"))})));
  show();
  DiaryAppState& s = app->state();
  s.openPage(ManagementPage::Account);
  auto* security = dynamic_cast<AccountSecurityPanel*>(
      find(QStringLiteral("diary-account-security-u1-") + QString::number(s.accountGeneration())));
  ASSERT_NE(security, nullptr);
  ASSERT_TRUE(waitUntil([&] { return !security->state()->loading(); }, 20s));
  shoot(app.get(), QStringLiteral("account-page-verified"));

  s.openPage(ManagementPage::Organization);
  ASSERT_TRUE(waitUntil([&] {
    return app->page() != nullptr &&
           app->page()->objectName() == QStringLiteral("diary-organization-") + QString::number(s.accountGeneration());
  }));
  auto* screen = dynamic_cast<OrganizationScreen*>(app->page());
  ASSERT_NE(screen, nullptr);
  ASSERT_TRUE(waitUntil([&] { return screen->state()->catalog().value.has_value(); }, 20s));
  test_support::processEventsFor(100ms);
  shoot(app.get(), QStringLiteral("organization-page-owner"));
}

// A vault with a few records: its state, lists and index answer at once.
void answerVault(FakeDiaryApi& api) {
  Json state = Json::parse(R"({"name":"내 보관함","timeZone":"Asia/Seoul","todayDate":"2024-05-02","dataRevision":3})");
  state["workspaceId"] = kDefaultId.toStdString();
  api.answerAlways(QStringLiteral("state"), state);
  Json items = Json::array();
  for (const char* id : {"e1", "e2", "e3"}) {
    items.push_back(Json{{"unit", "entry"}, {"id", id}, {"title", std::string("기록 ") + id}});
  }
  api.answerAlways(QStringLiteral("queryItems"),
                   Json{{"dataRevision", 3}, {"totalCount", 5}, {"items", items}, {"nextCursor", "c2"}});
  api.answerAlways(
      QStringLiteral("listRecentUpdates"),
      Json{{"dataRevision", 3}, {"totalCount", 1}, {"items", Json::array({items.at(0)})}, {"nextCursor", nullptr}});
  Json index = Json::parse(R"({"dataRevision":3,"counts":{"diary":3,"wiki":2},
    "axisCounts":{"time":1,"relationships":1,"projects":1,"resources":1,"topics":1},"axes":{},"axisPages":{}})");
  for (const char* key : {"time", "relationships", "projects", "resources", "topics"}) {
    index["axes"][key] = Json::array({Json{{"id", std::string(key) + "-1"},
                                           {"label", "연결된 대상"},
                                           {"counts", {{"diary", 2}, {"wiki", 0}}},
                                           {"linkedRecordCount", 2},
                                           {"target", {{"unit", "entry"}, {"id", "e1"}}}}});
    index["axisPages"][key] = Json{{"totalCount", 1}, {"nextCursor", nullptr}};
  }
  api.answerAlways(QStringLiteral("queryIndex"), index);
}

// The user's walk: the theme switched with the app's own title-bar toggle while
// each screen is open in turn. Every picture of it passes the theme audit
// (readable text, no light patch in dark, one widget per name) in both themes.
TEST_F(ShellPagesView, EveryScreenFollowsTheThemeSwitchedWhileItIsOpen) {
  vaultAnswers = answerVault;
  show();
  DiaryAppState& s = app->state();
  ASSERT_TRUE(waitUntil([&] { return app->workspace() != nullptr && app->workspace()->isVisible(); }, 20s));
  DiaryWorkspaceState& workspace = app->workspace()->state();
  auto* frame = app->workspace()->findChild<DiaryWorkspaceFrame*>();
  ASSERT_NE(frame, nullptr);
  // Pictured only once the vault is open: its state read, its frame in place of
  // the opening face.
  ASSERT_TRUE(waitUntil([&] { return !workspace.opening && workspace.diaryState && frame->isVisible(); }, 20s));
  const auto settled = [&] {
    return waitUntil([&] { return !workspace.contentLoading && !workspace.navigationLoading; }, 20s);
  };
  ASSERT_TRUE(settled());
  shoot(app.get(), QStringLiteral("walk-workspace-dashboard"));
  const std::pair<DiaryScreen, const char*> screens[] = {{DiaryScreen::needs, "needs"},
                                                         {DiaryScreen::diary, "diary"},
                                                         {DiaryScreen::wiki, "wiki"},
                                                         {DiaryScreen::favorites, "favorites"},
                                                         {DiaryScreen::history, "history"}};
  for (const auto& [screen, name] : screens) {
    workspace.openScreen(screen);
    ASSERT_TRUE(settled()) << name;
    test_support::processEventsFor(50ms);
    shoot(app.get(), QStringLiteral("walk-workspace-") + QString::fromLatin1(name));
  }
  // Narrow, with the drawer open over the content.
  app->resize(600, 720);
  test_support::processEventsFor(50ms);
  frame->openDrawer();
  ASSERT_TRUE(waitUntil([&] { return frame->drawerOpen(); }));
  test_support::processEventsFor(300ms);
  shoot(app.get(), QStringLiteral("walk-workspace-drawer"));
  app->resize(960, 720);
  test_support::processEventsFor(50ms);

  s.openPage(ManagementPage::Settings);
  ASSERT_NE(find(QStringLiteral("diary-settings-page")), nullptr);
  test_support::processEventsFor(50ms);
  shoot(app.get(), QStringLiteral("walk-settings-page"));
}

}  // namespace
}  // namespace shell_test
