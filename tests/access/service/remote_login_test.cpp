/*
 * Drives RemoteLoginService and BrowserReturnServer end to end against a fake HTTP service, a fake
 * session store behind a method channel and a scripted browser. A test arranges stored tokens and
 * scripted answers, runs a coroutine to its end, then checks three traces: the token left in the
 * store, the requests the fake service recorded, and the exact text of a failure. The service
 * remembers what it learned about the session, so a test that needs a fresh start builds a new
 * fixture. Answers and store errors are set before the call that meets them, and a later answer
 * for the same method and path replaces an earlier one.
 */
#include <deque>
#include <memory>
#include <optional>

#include <QCryptographicHash>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpSocket>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include "app/access/service/browser_return_server.h"
#include "app/common/json.h"
#include "app/access/service/remote_login_service.h"
#include "engine/binary_messenger.h"
#include "engine/method_channel.h"
#include "fake_service.h"
#include "fake_sign_in.h"
#include "qt_printers.h"
#include "service_answers.h"
#include "test_support.h"

namespace {

using namespace std::chrono_literals;
using engine::EncodableValue;
using test_support::FakeService;
using test_support::runTask;
using test_support::waitUntil;

// These texts are compared in full as UTF-8, so a change of wording in the service needs the same
// change here. The first stands for an error reply from the session store, the second for a check
// that got no usable reply, the third for a bound account that is not the signed-in one.
const QString kReadOrDeleteFailed = QStringLiteral("Windows에 저장된 로그인 정보를 읽거나 지우지 못했습니다.");
const QString kCheckFailed = QStringLiteral("계정 연결 상태를 확인하지 못했습니다. 네트워크를 확인해 주세요.");
const QString kAccountChanged = QStringLiteral("계정이 변경되었습니다. 로그인 상태를 다시 확인해 주세요.");
// A StateError's text carries the misuse prefix.
const QString kFailedReturn = QStringLiteral("Bad state: 브라우저 인증을 완료하지 못했습니다. 다시 시도해 주세요.");

// Ties one service to its own messenger pair, session runner and fake HTTP service. Members are
// built in the order written: the runner needs the pair's host end, and the service needs the
// pair's app end.
struct LoginFixture : test_support::ScriptedSignIn {
  // The first limit bounds the session check and the third bounds the wait for the browser's
  // return. Tests shorten just the one they want to see expire.
  explicit LoginFixture(RemoteLoginLimits limits = {2s, 2s, 2s}) {
    // The fake's origin serves both as the first and the last setting, so whatever the service
    // builds from either one ends up at the fake service.
    service = std::make_shared<RemoteLoginService>(
        pair.app(), RemoteLoginSettings{fake.origin(), QStringLiteral("client-1"), fake.origin()},
        UrlLauncher([this](const QUrl& address) { return open(address); }), limits);
    // The default session answer knows one account, u1, whatever token is sent. Tests that need a
    // refusal or another account replace it.
    fake.answerJson("GET", QStringLiteral("/auth/session"), 200, R"({"user":{"id":"u1","email":"u1@example.com"}})");
  }
  // Closes the service while the pair, the runner and the captured fixture still exist, since the
  // launcher lambda holds a pointer to this fixture.
  ~LoginFixture() { service->close(); }

