/*
 * Drives a runner::SessionChannel from the app end of a messenger pair, with a
 * MemoryCredentialStore behind it in place of the system's store. The fixture's call() sends one
 * method call and flattens its outcome into a string, so a test compares replies as text. It then
 * looks at the shared store's entries and recorded calls to see what got that far, and it can
 * plant values, make the store fail or hold its work back. The ordering test uses invokeMethod
 * instead, because it needs several calls under way at once.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/binary_messenger.h"
#include "engine/method_channel.h"
#include "memory_credential_store.h"
#include "runner/session_channel.h"
#include "test_support.h"

namespace {

using engine::EncodableBytes;
using engine::EncodableList;
using engine::EncodableMap;
using engine::EncodableValue;
using engine::MethodCallException;
using test_support::MemoryCredentialStore;
using test_support::runTask;
using test_support::waitUntil;

// Target of the default origin used by server() and write(): the 15-character prefix followed by
// the origin unchanged. Tests plant and inspect entries under it directly, so it has to change
// together with those defaults.
constexpr char kKey[] = "Korvid/session/https://service.example";

EncodableValue args(std::initializer_list<std::pair<const char*, EncodableValue>> entries) {
  EncodableMap map;
  for (const auto& [key, value] : entries) {
    map.emplace(EncodableValue(key), value);
  }
  return map;
}

// Arguments for a read or a delete. Given to writeSession, they serve as the case of a missing
// token.
EncodableValue server(const std::string& origin = "https://service.example") {
  return args({{"server", EncodableValue(origin)}});
}

EncodableValue write(const std::string& token, const std::string& origin = "https://service.example") {
  return args({{"server", EncodableValue(origin)}, {"token", EncodableValue(token)}});
}

// How a call ended: "ok:VALUE", "ok:null", "error:CODE:MESSAGE" or "not implemented".
struct Outcome {
  std::string text;
};

class SessionChannelTest : public ::testing::Test {
 protected:
  // The store is shared with the channel, so a change a test makes to store_ is seen by the very
  // next call.
  void SetUp() override {
    store_ = std::make_shared<MemoryCredentialStore>();
    served_ = std::make_unique<runner::SessionChannel>(pair_.host(), store_);
  }

  // Runs one call to its end. A failure comes out of runTask as a MethodCallException and is
  // turned into text here, which lets a test compare successes and failures in the same way.
  std::string call(const std::string& method, EncodableValue arguments) {
    try {
      const EncodableValue value = runTask(app_.call(method, std::move(arguments)));
      if (value.isNull()) {
        return "ok:null";
      }
      if (const auto* text = value.getIf<std::string>()) {
        return "ok:" + *text;
      }
      // A success that is neither null nor a string. The text matches no expectation in the tests,
      // so such a reply fails the comparison.
      return "ok:?";
    } catch (const MethodCallException& e) {
      if (e.kind() == MethodCallException::Kind::NotImplemented) {
        return "not implemented";
      }
      // Kinds other than NotImplemented end here; without a message, nothing follows the last
      // colon.
      return "error:" + e.code() + ":" + e.message().value_or("");
    }
  }

  // Declared first because app_ is built from it. Members go in reverse order, so served_ is
  // destroyed before the pair and the store it was given.
  engine::MessengerPair pair_;
  engine::MethodChannel app_{pair_.app(), runner::kSessionChannelName};
  std::shared_ptr<MemoryCredentialStore> store_;
  std::unique_ptr<runner::SessionChannel> served_;
};

// Compared in full, code and message, so a new wording in the channel has to be repeated here. One
// text covers server and token alike.
const std::string kInvalid = "error:invalid_arguments:Invalid session credential arguments.";
const std::string kCredentialError = "error:credential_error:Windows Credential Manager operation failed.";

TEST_F(SessionChannelTest, BadServerArgumentsAreRefusedByEveryMethodBeforeTheStore) {
  // 32,753 units, which with the 15 of the prefix make 32,768, one more than a target may have.
  const std::string longServer(32767 - 15 + 1, 'a');
  const std::vector<std::pair<const char*, EncodableValue>> shapes = {
      {"no map", EncodableValue("https://service.example")},
      {"null", EncodableValue()},
      {"list", EncodableValue(EncodableList{EncodableValue("https://service.example")})},
      {"missing server", args({{"token", EncodableValue("abc")}})},
      {"server not a string", args({{"server", EncodableValue(std::int32_t{1})}})},
      {"server as bytes", args({{"server", EncodableValue(EncodableBytes{'a'})}})},
      {"empty server", server("")},
      {"NUL inside", server(std::string("ab\0cd", 5))},
      // Strings reach the channel as sent; it refuses text that is not UTF-8.
      {"not UTF-8", server("https://\xff\xfe")},
      {"overlong", server("\xc0\xaf")},
      {"encoded surrogate", server("\xed\xa0\x80")},
      {"target past 32,767 units", server(longServer)},
      {"key of another type",
       [] {
         EncodableMap map;
         map.emplace(EncodableValue(std::int32_t{0}), EncodableValue("https://service.example"));
         return EncodableValue(map);
       }()},
  };
  for (const char* method : {"readSession", "writeSession", "deleteSession"}) {
    for (const auto& [name, shape] : shapes) {
      EncodableValue arguments = shape;
      // A write also needs a token. Without a good one, the refusal could come from the missing
      // token and would prove nothing about the server. The shape that already has a token keeps
      // it, and shapes that are no map stay as they are.
      if (std::string(method) == "writeSession") {
        if (auto* map = const_cast<EncodableMap*>(arguments.getIf<EncodableMap>())) {
          map->emplace(EncodableValue("token"), EncodableValue("abc"));
        }
      }
      EXPECT_EQ(call(method, arguments), kInvalid) << method << ", " << name;
    }
  }
  // 13 shapes through 3 methods make 39 refusals, and not one may have reached the store.
  EXPECT_TRUE(store_->calls.isEmpty()) << store_->calls.join(", ").toStdString();
}

// The target builder refuses such a "server" on its own too.
TEST(SessionCredentialTarget, RefusesServersThatAreNotUtf8) {
  // In turn: bytes that UTF-8 never uses, an overlong form, an encoded surrogate, a code point
  // above U+10FFFF and a sequence cut short.
  for (const std::string bad : {"https://\xff\xfe", "\xc0\xaf", "\xed\xa0\x80", "a\xf4\x90\x80\x80", "\xe2\x82"}) {
    EXPECT_EQ(runner::sessionCredentialTarget(server(bad)), std::nullopt) << bad;
  }
  EXPECT_EQ(runner::sessionCredentialTarget(server("x")), QStringLiteral("Korvid/session/x"));
}

TEST_F(SessionChannelTest, TargetsAtTheLengthLimitAndOutsideAsciiAreKept) {
  // 15 units of prefix; a character outside the basic plane counts two units.
  const std::string longest(32767 - 15, 'a');
  // 32,752 units and the prefix make exactly 32,767, the longest target accepted.
  EXPECT_EQ(call("writeSession", write("t", longest)), "ok:null");
  EXPECT_EQ(call("readSession", server(longest)), "ok:t");
  const std::string korean = "https://\xea\xb0\x80.example/\xf0\x9f\x98\x80";
  EXPECT_EQ(call("writeSession", write("k", korean)), "ok:null");
  // Looks at the stored key itself. A round trip alone would also pass if writing and reading
  // decoded the bytes wrongly in the same way.
  EXPECT_TRUE(store_->entries.contains(QStringLiteral("Korvid/session/https://가.example/😀")));
  // No normalisation: one character apart is another target, a leading byte
  // order mark included.
  EXPECT_EQ(call("readSession", server("https://service.exampl")), "ok:null");
  const std::string marked = "\xef\xbb\xbfhttps://service.example";
  // Qt's UTF-8 decoding can drop a leading U+FEFF. If that happened here, this origin and the
  // plain one would share a target.
  EXPECT_EQ(runner::sessionCredentialTarget(server(marked)),
            QStringLiteral("Korvid/session/\uFEFFhttps://service.example"));
  EXPECT_EQ(call("writeSession", write("marked", marked)), "ok:null");
  EXPECT_EQ(call("readSession", server(marked)), "ok:marked");
  EXPECT_EQ(call("readSession", server("https://service.example")), "ok:null");
  EXPECT_EQ(call("deleteSession", server(marked)), "ok:null");
  EXPECT_EQ(call("readSession", server(marked)), "ok:null");
  // Alone, the mark is a server of its own, not an empty one.
  EXPECT_EQ(runner::sessionCredentialTarget(server("\xef\xbb\xbf")), QStringLiteral("Korvid/session/\uFEFF"));
}

TEST_F(SessionChannelTest, TokensOutsideTheAlphabetOrLengthAreRefusedAndChangeNothing) {
  ASSERT_EQ(call("writeSession", write("kept")), "ok:null");
  // Each case has a valid server, so only the token can be the reason for the refusal.
  const std::vector<std::pair<const char*, EncodableValue>> tokens = {
      {"empty", write("")},
      {"2,561 bytes", write(std::string(2561, 'a'))},
      {"equals", write("abc=")},
      {"plus", write("a+b")},
      {"slash", write("a/b")},
      {"space", write("a b")},
      {"dot", write("a.b")},
      {"non-ASCII", write("\xea\xb0\x80")},
      {"not UTF-8", write("ab\xff")},
      {"NUL", write(std::string("a\0b", 3))},
      {"missing", server()},
      {"not a string",
       args({{"server", EncodableValue("https://service.example")}, {"token", EncodableValue(std::int64_t{5})}})},
  };
  for (const auto& [name, arguments] : tokens) {
    EXPECT_EQ(call("writeSession", arguments), kInvalid) << name;
  }
  // The value written first is still there after all the refused writes.
  EXPECT_EQ(store_->entries.value(QString::fromLatin1(kKey)), QByteArray("kept"));
  // 2,560 bytes is the last length accepted; 2,561 is refused above.
  const std::string longest(2560, 'Z');
  EXPECT_EQ(call("writeSession", write(longest)), "ok:null");
  EXPECT_EQ(call("readSession", server()), "ok:" + longest);
}

TEST_F(SessionChannelTest, RoundTripAndEmptyStore) {
  // Nothing stored is not an error: a read succeeds with null, and so does a delete.
  EXPECT_EQ(call("readSession", server()), "ok:null");
  EXPECT_EQ(call("deleteSession", server()), "ok:null");
  // Covers both letter cases, digits and the two punctuation marks a token may have.
  EXPECT_EQ(call("writeSession", write("A-z_09")), "ok:null");
  EXPECT_EQ(call("readSession", server()), "ok:A-z_09");
  EXPECT_EQ(call("writeSession", write("second")), "ok:null");
  EXPECT_EQ(call("readSession", server()), "ok:second");
  EXPECT_EQ(call("deleteSession", server()), "ok:null");
  EXPECT_EQ(call("readSession", server()), "ok:null");
  EXPECT_TRUE(store_->entries.isEmpty());
}

TEST_F(SessionChannelTest, MalformedStoredValuesAreAnErrorAndStayInPlace) {
  // Planted past the channel's own check on writing, so the read has to check again. The explicit
  // length keeps the NUL byte, at which a plain literal would end.
  const QByteArray stored[] = {QByteArray(""), QByteArray("a=b"), QByteArray(2561, 'a'), QByteArray("\x00\x01", 2),
                               QByteArray("token\n")};
  for (const QByteArray& value : stored) {
    store_->entries.insert(QString::fromLatin1(kKey), value);
    EXPECT_EQ(call("readSession", server()), kCredentialError) << value.toStdString();
    EXPECT_EQ(store_->entries.value(QString::fromLatin1(kKey)), value);
  }
  // A write replaces it, a delete removes it.
  EXPECT_EQ(call("writeSession", write("fresh")), "ok:null");
  EXPECT_EQ(call("readSession", server()), "ok:fresh");
  // A delete does not look at the value, so even one that cannot be read can be removed.
  store_->entries.insert(QString::fromLatin1(kKey), "bad value");
  EXPECT_EQ(call("deleteSession", server()), "ok:null");
  EXPECT_TRUE(store_->entries.isEmpty());
}

TEST_F(SessionChannelTest, AFailingStoreIsACredentialErrorForEveryMethod) {
  store_->failing = true;
  EXPECT_EQ(call("readSession", server()), kCredentialError);
  EXPECT_EQ(call("writeSession", write("token")), kCredentialError);
  EXPECT_EQ(call("deleteSession", server()), kCredentialError);
  // Argument errors still come first.
  EXPECT_EQ(call("writeSession", write("a b")), kInvalid);
}

TEST_F(SessionChannelTest, OtherNamesAreNotImplementedWhateverTheArguments) {
  for (const char* name :
       {"ReadSession", "readsession", "read", "", "writeSession ", "clear", "clearSession", "\xffreadSession"}) {
    EXPECT_EQ(call(name, EncodableValue(std::int32_t{3})), "not implemented") << name;
    EXPECT_EQ(call(name, server()), "not implemented") << name;
    // A known method would answer invalid_arguments to this server, so the name must be judged
    // before the arguments.
    EXPECT_EQ(call(name, server("https://\xff\xfe")), "not implemented") << name;
  }
  EXPECT_TRUE(store_->calls.isEmpty());
}

TEST_F(SessionChannelTest, CallsRunOneAtATimeInArrivalOrder) {
  store_->hold();
  std::vector<std::string> replies;
  // Builds handlers that append "label=value" or "label!code" to replies, in the order the answers
  // arrive. A "not implemented" answer is not recorded and would leave the list short.
  auto record = [&replies](std::string label) {
    engine::MethodResultHandlers handlers;
    handlers.onSuccess = [&replies, label](const EncodableValue& value) {
      const auto* text = value.getIf<std::string>();
      replies.push_back(label + "=" + (text != nullptr ? *text : "null"));
    };
    handlers.onError = [&replies, label](const std::string& code, const auto&, const auto&) {
      replies.push_back(label + "!" + code);
    };
    return handlers;
  };
  app_.invokeMethod("writeSession", write("one"), record("write one"));
  app_.invokeMethod("readSession", server(), record("read"));
  // Needs no store and could be refused at once, but its answer must still wait for the two calls
  // before it.
  app_.invokeMethod("writeSession", write("a b"), record("bad write"));
  app_.invokeMethod("deleteSession", server(), record("delete"));
  app_.invokeMethod("readSession", server(), record("read again"));
  ASSERT_TRUE(waitUntil([&] { return store_->waiting() == 1; }));
  // The first call waits in the store; nothing behind it has started.
  EXPECT_EQ(store_->calls, QStringList{QStringLiteral("write ") + kKey});
  EXPECT_TRUE(replies.empty());
  store_->release();
  ASSERT_TRUE(waitUntil([&] { return replies.size() == 5; }));
  // The read sees the first write and the last read sees the delete, so the effects follow the
  // order of arrival as well as the replies.
  EXPECT_EQ(replies, (std::vector<std::string>{"write one=null", "read=one", "bad write!invalid_arguments",
                                               "delete=null", "read again=null"}));
}

TEST_F(SessionChannelTest, NoHandlerAfterRemoval) {
  served_->removeHandler();
  try {
    // Goes past the call() helper, which would flatten the exception and lose its kind.
    runTask(app_.call("readSession", server()));
    ADD_FAILURE() << "answered after removal";
  } catch (const MethodCallException& e) {
    EXPECT_EQ(e.kind(), MethodCallException::Kind::NoHandler);
  }
}

}  // namespace
