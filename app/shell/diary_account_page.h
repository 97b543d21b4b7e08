#pragma once

#include <memory>
#include <optional>

#include <QPointer>
#include <QString>
#include <QWidget>

#include "app/access/service/sync_models.h"

class DiaryAppState;
class ManagementScaffold;
class RemoteLoginService;
class TextClipboard;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace account_page {

// The identity row's title: the e-mail, else the display name, else a
// generic name; "연결된 계정 없음" without an account.
[[nodiscard]] QString identityTitle(const std::optional<RemoteAccount>& account);
// "계정 확인 중…" while a sign-in or sign-out runs, else "오프라인 · 로그인 확인
// 필요" for an account the service has not confirmed, else nothing.
[[nodiscard]] std::optional<QString> identitySubtitle(bool busy, bool offline);

}  // namespace account_page

// "계정": who is signed in, the ways to sign in or out, and for a confirmed
// account its panels (AI connections, sign-in methods, billing). The panels
// are keyed by the account id and the account generation: they keep their own
// state until either changes, and start afresh then.
class DiaryAccountPage final : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kPanelGap = 24;
  static constexpr int kButtonSpacing = 12;

  explicit DiaryAccountPage(DiaryAppState& state, QWidget* parent = nullptr);
  ~DiaryAccountPage() override;

 private:
  QWidget* buildIdentity();
  void refresh();
  void refreshPanels();
  void addPanel(QWidget* panel);
  // The billing panel for the account, keyed "diary-account-billing-" + id +
  // "-" + generation; it follows the sign-in methods.
  QWidget* buildBillingPanel(const std::shared_ptr<RemoteLoginService>& service, const QString& accountId,
                             const QString& key);

  QPointer<DiaryAppState> state_;
  std::shared_ptr<TextClipboard> clipboard_;
  ManagementScaffold* scaffold_ = nullptr;
  QLabel* title_ = nullptr;
  QLabel* subtitle_ = nullptr;
  QPushButton* signIn_ = nullptr;
  QPushButton* signOut_ = nullptr;
  QWidget* panels_ = nullptr;
  QVBoxLayout* panelsLayout_ = nullptr;
  // "<account id>-<generation>" of the panels shown; empty when none are.
  QString panelsKey_;
};
