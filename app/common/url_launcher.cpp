/*
 * Hands addresses to the desktop by default, passing back its answer.
 */
#include "app/common/url_launcher.h"

#include <QDesktopServices>

UrlLauncher::UrlLauncher() : open_([](const QUrl& address) { return QDesktopServices::openUrl(address); }) {}
