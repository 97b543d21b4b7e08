#pragma once

#include <map>
#include <memory>
#include <optional>

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

#include "app/common/json.h"
#include "app/access/state/diary_state_files.h"

// The app's small working state on this computer: one JSON object per scope (the
// vault registry, an origin's account cache, a vault's navigation, a local MCP
// port). A scope is opaque text, by convention the compact JSON of a list of
// strings, compared exactly. Saves are compare-and-swap commits: a save fails
// with "conflict" when the file is no longer the one this store last read or
// wrote, so two app processes never overwrite each other's work unnoticed.
//
// One store serves a whole run. Loads and saves of one scope run one after
// another in call order, across all stores of the process; different scopes run
// independently.
class DiaryStateStore final {
 public:
  // Runs the commit tools beside the running program.
  DiaryStateStore();
  explicit DiaryStateStore(DiaryStateTools tools);
  // One store per run: a copy would share this one's memory of what it read.
  DiaryStateStore(const DiaryStateStore&) = delete;
  DiaryStateStore& operator=(const DiaryStateStore&) = delete;

  // The scope's stored object, or nothing when the scope has no file. Remembers
  // the digest of the file's bytes as the base of the next save, even when its
  // content is then refused. Fails with a format error for bytes that are not
  // UTF-8 (in the store's own words), text that is not JSON or not this scope's
  // envelope, with "storage" when the path is not a file, and with an
  // UnsupportedError when there is no local data folder.
  [[nodiscard]] QCoro::Task<std::optional<Json>> load(QString scope);

  // Commits `state` (a JSON object, taken as it is at the call) as the scope's
  // content. Completes once the file is in place; fails with the commit's
  // failure and then remembers nothing new.
  [[nodiscard]] QCoro::Task<void> save(QString scope, Json state);

 private:
  // Shared with queued work, so that work never outlives what it reads.
  struct Memory {
    DiaryStateTools tools;
    // Per file key, the digest of the text last read or written, or nothing
    // when no file was found.
    std::map<QString, std::optional<QByteArray>> digests;
  };

  static QCoro::Task<std::optional<Json>> loadNow(std::shared_ptr<Memory> memory, QString key, QString scope);
  static QCoro::Task<void> saveNow(std::shared_ptr<Memory> memory, QString key, QByteArray text);

  std::shared_ptr<Memory> memory_;
};

namespace diary_state_store::detail {

// The scope's file key: lowercase hex SHA-256 of the compact JSON text of
// ["quillon-diary-state-v1", scope].
[[nodiscard]] QString key(const QString& scope);

// A load or save of any store is queued or running.
[[nodiscard]] bool anyWorkPending();

}  // namespace diary_state_store::detail
