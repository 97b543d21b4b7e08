/*
 * Starts and ends the processes of the local diary runtime and reads what they, and older vault
 * folders, hand over. openLocalDiary checks its arguments, resolves the runtime bundle and leaves
 * the start to NativeDiaryApi, while listLocalDiaries runs the catalogue script to its end and
 * decodes its whole output. The waits are coroutines on QProcess signals, so the state of a
 * process is looked at again after a wait instead of being assumed. Bad arguments throw
 * ArgumentError, malformed data FormatError, and runtime failures DiaryApiException with a code
 * and a Korean message.
 */
#include "app/access/local/diary_api_io.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>

#include "app/access/local/native_diary_api.h"
#include "platform/paths.h"
#include "platform/utf8.h"
#include "app/common/json_checks.h"
#include "app/common/lenient_json.h"
#include "app/common/signal_wait.h"
#include "app/common/unicode_text.h"

namespace diary_api_io {

namespace {

// The code for a runtime that cannot be found, started or ended, and for an error answer that
// cannot be read.
const QString kUnavailable = QStringLiteral("unavailable");

// Waits until the process has ended or the time is up; true when it has ended.
QCoro::Task<bool> exited(QPointer<QProcess> process, std::chrono::milliseconds limit) {
  // A process object that is already destroyed counts as ended. Returning early matters: a process
  // that has ended sends no further finished signal, and the wait would use up its whole limit.
  if (!process || process->state() == QProcess::NotRunning) {
    co_return true;
  }
  (void)co_await signal_wait::next(process.data(), &QProcess::finished, limit);
  // The state decides and not the outcome of the wait, since the process may have been destroyed
  // meanwhile.
  co_return !process || process->state() == QProcess::NotRunning;
}

// Waits until the process has left its starting state; false when it could not
// be started. (A child that starts and ends at once counts as started.)
QCoro::Task<bool> started(QProcess& process) {
  // This wait has no time limit, and `process` must outlive it.
  while (process.state() == QProcess::Starting) {
    (void)co_await signal_wait::next(&process, &QProcess::stateChanged);
  }
  co_return process.error() != QProcess::FailedToStart;
}

// Uppercase digits are refused, so a workspace id has a single spelling.
bool isHexDigit(QChar c) {
  return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'));
}

}  // namespace

bool isWorkspaceId(const QString& text) {
  // ^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$
  bool valid = text.size() == 36;
  for (qsizetype i = 0; valid && i < text.size(); ++i) {
    // The groups have 8, 4, 4, 4 and 12 digits: the first fills positions 0 to 7, so the first
    // dash is at 8, and four more digits put the next at 13.
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    valid = dash ? text[i] == QLatin1Char('-') : isHexDigit(text[i]);
  }
  return valid;
}

// The length is counted in UTF-16 units, so a character outside the basic plane counts twice.
// White space around a name is allowed.
bool isVaultName(const QString& text) {
  return !unicode_text::isBlank(text) && text.size() <= detail::kMaxTextLength &&
         !unicode_text::hasControlCharacter(text);
}

namespace detail {

std::chrono::milliseconds readyTimeout() {
  bool ok = false;
  const int value = qEnvironmentVariableIntValue("KORVID_RUNTIME_READY_MS", &ok);
  // The variable counts from 1 second to 10 minutes, both included. Other values, and text that is
  // no number, give the default; 999 is ignored and not raised to 1000.
  return ok && value >= 1000 && value <= 600'000 ? std::chrono::milliseconds(value) : kReadyTimeout;
}

void requireWorkspaceId(const QString& workspaceId) {
  if (!isWorkspaceId(workspaceId)) {
    throw ArgumentError(QStringLiteral("workspaceId"), QStringLiteral("must be a lowercase UUID."), workspaceId);
  }
}

// Applies the vault name rule to other texts too, such as the time zone; `name` is the argument
// the error names.
void requireText(const QString& value, const QString& name) {
  if (!isVaultName(value)) {
    throw ArgumentError(name, QStringLiteral("must be nonblank text without control characters."), value);
  }
}

bool isMethod(const QString& method) {
  return !method.isEmpty() && method.size() <= kMaxMethodLength && !unicode_text::hasControlCharacter(method);
}

// Half a surrogate pair escaped alone reads as U+FFFD: the text is still valid
// JSON, and one cut character must not cost the whole answer.
std::optional<Json> decodeJson(QByteArrayView bytes) {
  // Bytes that are not UTF-8 and text that is not JSON both give an empty result, so callers
  // handle one kind of failure.
  if (!platform::isValidUtf8(bytes)) {
    return std::nullopt;
  }
  try {
    return json::parseMendingLoneSurrogates(std::string_view(bytes.data(), static_cast<std::size_t>(bytes.size())));
  } catch (const FormatError&) {
    return std::nullopt;
  }
}

DiaryApiException responseError(const std::optional<Json>& value) {
  // Only an object whose single member is "error" is taken at its word, and only with both a code
  // and a message. An answer of any other shape gets the general message below.
  if (value && value->is_object() && value->size() == 1) {
    const auto error = value->find("error");
    if (error != value->end() && error->is_object()) {
      const std::optional<QString> code = lenient::nonEmptyString(*error, "code");
      const std::optional<QString> message = lenient::nonEmptyString(*error, "message");
      if (code && message) {
        const auto details = error->find("details");
        return DiaryApiException(*code, *message, details != error->end() ? *details : Json(nullptr));
      }
    }
  }
  return DiaryApiException(kUnavailable, QStringLiteral("로컬 일기 요청에 실패했습니다."));
}

QStringList runtimeArguments(const DiaryRuntimeBundle& bundle, const QString& workspaceId, const QString& name,
                             bool create) {
  QStringList arguments{
      bundle.localRuntimeScript,     QStringLiteral("--workspace"), workspaceId, QStringLiteral("--name"), name,
      QStringLiteral("--time-zone"), QString::fromLatin1(kTimeZone)};
  // Creating is the case without a flag, so leaving this out would let a missing vault be created.
  if (!create) {
    arguments << QStringLiteral("--no-create");
  }
  return arguments;
}

QCoro::Task<std::shared_ptr<DiaryApi>> startLocalDiary(DiaryRuntimeBundle bundle, QString workspaceId, QString name,
                                                       bool create) {
  // start() takes the name before the workspace id, the reverse of this function. Both are
  // QStrings, so a mix-up would still compile.
  std::shared_ptr<DiaryApi> api =
      co_await NativeDiaryApi::start(std::move(bundle), create, std::move(name), std::move(workspaceId));
  co_return api;
}

QString systemWords(const QProcess& process) {
  // Qt names the failed call first, in lowercase: "execvp: ", "chdir: ".
  static const QRegularExpression callName(QStringLiteral("^[a-z_][a-z0-9_]*: (?=\\S)"));
  QString words = process.errorString();
  // "execvp: No such file or directory" becomes "No such file or directory". The pattern wants
  // text after the colon, so the result is not emptied.
  words.remove(callName);
  return words;
}

QCoro::Task<std::vector<Json>> runCatalog(QString nodePath, QString scriptPath) {
  QProcess process;
  process.setProgram(nodePath);
  process.setArguments({scriptPath});
  // Only standard output is of interest. The script finds its input at its end at once, and its
  // error output is discarded.
  process.setStandardInputFile(QProcess::nullDevice());
  process.setStandardErrorFile(QProcess::nullDevice());
  process.start(QIODevice::ReadOnly);
  const bool running = co_await started(process);
  if (!running) {
    // The system's own words ("execvp: No such file or directory") go along
    // as the detail under the Korean text.
    throw DiaryApiException(kUnavailable, QStringLiteral("로컬 일기 런타임을 찾을 수 없습니다."),
                            Json{{"detail", systemWords(process).toStdString()}});
  }
  // A script that has already ended sends no second finished signal, and this wait has no limit,
  // so waiting then would hang.
  if (process.state() != QProcess::NotRunning) {
    (void)co_await signal_wait::next(&process, &QProcess::finished);
  }
  // Checked before the output is read, so a partial list from a failed run is never used.
  if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
    throw DiaryApiException(QStringLiteral("storage"), QStringLiteral("기존 보관함 목록을 읽을 수 없습니다."));
  }
  // Output that is not JSON at all is told in the same words as a list of the
  // wrong shape: the JSON reader's English is no text for the start screen.
  const QString malformed = QStringLiteral("보관함 목록이 올바르지 않습니다.");
  const std::optional<Json> value = decodeJson(process.readAllStandardOutput());
  if (!value || !value->is_array()) {
    throw FormatError(malformed);
  }
  std::vector<Json> entries;
  entries.reserve(value->size());
  for (const Json& element : *value) {
    // An element that is not an object fails the whole list with the same text.
    if (!element.is_object()) {
      throw FormatError(malformed);
    }
    // The members of an entry are not looked at here; that is left to the caller.
    entries.push_back(element);
  }
  co_return entries;
}

}  // namespace detail

