#include "app/shell/diary_backup_flow.h"

#include <QPointer>

#include "app/access/local/diary_api.h"
#include "app/access/state/diary_state_store.h"
#include "app/common/detached.h"
#include "app/common/errors.h"
#include "app/common/lenient_json.h"
#include "app/common/off_thread.h"
#include "app/workspace/model/diary_navigation_state.h"
#include "app/shell/diary_backup.h"
#include "app/shell/file_dialogs.h"

namespace {

const QString kEncryptedIntoLocal =
    QStringLiteral("암호화된 서버 백업은 로컬 보관함에서 가져올 수 없습니다. 원래 서버 보관함에서 복원해 주세요.");
const QString kUnreadableId = QStringLiteral("백업의 보관함 ID를 읽을 수 없습니다.");
const QString kServerOnlyOriginal = QStringLiteral("서버 백업은 원래 보관함에서만 복원할 수 있습니다.");
const QString kRestoreNotOpen = QStringLiteral("복원 보관함을 열 수 없습니다.");
const QString kUnreadableState = QStringLiteral("보관함 상태를 읽을 수 없습니다.");
const QString kNavigationNotRestored = QStringLiteral("기록은 가져왔지만 화면 설정을 복원하지 못했습니다: ");

// The open vault as a step saw it; a later step goes on only while it holds.
struct Snapshot {
  std::optional<QString> scope;
  qint64 generation = 0;
  std::shared_ptr<DiaryApi> api;

  static Snapshot of(const DiaryBackupHost& host) {
    return {host.navigationScope(), host.openGeneration(), host.openApi()};
  }
  [[nodiscard]] bool holds(const DiaryBackupHost& host) const {
    return host.mounted() && host.navigationScope() == scope && host.openGeneration() == generation &&
           host.openApi() == api;
  }
};

// Holds the chosen document while an import runs and hands it to a thread of
// its own when the run ends, however it ends: releasing a whole vault on the
// window's thread would freeze it.
class DocumentHold {
 public:
  DocumentHold() = default;
  DocumentHold(const DocumentHold&) = delete;
  DocumentHold& operator=(const DocumentHold&) = delete;
  ~DocumentHold() {
    if (document_) {
      releaseOffThread(std::move(document_));
    }
  }

  void hold(std::shared_ptr<const Json> document) { document_ = std::move(document); }
  [[nodiscard]] const std::shared_ptr<const Json>& shared() const { return document_; }
  [[nodiscard]] const Json& operator*() const { return *document_; }

 private:
  std::shared_ptr<const Json> document_;
};

}  // namespace

// Marks one export or import as running for as long as it lives.
class DiaryBackupFlow::Run {
 public:
  // An import starts in its file dialog: it is not busy until a file is chosen.
  Run(DiaryBackupFlow* flow, bool choosingFile) : flow_(flow) {
    flow->running_ = true;
    flow->choosingFile_ = choosingFile;
    emit flow->backupBusyChanged(flow->backupBusy());
  }
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;
  ~Run() {
    if (flow_) {
      flow_->running_ = false;
      flow_->choosingFile_ = false;
      emit flow_->backupBusyChanged(false);
    }
  }

 private:
  QPointer<DiaryBackupFlow> flow_;
};

DiaryBackupFlow::DiaryBackupFlow(DiaryBackupHost& host, FileDialogs& dialogs, QObject* parent)
    : QObject(parent), host_(host), dialogs_(dialogs) {}

void DiaryBackupFlow::setChoosingFile(bool choosing) {
  choosingFile_ = choosing;
  emit backupBusyChanged(backupBusy());
}

void DiaryBackupFlow::report(const std::exception_ptr& error) {
  if (!host_.mounted()) {
    return;
  }
  try {
    std::rethrow_exception(error);
  } catch (const FormatError& e) {
    // Format errors (the decoder's and the checks' own) read as their message.
    host_.feedback(e.message());
  } catch (const Failure& e) {
    host_.feedback(e.text());
  }
}

QCoro::Task<void> DiaryBackupFlow::exportBundle() {
  if (running_ || !host_.openApi()) {
    co_return;
  }
  co_await runExport();
}

QCoro::Task<void> DiaryBackupFlow::runExport() {
  const QPointer<DiaryBackupFlow> self(this);
  Run run(this, false);
  DiaryBackupHost& host = host_;
  const Snapshot opened = Snapshot::of(host);
  const QString workspaceId = host.workspaceId();
  Json navigation = diary_backup::backupNavigation(host.navigation());
  try {
    const QString exportOperation = QStringLiteral("exportBundle");
    auto bundle = co_await opened.api->call(exportOperation, Json::array());
    if (!self || !opened.holds(host)) {
      co_return;
    }
    auto encoding = diary_backup::encodeDocumentOffThread(std::move(bundle), std::move(navigation));
    auto bytes = co_await std::move(encoding);
    if (!self) {
      co_return;
    }
    setChoosingFile(true);
    auto choosing = dialogs_.saveFile(diary_backup::fileName(workspaceId));
    auto path = co_await std::move(choosing);
    if (!self) {
      co_return;
    }
    setChoosingFile(false);
    // The bytes are a whole backup of the vault they name: they go to the
    // chosen file even when another vault opened meanwhile.
    if (!path) {
      co_return;
    }
    try {
      auto writing = diary_backup::writeFile(*path, std::move(bytes));
      co_await std::move(writing);
    } catch (const Failure&) {
      // The user chose where the backup goes: not getting it there is told
      // whatever vault is open by now.
      if (self) {
        self->report(std::current_exception());
      }
    }
  } catch (const Failure&) {
    if (self && opened.holds(host)) {
      self->report(std::current_exception());
    }
  }
}

