/*
 * Puts text on the clipboard through QGuiApplication and turns a missing clipboard into a thrown
 * Failure.
 */
#include "app/shell/system_clipboard.h"

#include <QClipboard>
#include <QGuiApplication>

#include "app/common/errors.h"

void SystemClipboard::setText(const QString& text) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (clipboard == nullptr) {
    throw Failure(QStringLiteral("no clipboard"));
  }
  clipboard->setText(text);
}