QCoro::Task<std::shared_ptr<DiaryApi>> openLocalDiary(QString workspaceId, QString name, bool create) {
  // The arguments are checked before the runtime is looked for, so a bad id is reported even where
  // no runtime is installed.
  detail::requireWorkspaceId(workspaceId);
  detail::requireText(name, QStringLiteral("name"));
  detail::requireText(QString::fromLatin1(detail::kTimeZone), QStringLiteral("timeZone"));
  std::optional<DiaryRuntimeBundle> bundle = DiaryRuntimeBundle::resolve();
  if (!bundle) {
    throw DiaryApiException(kUnavailable, QStringLiteral("로컬 일기 런타임을 찾을 수 없습니다."));
  }
  std::shared_ptr<DiaryApi> api =
      co_await detail::startLocalDiary(std::move(*bundle), std::move(workspaceId), std::move(name), create);
  co_return api;
}

QCoro::Task<std::vector<Json>> listLocalDiaries() {
  // Nothing is checked for presence here: a missing program shows up in runCatalog as a failed
  // start, with the same message as in openLocalDiary.
  const DiaryRuntimeBundle bundle = DiaryRuntimeBundle::locateIn(platform::executableDir());
  std::vector<Json> entries = co_await detail::runCatalog(bundle.nodePath, bundle.catalogScript);
  co_return entries;
}

