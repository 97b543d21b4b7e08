#pragma once

#include <memory>
#include <optional>
#include <string>

#include <QString>

#include "engine/binary_messenger.h"
#include "engine/method_channel.h"
#include "platform/credential_store.h"
#include "runner/serial_calls.h"

namespace runner {

inline constexpr char kSessionChannelName[] = "korvid/session";
// Groups the runner's entries in the user's credential store.
inline constexpr char kCredentialService[] = "Korvid";

// The credential key for the arguments' "server", or none when the arguments
// are not a map with a usable "server" string.
[[nodiscard]] std::optional<QString> sessionCredentialTarget(const engine::EncodableValue& arguments);

// Whether the bytes are a session token: 1 to 2,560 of A-Z, a-z, 0-9, "-", "_".
[[nodiscard]] bool isSessionToken(std::string_view bytes);

// Serves korvid/session: keeps the service's session token in the user's
// credential store, one entry per service origin, and keeps no copy of it.
// Calls run one at a time, in the order they arrive.
class SessionChannel final {
 public:
  SessionChannel(engine::BinaryMessenger& messenger, std::shared_ptr<platform::CredentialStore> store);
  ~SessionChannel();
  SessionChannel(const SessionChannel&) = delete;
  SessionChannel& operator=(const SessionChannel&) = delete;

  void removeHandler();

 private:
  struct Call;

  engine::MethodChannel channel_;
  std::shared_ptr<SerialCalls<Call>> calls_;
};

}  // namespace runner
