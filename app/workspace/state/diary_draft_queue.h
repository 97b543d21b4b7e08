#pragma once

#include <optional>
#include <vector>

#include <QString>

#include <qcoro/qcorotask.h>

#include "app/common/json.h"
#include "app/workspace/model/diary_server_draft.h"

class DiaryWorkspaceState;
struct DiaryState;

// The server drafts of one workspace: the writes a server vault could not take
// (offline, or a revision conflict), kept in the navigation state until they
// are sent again, edited or discarded. The stored drafts are those of every
// vault and account as the navigation state holds them; the queued ones are
// the open vault's, which the drafts section shows. In draft-only mode the
// vault could not be reached and only its drafts are shown.
class DiaryDraftQueue {
 public:
  explicit DiaryDraftQueue(DiaryWorkspaceState& workspace) : workspace_(workspace) {}
  DiaryDraftQueue(const DiaryDraftQueue&) = delete;
  DiaryDraftQueue& operator=(const DiaryDraftQueue&) = delete;

  [[nodiscard]] const std::vector<DiaryServerDraft>& queued() const { return queued_; }
  [[nodiscard]] const std::vector<DiaryServerDraft>& stored() const { return stored_; }
  [[nodiscard]] bool draftOnly() const { return draftOnly_; }
  void setDraftOnly(bool on) { draftOnly_ = on; }

  void setStored(std::vector<DiaryServerDraft> drafts) { stored_ = std::move(drafts); }
  void clearQueued() {
    queued_.clear();
    queuedVault_.reset();
  }
  // The stored drafts of `state`'s vault in this workspace's account become
  // the queued ones.
  void takeScope(const DiaryState& state);
  // Queues a draft unless one of its identity is queued; whether it was.
  bool add(DiaryServerDraft draft);
  // Drops the queued drafts of this very write.
  void removeMatching(const QString& method, const Json& args);
  // The stored drafts become all(), for a navigation save.
  const std::vector<DiaryServerDraft>& gatherStored();

  // The vault whose drafts are queued: the open one, or in draft-only mode
  // the one the navigation state names.
  [[nodiscard]] std::optional<QString> activeWorkspaceId() const;
  [[nodiscard]] bool matchesScope(const DiaryServerDraft& draft) const;
  [[nodiscard]] bool isActive(const DiaryServerDraft& draft, const DiaryState& state) const;
  // The stored drafts of other scopes, then the queued ones, each once. With
  // no vault active (a failed bootstrap) the queue still stands for the vault
  // it was taken from, so its additions and removals are kept all the same.
  [[nodiscard]] std::vector<DiaryServerDraft> all() const;
  // Shows only the drafts of the unreachable vault, when it has any.
  bool activateDraftOnly();
  [[nodiscard]] bool isCurrent(const DiaryServerDraft& draft) const;

  // The buttons of the drafts section.
  QCoro::Task<void> retry(DiaryServerDraft draft);
  QCoro::Task<void> edit(DiaryServerDraft draft);
  QCoro::Task<void> discard(DiaryServerDraft draft);
  QCoro::Task<std::optional<QString>> replace(DiaryServerDraft old, Json argsToEdit, Json record);
  QCoro::Task<void> showDetails(DiaryServerDraft draft);

 private:
  DiaryWorkspaceState& workspace_;
  std::vector<DiaryServerDraft> stored_;
  std::vector<DiaryServerDraft> queued_;
  // The vault whose stored drafts became the queued ones, while they stand.
  std::optional<QString> queuedVault_;
  bool draftOnly_ = false;
};
