#include "app/shell/diary_backup.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include "app/common/errors.h"
#include "app/common/lenient_json.h"
#include "app/common/off_thread.h"
#include "app/access/local/diary_api_io.h"
#include "app/workspace/model/diary_navigation_state.h"

namespace diary_backup {

namespace {

const QString kTooLarge = QStringLiteral("백업 파일이 너무 큽니다. 128 MiB 이하의 파일만 가져올 수 있습니다.");

bool hasFormat(const Json& value, const char* format) {
  const Json& member = lenient::member(value, "format");
  return member.is_string() && member.get_ref<const std::string&>() == format;
}

}  // namespace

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
  return name.is_string() ? json::toQString(name.get_ref<const std::string&>()) : QStringLiteral("복원 보관함");
}

QCoro::Task<std::shared_ptr<const Json>> readDocument(QString path) {
  std::function<std::shared_ptr<const Json>()> work = [path] {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
      throw Failure(QStringLiteral("Cannot read '%1': %2").arg(path, file.errorString()));
    }
    if (file.size() > kMaxFileBytes) {
      throw FormatError(kTooLarge);
    }
    // One byte more than the cap: a file that grew since its size was read
    // is still refused.
    const QByteArray bytes = file.read(kMaxFileBytes + 1);
    if (file.error() != QFileDevice::NoError) {
      throw Failure(QStringLiteral("Cannot read '%1': %2").arg(path, file.errorString()));
    }
    if (bytes.size() > kMaxFileBytes) {
      throw FormatError(kTooLarge);
    }
    return std::make_shared<const Json>(json::parse(QByteArrayView(bytes)));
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
      return QStringLiteral("Cannot write '%1': %2").arg(path, file.errorString());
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
