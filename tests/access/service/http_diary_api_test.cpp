/*
 * Runs HttpDiaryApi against a fake HTTP service and checks what a caller sees for each kind of
 * answer, and what was sent. A test registers an answer for the operations path first, then makes
 * the call, then looks at the recorded requests. outcomeOf turns a result or a failure into one
 * string, so that whole tables can be compared. The later tests deal with time and size:
 * deadlines, closing during a call, the cap on an answer, and large answers read while the event
 * loop keeps turning.
 */
#include <limits>
#include <memory>
#include <optional>

#include <QNetworkAccessManager>

#include <gtest/gtest.h>

#include "app/access/service/http_diary_api.h"
#include "app/common/json.h"
#include "fake_service.h"
#include "sync_api_client_fixture.h"
#include "test_support.h"

namespace {

using namespace std::chrono_literals;
using sync_client_test::ReadingWatch;
using test_support::FakeService;
using test_support::runTask;

// Matches the fixture's default workspace; a test that passes another workspace has to register
// its answer under that path instead.
const QString kOperations = QStringLiteral("/v1/sync/workspaces/ws-1/diary/operations");

// Members are built in the order they are declared, and api needs the service's origin and the
// network manager, so it must stay last. It is then also destroyed first, before anything it
// refers to.
struct DiaryFixture {
  explicit DiaryFixture(std::optional<QString> account = QStringLiteral("acct-1"),
                        QString workspace = QStringLiteral("ws-1"), std::chrono::milliseconds deadline = 30s,
                        qint64 maxAnswerBytes = HttpDiaryApi::kMaxAnswerBytes)
      : http(std::make_unique<QNetworkAccessManager>()),
        api(
            std::move(account), [this] { return session; }, http.get(), service.origin(), std::move(workspace),
            deadline, maxAnswerBytes) {}