QCoro::Task<void> DiaryBackupFlow::importBundle(std::shared_ptr<DiaryApi> api) {
  if (running_ || !api) {
    co_return;
  }
  co_await runImport(std::move(api));
}

QCoro::Task<void> DiaryBackupFlow::runImport(std::shared_ptr<DiaryApi> api) {
  const QPointer<DiaryBackupFlow> self(this);
  Run run(this, true);
  DiaryBackupHost& host = host_;
  Snapshot current = Snapshot::of(host);
  current.api = api;
  DocumentHold document;
  try {
    QStringList extensions;
    extensions << QStringLiteral("json");
    auto choosing = dialogs_.openFile(QStringLiteral("Quillon 백업·이전 보관함"), extensions);
    auto path = co_await std::move(choosing);
    if (!self) {
      co_return;
    }
    setChoosingFile(false);
    if (!path) {
      co_return;
    }
    auto reading = diary_backup::readDocument(*path);
    auto read = co_await std::move(reading);
    document.hold(std::move(read));
    if (!self || !current.holds(host)) {
      co_return;
    }
    const diary_backup::Candidate candidate = diary_backup::candidateOf(*document);
    if (candidate.encrypted && !host.isAccountWorkspace()) {
      throw FormatError(kEncryptedIntoLocal);
    }
    if (candidate.isBundle) {
      const std::optional<QString> bundleId = diary_backup::bundleWorkspaceId(candidate);
      if (!bundleId) {
        throw FormatError(kUnreadableId);
      }
      if (*bundleId != host.workspaceId()) {
        if (host.isAccountWorkspace()) {
          throw FormatError(kServerOnlyOriginal);
        }
        auto opening = host.openLocalForRestore(*bundleId, diary_backup::bundleName(candidate));
        co_await std::move(opening);
        if (!self || !host.mounted()) {
          co_return;
        }
        // Only the vault the bundle names takes it: an open that another
        // open or a sign-in overtook leaves an unrelated vault open.
        if (!host.openApi()) {
          throw DiaryApiException(QStringLiteral("storage"), kRestoreNotOpen);
        }
        if (host.isAccountWorkspace() || host.workspaceId() != *bundleId) {
          co_return;
        }
      }
    }
    current = Snapshot::of(host);

    const QString stateOperation = QStringLiteral("state");
    auto state = co_await current.api->call(stateOperation, Json::array());
    if (!self || !current.holds(host)) {
      co_return;
    }
    if (!state.is_object()) {
      throw FormatError(kUnreadableState);
    }
    const QString operation =
        candidate.isBundle ? QStringLiteral("importBundle") : QStringLiteral("importLegacyArchive");
    auto copying = diary_backup::importArguments(document.shared(), lenient::member(state, "dataRevision"));
    auto arguments = co_await std::move(copying);
    if (!self || !current.holds(host)) {
      releaseOffThread(std::move(arguments));
      co_return;
    }
    auto result = co_await current.api->call(operation, std::move(arguments));
    if (!self || !current.holds(host)) {
      co_return;
    }

    const Json& mapping =
        lenient::member(result.is_object() || !candidate.isBundle ? result : *candidate.value, "mapping");
    const Json& fileNavigation = lenient::member(*document, "navigation");
    std::optional<Json> restored;
    if (candidate.isBundle && fileNavigation.is_object()) {
      restored = diary_backup::backupNavigation(fileNavigation);
      // Rewriting fills in default reader preferences; a backup that had none
      // (under either name the navigation reader takes) keeps the ones in
      // force instead.
      if (diary_navigation::storedReaderPreferences(fileNavigation).is_null()) {
        restored->erase("readerPreferences");
      }
    } else if (mapping.is_object() && lenient::member(mapping, "navigation").is_object()) {
      auto recovering = host.recoverNavigation(mapping, host.workspaceId());
      auto recovered = co_await std::move(recovering);
      if (!self || !current.holds(host)) {
        co_return;
      }
      restored = std::move(recovered);
    }

    if (restored && current.scope) {
      const Json shown = host.navigation();
      const Json& drafts = lenient::member(shown, "serverDrafts");
      (*restored)["serverDrafts"] = drafts.is_array() ? drafts : Json::array();
      const Json& preferences = diary_navigation::storedReaderPreferences(shown);
      if (!restored->contains("readerPreferences") && preferences.is_object()) {
        (*restored)["readerPreferences"] = preferences;
      }
      try {
        auto saving = host.stateStore().save(*current.scope, *restored);
        co_await std::move(saving);
      } catch (const Failure& failure) {
        if (self && host.mounted()) {
          host.feedback(kNavigationNotRestored + failure.text());
        }
        restored.reset();
      }
      if (!self) {
        co_return;
      }
    } else {
      restored.reset();
    }
    if (current.holds(host)) {
      host.applyImport(std::move(restored));
    }
  } catch (const Failure&) {
    if (self) {
      self->report(std::current_exception());
    }
  }
}
