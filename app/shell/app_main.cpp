#include <memory>

#include "engine/app_host.h"
#include "app/shell/diary_app.h"
#include "app/shell/diary_app_dialogs.h"

// Builds the app's root content: the shell over the real services.
KORVID_APP_ENTRY korvidAppMain(engine::AppHost* host) {
  if (host == nullptr) {
    return nullptr;
  }
  auto dialogs = std::make_shared<DiaryAppDialogHost>();
  return new DiaryApp(realAppServices(host->messenger(), dialogs), dialogs, &host->messenger());
}
