/*
 * Exercises method channels over a pair of connected messengers. A call made on the host side is
 * queued, handled on the app side through a MethodResult, and its reply is queued back to the
 * caller's callbacks or coroutine. Nothing arrives until the event loop runs, so the tests drive
 * it with runTask, waitUntil or processEventsFor before they look at the outcome. They cover the
 * kinds of reply and failure, the order of delivery, handlers that throw, and results or callers
 * that outlive the other side.
 */
#include <algorithm>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

#include <gtest/gtest.h>

#include "engine/binary_messenger.h"
#include "engine/method_channel.h"
#include "test_support.h"

namespace {

using engine::EncodableValue;
using engine::MethodCall;
using engine::MethodCallException;
using engine::MethodChannel;
using engine::MethodResult;
using engine::MethodResultHandlers;
using test_support::runTask;
using test_support::waitUntil;

// The two channels use the same name on opposite messengers, which makes them the two ends of one
// conversation. The pair is declared first because members are built in that order and destroyed
// in reverse: the channels need it at construction and go before it.
class Channels : public ::testing::Test {
 protected:
  engine::MessengerPair messengers;
  MethodChannel hostChannel{messengers.host(), "test/channel"};
  MethodChannel appChannel{messengers.app(), "test/channel"};
};

TEST_F(Channels, SuccessErrorAndNotImplementedReachTheCaller) {
  appChannel.setMethodCallHandler([](const MethodCall& call, MethodResult result) {
    if (call.method == "ok") {
      // Echoing the arguments lets one comparison check both directions, the 64-bit width of the
      // 42 included.
      result.success(call.arguments);
    } else if (call.method == "fail") {
      result.error("storage", std::string("저장하지 못했습니다."), EncodableValue("details"));
    } else if (call.method == "dropped") {
      // Leaving the result unanswered answers "not implemented".
    } else {
      result.notImplemented();
    }
  });

  EXPECT_EQ(runTask(hostChannel.call("ok", EncodableValue(std::int64_t{42}))), EncodableValue(std::int64_t{42}));

  try {
    runTask(hostChannel.call("fail", {}));
    FAIL() << "expected an error reply";
  } catch (const MethodCallException& e) {
    // The code, message and details must all survive the trip, and the message is optional, hence
    // the comparison with std::optional.
    EXPECT_EQ(e.kind(), MethodCallException::Kind::Error);
    EXPECT_EQ(e.code(), "storage");
    EXPECT_EQ(e.message(), std::optional<std::string>("저장하지 못했습니다."));
    EXPECT_EQ(e.details(), EncodableValue("details"));
  }

  for (const char* method : {"unknown", "dropped"}) {
    try {
      runTask(hostChannel.call(method, {}));
      FAIL() << "expected not implemented for " << method;
    } catch (const MethodCallException& e) {
      EXPECT_EQ(e.kind(), MethodCallException::Kind::NotImplemented) << method;
    }
  }
}

TEST_F(Channels, NoHandlerIsADistinctFailure) {
  // FAIL returns from the function it is in without a value, so this lambda has to return void. It
  // leaves only the lambda, not the test.
  auto expectNoHandler = [&] {
    try {
      runTask(hostChannel.call("anything", {}));
      FAIL() << "expected a failure";
    } catch (const MethodCallException& e) {
      // NoHandler means nobody is registered under the name. NotImplemented, tested above, means a
      // handler ran and did not answer the method.
      EXPECT_EQ(e.kind(), MethodCallException::Kind::NoHandler);
    }
  };
  expectNoHandler();

  // success() without an argument reaches the caller as a null value, not as a failure.
  appChannel.setMethodCallHandler([](const MethodCall&, MethodResult r) { r.success(); });
  EXPECT_TRUE(runTask(hostChannel.call("anything", {})).isNull());

  // An empty function removes the handler, so the channel behaves again as it did before the first
  // registration.
  appChannel.setMethodCallHandler({});
  expectNoHandler();
}

TEST_F(Channels, CallsAndRepliesNeverRunInsideTheCallersStack) {
  int handled = 0;
  int replied = 0;
  appChannel.setMethodCallHandler([&](const MethodCall&, MethodResult result) {
    ++handled;
    result.success();
  });
  MethodResultHandlers handlers;
  handlers.onSuccess = [&](const EncodableValue&) { ++replied; };
  hostChannel.invokeMethod("m", {}, handlers);
  // Still zero straight after the invocation: the call has only been queued and needs a turn of
  // the event loop.
  EXPECT_EQ(handled, 0);

  ASSERT_TRUE(waitUntil([&] { return handled == 1; }));
  // The reply is queued behind the call; it was not delivered while handling it.
  ASSERT_TRUE(waitUntil([&] { return replied == 1; }));
}

// Records posted events of its own type, as the window does with its own.
class Recorder final : public QObject {
 public:
  explicit Recorder(std::vector<std::string>& log) : log_(log) {}
  static QEvent::Type type() {
    // The static local registers the type once. Registering on each call would return a new number
    // every time, and event() would no longer recognise what had been posted.
    static const auto kType = static_cast<QEvent::Type>(QEvent::registerEventType());
    return kType;
  }
  bool event(QEvent* event) override {
    if (event->type() == type()) {
      log_.push_back("window");
      return true;
    }
    return QObject::event(event);
  }