  engine::MessengerPair pair;
  test_support::FakeSessionRunner runner{pair.host()};
  std::shared_ptr<RemoteLoginService> service;
};

// Turns the outcome of a task into text that a table can compare. A Failure gives its message, a
// MisuseError gives what(), which for a StateError starts with "Bad state: ". A finished task
// gives "no failure" and its result is dropped. Exceptions of other kinds pass through and fail
// the test.
template <typename T>
std::string failureOf(QCoro::Task<T> task) {
  try {
    runTask(std::move(task));
  } catch (const Failure& e) {
    return e.message().toStdString();
  } catch (const MisuseError& e) {
    return e.what();
  }
  return "no failure";
}

// The absence of a token is remembered like a session would be: two checks, one readSession, no
// request.
TEST(RemoteLoginService, ANothingStoredSessionIsReadOnceAndSendsNothing) {
  LoginFixture f;
  EXPECT_EQ(runTask(f.service->currentAccount()), std::nullopt);
  EXPECT_EQ(runTask(f.service->currentAccount()), std::nullopt);
  EXPECT_EQ(f.runner.calls, std::vector<std::string>{"readSession"});
  EXPECT_TRUE(f.fake.requests().isEmpty());
}

TEST(RemoteLoginService, AStoredTokenIsCheckedWithItsOwnHeaderOnly) {
  LoginFixture f;
  // The store is filled before the first check, because that check reads it and later ones may
  // answer from memory.
  f.runner.stored = "tok-1";
  const auto account = runTask(f.service->currentAccount());
  ASSERT_TRUE(account);
  EXPECT_EQ(account->id, QStringLiteral("u1"));
  ASSERT_EQ(f.fake.requests().size(), 1);
  const auto& request = f.fake.requests().front();
  EXPECT_EQ(request.header("Authorization"), QByteArray("Bearer tok-1"));
  // isNull tells a header that was not sent from one sent empty. The root instance leaves the
  // account header out of the session check.
  EXPECT_TRUE(request.header("X-Korvid-Account").isNull());
  // The runner is told which server the token belongs to, in the same spelling that serverOrigin
  // gives.
  EXPECT_EQ(f.runner.servers.front(), f.service->serverOrigin().toStdString());
}

TEST(RemoteLoginService, ARejectedSessionIsDeletedAndNotAskedAgain) {
  LoginFixture f;
  f.runner.stored = "tok-1";
  // Replaces the fixture's answer, so the stored token is refused. A 401 is an answer and not a
  // failure: the check returns no account and throws nothing.
  f.fake.answerJson("GET", QStringLiteral("/auth/session"), 401, "{}");
  EXPECT_EQ(runTask(f.service->currentAccount()), std::nullopt);
  EXPECT_EQ(f.runner.stored, std::nullopt);
  EXPECT_EQ(runTask(f.service->currentAccount()), std::nullopt);
  EXPECT_EQ(f.fake.requests().size(), 1);
  // The second check adds neither a read nor a request, so the signed-out state is held in memory
  // after the delete.
  EXPECT_EQ(f.runner.calls, (std::vector<std::string>{"readSession", "deleteSession"}));
}

TEST(RemoteLoginService, SessionCheckFailuresMapToTheirTexts) {
  // One way to break the check: arrange changes a fresh fixture before the call, and expected is
  // the whole text the caller must see.
  struct Case {
    const char* name;
    std::function<void(LoginFixture&)> arrange;
    QString expected;
  };
  const QString unreadable = QStringLiteral("계정 연결 상태를 읽을 수 없습니다. 잠시 후 다시 시도해 주세요.");
  // The cases fall into three groups. An error reply from the store has its own text, a channel or
  // network that gives no usable reply shares kCheckFailed, and a reply that arrives but cannot be
  // read is told apart by whether the user or the whole body is wrong.
  const Case cases[] = {
      {"error reply", [](LoginFixture& f) { f.runner.errorCode = "credential_error"; }, kReadOrDeleteFailed},
      {"no handler", [](LoginFixture& f) { f.runner.removeHandler(); }, kCheckFailed},
      {"malformed reply", [](LoginFixture& f) { f.runner.malformed = true; }, kCheckFailed},
      {"malformed user",
       [](LoginFixture& f) {
         // The token is needed to reach the server at all. With an empty store the check would
         // send nothing and the case would end in "no failure".
         f.runner.stored = "tok-1";
         f.fake.answerJson("GET", QStringLiteral("/auth/session"), 200, R"({"user":{"id":""}})");
       },
       unreadable},
      {"not an object",
       [](LoginFixture& f) {
         f.runner.stored = "tok-1";
         f.fake.answerJson("GET", QStringLiteral("/auth/session"), 200, "[]");
       },
       QStringLiteral("서버 응답을 읽을 수 없습니다. 잠시 후 다시 시도해 주세요.")},
      {"too slow",
       [](LoginFixture& f) {
         f.runner.stored = "tok-1";
         FakeService::Answer slow;
         // Five seconds lies far beyond the 300 ms session limit used below, so the limit ends the
         // check and not the answer.
         slow.delay = 5s;
         f.fake.answer("GET", QStringLiteral("/auth/session"), slow);
       },
       kCheckFailed},
  };
  for (const Case& c : cases) {
    // A new fixture per case, because a remembered session or a removed handler would otherwise
    // leak into the next one.
    LoginFixture f({300ms, 2s, 2s});
    c.arrange(f);
    EXPECT_EQ(failureOf(f.service->currentAccount()), c.expected.toStdString()) << c.name;
  }
}

TEST(RemoteLoginService, BoundInstancesShareTheSessionAndRejectOtherAccounts) {
  LoginFixture f;
  // An empty account id is refused at once, before there is a task to run.
  EXPECT_THROW((void)f.service->forAccount(QString()), ArgumentError);
  int rejections = 0;
  const auto bound = f.service->forAccount(QStringLiteral("a"), [&rejections] { ++rejections; });
  // Asking a bound instance for its own account returns the same object, but only without a
  // callback. With one, a separate instance is made, since the callback belongs to the instance.
  EXPECT_EQ(bound->forAccount(QStringLiteral("a")), bound);
  const auto again = bound->forAccount(QStringLiteral("a"), [] {});
  EXPECT_NE(again, bound);
  // Binding is final: a bound instance cannot be turned to another account.
  EXPECT_THROW((void)bound->forAccount(QStringLiteral("b")), StateError);

  // Signed out, then signed in as u1: both reject "a", each once.
  EXPECT_EQ(failureOf(bound->currentAccount()), kAccountChanged.toStdString());
  // The store of this fixture is empty, so there is no account to match "a" and the callback has
  // run once.
  EXPECT_EQ(rejections, 1);
  f.runner.stored = "tok-1";
  // A second fixture is needed because the first one already remembers that nobody is signed in.
  LoginFixture g;
  g.runner.stored = "tok-1";
  int otherRejections = 0;
  const auto other = g.service->forAccount(QStringLiteral("a"), [&] { ++otherRejections; });
  EXPECT_EQ(failureOf(other->currentAccount()), kAccountChanged.toStdString());
  // Here the session is good but belongs to u1: the check compares "u1" with the bound "a",
  // reports the mismatch once and fails.
  EXPECT_EQ(otherRejections, 1);
  // The rejection above concerned only the instance bound to "a". The shared session stands, and
  // an instance bound to u1 can use it.
  const auto same = g.service->forAccount(QStringLiteral("u1"));
  EXPECT_EQ(runTask(same->currentAccount())->id, QStringLiteral("u1"));

  // The management guard holds on the root; a bound vault carries its account.
  const auto diary = same->openDiary(QStringLiteral("ws-1"));
  EXPECT_NE(diary, nullptr);
  // The mismatch is thrown by openDiary itself and not by a later call on the vault, so a vault
  // for the wrong account never comes into being.
  EXPECT_THROW((void)same->openDiary(QStringLiteral("ws-1"), QStringLiteral("u2")), RemoteSyncException);
  // The workspace id becomes a segment of the request path, where ".." would mean the parent path.
  EXPECT_THROW((void)same->openDiary(QStringLiteral("..")), ArgumentError);
  EXPECT_EQ(failureOf(same->signOut(QStringLiteral("u2"))),
            "계정에 연결된 서비스는 다른 계정에서 로그아웃할 수 없습니다.");
}

TEST(RemoteLoginService, SignOutAlwaysLeavesNoTokenBehind) {
  // What the server answers to the logout, and what the caller is told. The token must be gone
  // from the store in each case, failure or not.
  struct Case {
    const char* name;
    int status;  // 0: no service there
    std::string failure;
  };
  // A 401 counts as success, since the server no longer knows the session and there is nothing
  // left to end. A 500 and a broken connection are reported, each with its own text.
  const Case cases[] = {
      {"204", 204, "no failure"},
      {"401", 401, "no failure"},
      {"500", 500, "서버에서 요청을 처리하지 못했습니다. 잠시 후 다시 시도해 주세요."},
      {"unreachable", 0, "로그아웃하지 못했습니다. 네트워크를 확인해 주세요."},
  };
  for (const Case& c : cases) {
    LoginFixture f;
    f.runner.stored = "tok-1";
    if (c.status == 0) {
      // The connection is cut after the request has arrived, so the fake still records it and the
      // count of one logout below holds for this case too.
      FakeService::Answer cut;
      cut.cutShort = true;
      f.fake.answer("POST", QStringLiteral("/auth/logout"), cut);
    } else {
      f.fake.answerJson("POST", QStringLiteral("/auth/logout"), c.status, "{}");
    }
    EXPECT_EQ(failureOf(f.service->signOut(QStringLiteral("u1"))), c.failure) << c.name;
    // Checked after the failing cases as well: the local token is deleted even when the server
    // could not confirm the logout.
    EXPECT_EQ(f.runner.stored, std::nullopt) << c.name;
    const auto logouts = f.fake.requestsTo("POST", QStringLiteral("/auth/logout"));
    ASSERT_EQ(logouts.size(), 1) << c.name;
    // No session check ran before, so signOut fetched the token from the store itself. The account
    // header carries the id passed in.
    EXPECT_EQ(logouts.front().header("Authorization"), QByteArray("Bearer tok-1"));
    EXPECT_EQ(logouts.front().header("X-Korvid-Account"), QByteArray("u1"));
    // The memory of the session must be cleared along with the store, or this would still answer
    // u1.
    EXPECT_EQ(runTask(f.service->currentAccount()), std::nullopt) << c.name;
  }
  // Signed out already: nothing is sent.
  LoginFixture f;
  runTask(f.service->signOut());
  EXPECT_TRUE(f.fake.requests().isEmpty());
  // A store that refuses to delete is reported as such.
  LoginFixture g;
  g.runner.stored = "tok-1";
  g.fake.answerJson("POST", QStringLiteral("/auth/logout"), 204, "");
  // Loads the session while the store still works. Without this step signOut would have to read
  // the token from a store that already refuses, and the delete would not be what fails.
  runTask(g.service->currentAccount());
  g.runner.errorCode = "credential_error";
  EXPECT_EQ(failureOf(g.service->signOut()), "Windows에 저장된 로그인 정보를 지우지 못했습니다.");
}

// The headers a request carried beyond what the HTTP layer adds to every
// request on its own, in the order they came.
FakeService::Headers appHeaders(const FakeService::Request& request) {
  // Names are in lower case because the lookup lowers each header name first. Any header missing
  // from this list counts as set by the app and shows up in the comparisons.
  static const QList<QByteArray> transport{"host",       "connection",      "content-length",
                                           "user-agent", "accept-encoding", "accept-language"};
  FakeService::Headers headers;
  for (const auto& [name, value] : request.headers) {
    if (!transport.contains(name.toLower())) {
      // The name is kept as it was sent, so callers compare spelling and order as well as values.
      headers.append({name, value});
    }
  }
  return headers;
}

TEST(RemoteLoginService, RequestsCarryOnlyTheirOwnHeadersAndNoCookie) {
  LoginFixture f;
  f.runner.stored = "tok-1";
  // Every answer of the service tries to set a cookie.
  const auto withCookie = [](QByteArray body, int status = 200) {
    FakeService::Answer answer;
    answer.status = status;
    answer.headers = {{"Content-Type", "application/json"}, {"Set-Cookie", "sid=from-the-service; Path=/"}};
    answer.body = std::move(body);
    return answer;
  };
  // The fake decides by token which account it knows: tok-1 is u1, tok-new is u2, anything else is
  // refused. A stale token after the second sign-in would therefore show up as the wrong account
  // or none.
  f.fake.handle("GET", QStringLiteral("/auth/session"), [&](const FakeService::Request& r) {
    if (r.header("Authorization") == QByteArray("Bearer tok-1")) {
      return withCookie(R"({"user":{"id":"u1","email":"u1@example.com"}})");
    }
    if (r.header("Authorization") == QByteArray("Bearer tok-new")) {
      return withCookie(R"({"user":{"id":"u2","email":"u2@example.com"}})");
    }
    return withCookie("{}", 401);
  });
  f.fake.handle("POST", QStringLiteral("/auth/logout"),
                [&](const FakeService::Request&) { return withCookie("", 204); });
  f.fake.answer("GET", QStringLiteral("/v1/sync/workspaces"), withCookie(R"({"workspaces":[]})"));
  const QString operations = QStringLiteral("/v1/sync/workspaces/ws-1/diary/operations");
  // A null result is enough here, since the test looks at the request and ignores what the vault
  // call returns.
  f.fake.answer("POST", operations, withCookie(R"({"result":null})"));

  using Headers = FakeService::Headers;
  const auto lastTo = [&](const QByteArray& method, const QString& path) {
    const QList<FakeService::Request> requests = f.fake.requestsTo(method, path);
    // An empty list stands for "no such request", which then fails the comparison instead of
    // reading the last element of an empty list.
    return requests.isEmpty() ? Headers{} : appHeaders(requests.back());
  };
  // The session check, an account call, a vault operation, each as `account`
  // with `bearer`.
  const auto useAs = [&](const QByteArray& account, const QByteArray& bearer) {
    SCOPED_TRACE(account.toStdString());
    // A failed ASSERT leaves only this lambda, not the test, so the steps after the call still
    // run.
    ASSERT_EQ(runTask(f.service->currentAccount())->id, QString::fromLatin1(account));
    // The lists are compared whole, so an extra header fails just as a missing one does. The
    // session check may carry the token and nothing else.
    EXPECT_EQ(lastTo("GET", QStringLiteral("/auth/session")), (Headers{{"Authorization", bearer}}));

    const auto bound = f.service->forAccount(QString::fromLatin1(account));
    (void)runTask(bound->listWorkspaces());
    EXPECT_EQ(lastTo("GET", QStringLiteral("/v1/sync/workspaces")), (Headers{{"Accept", "application/json"},
                                                                             {"Content-Type", "application/json"},
                                                                             {"Authorization", bearer},
                                                                             {"X-Korvid-Account", account}}));

    const std::shared_ptr<DiaryApi> vault = bound->openDiary(QStringLiteral("ws-1"));
    (void)runTask(vault->call(QStringLiteral("state"), Json::array()));
    // Vault operations go out with a different set than account calls: no Accept header, the
    // content type last and with its charset.
    EXPECT_EQ(lastTo("POST", operations), (Headers{{"Authorization", bearer},
                                                   {"X-Korvid-Account", account},
                                                   {"Content-Type", "application/json; charset=utf-8"}}));
  };

  useAs("u1", "Bearer tok-1");
  runTask(f.service->signOut(QStringLiteral("u1")));
  EXPECT_EQ(lastTo("POST", QStringLiteral("/auth/logout")),
            (Headers{{"Authorization", "Bearer tok-1"}, {"X-Korvid-Account", "u1"}}));

  // Signed in again as another account: nothing of the first one rides along.
  f.serveSignIn();
  // The exchange hands out tok-new, which the session handler above maps to u2, so the second
  // round must learn the new account from the server.
  runTask(f.service->startProviderLogin(QStringLiteral("kakao")));
  useAs("u2", "Bearer tok-new");
  runTask(f.service->signOut(QStringLiteral("u2")));
  EXPECT_EQ(lastTo("POST", QStringLiteral("/auth/logout")),
            (Headers{{"Authorization", "Bearer tok-new"}, {"X-Korvid-Account", "u2"}}));

  // Covers the requests that were not compared header by header, among them those of the sign-in
  // itself.
  for (const FakeService::Request& request : f.fake.requests()) {
    EXPECT_TRUE(request.header("Cookie").isNull()) << request.path.toStdString();
  }
}

TEST(RemoteLoginService, ListsTheSignInProvidersWithoutTheManagementGuard) {
  LoginFixture f;
  f.fake.answerJson("GET", QStringLiteral("/auth/providers"), 200,
                    R"({"providers":[{"id":"google","label":"Google","loginEnabled":true,)"
                    R"("linkEnabled":false},{"id":"apple","label":"Apple","loginEnabled":false,)"
                    R"("linkEnabled":true}]})");
  // Runs on the root instance with an empty store, so the list is open to a user who has not
  // signed in yet.
  const auto providers = runTask(f.service->listLoginProviders());
  ASSERT_EQ(providers.size(), 2);
  EXPECT_EQ(providers[0].id, QStringLiteral("google"));
  // A provider that is switched off for login stays in the list with its flag. Filtering is left
  // to the caller.
  EXPECT_FALSE(providers[1].loginEnabled);
  // The first body has an object where the list belongs, the second an entry with an empty id. One
  // bad entry fails the whole answer.
  for (const QByteArray& body : {QByteArray(R"({"providers":{}})"), QByteArray(R"({"providers":[{"id":""}]})")}) {
    f.fake.answerJson("GET", QStringLiteral("/auth/providers"), 200, body);
    EXPECT_EQ(failureOf(f.service->listLoginProviders()),
              "서버의 계정·결제 응답을 읽을 수 없습니다. 다시 시도해 주세요.")
        << body.toStdString();
  }
}

TEST(RemoteLoginService, ListsWorkspacesForTheSettledAccount) {
  LoginFixture f;
  f.runner.stored = "tok-1";
  (void)runTask(f.service->currentAccount());
  const QString path = QStringLiteral("/v1/sync/workspaces");
  f.fake.answerJson("GET", path, 200,
                    R"({"workspaces":[{"id":"ws-1","name":"일기","revision":3,)"
                    R"("documentCount":2,"updatedAt":"2026-12-14T10:00:00Z"}]})");
  const auto workspaces = runTask(f.service->listWorkspaces());
  ASSERT_EQ(workspaces.size(), 1);
  EXPECT_EQ(workspaces[0].name, QStringLiteral("일기"));
  // The root sends the token but names no account, even though the check above settled on u1. Only
  // the bound instance adds the account header.
  EXPECT_TRUE(f.fake.requestsTo("GET", path).back().header("X-Korvid-Account").isNull());
  EXPECT_EQ(f.fake.requestsTo("GET", path).back().header("Authorization"), QByteArray("Bearer tok-1"));

  const auto bound = f.service->forAccount(QStringLiteral("u1"));
  (void)runTask(bound->listWorkspaces());
  EXPECT_EQ(f.fake.requestsTo("GET", path).back().header("X-Korvid-Account"), QByteArray("u1"));
  const auto before = f.fake.requests().size();
  EXPECT_EQ(failureOf(bound->listWorkspaces(QStringLiteral("u2"))), kAccountChanged.toStdString());
  // An unchanged count shows that the mismatch between u1 and u2 is found before anything is sent.
  EXPECT_EQ(f.fake.requests().size(), before);

  // The second body has an entry with an id but no name, revision or other fields, which is
  // refused like a list of the wrong type.
  for (const QByteArray& body : {QByteArray(R"({"workspaces":{}})"), QByteArray(R"({"workspaces":[{"id":"ws-1"}]})")}) {
    f.fake.answerJson("GET", path, 200, body);
    EXPECT_EQ(failureOf(f.service->listWorkspaces()),
              "서버의 작업공간 목록 응답을 읽을 수 없습니다. 잠시 후 다시 시도해 주세요.")
        << body.toStdString();
  }
}

// The service cuts its texts by UTF-16 units, so a title may end in half a
// surrogate pair, escaped. Every answer reads it as U+FFFD and the rest of the
// answer stands: one cut title must not empty a list.
TEST(RemoteLoginService, HalfASurrogatePairInAnyAnswerReadsAsReplacementAndTheRestStands) {
  namespace answers = service_answers;
  // The JSON text of `value` with the text "@cut@" spelled as a cut title.
  const auto cut = [](const Json& value) { return answers::text(value).replace(R"("@cut@")", R"("team \ud83d")"); };
  // The instance bound to the account that the stored session holds.
  const auto bound = [](LoginFixture& f) {
    f.runner.stored = "tok-1";
    (void)runTask(f.service->currentAccount());
    return f.service->forAccount(QStringLiteral("u1"));
  };
  const QString mended = QStringLiteral("team ") + QChar(0xFFFD);
  // One answer that can carry a cut title. arrange scripts the service, read makes the call and
  // boils the result down to one string, and expected is compared with that string.
  struct Case {
    const char* name;
    std::function<void(LoginFixture&)> arrange;
    std::function<QString(LoginFixture&)> read;
    QString expected;
  };
  const QList<Case> cases{
      {"organizations list",
       [&](LoginFixture& f) {
         // The first entry stays whole and only the second is cut, so the joined names show both
         // that the cut is mended and that its neighbour survives.
         Json second = answers::organization(QStringLiteral("o2"));
         second["name"] = "@cut@";
         f.fake.answerJson("GET", QStringLiteral("/v1/sync/organizations"), 200,
                           cut(Json{{"organizations", Json::array({answers::organization(), second})}}));
       },
       [&](LoginFixture& f) {
         const QList<OrganizationSummary> listed = runTask(bound(f)->listOrganizations());
         // A list of any other length gives an empty string, which cannot equal the expected text,
         // and avoids indexing past its end.
         return listed.size() == 2 ? listed[0].name + QLatin1Char('|') + listed[1].name : QString();
       },
       QStringLiteral("팀|") + mended},
      {"workspaces list",
       [&](LoginFixture& f) {
         Json second = answers::workspace(QStringLiteral("w2"));
         second["name"] = "@cut@";
         f.fake.answerJson("GET", QStringLiteral("/v1/sync/workspaces"), 200,
                           cut(Json{{"workspaces", Json::array({answers::workspace(), second})}}));
       },
       [&](LoginFixture& f) {
         const QList<SyncWorkspace> listed = runTask(bound(f)->listWorkspaces());
         return listed.size() == 2 ? listed[0].name + QLatin1Char('|') + listed[1].name : QString();
       },
       QStringLiteral("보관함|") + mended},
      {"organization model",
       [&](LoginFixture& f) {
         Json detail = answers::organizationDetail();
         detail["name"] = "@cut@";
         f.fake.answerJson("GET", QStringLiteral("/v1/sync/organizations/o1"), 200, cut(detail));
       },
       [&](LoginFixture& f) { return runTask(bound(f)->getOrganization(QStringLiteral("o1"))).organization.name; },
       mended},
      {"account model",
       [&](LoginFixture& f) {
         Json details = answers::accountDetails();
         details["user"]["displayName"] = "@cut@";
         f.fake.answerJson("GET", QStringLiteral("/v1/account"), 200, cut(details));
       },
       [&](LoginFixture& f) { return runTask(bound(f)->getAccountDetails()).user.displayName.value_or(QString()); },
       mended},
      {"refusal",
       [&](LoginFixture& f) {
         // Here the cut text is the server's own error message, which a 400 passes on as the text
         // of the failure.
         f.fake.answerJson("GET", QStringLiteral("/v1/sync/workspaces"), 400, cut(Json{{"error", "@cut@"}}));
       },
       [&](LoginFixture& f) { return QString::fromStdString(failureOf(bound(f)->listWorkspaces())); }, mended},
      {"session check",
       [&](LoginFixture& f) {
         // Sets the token itself and skips the bound helper, because that helper would already run
         // the session check that this case wants to read.
         f.runner.stored = "tok-1";
         Json user = answers::account();
         user["displayName"] = "@cut@";
         f.fake.answerJson("GET", QStringLiteral("/auth/session"), 200, cut(Json{{"user", user}}));
       },
       [](LoginFixture& f) {
         const std::optional<RemoteAccount> account = runTask(f.service->currentAccount());
         return account ? account->displayName.value_or(QString()) : QString();
       },
       mended},
      {"sign-in exchange",
       [&](LoginFixture& f) {
         f.serveSignIn();
         // The sign-in gives no account back, so the case looks at the stored token instead. If
         // the cut name made the exchange unreadable, no token would be stored and the read would
         // give an empty string.
         f.exchangedUser = cut(Json{{"id", "u1"}, {"displayName", "@cut@"}});
       },
       [](LoginFixture& f) {
         runTask(f.service->startProviderLogin(QStringLiteral("kakao")));
         return QString::fromStdString(f.runner.stored.value_or(""));
       },
       QStringLiteral("tok-new")},
      {"Google sign-in exchange",
       [&](LoginFixture& f) {
         // Same user and script as the case before, but the provider "google" goes through a
         // different exchange address and so needs its own proof.
         f.serveSignIn();
         f.exchangedUser = cut(Json{{"id", "u1"}, {"displayName", "@cut@"}});
       },
       [](LoginFixture& f) {
         runTask(f.service->startProviderLogin(QStringLiteral("google")));
         return QString::fromStdString(f.runner.stored.value_or(""));
       },
       QStringLiteral("tok-new")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoginFixture f;
    c.arrange(f);
    QString read;
    // A Failure is turned into the compared text, so a broken case shows its message and the
    // remaining cases still run.
    try {
      read = c.read(f);
    } catch (const Failure& e) {
      read = QStringLiteral("failed: ") + e.message();
    }
    EXPECT_EQ(read, c.expected);
  }
}

TEST(RemoteLoginService, ForwardersReachTheClientAndAccountCallsNeedABoundInstance) {
  LoginFixture f;
  f.runner.stored = "tok-1";
  (void)runTask(f.service->currentAccount());
  const QString needsAccount = QStringLiteral("Bad state: 로그인 확인된 계정에 연결된 서비스가 필요합니다.");
  // Knowing the current account is not enough. The session is settled on u1, yet the root instance
  // still refuses, because account calls want the binding itself.
  EXPECT_EQ(failureOf(f.service->getBillingStatus()), needsAccount.toStdString());
  EXPECT_EQ(failureOf(f.service->startPaymentMethodRegistration()), needsAccount.toStdString());
  // The id ".." would be a bad argument too, but the missing account is reported, so that check
  // comes first.
  EXPECT_EQ(failureOf(f.service->unlinkIdentity(QStringLiteral(".."))), needsAccount.toStdString());
  EXPECT_TRUE(f.fake.requestsTo("GET", QStringLiteral("/v1/billing/status")).isEmpty());

  // The root may call what needs no account.
  f.fake.answerJson("GET", QStringLiteral("/v1/sync/connections"), 200,
                    service_answers::list("connections", Json::array({service_answers::connection()})));
  EXPECT_EQ(runTask(f.service->listConnections()).size(), 1);

  // The browser pages of account management come back to the account page.
  const auto bound = f.service->forAccount(QStringLiteral("u1"));
  f.fake.answerJson("POST", QStringLiteral("/v1/account/identities/kakao/link"), 200,
                    service_answers::text(service_answers::authorization(f.fake.origin(), QStringLiteral("f1"))));
  const AccountAuthorization link = runTask(bound->startIdentityLink(QStringLiteral("kakao")));
  // Only the start of the link is tested: the service returns the flow for the caller to open and
  // does not visit the page itself.
  EXPECT_EQ(link.id, QStringLiteral("f1"));
  const FakeService::Request& request = f.fake.requests().last();
  EXPECT_EQ(request.header("X-Korvid-Account"), QByteArray("u1"));
  EXPECT_EQ(request.header("Authorization"), QByteArray("Bearer tok-1"));
  const Json body = json::parse(QByteArrayView(request.body));
  // The return address in the request body is the one the instance reports, so the server sends
  // the browser back to the page the app expects.
  EXPECT_EQ(QString::fromStdString(body["returnTo"].get<std::string>()), bound->accountReturnTo().toString());
}

TEST(RemoteLoginService, ServerOriginLeavesOutTheDefaultPort) {
  engine::MessengerPair pair;
  // A port is dropped only when it is the default of its own scheme: 443 for https, 80 for http.
  // The crossed pairs, such as https with 80, must keep theirs, or the origin would name another
  // server.
  for (const auto& [origin, expected] : {std::pair{"https://service.example", "https://service.example"},
                                         std::pair{"https://service.example:443", "https://service.example"},
                                         std::pair{"http://127.0.0.1:80", "http://127.0.0.1"},
                                         std::pair{"https://service.example:80", "https://service.example:80"},
                                         std::pair{"http://127.0.0.1:443", "http://127.0.0.1:443"},
                                         std::pair{"http://127.0.0.1:8080", "http://127.0.0.1:8080"}}) {
    RemoteLoginService service(pair.app(), {QUrl(QString::fromLatin1(origin)), {}, {}});
    EXPECT_EQ(service.serverOrigin(), QString::fromLatin1(expected));
  }
}

TEST(BrowserSignIn, AProviderSignInStoresTheExchangedToken) {
  LoginFixture f;
  f.serveSignIn();
  runTask(f.service->startProviderLogin(QStringLiteral("kakao")));
  EXPECT_EQ(f.runner.stored, std::optional<std::string>("tok-new"));
  // This road returns to an address ending in a slash, unlike the Google one, whose address must
  // not end in one.
  EXPECT_EQ(f.returnTo.right(1), QStringLiteral("/"));
  // 32 bytes are 256 bits, and at 6 bits per character that makes 43 characters without padding.
  // The challenge has the same length because a SHA-256 digest is also 32 bytes.
  EXPECT_EQ(f.state.size(), 43);
  EXPECT_EQ(f.challenge.size(), 43);
  // The task may end before the browser has received its page, so the test waits for the page
  // instead of looking at once.
  ASSERT_TRUE(waitUntil([&] { return f.pages.size() == 1; }));
  EXPECT_TRUE(f.pages.front().contains("Quillon 앱으로 돌아가세요"));
  // No request of the attempt carried a session, and no address held the token.
  for (const auto& request : f.fake.requests()) {
    EXPECT_TRUE(request.header("Authorization").isNull()) << request.path.toStdString();
  }
  const auto account = runTask(f.service->currentAccount());
  ASSERT_TRUE(account);
  // The sign-in replaced what the service remembers, so the first check afterwards already uses
  // the new token.
  EXPECT_EQ(f.fake.requests().back().header("Authorization"), QByteArray("Bearer tok-new"));
  for (const auto& request : f.fake.requests()) {
    EXPECT_FALSE((request.path + request.query).contains(QStringLiteral("tok-new")));
  }
}

// A token the runner cannot keep ends the attempt with the channel's own
// account of the failure, never a text of the app's making.
TEST(BrowserSignIn, AStoreThatCannotKeepTheTokenFailsWithTheChannelsOwnWords) {
  const struct {
    const char* name;
    std::function<void(LoginFixture&)> breakStore;
    const char* text;
  } cases[] = {
      {"error reply", [](LoginFixture& f) { f.runner.errorCode = "credential_error"; },
       "Windows Credential Manager operation failed."},
      {"no handler", [](LoginFixture& f) { f.runner.removeHandler(); }, "no handler on the channel"},
  };
  for (const auto& c : cases) {
    LoginFixture f;
    f.serveSignIn();
    c.breakStore(f);
    EXPECT_EQ(failureOf(f.service->startProviderLogin(QStringLiteral("kakao"))), c.text) << c.name;
    // The code was exchanged before the attempt failed, which places the failure at the keeping of
    // the token and not at an earlier step.
    EXPECT_FALSE(f.fake.requestsTo("POST", QStringLiteral("/auth/social/exchange")).isEmpty()) << c.name;
  }
}

TEST(BrowserSignIn, BadReturnsFailTheAttemptAndKeepTheSession) {
  // Each entry builds the query the browser comes back with from the state of the attempt. The
  // last one has the right state and a code, and still fails because an error stands beside them.
  const std::pair<const char*, std::function<QString(const QString&)>> returns[] = {
      {"no code", [](const QString& state) { return "state=" + state; }},
      {"other state", [](const QString&) { return QStringLiteral("code=code-1&state=other"); }},
      {"error beside code", [](const QString& state) { return "code=code-1&error=access_denied&state=" + state; }},
  };
  for (const auto& [name, query] : returns) {
    LoginFixture f;
    // An older session is in place first, so the test can tell a failed attempt that leaves it
    // alone from one that clears it.
    f.runner.stored = "tok-old";
    f.serveSignIn(query);
    EXPECT_EQ(failureOf(f.service->startProviderLogin(QStringLiteral("naver"))), kFailedReturn.toStdString()) << name;
    EXPECT_EQ(f.runner.stored, std::optional<std::string>("tok-old")) << name;
    ASSERT_TRUE(waitUntil([&] { return f.pages.size() == 1; })) << name;
    EXPECT_TRUE(f.pages.front().contains("로그인을 완료하지 못했습니다")) << name;
    // The page must not repeat the code from the address, even when the attempt is refused.
    EXPECT_FALSE(f.pages.front().contains("code-1")) << name;
    // A bad return is settled locally: the code never goes to the server.
    EXPECT_TRUE(f.fake.requestsTo("POST", QStringLiteral("/auth/social/exchange")).isEmpty());
  }
}

TEST(BrowserSignIn, NoReturnInTimeFailsAndClosesTheServer) {
  // Only the third limit is short. The start request has its usual time, and the wait for the
  // browser runs out after 300 ms.
  LoginFixture f({2s, 2s, 300ms});
  f.serveSignIn();
  // The address is opened but nobody follows it, so no return ever reaches the local server.
  f.browse = false;
  try {
    runTask(f.service->startProviderLogin(QStringLiteral("apple")));
    // Reaching this point means the attempt ended without an exception. Other exception types are
    // not caught and fail the test by themselves.
    ADD_FAILURE() << "no failure";
  } catch (const ServiceTransportError& e) {
    EXPECT_TRUE(e.timedOut());
  }
  // The return address told to the service still names the local port. A refused connection shows
  // that the timeout also closed the listener.
  QTcpSocket probe;
  probe.connectToHost(QUrl(f.returnTo).host(), QUrl(f.returnTo).port());
  EXPECT_FALSE(probe.waitForConnected(1000));
}

TEST(BrowserSignIn, ASecondAttemptOvertakesTheFirst) {
  LoginFixture f({2s, 2s, 500ms});
  f.serveSignIn();
  f.browse = false;
  std::optional<std::string> first;
  // The lambda needs a name that outlives the task: a coroutine lambda keeps its captures in the
  // closure object, and a temporary closure would be gone by the time the coroutine resumes.
  auto run = [&]() -> QCoro::Task<void> {
    try {
      co_await f.service->startProviderLogin(QStringLiteral("kakao"));
      first = "quiet";
    } catch (const std::exception& e) {
      first = e.what();
    }
  };
  auto firstTask = run();
  // The first attempt must have opened its page and be waiting for the browser before the second
  // starts, otherwise there is nothing to overtake.
  ASSERT_TRUE(waitUntil([&] { return f.opened.size() == 1; }));
  // During the attempt, the session check answers none without a request.
  EXPECT_EQ(runTask(f.service->currentAccount()), std::nullopt);
  // From here the browser follows the pages it is given, so the second attempt completes while the
  // first one's page stays unvisited.
  f.browse = true;
  runTask(f.service->startProviderLogin(QStringLiteral("kakao")));
  EXPECT_EQ(f.runner.stored, std::optional<std::string>("tok-new"));
  ASSERT_TRUE(waitUntil([&] { return first.has_value(); }));
  // Being overtaken is not an error for the caller of the first attempt: it returns normally
  // instead of throwing.
  EXPECT_EQ(*first, "quiet");
  // Checked again once the first attempt has ended, since its late clean-up could otherwise have
  // touched the second one's token.
  EXPECT_EQ(f.runner.stored, std::optional<std::string>("tok-new"));
}

// The first attempt's request is still out when a second sign-in starts, and
// then fails (the start or the code exchange): the first ends quietly, only the
// second stores its token.
TEST(BrowserSignIn, AnOvertakenAttemptEndsQuietlyWhenItsPendingRequestFails) {
  // The two requests at which an attempt can be held. At the start request no page has been opened
  // yet; at the exchange the browser has already come back with a code.
  const struct {
    const char* name;
    QByteArray method;
    QString path;
  } pending[] = {
      {"start", "POST", QStringLiteral("/auth/social/start")},
      {"exchange", "POST", QStringLiteral("/auth/social/exchange")},
  };
  for (const auto& c : pending) {
    SCOPED_TRACE(c.name);
    // All limits lie well above the 400 ms delay below, so the cut connection ends the first
    // request and not a timeout.
    LoginFixture f({2s, 2s, 2s});
    f.serveSignIn();
    // The first request to that path is held back and then cut off; the
    // second attempt's passes to the usual script.
    int seen = 0;
    // The handler installed below replaces the scripted one for this path, so the normal answer
    // has to be written out here for the second attempt.
    FakeService::Handler usual;
    if (c.path == QStringLiteral("/auth/social/start")) {
      usual = [&f](const FakeService::Request& r) {
        const Json body = json::parse(QByteArrayView(r.body));
        f.returnTo = QString::fromStdString(body["returnTo"].get<std::string>());
        f.state = QString::fromStdString(body["state"].get<std::string>());
        f.challenge = QString::fromStdString(body["codeChallenge"].get<std::string>());
        FakeService::Answer answer;
        answer.body = R"({"flowId":"f1","authorizationUrl":")" + f.fake.origin().toString().toUtf8() +
                      R"(/authorize","expiresAt":"2030-01-01T00:00:00Z"})";
        return answer;
      };
    } else {
      usual = [](const FakeService::Request&) {
        FakeService::Answer answer;
        answer.body = R"({"user":{"id":"u1"},"sessionToken":"tok-new"})";
        return answer;
      };
    }
    f.fake.handle(c.method, c.path, [&seen, usual](const FakeService::Request& r) {
      // The counter is raised before the test: the first request sees 1 and is cut, the second
      // sees 2 and gets the usual answer.
      if (++seen > 1) {
        return usual(r);
      }
      FakeService::Answer cut;
      cut.cutShort = true;
      cut.delay = 400ms;
      return cut;
    });
    std::optional<std::string> first;
    auto run = [&]() -> QCoro::Task<void> {
      try {
        co_await f.service->startProviderLogin(QStringLiteral("kakao"));
        first = "quiet";
      } catch (const std::exception& e) {
        first = e.what();
      }
    };
    auto firstTask = run();
    // Once the request is recorded the fake is holding it for 400 ms, and the second attempt
    // starts within that time.
    ASSERT_TRUE(waitUntil([&] { return f.fake.requestsTo(c.method, c.path).size() == 1; }));
    runTask(f.service->startProviderLogin(QStringLiteral("kakao")));
    EXPECT_EQ(f.runner.stored, std::optional<std::string>("tok-new"));
    // The second attempt may finish before the held request is cut, so the end of the first has to
    // be waited for.
    ASSERT_TRUE(waitUntil([&] { return first.has_value(); }));
    EXPECT_EQ(*first, "quiet");
    EXPECT_EQ(f.runner.stored, std::optional<std::string>("tok-new"));
  }
}

