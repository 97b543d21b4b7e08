#pragma once

#include <optional>

#include <QString>
#include <QStringList>

#include "app/common/json.h"
#include "app/workspace/model/diary_navigation_target.h"

// A write to a server vault that failed with "network" or "conflict", kept in
// the vault's saved navigation for a later retry, review or discard.
class DiaryServerDraft final {
 public:
  // Keeps a deep copy of `args` (the operation's argument list); no checks.
  DiaryServerDraft(QString workspaceId, QString accountScope, QString method, const Json& args,
                   std::optional<DiaryNavigationTarget> target);

  // None unless the vault id and account scope are non-empty, the method is one
  // of the five write operations and the argument list is not empty; an invalid
  // target leaves the draft without one. Never throws.
  [[nodiscard]] static std::optional<DiaryServerDraft> tryFromJson(const Json& value);
  // {"workspaceId", "accountScope", "method", "args", "target"?}.
  [[nodiscard]] Json toJson() const;

  // Vault id, account scope, method and the compact JSON text of the arguments
  // (members in their stored order), joined by NUL characters. Drafts with equal
  // keys are the same draft.
  [[nodiscard]] QString identityKey() const;

  [[nodiscard]] const QString& workspaceId() const { return workspaceId_; }
  [[nodiscard]] const QString& accountScope() const { return accountScope_; }
  [[nodiscard]] const QString& method() const { return method_; }
  [[nodiscard]] const Json& args() const { return args_; }
  [[nodiscard]] const std::optional<DiaryNavigationTarget>& target() const { return target_; }

  friend bool operator==(const DiaryServerDraft&, const DiaryServerDraft&) = default;

  // "saveEntry", "saveEvent", "upsertSchedule", "deleteRecord", "restoreRecord".
  [[nodiscard]] static const QStringList& writeMethods();

 private:
  QString workspaceId_;
  QString accountScope_;
  QString method_;
  Json args_;
  std::optional<DiaryNavigationTarget> target_;
};
