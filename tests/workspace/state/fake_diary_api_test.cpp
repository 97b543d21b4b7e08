/*
 * Checks the fake API that the state tests rely on. A helper coroutine awaits one call and records
 * how it ended in a shared outcome, while the test settles the call by hand or lets a standing
 * answer do it. Results arrive through the event loop, so a test waits on the outcome before
 * reading it. Destroying the fake also settles whatever is still held.
 */
#include <memory>
#include <stdexcept>

#include <gtest/gtest.h>

#include "app/access/local/diary_api.h"
#include "fake_diary_api.h"
#include "test_support.h"
#include "tests/support/qt_printers.h"

namespace {

using test_support::FakeDiaryApi;

// What one call ended with, filled in when its task finishes.
struct Outcome {
  bool done = false;
  Json result;
  QString code;
  QString error;
};

// The method and the outcome are taken by value because the coroutine frame must own them across
// the await. The API is a reference and is not touched after resuming, which matters when a test
// destroys it with calls pending.
QCoro::Task<void> callInto(DiaryApi& api, QString method, std::shared_ptr<Outcome> outcome) {
  try {
    const Json args = Json::array({1});
    Json result = co_await api.call(method, args);
    outcome->result = std::move(result);
  } catch (const DiaryApiException& e) {
    outcome->code = e.code();
    outcome->error = e.message();
  } catch (const std::exception& e) {
    // Leaves the code empty, which is how a test tells this from an API failure.
    outcome->error = QString::fromUtf8(e.what());
  }
  // Set last, so whoever waits on it finds the other fields already filled.
  outcome->done = true;
}

std::shared_ptr<Outcome> start(DiaryApi& api, const char* method) {
  auto outcome = std::make_shared<Outcome>();
  // The coroutine runs at once up to its first suspension, so the call is registered when start
  // returns. Dropping the task does not cancel it; the shared outcome stays alive for it.
  auto task = callInto(api, QString::fromUtf8(method), outcome);
  Q_UNUSED(task);
  return outcome;
}

TEST(FakeDiaryApi, HeldCallsSettleInAnyOrderThroughTheEventLoop) {
  FakeDiaryApi api;
  const auto first = start(api, "getEntry");
  const auto second = start(api, "getEntry");
  const auto third = start(api, "listVersions");
  EXPECT_EQ(api.heldCount(), 3);
  EXPECT_EQ(api.callCount(QStringLiteral("getEntry")), 2);
  EXPECT_EQ(*api.heldArgs(QStringLiteral("getEntry")), Json::array({1}));

  // Index 1 picks the second of the two getEntry calls, so the later one finishes first.
  ASSERT_TRUE(api.answer(QStringLiteral("getEntry"), Json{{"id", "b"}}, 1));
  EXPECT_FALSE(second->done) << "an answer is delivered by the event loop";
  ASSERT_TRUE(test_support::waitUntil([&] { return second->done; }));
  EXPECT_EQ(second->result, (Json{{"id", "b"}}));
  EXPECT_FALSE(first->done);

  ASSERT_TRUE(api.fail(QStringLiteral("listVersions"), QStringLiteral("conflict"), QStringLiteral("충돌")));
  ASSERT_TRUE(api.throwOther(QStringLiteral("getEntry"), QStringLiteral("broken")));
  ASSERT_TRUE(test_support::waitUntil([&] { return first->done && third->done; }));
  EXPECT_EQ(third->code, QStringLiteral("conflict"));
  EXPECT_EQ(third->error, QStringLiteral("충돌"));
  EXPECT_EQ(first->code, QString());
  EXPECT_EQ(first->error, QStringLiteral("broken"));
  // Nothing is held under this name any more, and the fake reports that by returning false, which
  // is why the other settling calls are asserted.
  EXPECT_FALSE(api.answer(QStringLiteral("getEntry"), Json::object()));
}

TEST(FakeDiaryApi, StandingAnswersAndHeldCallsFailingOnDestruction) {
  auto api = std::make_unique<FakeDiaryApi>();
  api->answerAlways(QStringLiteral("state"), Json{{"workspaceId", "w"}});
  api->failAlways(QStringLiteral("listRelated"), QStringLiteral("network"), QStringLiteral("끊김"));
  const auto state = start(*api, "state");
  const auto related = start(*api, "listRelated");
  const auto held = start(*api, "getEvent");
  // Even a standing answer is not delivered inside the call itself.
  EXPECT_FALSE(state->done);
  ASSERT_TRUE(test_support::waitUntil([&] { return state->done && related->done; }));
  EXPECT_EQ(state->result, (Json{{"workspaceId", "w"}}));
  EXPECT_EQ(related->code, QStringLiteral("network"));
  EXPECT_EQ(api->heldCount(), 1);

  // Removes the standing answer for later calls; the state call that already finished is
  // unaffected.
  api->holdAgain(QStringLiteral("state"));
  const auto heldState = start(*api, "state");
  EXPECT_EQ(api->heldCount(QStringLiteral("state")), 1);

  // Held calls fail with the code unavailable when the fake goes away, so their coroutines finish
  // instead of staying suspended.
  api.reset();
  ASSERT_TRUE(test_support::waitUntil([&] { return held->done && heldState->done; }));
  EXPECT_EQ(held->code, QStringLiteral("unavailable"));
  EXPECT_EQ(heldState->code, QStringLiteral("unavailable"));
}

}  // namespace