TEST(BrowserSignIn, TheGoogleRoadUsesItsOwnAddressAndExchange) {
  LoginFixture f;
  f.serveSignIn();
  runTask(f.service->startProviderLogin(QStringLiteral("google")));
  EXPECT_EQ(f.runner.stored, std::optional<std::string>("tok-new"));
  ASSERT_EQ(f.opened.size(), 1);
  const QUrl address = f.opened.front();
  EXPECT_EQ(address.path(), QStringLiteral("/o/oauth2/v2/auth"));
  // The names are collected in the order they stand in the address, so the comparison fixes the
  // order as well as the set.
  QStringList names;
  for (const auto& [name, value] : QUrlQuery(address).queryItems()) {
    names << name;
  }
  EXPECT_EQ(names, (QStringList{"client_id", "redirect_uri", "response_type", "scope", "prompt", "state",
                                "code_challenge", "code_challenge_method"}));
  const QUrlQuery query(address);
  EXPECT_EQ(query.queryItemValue("client_id"), QStringLiteral("client-1"));
  // The return address has no trailing slash here, in contrast to the other providers.
  EXPECT_FALSE(f.returnTo.endsWith(QLatin1Char('/')));
  EXPECT_EQ(f.fake.requestsTo("POST", QStringLiteral("/auth/desktop/exchange")).size(), 1);
  // This road builds its address in the app and never asks the server to start a flow. Only the
  // exchange goes to the server.
  EXPECT_TRUE(f.fake.requestsTo("POST", QStringLiteral("/auth/social/start")).isEmpty());

  LoginFixture closed;
  // The launcher reports that it could not open the page. The attempt then fails at once with that
  // reason and does not wait for the return limit. With browsing off, the script makes no visit
  // either.
  closed.launcherAnswer = false;
  closed.browse = false;
  EXPECT_EQ(failureOf(closed.service->startProviderLogin(QStringLiteral("google"))),
            "Bad state: Google login page could not be opened.");
}

