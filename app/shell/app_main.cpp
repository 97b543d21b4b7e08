/*
 * Installs the locale before any app content is made, then gives the same dialog host to both the
 * services and the shell.
 */
#include <memory>

#include <QPointer>

#include "engine/app_host.h"
#include "app/ui/app_locale.h"
#include "app/shell/diary_app_dialogs.h"
#include "app/shell/diary_app_view.h"
#include "app/shell/windows_update_checker.h"

// Builds the app's root content: the shell over the real services.
KORVID_APP_ENTRY korvidAppMain(engine::AppHost* host) {
  if (host == nullptr) {
    return nullptr;
  }
  app_locale::install();
  auto dialogs = std::make_shared<DiaryAppDialogHost>();
  auto* app = new DiaryApp(realAppServices(*host, dialogs), dialogs, &host->messenger());
  if (app->state().updateChecker() != nullptr && app->state().updateChecker()->isEnabled()) {
    // The shell may be gone before the callback runs, so it is held through a QPointer.
    host->addPostFrameCallback([app = QPointer<DiaryApp>(app)] {
      if (app) {
        app->checkForUpdate();
      }
    });
  }
  return app;
}
