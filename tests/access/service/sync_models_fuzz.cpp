// libFuzzer target for the strict readers of service answers: whatever the
// bytes, a reader either returns a model or throws its format error (or the
// service failure of an answer that is not a JSON object); anything else,
// a crash or another exception, is a finding.

#include <cstddef>
#include <cstdint>

#include <QString>

#include "app/access/service/account_billing_models.h"
#include "app/access/archive/archive_transfer.h"
#include "app/access/archive/event_archive.h"
#include "app/access/service/remote_sync_exception.h"
#include "app/access/service/sync_models.h"
#include "app/common/lenient_json.h"
#include "app/common/strict_json.h"

namespace {

template <typename Read>
void tryRead(Read&& read) {
  try {
    (void)read();
  } catch (const FormatError&) {
  }
}

// The event archive reader on its own, past the transfer's digests that no
// fuzzer matches: the object's "manifest" with a body for every declared
// source id, taken from "textBodies" where that holds a string.
EventArchive readEventArchive(const Json& value) {
  const Json& manifest = lenient::member(value, "manifest");
  const Json& texts = lenient::member(value, "textBodies");
  QHash<QString, QString> bodies;
  for (const Json& source : lenient::member(manifest, "sources")) {
    const Json& id = lenient::member(source, "id");
    if (id.is_string()) {
      const Json& text = lenient::member(texts, id.get_ref<const std::string&>());
      bodies.insert(strict_json::fromJsonString(id), text.is_string() ? strict_json::fromJsonString(text) : QString());
    }
  }
  return EventArchive::fromJson(manifest, bodies, {});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QString body = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  Json value;
  try {
    value = sync_models::decodeSyncObject(body, QStringLiteral("sync response"));
  } catch (const RemoteSyncException&) {
    return 0;
  }
  tryRead([&] { return RemoteAccount::fromJson(value); });
  tryRead([&] { return SyncWorkspace::fromJson(value); });
  tryRead([&] { return SyncDocument::fromJson(value); });
  tryRead([&] { return SyncFile::fromJson(value); });
  tryRead([&] { return WorkspaceWritingPrompt::fromJson(value); });
  tryRead([&] { return ConnectorConnection::fromJson(value); });
  tryRead([&] { return OrganizationDetail::fromJson(value); });
  tryRead([&] { return OrganizationInvitation::fromJson(value, true); });
  tryRead([&] { return ArchiveTransfer::fromJson(value); });
  tryRead([&] { return readEventArchive(value); });
  tryRead([&] { return AccountDetails::fromJson(value); });
  tryRead([&] { return AccountAuthorization::fromJson(value); });
  tryRead([&] { return AccountFlow::fromJson(value); });
  tryRead([&] { return BillingStatus::fromJson(value); });
  tryRead([&] { return BillingCatalog::fromJson(value); });
  return 0;
}