TEST(BrowserSignIn, UnsafeAuthorizationAddressesAreNeverOpened) {
  // Both addresses belong to the right server but have a query parameter named like a credential,
  // and that alone is enough to refuse them.
  for (const QByteArray& path : {QByteArray("/authorize?bearer=x"), QByteArray("/authorize?sessionToken=1")}) {
    LoginFixture f;
    f.serveSignIn();
    f.authorizePath = path;
    EXPECT_EQ(failureOf(f.service->startProviderLogin(QStringLiteral("kakao"))),
              "서버의 인증 페이지 주소를 확인할 수 없습니다.");
    EXPECT_TRUE(f.opened.isEmpty());
  }
  LoginFixture foreign;
  foreign.serveSignIn();
  // A second fake service has an origin of its own. The address it gives is well formed, so the
  // foreign origin is the only reason for the refusal.
  FakeService elsewhere;
  // Set after serveSignIn so that it replaces the scripted start answer and not the other way
  // round.
  foreign.fake.answerJson("POST", QStringLiteral("/auth/social/start"), 200,
                          R"({"flowId":"f1","authorizationUrl":")" + elsewhere.origin().toString().toUtf8() +
                              R"(/authorize","expiresAt":"2030-01-01T00:00:00Z"})");
  EXPECT_EQ(failureOf(foreign.service->startProviderLogin(QStringLiteral("kakao"))),
            "서버의 인증 페이지 주소를 확인할 수 없습니다.");
  EXPECT_TRUE(foreign.opened.isEmpty());
  // An unknown provider and a bound instance never start an attempt.
  EXPECT_THROW(runTask(foreign.service->startProviderLogin(QStringLiteral("github"))), ArgumentError);
  EXPECT_THROW(runTask(foreign.service->forAccount("u1")->startProviderLogin("kakao")), StateError);
}

