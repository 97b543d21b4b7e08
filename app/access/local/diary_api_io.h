#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include <QByteArrayView>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include "app/access/local/diary_api.h"
#include "app/access/local/diary_runtime_bundle.h"
#include "app/common/json.h"

class QProcess;

// Local vaults: opening one through the local runtime beside the program, listing
// them, and the vault id that older versions recorded in a vault folder.
namespace diary_api_io {

// Opens the local vault `workspaceId` (a lowercase UUID) under its display name.
// With `create` the runtime makes the vault when it does not exist yet.
// Argument faults throw ArgumentError before anything is started; everything
// else fails with DiaryApiException.
[[nodiscard]] QCoro::Task<std::shared_ptr<DiaryApi>> openLocalDiary(QString workspaceId, QString name, bool create);

// The local vaults that the runtime's catalogue lists, each a JSON object with at
// least "id" and "name", in the catalogue's order. A failing catalogue throws
// DiaryApiException "storage"; output that is not a list of objects throws
// FormatError; a node executable that cannot be started throws Failure.
[[nodiscard]] QCoro::Task<std::vector<Json>> listLocalDiaries();

// Whether the text is a vault id: a lowercase UUID.
[[nodiscard]] bool isWorkspaceId(const QString& text);

// Whether openLocalDiary takes the text as a vault's name: not blank, at most
// 255 UTF-16 units, no control character.
[[nodiscard]] bool isVaultName(const QString& text);

// The vault id recorded in `folder`/.korvid/identity.json, or nothing when that
// file does not exist.
[[nodiscard]] std::optional<QString> readLegacyFolderIdentity(const QString& folder);

// How long each step of terminate() waits for the child to exit.
inline constexpr std::chrono::milliseconds kTerminationGrace{2000};

// Stops a child process in two steps: close its standard input and send the
// terminate signal; after `grace`, the kill signal, and `grace` again. Throws
// DiaryApiException "unavailable" when even the kill does not end it.
[[nodiscard]] QCoro::Task<void> terminate(QPointer<QProcess> process,
                                          std::chrono::milliseconds grace = kTerminationGrace);

// 32 random bytes, base64url without padding: 43 characters. A new secret for
// every child the app starts (the local runtime, the local MCP server).
[[nodiscard]] QString newCapability();

// The origin that a ready line announces (without its LF; one trailing CR is
// dropped), or nothing when the line breaks a rule: a JSON object whose only
// member "origin" is "http://127.0.0.1:" and a port from 1 to 65535 without a
// leading zero.
[[nodiscard]] std::optional<QUrl> readyLineOrigin(QByteArrayView line);

// The helpers behind the functions above, open to tests.
namespace detail {

// Requests and answers of the local runtime are at most 128 MiB.
inline constexpr qint64 kMaxBodyBytes = 134'217'728;
// The ready line, LF included, is at most 1024 bytes.
inline constexpr qsizetype kMaxReadyLineBytes = 1024;
// How long the runtime may take to announce its origin.
inline constexpr std::chrono::milliseconds kReadyTimeout{5000};
// kReadyTimeout, or the whole milliseconds from 1,000 to 600,000 that
// KORVID_RUNTIME_READY_MS names: the test suite, which starts many runtimes at
// once on a busy machine, gives them longer. Anything else in it is ignored.
[[nodiscard]] std::chrono::milliseconds readyTimeout();
// Display names are at most 255 UTF-16 code units.
inline constexpr qsizetype kMaxTextLength = 255;
// Operation names are 1 to 64 UTF-16 code units.
inline constexpr qsizetype kMaxMethodLength = 64;
inline constexpr char kTimeZone[] = "Asia/Seoul";

void requireWorkspaceId(const QString& workspaceId);
void requireText(const QString& value, const QString& name);
[[nodiscard]] bool isMethod(const QString& method);

// Strict UTF-8 JSON, or nothing.
[[nodiscard]] std::optional<Json> decodeJson(QByteArrayView bytes);

// The failure that an error answer of the runtime stands for.
[[nodiscard]] DiaryApiException responseError(const std::optional<Json>& value);

// The command line of the local runtime.
[[nodiscard]] QStringList runtimeArguments(const DiaryRuntimeBundle& bundle, const QString& workspaceId,
                                           const QString& name, bool create);

// openLocalDiary() after its argument checks, with the bundle given.
[[nodiscard]] QCoro::Task<std::shared_ptr<DiaryApi>> startLocalDiary(DiaryRuntimeBundle bundle, QString workspaceId,
                                                                     QString name, bool create);

// The system's own words on why `process` failed, without the name of the
// call that failed in front of them ("execvp: No such file or directory"
// gives "No such file or directory").
[[nodiscard]] QString systemWords(const QProcess& process);

// listLocalDiaries() with the node executable and the catalogue script given.
[[nodiscard]] QCoro::Task<std::vector<Json>> runCatalog(QString nodePath, QString scriptPath);

}  // namespace detail

}  // namespace diary_api_io
