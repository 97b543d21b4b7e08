#pragma once

#include <memory>
#include <optional>

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

#include "app/common/errors.h"
#include "app/common/json.h"

// The backup file of a vault and how an import reads a chosen file: the parts
// of export and import that need neither the shell nor the vault.
namespace diary_backup {

inline constexpr const char* kBackupFormat = "quillon-diary-backup-v1";
inline constexpr const char* kBundleFormat = "quillon-diary-v1";
inline constexpr const char* kEncryptedBundleFormat = "quillon-encrypted-diary-v1";
// The largest request a vault transport takes: a larger file could never be
// imported, so it is refused before it is read.
inline constexpr qint64 kMaxFileBytes = 128 * 1024 * 1024;

// A chosen file that is not a regular file that can be read. Its text is
// "백업 파일을 읽을 수 없습니다." with the reason as plain text on the next line.
class UnreadableFile final : public Failure {
 public:
  enum class Kind { Missing, Denied, Link, Folder, Fifo, Socket, Device, ReadFailed };
  UnreadableFile(Kind kind, const QString& reason);
  [[nodiscard]] Kind kind() const { return kind_; }

 private:
  Kind kind_;
};

// "quillon-" + vault id + ".json".
[[nodiscard]] QString fileName(const QString& workspaceId);

// The saved navigation read leniently and written again without server
// drafts (and without anything else the navigation state does not write).
[[nodiscard]] Json backupNavigation(const Json& navigation);

// {"format", "bundle", "navigation"} as compact UTF-8.
[[nodiscard]] QByteArray encodeDocument(const Json& bundle, const Json& navigation);

// What an import sends: the document's "bundle" object when it has one, else
// the document itself.
struct Candidate {
  const Json* value = nullptr;
  bool isBundle = false;
  bool encrypted = false;
};
[[nodiscard]] Candidate candidateOf(const Json& document);

// The bundle's vault id when it is a lowercase UUID.
[[nodiscard]] std::optional<QString> bundleWorkspaceId(const Candidate& candidate);
// The bundle's vault name, or "복원 보관함" when it has none as text.
[[nodiscard]] QString bundleName(const Candidate& candidate);

// Reads and decodes a chosen file off the GUI thread: a backup or a legacy
// archive alike. Only a regular file is read, opened without waiting and
// judged by its open descriptor, so a FIFO, socket, device, folder or link is
// refused at once with UnreadableFile, as is a file that cannot be opened or
// read. Fails with FormatError for a file over kMaxFileBytes, and for text that
// is not UTF-8 or not JSON with one line saying the file is not a backup.
[[nodiscard]] QCoro::Task<std::shared_ptr<const Json>> readDocument(QString path);
// The arguments of the import the document calls for: [{"bundle": the
// candidate}] for a bundle, else [{"archive": the document}], each with
// "expectedDataRevision". Copied off the GUI thread, as a whole vault takes a
// visible while to copy.
[[nodiscard]] QCoro::Task<Json> importArguments(std::shared_ptr<const Json> document, Json expectedDataRevision);
// Encodes the document off the GUI thread.
[[nodiscard]] QCoro::Task<QByteArray> encodeDocumentOffThread(Json bundle, Json navigation);
// Creates or replaces the file with the bytes, off the GUI thread. Fails with
// a Failure whose text is "백업 파일을 저장하지 못했습니다." with the reason
// in Korean on the next line.
[[nodiscard]] QCoro::Task<void> writeFile(QString path, QByteArray bytes);

}  // namespace diary_backup
