#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include "app/common/json.h"
#include "app/access/local/diary_api.h"

class DiaryAppState;
class DiaryLocalMcpController;
class DiaryStateStore;

// What the failure view shows of a failure that stopped an open.
struct ShownOpenFailure {
  QString text;
  // Words under the text, as plain text; none to show none.
  std::optional<QString> detail;
};

// The failure view speaks Korean: a failure that carries the app's own text
// shows it as it stands, with the system's words its vault failure holds; any
// other (a reader's or the system's English, a misuse) shows "보관함을 열 수
// 없습니다." with the failure's own words under it.
[[nodiscard]] ShownOpenFailure shownOpenFailure(const std::exception_ptr& failure);

// What one open of a vault needs: how to connect, and what the vault is.
struct VaultOpenRequest {
  std::function<QCoro::Task<std::shared_ptr<DiaryApi>>()> opener;
  QString id;
  QString name;
  bool server = false;
  // The account of a server vault.
  std::optional<QString> account;
  std::optional<QString> organizationId;
};

// One open of a vault by the app state: it selects the vault for the local
// MCP, closes the connection shown before, connects, reads (or recovers) the
// vault's saved navigation and records the open in the vault registry, then
// shows the vault. Each step returns early once a later open, an account
// change or the app's end has made this open stale; a stale open closes what
// it connected and changes nothing else.
class VaultOpening {
 public:
  VaultOpening(DiaryAppState& app, VaultOpenRequest request);

  QCoro::Task<void> run();

  // A close whose failure changes nothing for the caller: the connection is
  // gone from the app either way.
  static QCoro::Task<void> closeQuietly(std::shared_ptr<DiaryApi> api);

 private:
  // A server vault of another account than the signed-in one is refused.
  bool refuseWrongAccount();
  void begin();
  // The steps after begin(): true when the vault is shown, false when this
  // open went stale. Failures throw.
  QCoro::Task<bool> openSteps();
  QCoro::Task<void> selectAndClosePrevious();
  [[nodiscard]] QString navigationScope() const;
  QCoro::Task<std::optional<Json>> loadNavigation(QString scope);
  // The registry as saved with this open in it; none when the open went stale.
  QCoro::Task<std::optional<Json>> recordInRegistry();
  [[nodiscard]] std::function<Json(const Json&)> registryChange() const;
  void show(const QString& scope, std::optional<Json> navigation, Json registry);
  void showFailure(std::exception_ptr failure);
  [[nodiscard]] bool current() const;

  QPointer<DiaryAppState> app_;
  VaultOpenRequest request_;
  std::optional<QString> notedAccount_;
  std::int64_t notedAccountGeneration_ = 0;
  std::int64_t generation_ = 0;
  std::shared_ptr<DiaryStateStore> store_;
  std::shared_ptr<DiaryLocalMcpController> mcp_;
  std::shared_ptr<DiaryApi> previous_;
  std::shared_ptr<DiaryApi> opened_;
};
