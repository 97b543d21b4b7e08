/*
 * Drives the recovery channel from the app's side of an in-memory messenger pair and checks how
 * drafts are encrypted, decrypted and refused. A call travels from app to channel, then to a
 * DataProtection that fetches its key from a MemoryCredentialStore. The tests keep hold of that
 * store, so they can count its calls, swap or remove the key, make it fail, or hold its answers to
 * force an overlap. Two tests use a DataProtection directly, for what the channel's calls cannot
 * express.
 */
#include <memory>
#include <string>
#include <vector>

#include <QDirIterator>
#include <QFile>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include "engine/binary_messenger.h"
#include "engine/method_channel.h"
#include "memory_credential_store.h"
#include "platform/data_protection.h"
#include "runner/recovery_channel.h"
#include "test_support.h"

namespace {

using engine::EncodableBytes;
using engine::EncodableValue;
using test_support::runTask;
using test_support::waitUntil;

// Must be the name the channel stores its key under; the tests replace the key through it.
constexpr char kDraftKey[] = "recovery-draft-key";

EncodableBytes randomBytes(std::size_t size) {
  EncodableBytes bytes(size);
  for (auto& byte : bytes) {
    // The bound is exclusive, so values run from 0 to 255.
    byte = static_cast<std::uint8_t>(QRandomGenerator::global()->bounded(256));
  }
  return bytes;
}

// What a call came to: "ok" with the bytes, or the error code.
struct Reply {
  std::string code;
  // The result after "ok", the message text after an error code, and null after "not-implemented".
  EncodableValue value;
};

class RecoveryChannelTest : public ::testing::Test {
 protected:
  // Protections made here share one lock file as well as the given store, so two of them compete
  // for the key as two processes would.
  std::shared_ptr<platform::DataProtection> protectionOver(std::shared_ptr<test_support::MemoryCredentialStore> keys) {
    return std::make_shared<platform::DataProtection>(keys, folder.file(QStringLiteral("key.lock")));
  }

  // Turns the outcome into a value, so success and failure can be compared in one table. An
  // unknown method has its own exception kind and is sorted out before the code is read.
  Reply call(const std::string& method, const EncodableValue& arguments) {
    try {
      return {"ok", runTask(app.call(method, arguments))};
    } catch (const engine::MethodCallException& e) {
      if (e.kind() == engine::MethodCallException::Kind::NotImplemented) {
        return {"not-implemented", {}};
      }
      // Holds for each failing call made through here: an error carries a code and a message but
      // no details.
      EXPECT_TRUE(e.details().isNull());
      return {e.code(), EncodableValue(e.message().value_or(""))};
    }
  }

  // Reports a failure without ending the test, because a fatal assertion cannot be used in a
  // function that returns a value. The caller then gets empty bytes.
  EncodableBytes sealed(const EncodableBytes& plain) {
    const Reply reply = call("encryptDraft", plain);
    EXPECT_EQ(reply.code, "ok");
    const auto* bytes = reply.value.getIf<EncodableBytes>();
    return bytes != nullptr ? *bytes : EncodableBytes{};
  }