  FakeService service;
  std::unique_ptr<QNetworkAccessManager> http;
  // The api gets this through a lambda that reads it when called, so a test can change it between
  // calls. The lambda holds the fixture's address, which means a fixture must not be copied or
  // moved.
  HeaderMap session{{QStringLiteral("Authorization"), QStringLiteral("Bearer token-1")}};
  HttpDiaryApi api;
};

// "code|message" of the failure, or "ok:" and the compact result.
std::string outcomeOf(HttpDiaryApi& api, const char* method = "getRecord", Json args = Json::array({"r1"})) {
  try {
    const Json result = runTask(api.call(QString::fromLatin1(method), std::move(args)));
    return "ok:" + result.dump();
  } catch (const DiaryApiException& e) {
    // Details are added only when there are some. An empty message still keeps its place, which
    // gives "invalid_input||" followed by the details.
    return (e.code() + QStringLiteral("|") + e.message()).toStdString() +
           (e.details().is_null() ? "" : "|" + e.details().dump());
  } catch (const FormatError& e) {
    // Only the kind of failure is kept here, not its words. Other exception types are not caught
    // and reach the test itself.
    return "format error";
  }
}

TEST(HttpDiaryApi, AnswersMapToResultsAndFailures) {
  struct Case {
    const char* name;
    int status;
    QByteArray body;
    QByteArray contentType;
    std::string expected;
  };
  // Only status 200 can give a result, and only from an object with a "result" member, which may
  // be null. For other statuses a string error.code decides the code. Without one, 401 and 403
  // become "forbidden" and the rest "http_" plus the status, so a 409 whose code is the number 1
  // gives http_409 and its message "x" is dropped as well.
  const Case cases[] = {
      {"result with more members", 200, R"({"result":{"id":"r1"},"revision":4})", "application/json",
       R"(ok:{"id":"r1"})"},
      {"null result", 200, R"({"result":null})", "application/json", "ok:null"},
      {"list", 200, R"([{"result":1}])", "application/json", "protocol|기록 응답 형식을 읽을 수 없습니다."},
      {"object without result", 200, R"({"value":1})", "application/json",
       "protocol|기록 응답 형식을 읽을 수 없습니다."},
      {"not JSON", 200, "<html>", "text/html", "format error"},
      {"bad UTF-8", 200, "{\"result\":\"\xff\"}", "application/json", "format error"},
      {"201 is a refusal", 201, R"({"result":1})", "application/json",
       "http_201|서버가 기록 요청을 거부했습니다 (201)."},
      {"conflict", 409, R"({"error":{"code":"conflict","message":"다른 곳에서 바뀌었습니다."}})", "application/json",
       "conflict|다른 곳에서 바뀌었습니다."},
      {"details", 400, R"({"error":{"code":"invalid_input","message":"","details":{"field":"title"}}})",
       "application/json", R"(invalid_input||{"field":"title"})"},
      {"401 empty", 401, "", "application/json", "forbidden|서버가 기록 요청을 거부했습니다 (401)."},
      {"403 empty", 403, "", "text/plain", "forbidden|서버가 기록 요청을 거부했습니다 (403)."},
      {"502 page", 502, "<html>Bad gateway</html>", "text/html", "http_502|서버가 기록 요청을 거부했습니다 (502)."},
      {"error code not a string", 409, R"({"error":{"code":1,"message":"x"}})", "application/json",
       "http_409|서버가 기록 요청을 거부했습니다 (409)."},
      {"redirect is not followed", 302, "", "text/plain", "http_302|서버가 기록 요청을 거부했습니다 (302)."},
      // A writer that cuts text by UTF-16 units leaves half a character: it
      // reads as U+FFFD and the rest of the answer stands. A whole pair, and
      // an escaped backslash before "u", stay as they are.
      {"half a pair cut off", 200, R"({"result":{"snippet":"…\ud83dneedle","pair":"\ud83d\ude00"}})",
       "application/json", "ok:{\"snippet\":\"…\xEF\xBF\xBDneedle\",\"pair\":\"\xF0\x9F\x98\x80\"}"},
      {"a trailing half alone", 200, R"({"result":["\udc00x","\\ud83d"]})", "application/json; charset=utf-8",
       "ok:[\"\xEF\xBF\xBDx\",\"\\\\ud83d\"]"},
      {"half a pair in a refusal", 409, R"({"error":{"code":"conflict","message":"바뀜 \ud83d"}})", "application/json",
       "conflict|바뀜 \xEF\xBF\xBD"},
  };
  for (const Case& c : cases) {
    // A new fixture for each case, so that the request count below starts from zero.
    DiaryFixture f;
    FakeService::Answer answer;
    answer.status = c.status;
    answer.body = c.body;
    answer.headers = {{"Content-Type", c.contentType}};
    // The target lies on the same service, so following the redirect would mean a second request
    // to it.
    if (c.status == 302) {
      answer.headers.append({"Location", f.service.origin().toString().toUtf8() + "/elsewhere"});
    }
    f.service.answer("POST", kOperations, answer);
    EXPECT_EQ(outcomeOf(f.api), c.expected) << c.name;
    // One request also means that a refused call is not tried again.
    EXPECT_EQ(f.service.requests().size(), 1) << c.name;
  }
}

TEST(HttpDiaryApi, SendsTheEnvelopeWithHeadersInOrder) {
  DiaryFixture f;
  f.service.answerJson("POST", kOperations, 200, R"({"result":true})");
  ASSERT_EQ(outcomeOf(f.api, "saveRecord", Json::array({"r1", {{"title", "제목"}}})), "ok:true");
  ASSERT_EQ(f.service.requests().size(), 1);
  const auto& request = f.service.requests().front();
  // Compared byte for byte, which fixes the order of the members and the title being sent as plain
  // UTF-8, not as escapes.
  EXPECT_EQ(request.body, QByteArray(R"({"method":"saveRecord","args":["r1",{"title":"제목"}]})"));
  EXPECT_EQ(request.header("Authorization"), QByteArray("Bearer token-1"));
  EXPECT_EQ(request.header("X-Korvid-Account"), QByteArray("acct-1"));
  EXPECT_EQ(request.header("Content-Type"), QByteArray("application/json; charset=utf-8"));
  // The network stack adds headers of its own, so only the three the api is responsible for are
  // picked out before their order is compared.
  QList<QByteArray> ours;
  for (const auto& [name, value] : request.headers) {
    if (name == "Authorization" || name == "X-Korvid-Account" || name == "Content-Type") {
      ours << name;
    }
  }
  EXPECT_EQ(ours, (QList<QByteArray>{"Authorization", "X-Korvid-Account", "Content-Type"}));

  // The session is read for every request: a signed-out session sends none.
  f.session = HeaderMap();
  ASSERT_EQ(outcomeOf(f.api), "ok:true");
  EXPECT_TRUE(f.service.requests().back().header("Authorization").isNull());
}

TEST(HttpDiaryApi, NoAccountHeaderWithoutAnAccountAndIdsAreOneEncodedSegment) {
  // The workspace id becomes a single path segment: the space turns into %20, the percent sign
  // into %25 and the slash into %2F. A slash left as it is would split the id into two segments.
  DiaryFixture f(std::nullopt, QStringLiteral("a b%/c"));
  f.service.answerJson("POST", QStringLiteral("/v1/sync/workspaces/a%20b%25%2Fc/diary/operations"), 200,
                       R"({"result":1})");
  EXPECT_EQ(outcomeOf(f.api), "ok:1");
  ASSERT_EQ(f.service.requests().size(), 1);
  EXPECT_TRUE(f.service.requests().front().header("X-Korvid-Account").isNull());
}

TEST(HttpDiaryApi, UnwritableArgumentsFailBeforeAnyRequest) {
  DiaryFixture f;
  // The byte 0xFF never occurs in UTF-8, so the envelope cannot be written as JSON and the call
  // ends before the network is involved.
  EXPECT_EQ(outcomeOf(f.api, "saveRecord", Json::array({std::string("\xff")})), "format error");
  // Numbers JSON cannot hold are refused as the local transport refuses them,
  // never sent as null; anywhere in the arguments.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // The infinity added next sits in a list inside an object inside the arguments, after two
  // ordinary numbers, so a check of the top level or of first elements would miss it.
  Json nested = Json::object({{"title", "%1 & \xEF\xBB\xBF"}, {"values", Json::array({1, 2.5})}});
  nested["values"].push_back(-inf);
  for (const Json& args : {Json::array({nan}), Json::array({inf}), Json::array({nested})}) {
    EXPECT_EQ(outcomeOf(f.api, "saveRecord", args), "invalid_input|잘못된 일기 요청입니다.") << args.dump();
  }
  EXPECT_TRUE(f.service.requests().isEmpty());
}

TEST(HttpDiaryApi, TransportFailuresAreNetwork) {
  DiaryFixture cut;
  FakeService::Answer answer;
  // This body alone would read as a result, so the failure has to come from the broken transfer
  // and not from the content.
  answer.body = R"({"result":1})";
  answer.cutShort = true;
  cut.service.answer("POST", kOperations, answer);
  EXPECT_EQ(outcomeOf(cut.api), "network|서버에 연결하지 못했습니다.");

  auto http = std::make_unique<QNetworkAccessManager>();
  // There is neither an account nor a session function here, and the call must still get as far as
  // failing to connect. The test counts on nothing listening at local port 1.
  HttpDiaryApi nowhere(std::nullopt, {}, http.get(), QUrl(QStringLiteral("http://127.0.0.1:1")), QStringLiteral("ws"));
  EXPECT_EQ(outcomeOf(nowhere), "network|서버에 연결하지 못했습니다.");
  // A client that is gone is a transport failure too.
  http.reset();
  // The api was given a plain pointer to the manager, so it has to notice the deletion by itself
  // instead of using what is gone.
  EXPECT_EQ(outcomeOf(nowhere), "network|서버에 연결하지 못했습니다.");
}

TEST(HttpDiaryApi, ALateAnswerIsAbortedAsNetworkAndClosingTurnsItForbidden) {
  // The deadline of 300 ms passes long before the answer, which is held back for 5 s. The code is
  // the same as for a failed connection, but the message differs: the request was sent, so the
  // user is asked to check whether the change was saved.
  DiaryFixture f(QStringLiteral("acct-1"), QStringLiteral("ws-1"), 300ms);
  FakeService::Answer slow;
  slow.body = R"({"result":1})";
  slow.delay = 5s;
  f.service.answer("POST", kOperations, slow);
  EXPECT_EQ(outcomeOf(f.api), "network|서버 응답이 지연되었습니다. 저장 여부를 확인해 주세요.");

  // Closed while two requests wait: both end at once, as closed.
  DiaryFixture g;
  // This fixture keeps the 30 s deadline and the answer needs 5 s, so when both calls end within
  // the 2 s allowed below, only closing can have ended them.
  g.service.answer("POST", kOperations, slow);
  std::optional<std::string> first;
  std::optional<std::string> second;
  // The captured reference lives in the lambda object and not in the coroutine, so the lambda has
  // to stay alive until both tasks are done.
  auto run = [&g](std::optional<std::string>& into) -> QCoro::Task<void> {
    try {
      (void)co_await g.api.call(QStringLiteral("getRecord"), Json::array());
      into = "ok";
    } catch (const DiaryApiException& e) {
      into = (e.code() + QStringLiteral("|") + e.message()).toStdString();
    }
  };
  // A QCoro task starts as soon as it is called, so both calls are under way before the test
  // begins to wait.
  auto a = run(first);
  auto b = run(second);
  // Closing before both requests have arrived would test only the refusal of a closed api, not the
  // ending of calls that are waiting.
  ASSERT_TRUE(test_support::waitUntil([&] { return g.service.requests().size() == 2; }));
  runTask(g.api.close());
  ASSERT_TRUE(test_support::waitUntil([&] { return first && second; }, 2s));
  EXPECT_EQ(*first, "forbidden|닫힌 작업공간 연결입니다.");
  EXPECT_EQ(*second, "forbidden|닫힌 작업공간 연결입니다.");
  // Closed for good, without sending anything.
  EXPECT_EQ(outcomeOf(g.api), "forbidden|닫힌 작업공간 연결입니다.");
  // Still the two from before: the call made after closing was refused without reaching the
  // service.
  EXPECT_EQ(g.service.requests().size(), 2);
}

TEST(HttpDiaryApi, AnAnswerPastTheCapIsRefused) {
  constexpr qint64 cap = 64 * 1024;
  // A chunked answer does not announce its length, so the cap must also hold for bytes counted as
  // they arrive.
  for (const bool chunked : {false, true}) {
    DiaryFixture f(QStringLiteral("acct-1"), QStringLiteral("ws-1"), 30s, cap);
    FakeService::Answer huge;
    // The text around the letters takes 13 bytes, so the body is 65536 + 13 = 65549 bytes, just
    // over the cap.
    huge.body = "{\"result\":\"" + QByteArray(cap, 'a') + "\"}";
    huge.chunked = chunked;
    f.service.answer("POST", kOperations, huge);
    EXPECT_EQ(outcomeOf(f.api), "invalid_input|일기 응답이 너무 큽니다.") << chunked;
    // Just below the cap it is read.
    huge.body = "{\"result\":\"" + QByteArray(cap - 20, 'a') + "\"}";
    // Registering again replaces the earlier answer. With 20 letters fewer than the cap the body
    // is 65536 - 20 + 13 = 65529 bytes, 7 below it.
    f.service.answer("POST", kOperations, huge);
    EXPECT_EQ(outcomeOf(f.api).substr(0, 5), "ok:\"a") << chunked;
  }
}

// A whole vault's answer is read while the event loop goes on, with the same
// results and failures as a small one; a connection closed meanwhile never
// uses it.
TEST(HttpDiaryApi, TheEventLoopTurnsWhileALargeAnswerIsRead) {
  Json records = Json::array();
  for (int i = 0; i < 40000; ++i) {
    records.push_back(Json::object({{"id", "r" + std::to_string(i)}, {"title", "회의록"}, {"revision", i}}));
  }
  Json envelope = Json::object();
  envelope["result"] = Json::object({{"records", records}});
  envelope["revision"] = 7;
  const QByteArray large = json::compactUtf8(envelope);
  // Makes sure the answer is over this bound, so that the turn counts below really are about a
  // large answer.
  ASSERT_GT(large.size(), sync_client_detail::kInlineAnswerBytes);
  {
    DiaryFixture f;
    f.service.answerJson("POST", kOperations, 200, large);
    // Has to exist before the call starts, so that it can count the turns of the loop while the
    // answer is being read.
    ReadingWatch watch;
    const Json result = runTask(f.api.call(QStringLiteral("exportBundle"), Json::array()));
    EXPECT_EQ(result["records"].size(), 40000U);
    EXPECT_EQ(result["records"][39999]["id"], "r39999");
    EXPECT_GT(watch.turns, 0);
  }
  {
    DiaryFixture f;
    f.service.answerJson("POST", kOperations, 200, large);
    // Here the watch also acts: it closes the api from within a turn, so the answer has arrived
    // but its result must be dropped for the closed failure.
    ReadingWatch watch;
    // Closing ends at once: its task has nothing to wait for.
    watch.onTurn = [&f] { (void)f.api.close(); };
    // The head of the outcome is enough: a result printed whole would be megabytes.
    EXPECT_EQ(outcomeOf(f.api, "exportBundle", Json::array()).substr(0, 80), "forbidden|닫힌 작업공간 연결입니다.");
    EXPECT_GT(watch.turns, 0);
  }
  // Failures of a large answer keep their codes and words.
  Json details = Json::object({{"records", records}});
  Json refusal = Json::object();
  refusal["error"] =
      Json::object({{"code", "conflict"}, {"message", "다른 곳에서 바뀌었습니다."}, {"details", details}});
  // Used with two statuses: under 502 it lacks an error object and falls back to http_502, under
  // 200 it lacks a result and becomes a protocol failure.
  Json noResult = Json::object({{"value", records}});
  // A text that is not JSON is refused at its first byte: its reading is too
  // short for the loop to be seen turning beside it.
  const struct {
    const char* name;
    int status;
    QByteArray body;
    std::string expected;
    bool longRead;
  } cases[] = {
      {"refusal with its details", 409, json::compactUtf8(refusal),
       "conflict|다른 곳에서 바뀌었습니다.|" + details.dump(), true},
      {"refusal without an error object", 502, json::compactUtf8(noResult),
       "http_502|서버가 기록 요청을 거부했습니다 (502).", true},
      {"no result", 200, json::compactUtf8(noResult), "protocol|기록 응답 형식을 읽을 수 없습니다.", true},
      {"not JSON", 200, "<html>" + large, "format error", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DiaryFixture f;
    f.service.answerJson("POST", kOperations, c.status, c.body);
    ReadingWatch watch;
    EXPECT_EQ(outcomeOf(f.api, "exportBundle", Json::array()), c.expected);
    // Where the reading is long, the right outcome is not enough: the loop must also have turned
    // meanwhile.
    if (c.longRead) {
      EXPECT_GT(watch.turns, 0);
    }
  }
}

}  // namespace
