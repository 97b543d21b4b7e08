#include <memory>

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QPointer>
#include <QTranslator>

#include "engine/app_host.h"
#include "app/shell/diary_app_dialogs.h"
#include "app/shell/diary_app_view.h"
#include "app/shell/windows_update_checker.h"

namespace {

// Qt's own dialogs (the file dialog above all) speak the app's language: their
// Korean texts come with the system's Qt translations. Loaded once per run; a
// machine without them keeps Qt's English texts.
void loadQtTranslations() {
  static bool loaded = false;
  if (loaded || QCoreApplication::instance() == nullptr) {
    return;
  }
  loaded = true;
  auto* translator = new QTranslator(QCoreApplication::instance());
  if (translator->load(QStringLiteral("qtbase_ko"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    QCoreApplication::installTranslator(translator);
  } else {
    delete translator;
  }
}

}  // namespace

// Builds the app's root content: the shell over the real services.
KORVID_APP_ENTRY korvidAppMain(engine::AppHost* host) {
  if (host == nullptr) {
    return nullptr;
  }
  loadQtTranslations();
  auto dialogs = std::make_shared<DiaryAppDialogHost>();
  auto* app = new DiaryApp(realAppServices(*host, dialogs), dialogs, &host->messenger());
  if (app->state().updateChecker() != nullptr && app->state().updateChecker()->isEnabled()) {
    host->addPostFrameCallback([app = QPointer<DiaryApp>(app)] {
      if (app) {
        app->checkForUpdate();
      }
    });
  }
  return app;
}