  test_support::TempFolder folder;
  std::shared_ptr<test_support::MemoryCredentialStore> store = std::make_shared<test_support::MemoryCredentialStore>();
  engine::MessengerPair messengers;
  // Members are built in the order written: the folder, store and messengers must exist before the
  // channel that uses them, and they are destroyed after it.
  runner::RecoveryChannel channel{messengers.host(), protectionOver(store)};
  engine::MethodChannel app{messengers.app(), runner::kRecoveryChannelName};
};

// Method names are case-sensitive, so "EncryptDraft" is unknown. Size and type faults give
// "invalid_arguments", while 100 random bytes have an acceptable size and fail only on decryption.
TEST_F(RecoveryChannelTest, AnswersByMethodAndChecksTheDraftBeforeProtectingIt) {
  const struct {
    const char* method;
    EncodableValue arguments;
    const char* code;
  } cases[] = {
      {"supportsDraftEncryption", EncodableValue(), "ok"},
      {"supportsDraftEncryption", EncodableValue("anything"), "ok"},
      {"EncryptDraft", EncodableBytes{1}, "not-implemented"},
      {"protect", EncodableBytes{1}, "not-implemented"},
      {"encryptDraft", EncodableBytes{}, "invalid_arguments"},
      {"encryptDraft", EncodableValue(engine::EncodableMap{}), "invalid_arguments"},
      {"encryptDraft", EncodableValue(engine::EncodableList{EncodableValue(1)}), "invalid_arguments"},
      {"encryptDraft", EncodableBytes(runner::kMaxPlainDraftBytes + 1), "invalid_arguments"},
      {"decryptDraft", EncodableBytes{}, "invalid_arguments"},
      {"decryptDraft", EncodableBytes(runner::kMaxProtectedDraftBytes + 1), "invalid_arguments"},
      {"decryptDraft", randomBytes(100), "recovery_encryption_error"},
  };
  for (const auto& c : cases) {
    const Reply reply = call(c.method, c.arguments);
    EXPECT_EQ(reply.code, c.code) << c.method;
    if (std::string(c.method) == "supportsDraftEncryption") {
      EXPECT_EQ(reply.value, EncodableValue(true));
    }
  }
  // Only a protecting call makes the key; refused calls never reached the store.
  EXPECT_TRUE(store->entries.isEmpty());
  // The single read comes from those 100 random bytes, the one draft in the table that passed the
  // argument checks.
  EXPECT_EQ(store->calls, QStringList{QStringLiteral("read recovery-draft-key")});
  EXPECT_EQ(call("invalid", {}).code, "not-implemented");
  EXPECT_EQ(call("encryptDraft", EncodableBytes{1}).code, "ok");
  // Parentheses make this one zero byte. It is within the size limits but too short to hold a
  // format byte, a nonce and a tag, so decryption fails.
  EXPECT_EQ(call("decryptDraft", EncodableBytes(1)).code, "recovery_encryption_error");
}

TEST_F(RecoveryChannelTest, RoundTripsDraftsUpToTheLimit) {
  // The smallest draft, a middling one and the largest allowed.
  for (const std::size_t size : {std::size_t{1}, std::size_t{4096}, runner::kMaxPlainDraftBytes}) {
    const EncodableBytes plain = randomBytes(size);
    const EncodableBytes protectedDraft = sealed(plain);
    // Protection adds a fixed number of bytes whatever the draft's size, so the largest plain
    // draft must still fit the limit for protected ones.
    EXPECT_EQ(protectedDraft.size(), size + platform::kDataProtectionOverhead);
    EXPECT_LE(protectedDraft.size(), runner::kMaxProtectedDraftBytes);
    const Reply opened = call("decryptDraft", protectedDraft);
    ASSERT_EQ(opened.code, "ok") << size;
    EXPECT_TRUE(opened.value == EncodableValue(plain)) << size;
  }
  // A fresh nonce each time: the same draft never protects the same way twice.
  EXPECT_NE(sealed(EncodableBytes{7, 7, 7}), sealed(EncodableBytes{7, 7, 7}));
  // Five drafts have been protected by now, three in the loop and two above, all under one 32-byte
  // key.
  EXPECT_EQ(store->entries.size(), 1);
  EXPECT_EQ(store->entries.value(QString::fromLatin1(kDraftKey)).size(), 32);
}

TEST_F(RecoveryChannelTest, TamperedDraftsAndOtherKeysFail) {
  const EncodableBytes plain{'d', 'r', 'a', 'f', 't'};
  const EncodableBytes good = sealed(plain);
  ASSERT_EQ(good.size(), plain.size() + platform::kDataProtectionOverhead);
  // The format byte, the nonce, the ciphertext and the tag each guard the draft.
  for (const std::size_t at : {std::size_t{0}, std::size_t{5}, std::size_t{14}, good.size() - 1}) {
    EncodableBytes tampered = good;
    // Flipping one bit always changes the byte, whatever its value was.
    tampered[at] ^= 0x01;
    EXPECT_EQ(call("decryptDraft", tampered).code, "recovery_encryption_error") << at;
  }
  EncodableBytes shortened(good.begin(), good.end() - 1);
  EXPECT_EQ(call("decryptDraft", shortened).code, "recovery_encryption_error");

  // The right length but another key, so the tag no longer matches. The change takes effect
  // because the key is read again for the call.
  store->entries[QString::fromLatin1(kDraftKey)] = QByteArray(32, 'k');
  EXPECT_EQ(call("decryptDraft", good).code, "recovery_encryption_error");
  // A stored key of the wrong length is an error; it is neither used nor replaced.
  store->entries[QString::fromLatin1(kDraftKey)] = QByteArray(31, 'k');
  EXPECT_EQ(call("encryptDraft", plain).code, "recovery_encryption_error");

  store->entries.clear();
  // A store that fails must not be taken for one that has no key: a new key made then could
  // displace the one older drafts need. The store therefore has to stay empty.
  store->failing = true;
  EXPECT_EQ(call("encryptDraft", plain).code, "recovery_encryption_error");
  EXPECT_EQ(call("decryptDraft", good).code, "recovery_encryption_error");
  EXPECT_TRUE(store->entries.isEmpty());
}

TEST_F(RecoveryChannelTest, TheDescriptionIsBoundToTheDraft) {
  auto protection = protectionOver(store);
  const QByteArray plain("draft");
  const auto sealedDraft = runTask(protection->protect(plain, QByteArrayLiteral("Korvid recovery draft")));
  ASSERT_TRUE(sealedDraft.has_value());
  EXPECT_EQ(runTask(protection->unprotect(*sealedDraft, QByteArrayLiteral("Korvid recovery draft"))),
            std::optional<QByteArray>(plain));
  // Same key and same bytes; the description alone differs, and that is enough to refuse the
  // draft.
  EXPECT_FALSE(runTask(protection->unprotect(*sealedDraft, QByteArrayLiteral("another description"))).has_value());
}

TEST_F(RecoveryChannelTest, CallsRunOneAtATime) {
  // Held before the calls are made, so the first stops inside the store while the second is
  // already sent.
  store->hold();
  std::vector<std::string> order;
  for (const char* name : {"first", "second"}) {
    engine::MethodResultHandlers handlers;
    handlers.onSuccess = [&order, name](const EncodableValue&) { order.push_back(name); };
    // An error puts its code in the list in place of the name, so the final comparison shows it.
    handlers.onError = [&order, name](const std::string& code, const std::optional<std::string>&,
                                      const EncodableValue&) { order.push_back(code); };
    app.invokeMethod("encryptDraft", EncodableBytes{1, 2, 3}, std::move(handlers));
  }
  ASSERT_TRUE(waitUntil([&] { return store->waiting() == 1; }));
  // Gives the second call time to reach the store if nothing held it back; the count must still be
  // 1.
  test_support::processEventsFor(std::chrono::milliseconds(20));
  EXPECT_EQ(store->waiting(), 1);
  store->release();
  ASSERT_TRUE(waitUntil([&] { return order.size() == 2; }));
  EXPECT_EQ(order, (std::vector<std::string>{"first", "second"}));
}

TEST_F(RecoveryChannelTest, TwoProtectorsMakeOneKey) {
  // Two processes' worth: each its own protection over the same store and lock.
  auto other = protectionOver(store);
  auto mine = protectionOver(store);
  store->hold();
  // Shared with the coroutine, which writes its result some time after run has returned.
  auto first = std::make_shared<std::optional<QByteArray>>();
  auto second = std::make_shared<std::optional<QByteArray>>();
  // Everything the coroutine needs comes as a parameter by value, so it is copied into the
  // coroutine's frame and stays alive while the store holds the call.
  auto run = [](std::shared_ptr<platform::DataProtection> p,
                std::shared_ptr<std::optional<QByteArray>> out) -> QCoro::Task<void> {
    *out = co_await p->protect(QByteArrayLiteral("draft"), QByteArrayLiteral("d"));
  };
  auto a = run(mine, first);
  auto b = run(other, second);
  // Both must be waiting in the store before it is released; otherwise the first could finish
  // early and there would be no race to test.
  ASSERT_TRUE(waitUntil([&] { return store->waiting() == 2; }));
  store->release();
  ASSERT_TRUE(waitUntil([&] { return first->has_value() && second->has_value(); }));
  EXPECT_EQ(store->calls.count(QStringLiteral("write recovery-draft-key")), 1);
  for (const auto& draft : {**first, **second}) {
    // One protection opens both drafts, which shows that the other used the same key and did not
    // keep one of its own.
    EXPECT_EQ(runTask(mine->unprotect(draft, QByteArrayLiteral("d"))),
              std::optional<QByteArray>(QByteArrayLiteral("draft")));
  }
}

}  // namespace
