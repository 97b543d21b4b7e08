/*
 * Maps a management page to its widget and to a key naming what that widget was built for. build()
 * makes a new widget on each call and keeps none. Only the organization page is bound to one
 * account generation, and its key says so; the account page follows the state by itself.
 */
#include "app/shell/diary_app_pages.h"

#include <QPointer>

#include "app/account/organization_screen_view.h"
#include "app/shell/diary_account_page.h"
#include "app/shell/diary_app_view.h"
#include "app/shell/diary_settings_page_view.h"
#include "app/shell/management_scaffold.h"

namespace diary_app_pages {
namespace {

// Call only while an account is present: it is read without a check. Account and generation are
// taken together, so the service and the callbacks belong to the same sign-in.
QWidget* organizationPage(DiaryAppState& state) {
  const RemoteAccount account = *state.account();
  const std::int64_t generation = state.accountGeneration();
  auto* screen = new OrganizationScreen(state.managementService(account), account,
                                        state.organizationCallbacks(account, generation));
  screen->setObjectName(QStringLiteral("diary-organization-") + QString::number(generation));
  // The shell's surface shows through, in either theme.
  screen->setAutoFillBackground(false);
  return screen;
}

QWidget* settingsPage(DiaryApp& app) {
  auto* page =
      new DiarySettingsPage(app.settingsState(), app.themeMode(), [app = QPointer<DiaryApp>(&app)](ThemeMode mode) {
        // The page's callback may outlast the app object, so it does nothing once that is gone.
        if (app) {
          app->setThemeMode(mode);
        }
      });
  return new ManagementScaffold(QStringLiteral("설정"),
                                [shell = QPointer<DiaryAppState>(&app.state())] {
                                  if (shell) {
                                    shell->closePage();
                                  }
                                },
                                {page});
}

}  // namespace

// At generation 4 the organization key is "organization-4", and a renewed generation changes it.
// No page gives an empty key.
QString pageKey(std::optional<ManagementPage> page, const DiaryAppState& state) {
  if (!page) {
    return {};
  }
  switch (*page) {
    case ManagementPage::Settings:
      return QStringLiteral("settings");
    case ManagementPage::Account:
      return QStringLiteral("account");
    case ManagementPage::Organization:
      return QStringLiteral("organization-") + QString::number(state.accountGeneration());
  }
  return {};
}

QWidget* build(ManagementPage page, DiaryApp& app) {
  DiaryAppState& state = app.state();
  switch (page) {
    case ManagementPage::Settings:
      return settingsPage(app);
    case ManagementPage::Account:
      return new DiaryAccountPage(state);
    case ManagementPage::Organization:
      return organizationPage(state);
  }
  // Reached only by a value outside the three pages.
  return nullptr;
}

}  // namespace diary_app_pages
