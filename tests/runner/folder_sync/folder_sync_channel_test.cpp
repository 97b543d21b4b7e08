/*
 * Drives the folder sync channel from the app's side with fake file operations and checks which
 * calls are accepted, refused or dropped, and what answer comes back. A call goes through a
 * messenger pair to the service, which runs the operation on a worker and posts a delivery event
 * to the window; the window then hands the event's id back so that the answer reaches the caller.
 * The gate holds operations on the worker, which lets a test fill the queue or stop the service at
 * a known point. Answers are gathered in a list, so a second answer to one call would show.
 */
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

#include <QCoreApplication>
#include <QObject>

#include <gtest/gtest.h>

#include "engine/binary_messenger.h"
#include "engine/method_channel.h"
#include "runner/folder_sync/folder_sync_channel.h"
#include "engine/window_events.h"
#include "test_support.h"

namespace {

using namespace std::chrono_literals;
using engine::EncodableBytes;
using engine::EncodableMap;
using engine::EncodableValue;
using namespace runner::folder_sync;
using test_support::processEventsFor;
using test_support::waitUntil;

// Operations that wait at a gate until the test lets them through, one permit
// each.
class Gate {
 public:
  void open(int permits) {
    {
      std::lock_guard lock(mutex_);
      permits_ += permits;
    }
    changed_.notify_all();
  }
  // Counts the operation as started before it waits, so a test can see that the worker has reached
  // the gate while it is still held there. Waiting tests and held operations share one condition
  // variable, which is why both this and open wake everyone. With one permit and two operations,
  // the first goes on and the second stays until open is called again.
  void pass() {
    std::unique_lock lock(mutex_);
    ++started_;
    changed_.notify_all();
    changed_.wait(lock, [this] { return permits_ > 0; });
    --permits_;
  }
  // Waits without running the event loop, so that nothing posted is delivered.
  bool waitStarted(int count) {
    std::unique_lock lock(mutex_);
    // Gives false after five seconds, so a worker that never gets this far fails the test instead
    // of hanging it.
    return changed_.wait_for(lock, 5s, [&] { return started_ >= count; });
  }
  int started() {
    std::lock_guard lock(mutex_);
    return started_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int permits_ = 0;
  int started_ = 0;
};

// The window: answers delivery events as the runner's window does.
class DeliveryWindow final : public QObject {
 public:
  // The event carries just an id, and the result itself stays with the service until the id is
  // handed back here. The count tells a test how many deliveries reached the window, apart from
  // how many answers the caller saw.
  bool event(QEvent* event) override {
    if (event->type() == static_cast<QEvent::Type>(runner::kFolderSyncDeliveryEvent)) {
      ++deliveries;
      deliverFolderSyncResponse(static_cast<runner::WindowEvent*>(event)->argument());
      return true;
    }
    return QObject::event(event);
  }
  int deliveries = 0;
};

// Every answer a call got, in order.
struct Answers {
  std::vector<std::string> got;
  EncodableValue lastDetails;
};

class FolderSyncService : public ::testing::Test {
 protected:
  // Always with the fake operations.
  void start(FolderSyncOptions options) {
    {
      // Stands in for the file system, and the root path picks the behaviour: "/gate" waits for a
      // permit and then succeeds, "/fail" gives a race with a detail, and other roots succeed at
      // once. The value is the operation's number, so "ok:2" shows that a readFile call arrived as
      // that operation. It counts itself before the gate, so a held operation is already in the
      // total.
      options.operations = [this](const FolderSyncRequest& request) {
        ++ran;
        FolderSyncOutcome outcome;
        if (request.rootPath == u"/gate") {
          gate.pass();
        }
        if (request.rootPath == u"/fail") {
          outcome.status = FolderSyncStatus::LocalRace;
          outcome.detail = "open-file:win32=32";
          return outcome;
        }
        outcome.status = FolderSyncStatus::Ok;
        outcome.value = EncodableValue(static_cast<std::int64_t>(request.operation));
        return outcome;
      };
    }
    service = std::make_unique<FolderSyncChannel>(messengers.host(), &window, std::move(options));
  }

  // Sends one call and returns at once with a list that is still empty until events run. The
  // handlers share ownership of the list, so an answer that comes late still has somewhere to go.
  // Each kind of answer becomes one string: "ok:3" for a number, "ok" for another value, or code
  // and message joined by a colon.
  std::shared_ptr<Answers> call(const std::string& method, const EncodableValue& arguments) {
    auto answers = std::make_shared<Answers>();
    engine::MethodResultHandlers handlers;
    handlers.onSuccess = [answers](const EncodableValue& value) {
      std::int64_t number = -1;
      answers->got.push_back(value.integer(number) ? "ok:" + std::to_string(number) : "ok");
    };
    handlers.onError = [answers](const std::string& code, const std::optional<std::string>& message,
                                 const EncodableValue& details) {
      answers->got.push_back(code + ":" + message.value_or(""));
      answers->lastDetails = details;
    };
    handlers.onNotImplemented = [answers] { answers->got.push_back("not-implemented"); };
    handlers.onFailure = [answers](engine::ChannelFailure, const std::string&) {
      answers->got.push_back("no-handler");
    };
    app.invokeMethod(method, arguments, std::move(handlers));
    return answers;
  }

