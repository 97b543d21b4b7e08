#pragma once

#include <optional>

#include <memory>

#include <QPointer>
#include <QWidget>

#include "app/ui/app_design.h"
#include "app/ui/elided_text.h"
#include "app/ui/focus_return.h"
#include "app/workspace/views/diary_workspace_view.h"
#include "app/shell/diary_app_state.h"

class DiaryAppDialogHost;
class LoginScreen;
class DiarySettingsPageState;
class LoginScreenState;
class SnackBar;
class WindowsUpdateOffer;

class QLabel;
class QMenu;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;
class ThemeToggle;

namespace engine {
class AppHost;
class BinaryMessenger;
}  // namespace engine

// The app's root widget: the window frame (brand mark and vault name, the
// theme toggle and the app menu) over the shell's banner and a stack of the
// page body (loading view, workspace, failure view) and the slots laid over
// it. Everything it shows comes from its DiaryAppState.
class DiaryApp final : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kBrandSize = 24;
  static constexpr int kBrandGap = 8;
  static constexpr int kLoadingWidth = 420;
  static constexpr int kMenuRowHeight = 44;
  static constexpr int kMenuIconSize = 20;
  static constexpr int kMenuIconGap = 12;
  // From a row's edge to its icon.
  static constexpr int kMenuRowInset = 12;
  static constexpr int kMenuDividerHeight = 12;

  // `dialogs` is the host given to the state's services. A null messenger
  // leaves the window controls inert (tests).
  DiaryApp(DiaryAppServices services, std::shared_ptr<DiaryAppDialogHost> dialogs, engine::BinaryMessenger* messenger,
           QWidget* parent = nullptr);
  ~DiaryApp() override;

  [[nodiscard]] DiaryAppState& state() const { return *state_; }
  [[nodiscard]] DiaryWorkspace* workspace() const { return workspace_; }
  [[nodiscard]] QMenu* appMenu() const { return menu_; }
  // The page shown over the workspace, if any.
  [[nodiscard]] QWidget* page() const { return page_; }
  [[nodiscard]] ThemeMode themeMode() const { return themeMode_; }
  // The theme chosen on the settings page.
  void setThemeMode(ThemeMode mode);
  // The settings page's actions; the page is rebuilt over it when shown.
  [[nodiscard]] DiarySettingsPageState* settingsState() const { return settingsState_; }
  // Checks for a newer build once; the app calls it after the first frame.
  void checkForUpdate();

 protected:
  void changeEvent(QEvent* event) override;
  // The back guard: Qt's Back key and the mouse's back button anywhere in the
  // app, and Escape and Alt+Left over a page or the sign-in screen.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* buildTitle();
  QWidget* buildActions();
  QWidget* buildBanner();
  QScrollArea* centredColumn(const QString& key, QVBoxLayout*& column);
  QWidget* buildLoading();
  QWidget* buildFailure();
  void buildMenu();
  void refresh();
  void refreshTitle();
  void refreshBody();
  void refreshPage();
  void refreshLogin();
  void refreshMenu();
  void applyTheme();
  void toggleTheme();
  // Whether Escape and Alt+Left are the back action now: a page or the
  // sign-in screen is shown and no dialog, menu or sheet is open over it.
  [[nodiscard]] bool backKeysGoBack() const;

  std::shared_ptr<DiaryAppDialogHost> dialogs_;
  DiaryAppState* state_;
  ThemeMode themeMode_ = ThemeMode::System;
  bool applyingTheme_ = false;

  QLabel* brand_ = nullptr;
  ElidedText* title_ = nullptr;
  ThemeToggle* toggle_ = nullptr;
  QToolButton* menuButton_ = nullptr;
  QMenu* menu_ = nullptr;
  QWidget* banner_ = nullptr;
  QLabel* bannerText_ = nullptr;
  QWidget* stack_ = nullptr;
  QStackedWidget* body_ = nullptr;
  QWidget* loading_ = nullptr;
  QLabel* loadingText_ = nullptr;
  QLabel* loadingHint_ = nullptr;
  QWidget* failure_ = nullptr;
  QLabel* failureText_ = nullptr;
  QLabel* failureDetail_ = nullptr;
  QWidget* pageSlot_ = nullptr;
  QPointer<QWidget> page_;
  QString pageKey_;
  // The page `page_` shows.
  std::optional<ManagementPage> pageShown_;
  // The control the first page opened over, while pages cover the body: the
  // keyboard goes back to it when the last page closes.
  std::optional<focus_return::Opener> pageOpener_;
  // A back key that no control under the page claimed, until its press comes.
  std::optional<QKeyCombination> backKey_;
  QWidget* loginSlot_ = nullptr;
  LoginScreenState* loginState_ = nullptr;
  DiarySettingsPageState* settingsState_ = nullptr;
  QPointer<LoginScreen> login_;
  // What the shown sign-in screen shows of the shell's state; it takes a change
  // of that in place.
  QString loginKey_;
  // The control the sign-in screen opened over: the keyboard goes back to it
  // when the screen closes.
  focus_return::Opener loginOpener_;
  QPointer<DiaryWorkspace> workspace_;
  std::int64_t workspaceKey_ = 0;
  QProgressBar* backupProgress_ = nullptr;
  SnackBar* snackBar_ = nullptr;
  WindowsUpdateOffer* updateOffer_ = nullptr;
};

// The real services of a run: the state store, the local vault functions, the
// service over the host's messenger, the local MCP controller, the file
// choosers and the host's life-cycle notices.
[[nodiscard]] DiaryAppServices realAppServices(engine::AppHost& host, std::shared_ptr<DiaryAppDialogs> dialogs);