 private:
  // Held by reference, so the log has to outlive the recorder; the test declares it first.
  std::vector<std::string>& log_;
};

TEST_F(Channels, DeliveryIsFirstInFirstOutAcrossChannelsAndWindowEvents) {
  std::vector<std::string> log;
  MethodChannel hostOther(messengers.host(), "test/other");
  MethodChannel appOther(messengers.app(), "test/other");
  appChannel.setMethodCallHandler([&](const MethodCall& call, MethodResult result) {
    log.push_back("channel:" + call.method);
    result.success();
  });
  appOther.setMethodCallHandler([&](const MethodCall& call, MethodResult result) {
    log.push_back("other:" + call.method);
    result.success();
  });
  Recorder window(log);

  hostChannel.invokeMethod("1", {});
  hostOther.invokeMethod("2", {});
  // Posted between calls 2 and 3, this event must be logged third. That holds only while channel
  // messages keep their place among ordinary posted events. Qt takes ownership of the event.
  QCoreApplication::postEvent(&window, new QEvent(Recorder::type()));
  hostChannel.invokeMethod("3", {});
  hostOther.invokeMethod("4", {});

  ASSERT_TRUE(waitUntil([&] { return log.size() == 5; }));
  EXPECT_EQ(log, (std::vector<std::string>{"channel:1", "other:2", "window", "channel:3", "other:4"}));
}

TEST_F(Channels, RepliesComeBackInTheOrderTheyWereSent) {
  std::vector<MethodResult> held;
  // Moving the result out keeps the call open after the handler returns. Left in the parameter, it
  // would be destroyed there and answer "not implemented".
  appChannel.setMethodCallHandler([&](const MethodCall&, MethodResult result) { held.push_back(std::move(result)); });
  std::vector<int> replies;
  for (int i = 0; i < 3; ++i) {
    MethodResultHandlers handlers;
    // The index is captured by value so that each callback records its own call; a reference would
    // refer to a loop variable that is gone by the time replies arrive.
    handlers.onSuccess = [&replies, i](const EncodableValue&) { replies.push_back(i); };
    hostChannel.invokeMethod("m", {}, handlers);
  }
  ASSERT_TRUE(waitUntil([&] { return held.size() == 3; }));
  // Answered out of order: delivery follows the answers.
  held[2].success();
  held[0].success();
  held[1].success();
  ASSERT_TRUE(waitUntil([&] { return replies.size() == 3; }));
  EXPECT_EQ(replies, (std::vector<int>{2, 0, 1}));
}

TEST_F(Channels, AMessageThatIsNotAMethodCallGetsAnErrorReply) {
  bool handled = false;
  appChannel.setMethodCallHandler([&](const MethodCall&, MethodResult r) {
    handled = true;
    r.success();
  });
  std::optional<QByteArray> reply;
  // Sending through the messenger bypasses the channel's encoding, so bytes that are no method
  // call can reach the other end. An absent reply is turned into "none" so that the wait below
  // ends in either case and the decoding tells them apart.
  messengers.host().send("test/channel", QByteArray("\x05", 1),
                         [&](std::optional<QByteArray> bytes) { reply = bytes.value_or("none"); });
  ASSERT_TRUE(waitUntil([&] { return reply.has_value(); }));
  EXPECT_FALSE(handled);
  // No channel decodes this reply, since the request did not come from one, so the test does it by
  // hand.
  const auto decoded = engine::standard_codec::decodeReply(*reply);
  EXPECT_EQ(decoded.kind, engine::MethodReply::Kind::Error);
  EXPECT_EQ(decoded.errorCode, "malformed_call");
}

TEST_F(Channels, AHandlerThatThrowsIsAnsweredWithItsError) {
  std::optional<MethodResult> kept;
  appChannel.setMethodCallHandler([&](const MethodCall& call, MethodResult result) {
    if (call.method == "keepsThenThrows") {
      kept.emplace(std::move(result));
    } else if (call.method == "answersThenThrows") {
      result.success(EncodableValue("answered"));
    }
    // Reached by every method. For "throws" the result is still unanswered in the parameter, for
    // "keepsThenThrows" it has been moved out, and for "answersThenThrows" it is already answered.
    // In the first two cases the caller must get code "error" with the text of this exception.
    throw std::runtime_error("handler broke on " + call.method);
  });
  for (const char* method : {"throws", "keepsThenThrows"}) {
    try {
      runTask(hostChannel.call(method, {}));
      FAIL() << "answered " << method;
    } catch (const MethodCallException& e) {
      EXPECT_EQ(e.kind(), MethodCallException::Kind::Error) << method;
      EXPECT_EQ(e.code(), "error");
      EXPECT_EQ(e.message(), std::optional<std::string>(std::string("handler broke on ") + method));
    }
  }
  // An answer given before the throw stands; the kept result cannot answer twice.
  EXPECT_EQ(runTask(hostChannel.call("answersThenThrows", {})), EncodableValue("answered"));
  kept->success();
  // Nor can a result moved from.
  MethodResult moved = std::move(*kept);
  kept->success();
  kept->abandon();
}

TEST_F(Channels, AReplyCallbackThatThrowsIsReportedAndDeliveryGoesOn) {
  std::vector<std::string> reported;
  // The handler is set for the engine as a whole, not for one channel, and it captures a local
  // vector. It is therefore cleared at the end of the test, before that vector goes away.
  engine::setFailureHandler([&](std::exception_ptr failure) {
    try {
      // An exception_ptr cannot be read directly; rethrowing it is the way to reach its text.
      std::rethrow_exception(failure);
    } catch (const std::exception& e) {
      reported.emplace_back(e.what());
    }
  });
  appChannel.setMethodCallHandler([](const MethodCall&, MethodResult result) { result.success(EncodableValue(true)); });
  MethodResultHandlers throwing;
  throwing.onSuccess = [](const EncodableValue&) { throw std::runtime_error("callback broke"); };
  hostChannel.invokeMethod("first", {}, std::move(throwing));
  // A binary handler that throws is reported the same way, and its caller hears
  // "not implemented" rather than nothing.
  messengers.app().setMessageHandler(
      "test/raw", [](const QByteArray&, engine::BinaryReply) { throw std::logic_error("raw handler broke"); });
  std::optional<QByteArray> rawReply;
  messengers.host().send("test/raw", QByteArray("x"), [&](std::optional<QByteArray> bytes) { rawReply = bytes; });
  // An answer to this call shows that the callback that threw for "first" did not stop delivery.
  EXPECT_EQ(runTask(hostChannel.call("second", {})), EncodableValue(true));
  ASSERT_TRUE(waitUntil([&] { return rawReply.has_value(); }));
  // On the wire, "not implemented" is a reply that is present but empty, which differs from having
  // no reply at all.
  EXPECT_TRUE(rawReply->isEmpty());
  // Sorted because the test does not depend on which of the two failures is reported first.
  std::sort(reported.begin(), reported.end());
  EXPECT_EQ(reported, (std::vector<std::string>{"callback broke", "raw handler broke"}));
  engine::setFailureHandler({});
}

TEST_F(Channels, AMalformedReplyFailsTheCall) {
  // A raw handler under the channel's name answers with bytes that do not decode as a reply. The
  // length is given explicitly because the data begins with a zero byte, where a C string would
  // end.
  messengers.app().setMessageHandler(
      "test/channel", [](const QByteArray&, engine::BinaryReply reply) { reply.send(QByteArray("\x00\x09", 2)); });
  try {
    runTask(hostChannel.call("m", {}));
    FAIL() << "expected a failure";
  } catch (const MethodCallException& e) {
    // Malformed keeps an unreadable reply apart from Error, which carries an answer the handler
    // really gave.
    EXPECT_EQ(e.kind(), MethodCallException::Kind::Malformed);
  }
}

TEST(MessengerLifetime, RepliesAfterTheMessengerIsGoneAreDropped) {
  // Declared outside the block so that the reply object outlives both messengers.
  std::optional<engine::BinaryReply> held;
  bool replied = false;
  {
    engine::MessengerPair messengers;
    messengers.app().setMessageHandler(
        "c", [&](const QByteArray&, engine::BinaryReply reply) { held.emplace(std::move(reply)); });
    messengers.host().send("c", QByteArray(), [&](std::optional<QByteArray>) { replied = true; });
    ASSERT_TRUE(waitUntil([&] { return held.has_value(); }));
  }
  held->send(QByteArray("late"));
  // An event that must not happen cannot be waited for, so the loop gets 20 ms in which a wrongly
  // delivered reply could show up.
  test_support::processEventsFor(std::chrono::milliseconds(20));
  EXPECT_FALSE(replied);
}

TEST(MessengerLifetime, ACoroutineDestroyedWhileWaitingIgnoresTheLateReply) {
  engine::MessengerPair messengers;
  MethodChannel host(messengers.host(), "c");
  MethodChannel app(messengers.app(), "c");
  std::optional<MethodResult> held;
  app.setMethodCallHandler([&](const MethodCall&, MethodResult r) { held.emplace(std::move(r)); });
  {
    // The task lives only in this block and is destroyed once the handler holds the result, so the
    // call is still unanswered at that moment.
    auto task = host.call("m", {});
    ASSERT_TRUE(waitUntil([&] { return held.has_value(); }));
  }
  held->success(EncodableValue(true));
  test_support::processEventsFor(std::chrono::milliseconds(20));
  // There is no value to compare: the test passes if the late reply touches nothing that belonged
  // to the destroyed task.
  SUCCEED();
}

TEST_F(Channels, AnAbandonedCallIsNeverAnswered) {
  std::vector<MethodResult> kept;
  appChannel.setMethodCallHandler([&](const MethodCall& call, MethodResult result) {
    if (call.method == "abandon") {
      result.abandon();
      // Moving an abandoned result must carry that state along; otherwise its later destruction
      // would answer "not implemented".
      kept.push_back(std::move(result));
    } else if (call.method == "abandonAndDrop") {
      // Here the result is destroyed as the handler returns, which without the abandon would send
      // an answer.
      result.abandon();
    } else {
      result.success();
    }
  });
  int heard = 0;
  MethodResultHandlers counting;
  // All four callbacks raise the same counter, so a final zero rules out every kind of outcome,
  // not just success.
  counting.onSuccess = [&](const EncodableValue&) { ++heard; };
  counting.onError = [&](const std::string&, const std::optional<std::string>&, const EncodableValue&) { ++heard; };
  counting.onNotImplemented = [&] { ++heard; };
  counting.onFailure = [&](engine::ChannelFailure, const std::string&) { ++heard; };
  hostChannel.invokeMethod("abandon", {}, counting);
  hostChannel.invokeMethod("abandonAndDrop", {}, counting);
  kept.clear();
  // Replies come in order: once the last call is answered, the others would have been.
  bool answered = false;
  MethodResultHandlers last;
  last.onSuccess = [&](const EncodableValue&) { answered = true; };
  hostChannel.invokeMethod("answer", {}, std::move(last));
  ASSERT_TRUE(waitUntil([&] { return answered; }));
  EXPECT_EQ(heard, 0);
}

}  // namespace