TEST(BrowserReturnServer, EveryRequestGetsAPageAndOversizedHeadsAreDropped) {
  BrowserReturnServer server;
  ASSERT_TRUE(server.bind());
  // The server compares the state of a return with this value, so it must be known before the
  // first request comes in.
  server.expect(QStringLiteral("s1"));
  // Sends raw bytes and returns all that comes back until the server closes the connection. After
  // 3 s it gives up and returns what it has, so a server that never closes cannot hang the test.
  const auto send = [&server](const QByteArray& bytes) {
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), server.port());
    EXPECT_TRUE(socket.waitForConnected(2000));
    socket.write(bytes);
    QByteArray received;
    waitUntil(
        [&] {
          // Reading goes through waitUntil and not a blocking read, because the server under test
          // lives in this same thread and needs its events handled to answer.
          received += socket.readAll();
          return socket.state() == QAbstractSocket::UnconnectedState;
        },
        3s);
    return received;
  };
  const QByteArray garbage = send("NONSENSE\r\n\r\n");
  // Even bytes that are no HTTP request get a complete page. The status is 200 although the page
  // reports a failed login.
  EXPECT_TRUE(garbage.startsWith("HTTP/1.1 200 OK\r\n"));
  EXPECT_TRUE(garbage.contains("Content-Type: text/html; charset=utf-8"));
  EXPECT_TRUE(garbage.contains("로그인 실패 · Quillon Tessel"));
  // Decided by the first request: a good return later still gets a page only.
  const QByteArray good = send("POST /?code=c&state=s1 HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_TRUE(good.contains("로그인 확인 · Quillon Tessel"));
  // The page of the second request judges that request alone, while the outcome was fixed by the
  // first. code therefore fails although a matching state and a code arrived later.
  EXPECT_EQ(failureOf(server.code(1s)), kFailedReturn.toStdString());
  // A request head of more than 9000 bytes is dropped without a page: the connection closes with
  // nothing sent.
  const QByteArray huge = send("GET /?" + QByteArray(9000, 'a') + " HTTP/1.1\r\n\r\n");
  EXPECT_TRUE(huge.isEmpty());
}

TEST(SignInSecrets, StateVerifierAndChallengeHaveTheirShapes) {
  const QString state = remote_login_detail::randomUrlSafe(32);
  const QString verifier = remote_login_detail::randomUrlSafe(64);
  // Without padding, 32 bytes take 43 characters (256 bits at 6 each, rounded up) and 64 bytes
  // take 86 (512 bits).
  EXPECT_EQ(state.size(), 43);
  EXPECT_EQ(verifier.size(), 86);
  EXPECT_NE(state, remote_login_detail::randomUrlSafe(32));
  for (const QChar c : state + verifier) {
    // Plain Base64 would bring "+", "/" or "=", which have a meaning of their own in a query and
    // would fail here.
    EXPECT_TRUE(c.isLetterOrNumber() || c == QLatin1Char('-') || c == QLatin1Char('_'));
  }
  // The RFC 7636 example pair.
  EXPECT_EQ(remote_login_detail::codeChallenge(QStringLiteral("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk")),
            QStringLiteral("E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"));
}

}  // namespace
