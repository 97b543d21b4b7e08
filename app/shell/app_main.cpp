#include <QPalette>
#include <QWidget>

#include "engine/app_host.h"

// Builds the app's root content. Until the shell's own root widget exists, the
// app is its empty surface in the system's colours.
KORVID_APP_ENTRY korvidAppMain(engine::AppHost* host) {
  if (host == nullptr) {
    return nullptr;
  }
  auto* root = new QWidget();
  root->setObjectName(QStringLiteral("app-root"));
  root->setAutoFillBackground(true);
  root->setBackgroundRole(QPalette::Window);
  return root;
}
