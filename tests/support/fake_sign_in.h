#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QByteArray>
#include <QList>
#include <QNetworkAccessManager>
#include <QString>
#include <QUrl>

#include "engine/binary_messenger.h"
#include "engine/method_channel.h"
#include "fake_service.h"

namespace test_support {

// The runner's side of korvid/session: one stored token, every call recorded,
// replies given at once or held until the test releases them.
class FakeSessionRunner {
 public:
  explicit FakeSessionRunner(engine::BinaryMessenger& host) : channel_(host, "korvid/session") {
    channel_.setMethodCallHandler([this](const engine::MethodCall& call, engine::MethodResult result) {
      calls.push_back(call.method);
      servers.push_back(*std::get_if<std::string>(
          &std::get<engine::EncodableMap>(call.arguments.variant()).at(engine::EncodableValue("server")).variant()));
      auto shared = std::make_shared<engine::MethodResult>(std::move(result));
      auto act = [this, call, shared] { reply(call, *shared); };
      if (hold) {
        held.push_back(act);
      } else {
        act();
      }
    });
  }

  void removeHandler() { channel_.setMethodCallHandler({}); }
  void releaseAll() {
    hold = false;
    auto pending = std::exchange(held, {});
    for (auto& act : pending) {
      act();
    }
  }

  std::optional<std::string> stored;
  std::vector<std::string> calls;
  std::vector<std::string> servers;
  bool hold = false;
  std::deque<std::function<void()>> held;
  // Every call answers this error code while set.
  std::optional<std::string> errorCode;
  // Every call answers success with this odd value while set.
  bool malformed = false;

 private:
  void reply(const engine::MethodCall& call, engine::MethodResult& result) {
    if (errorCode) {
      result.error(*errorCode, std::string("Windows Credential Manager operation failed."));
      return;
    }
    if (malformed) {
      result.success(engine::EncodableValue(std::int32_t{7}));
      return;
    }
    const auto& arguments = std::get<engine::EncodableMap>(call.arguments.variant());
    if (call.method == "readSession") {
      result.success(stored ? engine::EncodableValue(*stored) : engine::EncodableValue());
    } else if (call.method == "writeSession") {
      stored = *arguments.at(engine::EncodableValue("token")).getIf<std::string>();
      result.success();
    } else if (call.method == "deleteSession") {
      stored.reset();
      result.success();
    } else {
      result.notImplemented();
    }
  }

  engine::MethodChannel channel_;
};

// The service's side of the browser sign-in on the fake, and a scripted
// browser that follows the fake's redirect back to the app's loopback server.
// Give `open` to the session service as its URL launcher.
struct ScriptedSignIn {
  // Opens the address as a browser would: follows the redirect and keeps the
  // page it ends on. Answers `launcherAnswer`.
  bool open(const QUrl& address);

  // The start remembers the attempt, the authorization page redirects to the
  // return address with what `returnQuery` makes of the state (by default a
  // good code and the state), the exchange checks the verifier against the
  // challenge and answers the token "tok-new" for `exchangedUser`.
  void serveSignIn(std::function<QString(const QString& state)> returnQuery = {});
  // "/auth/session" answers user "u1" to the token "tok-new", 401 to anything else.
  void serveSession();

  FakeService fake;
  QNetworkAccessManager browser;
  bool browse = true;
  bool launcherAnswer = true;
  QList<QUrl> opened;
  QList<QByteArray> pages;
  QByteArray authorizePath = "/authorize";
  QString returnTo;
  QString state;
  QString challenge;
  // The user that a good exchange answers, as JSON text.
  QByteArray exchangedUser = R"({"id":"u1"})";
};

}  // namespace test_support