  std::shared_ptr<Answers> gated() { return call("inspectRoot", root("/gate")); }

  static EncodableValue root(const char* path) {
    return EncodableMap{{EncodableValue("rootPath"), EncodableValue(path)}};
  }

  // Hands every call sent so far to the service, without delivering results.
  void dispatchCalls() { QCoreApplication::sendPostedEvents(&messengers); }

  // Members are destroyed from the last to the first, so the service goes before the gate, the
  // counter, the window and the messengers that it or its operations use. A new member used by the
  // operations belongs above the service.
  engine::MessengerPair messengers;
  engine::MethodChannel app{messengers.app(), kFolderSyncChannelName};
  DeliveryWindow window;
  Gate gate;
  std::atomic<int> ran{0};
  std::unique_ptr<FolderSyncChannel> service;
};

const std::string kUnsafe = "unsafe-path:The requested folder path is unsafe.";
const std::string kIoError = "io-error:The Windows file operation did not complete.";

TEST_F(FolderSyncService, ChecksArgumentsBeforeAnythingIsQueued) {
  start({});
  const std::string hash(64, 'a');
  const auto args = [](std::initializer_list<std::pair<const char*, EncodableValue>> entries) {
    EncodableMap map;
    for (const auto& [key, value] : entries) {
      map.emplace(EncodableValue(key), value);
    }
    return EncodableValue(map);
  };
  const EncodableValue id("identity");
  // The cases come in pairs around each limit. An identity of 256 characters passes and 257 does
  // not; 20,971,520 bytes, which is 20 times 1024 times 1024, pass and one more does not. A hash
  // must be 64 lowercase hex digits, and it may be null or left out for replaceFile but not for
  // deleteFile. Method names are matched with their case.
  const struct {
    const char* method;
    EncodableValue arguments;
    std::string answer;
  } cases[] = {
      {"inspectRoot", args({{"rootPath", "/r"}}), "ok:0"},
      {"inspectRoot", EncodableValue(), kUnsafe},
      {"inspectRoot", EncodableValue("/r"), kUnsafe},
      {"inspectRoot", args({{"rootPath", ""}}), kUnsafe},
      {"inspectRoot", args({{"rootPath", EncodableValue(std::string("/r\0x", 4))}}), kUnsafe},
      {"scan", args({{"rootPath", "/r"}}), kUnsafe},
      {"scan", args({{"rootPath", "/r"}, {"rootIdentity", ""}}), kUnsafe},
      {"scan", args({{"rootPath", "/r"}, {"rootIdentity", std::string(257, 'x')}}), kUnsafe},
      {"scan", args({{"rootPath", "/r"}, {"rootIdentity", std::string(256, 'x')}}), "ok:1"},
      {"readFile",
       args({{"rootPath", "/r"}, {"rootIdentity", id}, {"path", "a.md"}, {"maximumBytes", std::int32_t{0}}}), "ok:2"},
      {"readFile",
       args({{"rootPath", "/r"}, {"rootIdentity", id}, {"path", "a.md"}, {"maximumBytes", std::int64_t{20'971'520}}}),
       "ok:2"},
      {"readFile",
       args({{"rootPath", "/r"}, {"rootIdentity", id}, {"path", "a.md"}, {"maximumBytes", std::int64_t{20'971'521}}}),
       kUnsafe},
      {"readFile",
       args({{"rootPath", "/r"}, {"rootIdentity", id}, {"path", "a.md"}, {"maximumBytes", std::int32_t{-1}}}), kUnsafe},
      {"readFile", args({{"rootPath", "/r"}, {"rootIdentity", id}, {"path", "a.md"}, {"maximumBytes", 1.0}}), kUnsafe},
      {"readFile",
       args({{"rootPath", "/r"}, {"rootIdentity", id}, {"path", ".korvid/a.md"}, {"maximumBytes", std::int32_t{1}}}),
       kUnsafe},
      {"readFile",
       args({{"rootPath", "/r"}, {"rootIdentity", id}, {"path", "../a.md"}, {"maximumBytes", std::int32_t{1}}}),
       kUnsafe},
      {"replaceFile",
       args({{"rootPath", "/r"},
             {"rootIdentity", id},
             {"path", "a.md"},
             {"bytes", EncodableBytes{1}},
             {"expectedLocalHash", EncodableValue()}}),
       "ok:3"},
      {"replaceFile", args({{"rootPath", "/r"}, {"rootIdentity", id}, {"path", "a.md"}, {"bytes", EncodableBytes{}}}),
       "ok:3"},
      {"replaceFile",
       args({{"rootPath", "/r"},
             {"rootIdentity", id},
             {"path", "a.md"},
             {"bytes", EncodableValue(engine::EncodableList{})}}),
       kUnsafe},
      {"replaceFile",
       args({{"rootPath", "/r"}, {"rootIdentity", id}, {"path", "a.md"}, {"bytes", EncodableBytes(20'971'521)}}),
       kUnsafe},
      {"replaceFile",
       args({{"rootPath", "/r"},
             {"rootIdentity", id},
             {"path", "a.md"},
             {"bytes", EncodableBytes{}},
             {"expectedLocalHash", "ABC"}}),
       kUnsafe},
      {"deleteFile", args({{"rootPath", "/r"}, {"rootIdentity", id}, {"path", "a.md"}}), kUnsafe},
      {"deleteFile", args({{"rootPath", "/r"}, {"rootIdentity", id}, {"path", "a.md"}, {"expectedLocalHash", hash}}),
       "ok:4"},
      {"deleteFile",
       args({{"rootPath", "/r"}, {"rootIdentity", id}, {"path", "a.md"}, {"expectedLocalHash", std::string(64, 'A')}}),
       kUnsafe},
      {"deleteFile",
       args({{"rootPath", "/r"}, {"rootIdentity", id}, {"path", "a.md"}, {"expectedLocalHash", std::string(63, 'a')}}),
       kUnsafe},
      {"writeRecovery",
       args({{"rootPath", "/r"}, {"rootIdentity", id}, {"path", "a.md"}, {"bytes", EncodableBytes{1, 2}}}), "ok:5"},
      {"writeRecovery", args({{"rootPath", "/r"}, {"rootIdentity", id}, {"path", "a.md"}}), kUnsafe},
      {"InspectRoot", args({{"rootPath", "/r"}}), "not-implemented"},
      {"scanRoot", args({{"rootPath", "/r"}}), "not-implemented"},
  };
  int accepted = 0;
  for (const auto& c : cases) {
    const auto answers = call(c.method, c.arguments);
    ASSERT_TRUE(waitUntil([&] { return !answers->got.empty(); })) << c.method;
    // One more round of events after the first answer, so that a second answer to the same call
    // would be in the list when it is compared.
    processEventsFor(0ms);
    EXPECT_EQ(answers->got, std::vector<std::string>{c.answer}) << c.method;
    // Counts the expected answers that begin with "ok", which is eight in this table, to compare
    // with the operations that really ran.
    accepted += c.answer.rfind("ok", 0) == 0 ? 1 : 0;
  }
  // Refused calls never reached the worker.
  EXPECT_EQ(ran.load(), accepted);
}

TEST_F(FolderSyncService, AnErrorCarriesItsStatusAndDetail) {
  start({});
  const auto answers = call("inspectRoot", root("/fail"));
  ASSERT_TRUE(waitUntil([&] { return !answers->got.empty(); }));
  EXPECT_EQ(answers->got, std::vector<std::string>{"local-race:The local file changed or is locked."});
  EXPECT_EQ(answers->lastDetails, EncodableValue("open-file:win32=32"));
  const struct {
    FolderSyncStatus status;
    const char* code;
  } names[] = {
      {FolderSyncStatus::Missing, "local-race"},       {FolderSyncStatus::UnsafePath, "unsafe-path"},
      {FolderSyncStatus::RootChanged, "root-changed"}, {FolderSyncStatus::LocalRace, "local-race"},
      {FolderSyncStatus::IoError, "io-error"},         {static_cast<FolderSyncStatus>(9), "io-error"},
  };
  // A missing file is reported under the same code as a race, and a status outside the enum, here
  // 9, falls back to "io-error" instead of having no name.
  for (const auto& [status, code] : names) {
    EXPECT_STREQ(statusCodeName(status), code);
  }
}

TEST_F(FolderSyncService, SixteenCallsFillThePipelineUntilOneIsDelivered) {
  start({});
  std::vector<std::shared_ptr<Answers>> calls;
  for (int i = 0; i < 16; ++i) {
    calls.push_back(gated());
  }
  // No permit has been given yet, so the first operation is still held at the gate and the other
  // fifteen wait behind it. This call can therefore only be answered by a refusal, not by its turn
  // coming up.
  const auto seventeenth = gated();
  ASSERT_TRUE(waitUntil([&] { return !seventeenth->got.empty(); }));
  EXPECT_EQ(seventeenth->got, std::vector<std::string>{kIoError});

  gate.open(1);
  ASSERT_TRUE(waitUntil([&] { return !calls[0]->got.empty(); }));
  // The first answer has been delivered by now, which frees one place. Sending this call before
  // that wait could get it refused as well.
  const auto accepted = gated();
  gate.open(100);
  ASSERT_TRUE(waitUntil([&] { return !accepted->got.empty(); }));
  calls.push_back(accepted);
  processEventsFor(50ms);
  for (const auto& answers : calls) {
    EXPECT_EQ(answers->got, std::vector<std::string>{"ok:0"});
  }
  // Sixteen calls and the one taken after the delivery make 17; the refused call never ran.
  EXPECT_EQ(ran.load(), 17);
}

TEST_F(FolderSyncService, StoppingDropsQueuedRunningAndRegisteredCallsWithoutAnAnswer) {
  start({});
  const auto registered = gated();
  const auto running = gated();
  const auto queued = gated();
  // This one does not use the gate, so it would finish without a permit if the worker ever took it
  // from the queue.
  const auto alsoQueued =
      call("scan", EncodableMap{{EncodableValue("rootPath"), "/r"}, {EncodableValue("rootIdentity"), "x"}});
  ASSERT_TRUE(waitUntil([&] { return gate.started() == 1; }));
  // Makes sure the service holds all four calls before the worker moves on, since a call still in
  // the messenger would not test what stopping does to the queue.
  dispatchCalls();
  gate.open(1);
  // The second operation starts only once the first result is registered and its
  // delivery posted; the event loop has not run since, so it is not delivered.
  ASSERT_TRUE(gate.waitStarted(2));
  // More permits than calls, so the running operation is not left waiting at the gate while the
  // service stops. The second stop checks that stopping twice does no harm.
  gate.open(100);
  service->stop();
  service->stop();
  // Time for a stray delivery or answer to turn up, since the checks that follow are about things
  // that must not happen.
  processEventsFor(200ms);
  for (const auto& answers : {registered, running, queued, alsoQueued}) {
    EXPECT_TRUE(answers->got.empty()) << answers->got.front();
  }
  EXPECT_EQ(window.deliveries, 0);
  // And nobody listens any more.
  const auto late = call("inspectRoot", root("/r"));
  ASSERT_TRUE(waitUntil([&] { return !late->got.empty(); }));
  EXPECT_EQ(late->got, std::vector<std::string>{"no-handler"});
}

TEST_F(FolderSyncService, ADeliveryThatCannotBePostedIsPostedAgain) {
  std::atomic<int> attempts{0};
  FolderSyncOptions options;
  options.poster = [this, &attempts](std::uint64_t id) {
    // The first three attempts report failure and the fourth posts the event, so the service has
    // to keep the result and try again by itself. The count is atomic because the poster may be
    // called from the worker.
    if (++attempts <= 3) {
      return false;
    }
    QCoreApplication::postEvent(&window, new runner::WindowEvent(runner::kFolderSyncDeliveryEvent, id));
    return true;
  };
  start(std::move(options));
  const auto answers = call("inspectRoot", root("/r"));
  ASSERT_TRUE(waitUntil([&] { return !answers->got.empty(); }));
  processEventsFor(100ms);
  EXPECT_EQ(answers->got, std::vector<std::string>{"ok:0"});
  // Three failures and one success make four attempts, and the extra events run above would have
  // shown an attempt made after the success.
  EXPECT_EQ(attempts.load(), 4);
  EXPECT_EQ(window.deliveries, 1);
  // Ids that no result has, or no longer has, are ignored.
  deliverFolderSyncResponse(0);
  deliverFolderSyncResponse(~0ULL);
  deliverFolderSyncResponse(12345);
}

TEST_F(FolderSyncService, AWorkerThatCannotStartLeavesTheServiceRefusing) {
  FolderSyncOptions options;
  // Throws what the constructor of std::thread throws when the system has no thread to give. The
  // return type is spelled out because a body that only throws gives the compiler nothing to
  // deduce it from.
  options.startThread = [](std::function<void()>) -> std::thread {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  };
  start(std::move(options));
  EXPECT_FALSE(service->workerRunning());
  const auto answers = call("inspectRoot", root("/r"));
  ASSERT_TRUE(waitUntil([&] { return !answers->got.empty(); }));
  // Without a worker the call is refused at once with an error, since a queued call would never be
  // answered.
  EXPECT_EQ(answers->got, std::vector<std::string>{kIoError});
  EXPECT_EQ(ran.load(), 0);
}

}  // namespace
