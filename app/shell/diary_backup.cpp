#include "app/shell/diary_backup.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include "app/common/errors.h"
#include "app/common/json_checks.h"
#include "app/common/lenient_json.h"
#include "app/common/off_thread.h"
#include "app/access/local/diary_api_io.h"
#include "app/workspace/model/diary_navigation_state.h"

namespace diary_backup {

namespace {

const QString kTooLarge = QStringLiteral("백업 파일이 너무 큽니다. 128 MiB 이하의 파일만 가져올 수 있습니다.");
const QString kUnreadable = QStringLiteral("백업 파일을 읽을 수 없습니다.");
const QString kNotSaved = QStringLiteral("백업 파일을 저장하지 못했습니다.");
const QString kNotABackup = QStringLiteral("선택한 파일은 백업 파일이 아닙니다. 백업 파일(.json)을 선택해 주세요.");
const QString kNotSendable = QStringLiteral(
    "백업 파일에 보관함으로 옮길 수 없는 값(너무 큰 숫자 또는 너무 깊이 겹친 값)이 있어 가져오지 못했습니다.");

QString systemReason(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// Why a backup could not be written, in the user's words: the file system's
// own words are English.
QString writeFailureReason(const QString& path, QFileDevice::FileError error) {
  const QFileInfo target(path);
  if (target.isDir()) {
    return QStringLiteral("같은 이름의 폴더가 있습니다. 다른 이름을 입력해 주세요.");
  }
  const QFileInfo folder(target.absolutePath());
  if (!folder.isDir()) {
    return QStringLiteral("저장할 폴더가 없습니다.");
  }
  if (error == QFileDevice::PermissionsError || !folder.isWritable()) {
    return QStringLiteral("이 위치에 파일을 쓸 권한이 없습니다.");
  }
  switch (error) {
    case QFileDevice::WriteError:
    case QFileDevice::ResizeError:
      return QStringLiteral("파일을 쓰는 중 오류가 났습니다. 남은 저장 공간을 확인해 주세요.");
    case QFileDevice::RenameError:
      return QStringLiteral("저장한 내용을 파일 자리로 옮기지 못했습니다.");
    default:
      return QStringLiteral("이 위치에 파일을 만들 수 없습니다.");
  }
}

UnreadableFile openFailure(int error, const QByteArray& name) {
  using Kind = UnreadableFile::Kind;
  switch (error) {
    case ENXIO: {
      // A socket or a device without a driver; looked at only to say which.
      struct stat info {};
      if (::lstat(name.constData(), &info) == 0 && S_ISSOCK(info.st_mode)) {
        return UnreadableFile(Kind::Socket, QStringLiteral("소켓은 백업 파일이 아닙니다."));
      }
      return UnreadableFile(Kind::Device, QStringLiteral("장치 파일은 백업 파일이 아닙니다."));
    }
    case ENOENT:
    case ENOTDIR:
      return UnreadableFile(Kind::Missing, QStringLiteral("파일이 없습니다."));
    case EACCES:
    case EPERM:
      return UnreadableFile(Kind::Denied, QStringLiteral("파일을 읽을 권한이 없습니다."));
    case ELOOP:
      return UnreadableFile(Kind::Link,
                            QStringLiteral("심볼릭 링크입니다. 링크가 가리키는 파일을 직접 선택해 주세요."));
    default:
      return UnreadableFile(Kind::ReadFailed, QStringLiteral("파일을 열 수 없습니다: ") + systemReason(error));
  }
}

// Anything but a regular file is refused: reading a device or a FIFO can wait
// forever or never end.
void requireRegularFile(const struct stat& info) {
  using Kind = UnreadableFile::Kind;
  if (S_ISREG(info.st_mode)) {
    return;
  }
  if (S_ISDIR(info.st_mode)) {
    throw UnreadableFile(Kind::Folder, QStringLiteral("폴더입니다. 백업 파일(.json)을 선택해 주세요."));
  }
  if (S_ISFIFO(info.st_mode)) {
    throw UnreadableFile(Kind::Fifo, QStringLiteral("이름 있는 파이프(FIFO)는 백업 파일이 아닙니다."));
  }
  if (S_ISSOCK(info.st_mode)) {
    throw UnreadableFile(Kind::Socket, QStringLiteral("소켓은 백업 파일이 아닙니다."));
  }
  throw UnreadableFile(Kind::Device, QStringLiteral("장치 파일은 백업 파일이 아닙니다."));
}

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() { ::close(fd_); }
  [[nodiscard]] int fd() const { return fd_; }

 private:
  int fd_;
};

// The whole file, at most one byte past the cap. Opened without waiting (a
// FIFO's open blocks until a writer comes) and without following a last link,
// then judged by the open descriptor, never by a second look at the name.
QByteArray readRegularFile(const QString& path) {
  const QByteArray name = QFile::encodeName(path);
  int fd = -1;
  do {
    fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    throw openFailure(errno, name);
  }
  const Descriptor file(fd);
  struct stat info {};
  if (::fstat(file.fd(), &info) < 0) {
    throw UnreadableFile(UnreadableFile::Kind::ReadFailed, systemReason(errno));
  }
  requireRegularFile(info);
  if (info.st_size > kMaxFileBytes) {
    throw FormatError(kTooLarge);
  }
  // One byte more than the cap: a file that grew since its size was read is
  // still refused.
  QByteArray bytes(static_cast<qsizetype>(info.st_size) + 1, Qt::Uninitialized);
  qsizetype filled = 0;
  for (;;) {
    if (filled == bytes.size()) {
      if (bytes.size() > kMaxFileBytes) {
        break;
      }
      bytes.resize(std::min<qsizetype>(bytes.size() * 2, kMaxFileBytes + 1));
    }
    const ssize_t got = ::read(file.fd(), bytes.data() + filled, static_cast<std::size_t>(bytes.size() - filled));
    if (got < 0) {
      if (errno == EINTR) {
        continue;
      }
      throw UnreadableFile(UnreadableFile::Kind::ReadFailed,
                           QStringLiteral("파일을 읽는 중 오류가 났습니다: ") + systemReason(errno));
    }
    if (got == 0) {
      break;
    }
    filled += got;
  }
  if (filled > kMaxFileBytes) {
    throw FormatError(kTooLarge);
  }
  bytes.truncate(filled);
  return bytes;
}

bool hasFormat(const Json& value, const char* format) {
  const Json& member = lenient::member(value, "format");
  return member.is_string() && member.get_ref<const std::string&>() == format;
}

}  // namespace

UnreadableFile::UnreadableFile(Kind kind, const QString& reason)
    : Failure(kUnreadable + QLatin1Char('\n') + reason), kind_(kind) {}

QString fileName(const QString& workspaceId) {
  return QStringLiteral("quillon-") + workspaceId + QStringLiteral(".json");
}

Json backupNavigation(const Json& navigation) {
  DiaryNavigationState state = DiaryNavigationState::fromJson(navigation);
  state.serverDrafts.clear();
  return state.toJson();
}

QByteArray encodeDocument(const Json& bundle, const Json& navigation) {
  Json document = Json::object();
  document["format"] = kBackupFormat;
  document["bundle"] = bundle;
  document["navigation"] = navigation;
  return json::compactUtf8(document);
}

Candidate candidateOf(const Json& document) {
  const Json& inner = lenient::member(document, "bundle");
  Candidate candidate;
  candidate.value = inner.is_object() ? &inner : &document;
  candidate.encrypted = candidate.value->is_object() && hasFormat(*candidate.value, kEncryptedBundleFormat);
  candidate.isBundle =
      candidate.encrypted || (candidate.value->is_object() && hasFormat(*candidate.value, kBundleFormat));
  return candidate;
}

std::optional<QString> bundleWorkspaceId(const Candidate& candidate) {
  const Json& id = candidate.encrypted ? lenient::member(*candidate.value, "workspaceId")
                                       : lenient::member(lenient::member(*candidate.value, "workspace"), "id");
  if (!id.is_string()) {
    return std::nullopt;
  }
  const QString text = json::toQString(id.get_ref<const std::string&>());
  if (!diary_api_io::isWorkspaceId(text)) {
    return std::nullopt;
  }
  return text;
}

QString bundleName(const Candidate& candidate) {
  const Json& name = lenient::member(lenient::member(*candidate.value, "workspace"), "name");
  // A name the local vault opener refuses would fail the restore in the
  // opener's own words.
  if (name.is_string()) {
    QString text = json::toQString(name.get_ref<const std::string&>());
    if (diary_api_io::isVaultName(text)) {
      return text;
    }
  }
  return QStringLiteral("복원 보관함");
}

QCoro::Task<std::shared_ptr<const Json>> readDocument(QString path) {
  std::function<std::shared_ptr<const Json>()> work = [path] {
    const QByteArray bytes = readRegularFile(path);
    try {
      // Read as every outside JSON text is: half a surrogate pair reads as
      // U+FFFD and a number beyond a double as an infinity, so a file that
      // another writer cut or filled that way is still a backup.
      return std::make_shared<const Json>(json::parseMendingLoneSurrogatesAndHugeNumbers(
          std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size()))));
    } catch (const FormatError&) {
      // An image, an empty file or plain text: the decoder's English words
      // ("Unexpected NUL byte at offset 8") would tell a person nothing more
      // than that the choice was wrong.
      throw FormatError(kNotABackup);
    }
  };
  OffThread<std::shared_ptr<const Json>> reading(std::move(work));
  auto document = co_await reading;
  co_return document;
}

