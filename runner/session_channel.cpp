/*
 * Reads, writes and deletes one session token per server in a CredentialStore. The channel's
 * handler queues each call whole; handleSessionCall then checks the method, derives the credential
 * key from the "server" argument, awaits the store and replies. The token rule applies in both
 * directions, to what the app writes and to what the store returns. Queued calls reach the store
 * through the shared queue, so they do not depend on the channel object.
 */
#include "runner/session_channel.h"

#include <utility>

#include <QStringDecoder>

#include "platform/utf8.h"

namespace runner {
namespace {

using engine::EncodableMap;
using engine::EncodableValue;
using platform::CredentialStatus;

constexpr char kTargetPrefix[] = "Korvid/session/";
// The longest credential target name the platform store accepts, in UTF-16 units.
constexpr qsizetype kMaxTargetUnits = 32767;
constexpr std::size_t kMaxTokenBytes = 2560;

// Null when the arguments are not a map, the key is absent or its value is not a string. Otherwise
// the pointer reaches into the arguments and lasts only as long as they do.
const std::string* stringEntry(const EncodableValue& arguments, const char* key) {
  const auto* map = arguments.getIf<EncodableMap>();
  if (map == nullptr) {
    return nullptr;
  }
  const auto found = map->find(EncodableValue(key));
  return found == map->end() ? nullptr : found->second.getIf<std::string>();
}

void replyInvalidArguments(engine::MethodResult& result) {
  result.error("invalid_arguments", std::string("Invalid session credential arguments."));
}

void replyCredentialError(engine::MethodResult& result) {
  result.error("credential_error", std::string("Windows Credential Manager operation failed."));
}

void zeroString(std::string& text) {
  // Writing through volatile keeps the compiler from dropping stores to a string that is about to
  // be destroyed.
  volatile char* data = text.data();
  for (std::size_t i = 0; i < text.size(); ++i) {
    data[i] = 0;
  }
}

}  // namespace

std::optional<QString> sessionCredentialTarget(const EncodableValue& arguments) {
  const std::string* server = stringEntry(arguments, "server");
  if (server == nullptr || server->empty() || !platform::isValidUtf8(*server)) {
    return std::nullopt;
  }
  // Decoded as it stands: QString::fromStdString would drop a leading U+FEFF
  // and so give two servers one credential.
  QStringDecoder decoder(QStringDecoder::Utf8,
                         QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
  const QString text = decoder.decode(QByteArrayView(server->data(), static_cast<qsizetype>(server->size())));
  if (text.isEmpty() || text.contains(QChar(u'\0'))) {
    return std::nullopt;
  }
  QString target = QString::fromLatin1(kTargetPrefix) + text;
  // size() counts UTF-16 units and includes the 15-unit prefix, so the server part may take
  // 32,752; a character outside the BMP uses two.
  if (target.size() > kMaxTargetUnits) {
    return std::nullopt;
  }
  return target;
}

bool isSessionToken(std::string_view bytes) {
  if (bytes.empty() || bytes.size() > kMaxTokenBytes) {
    return false;
  }
  for (const char c : bytes) {
    // Plain range checks, independent of the locale. Base64 padding is refused too: "ab==" fails
    // at its first "=".
    const bool allowed =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!allowed) {
      return false;
    }
  }
  return true;
}

struct SessionChannel::Call {
  engine::MethodCall call;
  engine::MethodResult result;
};

namespace {

// The parameters are taken by value so that they live in the coroutine frame: method and token
// refer into call and must stay valid across each co_await.
QCoro::Task<void> handleSessionCall(std::shared_ptr<platform::CredentialStore> store, engine::MethodCall call,
                                    engine::MethodResult result) {
  const std::string& method = call.method;
  if (method != "readSession" && method != "writeSession" && method != "deleteSession") {
    result.notImplemented();
    co_return;
  }
  const std::optional<QString> target = sessionCredentialTarget(call.arguments);
  if (!target) {
    replyInvalidArguments(result);
    co_return;
  }

  if (method == "readSession") {
    platform::CredentialRead read = co_await store->read(*target);
    if (read.status == CredentialStatus::NotFound) {
      // A missing entry is a normal answer, a success without a value, so the app can tell it from
      // a store failure.
      result.success();
    } else if (read.status == CredentialStatus::Done &&
               isSessionToken(std::string_view(read.data.constData(), read.data.size()))) {
      std::string token(read.data.constData(), read.data.size());
      result.success(EncodableValue(token));
      zeroString(token);
    } else {
      // A value some other program stored stays where it is, unread.
      replyCredentialError(result);
    }
    platform::zeroBytes(read.data);
  } else if (method == "writeSession") {
    const std::string* token = stringEntry(call.arguments, "token");
    if (token == nullptr || !isSessionToken(*token)) {
      replyInvalidArguments(result);
      co_return;
    }
    QByteArray blob(token->data(), static_cast<qsizetype>(token->size()));
    const CredentialStatus status = co_await store->write(*target, blob);
    // Zeroed before the status is looked at, so both replies below leave this copy cleared.
    platform::zeroBytes(blob);
    if (status == CredentialStatus::Done) {
      result.success();
    } else {
      replyCredentialError(result);
    }
  } else {
    const CredentialStatus status = co_await store->remove(*target);
    // Only Failed is an error: deleting an entry that is not there already gives the wanted state.
    if (status == CredentialStatus::Failed) {
      replyCredentialError(result);
    } else {
      result.success();
    }
  }
}

}  // namespace

SessionChannel::SessionChannel(engine::BinaryMessenger& messenger, std::shared_ptr<platform::CredentialStore> store)
    : channel_(messenger, kSessionChannelName),
      calls_(std::make_shared<SerialCalls<Call>>([store = std::move(store)](Call next) {
        return handleSessionCall(store, std::move(next.call), std::move(next.result));
      })) {
  channel_.setMethodCallHandler([calls = calls_](const engine::MethodCall& call, engine::MethodResult result) {
    // Arguments are checked when the call's turn comes, so even an invalid call is answered in
    // order, behind earlier ones.
    calls->push({call, std::move(result)});
  });
}

SessionChannel::~SessionChannel() { removeHandler(); }

void SessionChannel::removeHandler() { channel_.setMethodCallHandler({}); }

}  // namespace runner
