#include <QEvent>
#include <QLabel>
#include <QScopedValueRollback>
#include <QVBoxLayout>
#include <QWidget>

#include "engine/app_host.h"
#include "app/shell/app_design.h"
#include "app/shell/document_tabs.h"
#include "app/shell/failure_notice.h"
#include "app/shell/theme_controls.h"
#include "app/shell/window_chrome.h"

namespace {

// The app's root until the shell's own root widget exists: the window frame over
// an empty page in the theme, with the theme toggle as the bar's action. The
// theme mode lives here and is never stored.
class ScaffoldRoot final : public QWidget {
 public:
  explicit ScaffoldRoot(engine::AppHost* host) {
    setObjectName(QStringLiteral("app-root"));
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);

    auto* title = new QLabel(QStringLiteral("Quillon Tessel"));
    title->setTextFormat(Qt::PlainText);
    title->setFont(AppDesign::current().text.titleSmall.font());
    toggle_ = new ThemeToggle(mode_, [this] { setMode(toggledThemeMode(mode_)); });

    auto* page = new QWidget();
    page->setObjectName(QStringLiteral("app-page"));
    auto* pageLayout = new QVBoxLayout(page);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    pageLayout->setSpacing(0);
    auto* failure = new FailureNotice(page);
    installFailureReporter(failure);
    pageLayout->addWidget(failure);
    pageLayout->addWidget(new DocumentTabs({}, page));
    pageLayout->addStretch(1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new WindowChrome(title, toggle_, page, &host->messenger(), this));
    applyTheme();
  }

 protected:
  void changeEvent(QEvent* event) override {
    // The desktop switched between light and dark: follow it in system mode.
    if ((event->type() == QEvent::ApplicationPaletteChange ||
         event->type() == QEvent::ThemeChange) &&
        mode_ == ThemeMode::System && !applying_) {
      applyTheme();
    }
    QWidget::changeEvent(event);
  }

 private:
  void setMode(ThemeMode mode) {
    mode_ = mode;
    applyTheme();
  }

  void applyTheme() {
    // Installing the theme changes palettes itself; that is no desktop switch.
    const QScopedValueRollback guard(applying_, true);
    AppDesign::install(this, AppDesign::theme(AppDesign::brightnessFor(mode_)));
    toggle_->setMode(mode_);
  }

  ThemeMode mode_ = ThemeMode::System;
  ThemeToggle* toggle_ = nullptr;
  bool applying_ = false;
};

}  // namespace

// Builds the app's root content.
KORVID_APP_ENTRY korvidAppMain(engine::AppHost* host) {
  if (host == nullptr) {
    return nullptr;
  }
  return new ScaffoldRoot(host);
}