QCoro::Task<Json> importArguments(std::shared_ptr<const Json> document, Json expectedDataRevision) {
  std::function<Json()> work = [document = std::move(document), revision = std::move(expectedDataRevision)] {
    const Candidate candidate = candidateOf(*document);
    Json request = Json::object();
    if (candidate.isBundle) {
      request["bundle"] = *candidate.value;
    } else {
      request["archive"] = *document;
    }
    request["expectedDataRevision"] = revision;
    // An infinity read from the file has no JSON text to go to the vault as,
    // and the vault's transport would refuse it in its own words.
    if (!json::isWritable(request)) {
      throw FormatError(kNotSendable);
    }
    Json arguments = Json::array();
    arguments.push_back(std::move(request));
    return arguments;
  };
  OffThread<Json> copying(std::move(work));
  auto arguments = co_await copying;
  co_return arguments;
}

QCoro::Task<QByteArray> encodeDocumentOffThread(Json bundle, Json navigation) {
  std::function<QByteArray()> work = [bundle = std::move(bundle), navigation = std::move(navigation)] {
    return encodeDocument(bundle, navigation);
  };
  OffThread<QByteArray> encoding(std::move(work));
  auto bytes = co_await encoding;
  co_return bytes;
}

QCoro::Task<void> writeFile(QString path, QByteArray bytes) {
  std::function<QString()> work = [path, bytes = std::move(bytes)] {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
      return kNotSaved + QLatin1Char('\n') + writeFailureReason(path, file.error());
    }
    return QString();
  };
  OffThread<QString> writing(std::move(work));
  const QString error = co_await writing;
  if (!error.isEmpty()) {
    throw Failure(error);
  }
}

}  // namespace diary_backup
