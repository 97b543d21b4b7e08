#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>

#include "app/common/url_launcher.h"
#include "app/ui/content_views.h"
#include "app/shell/login_screen_state.h"

class QPushButton;
class QVBoxLayout;

// The sign-in screen the shell lays over everything: one button per provider
// that allows sign-in, the shell's progress and failure, the legal links and
// a way back. It starts sign-ins through the shell and stores nothing.
class LoginScreen final : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kMaxContentWidth = 480;

  struct Options {
    std::function<void(const QString& providerId)> onSignIn;
    std::function<void()> onLeave;
    QString backLabel;
    bool pending = false;
    std::optional<QString> error;
    // The service's origin, where the legal pages live.
    QUrl legalOrigin;
    UrlLauncher launcher;
  };

  // `state` belongs to the caller (the shell keeps it across rebuilds) and
  // must outlive the screen.
  LoginScreen(LoginScreenState* state, Options options, QWidget* parent = nullptr);

  // The shell's part changes while the screen shows (a sign-in starts, ends or
  // fails): the screen takes it where it stands, keeping the place it is
  // scrolled to and the keyboard on the control that has it.
  void setStatus(const QString& backLabel, bool pending, const std::optional<QString>& error);
  // Gives the keyboard to the screen's first control that can take it: the
  // shell lays the screen over everything, whose controls are hidden.
  void takeFocus();

 private:
  void rebuild();
  QPushButton* buildBackButton();
  QWidget* buildBrandRow();
  QWidget* buildPanel();
  void addProviderSection(QVBoxLayout* column);
  void addPendingSection(QVBoxLayout* column);
  void addErrorSection(QVBoxLayout* column);
  QWidget* buildLegalSection();

  QPointer<LoginScreenState> state_;
  Options options_;
  QPushButton* back_ = nullptr;
  QWidget* panelHost_ = nullptr;
  // Keeps the keyboard on the pressed control while the panel is made anew.
  std::unique_ptr<content_views::FocusKeeper> keeper_;
};

// The colours of one provider's button: white Google with a grey rim, Kakao
// yellow, Naver green, the theme's filled button for any other.
struct ProviderButtonColors {
  QColor background;
  QColor foreground;
  std::optional<QColor> border;
};
[[nodiscard]] ProviderButtonColors providerButtonColors(const QString& providerId);