// An empty result means only that there is no identity file. A file that is there but unreadable
// or malformed throws, so damage is not mistaken for absence.
std::optional<QString> readLegacyFolderIdentity(const QString& folder) {
  const QString path = platform::joinPath({folder, QStringLiteral(".korvid"), QStringLiteral("identity.json")});
  const QFileInfo info(path);  // follows links
  // A link whose target is gone also counts as no file.
  if (!info.exists()) {
    return std::nullopt;
  }
  if (!info.isFile()) {
    throw DiaryApiException(QStringLiteral("storage"), QStringLiteral("기존 폴더 ID의 위치가 안전하지 않습니다."));
  }
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    throw Failure(file.errorString());
  }
  const QByteArray bytes = file.readAll();
  // readAll() returns what it got even when reading broke off, so the error has to be asked for
  // separately.
  if (file.error() != QFileDevice::NoError) {
    throw Failure(file.errorString());
  }
  (void)json::decodeUtf8(bytes);  // the reader's own error for text that is not UTF-8
  const Json value = json::parse(QByteArrayView(bytes));
  if (value.is_object()) {
    const auto schema = value.find("schema");
    const std::optional<QString> workspaceId = lenient::nonEmptyString(value, "workspaceId");
    // The schema must be the number 1; the string "1" and the number 2 both fail.
    if (schema != value.end() && schema->is_number() && *schema == 1 && workspaceId) {
      return *workspaceId;
    }
  }
  throw FormatError(QStringLiteral("기존 폴더 ID를 읽을 수 없습니다."));
}

QString newCapability() {
  QByteArray bytes(32, Qt::Uninitialized);
  QRandomGenerator::system()->generate(bytes.begin(), bytes.end());
  // 32 bytes are 256 bits at 6 bits a character, which gives 43 characters once the padding is
  // dropped. They are letters, digits, "-" and "_", so the text fits in a URL unescaped.
  return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// Accepts one JSON object with "origin" as its only member. Any other line gives an empty result
// and no error.
std::optional<QUrl> readyLineOrigin(QByteArrayView line) {
  // A line that ended in CR LF still carries its carriage return.
  if (line.endsWith('\r')) {
    line.chop(1);
  }
  const std::optional<Json> value = detail::decodeJson(line);
  if (!value || !value->is_object() || value->size() != 1) {
    return std::nullopt;
  }
  const auto member = value->find("origin");
  if (member == value->end() || !member->is_string()) {
    return std::nullopt;
  }
  // ^http://127\.0\.0\.1:[1-9][0-9]{0,4}$ and a port up to 65535.
  const std::string& origin = member->get_ref<const std::string&>();
  static constexpr std::string_view kPrefix = "http://127.0.0.1:";
  if (!origin.starts_with(kPrefix)) {
    return std::nullopt;
  }
  const std::string_view digits = std::string_view(origin).substr(kPrefix.size());
  // Five digits at most keep the number below 100000, so the sum below cannot overflow. A leading
  // zero rules out port 0 as well as "080".
  if (digits.empty() || digits.size() > 5 || digits.front() == '0') {
    return std::nullopt;
  }
  int port = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') {
      return std::nullopt;
    }
    port = port * 10 + (c - '0');
  }
  // Five digits still allow 65536 to 99999, which are no ports.
  if (port > 65535) {
    return std::nullopt;
  }
  // Built from fixed parts and the parsed number, so no text of the line itself gets into the URL.
  QUrl url;
  url.setScheme(QStringLiteral("http"));
  url.setHost(QStringLiteral("127.0.0.1"));
  url.setPort(port);
  return url;
}

// Asks first and kills after `grace`. Both waits have that limit, so the call can take twice as
// long. The guarded pointer is needed because the process may be destroyed during a wait.
QCoro::Task<void> terminate(QPointer<QProcess> process, std::chrono::milliseconds grace) {
  if (!process || process->state() == QProcess::NotRunning) {
    co_return;
  }
  // The process is asked in two ways: by the end of its standard input and by the platform's
  // request to close.
  process->closeWriteChannel();
  process->terminate();
  // Each wait is a statement of its own: g++ 12 mishandles co_await inside a
  // condition.
  const bool ended = co_await exited(process, grace);
  if (ended) {
    co_return;
  }
  // Tested again because the first wait gave other code the chance to delete the process.
  if (process) {
    process->kill();
  }
  const bool killed = co_await exited(process, grace);
  if (killed) {
    co_return;
  }
  // Reached only when the process still runs a full `grace` after the kill.
  throw DiaryApiException(kUnavailable, QStringLiteral("로컬 일기 런타임을 종료할 수 없습니다."));
}

}  // namespace diary_api_io
