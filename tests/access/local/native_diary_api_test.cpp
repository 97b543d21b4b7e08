// The local transport against small runtimes that misbehave on purpose, one
// behaviour each, and against the real local runtime.
#include <cstring>
#include <limits>
#include <memory>

#include <QDir>
#include <QNetworkProxy>
#include <QRegularExpression>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/access/local/diary_api_io.h"
#include "app/access/local/native_diary_api.h"
#include "child_processes.h"
#include "test_support.h"

namespace {

// The expected values in the plan table and the capability line that the fixture echoes back are
// both turned into values here, so tests compare parsed data instead of spacing or member order in
// the text.
Json parsedText(std::string_view text) { return json::parse(text); }

using diary_api_io::detail::NativeDiaryApi;
using namespace std::chrono_literals;

// Lowercase on purpose: the argument test below refuses the same id in capitals. The bad ids in
// that test are this one with a single thing changed, so keep them in step if it changes.
constexpr char kRuntimeVaultId[] = "b2721c91-23b0-41ce-9843-dc5a9c902386";

// Filled in by hand instead of resolved, because the script must be the misbehaving one while the
// node executable is still the build tree's own.
DiaryRuntimeBundle fixtureBundle() {
  DiaryRuntimeBundle bundle;
  bundle.nodePath = QStringLiteral(KORVID_BUILD_DIR "/runtime/node");
  bundle.localRuntimeScript = QStringLiteral(ACCESS_FIXTURES_DIR "/misbehaving_runtime.mjs");
  return bundle;
}

// Throws instead of dereferencing an empty result, so a build tree without the bundle fails the
// test with a clear reason.
DiaryRuntimeBundle realBundle() {
  const auto bundle = DiaryRuntimeBundle::resolveIn(QStringLiteral(KORVID_BUILD_DIR));
  if (!bundle) {
    throw std::runtime_error("the build tree has no runtime bundle");
  }
  return *bundle;
}

// The behaviour travels as the vault's name. It reaches the child as the value of `--name`, as the
// echo test shows, and that is how one script can play every misbehaviour. With `create` false the
// child also gets `--no-create`.
std::shared_ptr<NativeDiaryApi> startFixture(const QString& behaviour, bool create = true) {
  return test_support::runTask(
      NativeDiaryApi::start(fixtureBundle(), create, behaviour, QString::fromLatin1(kRuntimeVaultId)));
}

// Runs the task and returns the DiaryApiException it fails with.
template <typename T>
DiaryApiException failureOf(QCoro::Task<T> task, std::chrono::milliseconds limit = 10s) {
  // Only DiaryApiException counts as the expected failure. An exception of another type leaves
  // this function unchanged and fails the test under its own name.
  try {
    (void)test_support::runTask(std::move(task), limit);
  } catch (const DiaryApiException& e) {
    return e;
  }
  // Reached only when the task succeeded. Throwing keeps callers from inspecting an exception that
  // never happened.
  throw std::runtime_error("the task did not fail with DiaryApiException");
}

// Both checks are non-fatal, so a wrong code and a wrong message show up together. The messages
// are Korean, hence the explicit UTF-8 decoding.
void expectFailure(const DiaryApiException& e, const char* code, const char* message) {
  EXPECT_EQ(e.code(), QString::fromUtf8(code));
  EXPECT_EQ(e.message(), QString::fromUtf8(message));
}

// An empty array and not an empty object: arguments that are not an array are refused as
// invalid_input before anything is sent.
Json noArgs() { return Json::array(); }

// Every test ends with no child process left, whichever way it went.
class LocalRuntime : public ::testing::Test {
 protected:
  // Fails at once if an earlier test left a child behind; otherwise that child would be blamed on
  // this test in TearDown.
  void SetUp() override { ASSERT_TRUE(access_test::childProcessIds().isEmpty()); }

  void TearDown() override {
    // Polls instead of looking once, because a child that is being stopped may need a moment to
    // disappear.
    EXPECT_TRUE(test_support::waitUntil([] { return access_test::childProcessIds().isEmpty(); }))
        << "a child process outlived the test";
  }

  // Lists the files named `kind.*` in the marks folder, read afresh on each call. Tests use the
  // number of files as the number of times the child got that signal, so only the count matters
  // and not the names.
  QStringList marks(const QString& kind) const {
    return QDir(marks_.path()).entryList({kind + QStringLiteral(".*")}, QDir::Files);
  }

  // The folders must stay declared before the two environment guards. Members are initialised in
  // this order and the guards read the folders' paths; they are also destroyed in reverse, so the
  // guards go before the folders do. A new fixture object for each test means marks start from
  // zero.
  test_support::TempFolder data_;
  test_support::TempFolder marks_;
  access_test::ScopedEnv localData_{"LOCALAPPDATA", data_.path()};
  access_test::ScopedEnv marksEnv_{"FIXTURE_MARKS", marks_.path()};
};

TEST_F(LocalRuntime, AcceptsTheReadyLineForms) {
  // "exact-1024" must be accepted here and "over-1024" refused in the next test, so the two
  // together hold the length limit of the ready line from both sides.
  for (const char* behaviour : {"ok", "crlf", "exact-1024", "split"}) {
    SCOPED_TRACE(behaviour);
    const auto api = startFixture(QString::fromLatin1(behaviour));
    EXPECT_TRUE(api->origin().toString().startsWith(QStringLiteral("http://127.0.0.1:")));
    // A call after the start proves that the origin read from the line really answers. It also
    // shows that null is a valid result and not a failure.
    EXPECT_EQ(test_support::runTask(api->call(QStringLiteral("nullResult"), noArgs())), Json());
    test_support::runTask(api->close());
  }
}

TEST_F(LocalRuntime, RefusesABrokenStartAndStopsTheChild) {
  struct Case {
    const char* behaviour;
    bool terminated;  // whether the child was still there to get the terminate signal
  };
  const Case cases[] = {
      {"over-1024", true},
      {"trailing", true},
      {"bad-line", true},
      {"exit-before", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.behaviour);
    // All cases share one marks folder, so the count grows from case to case and has to be
    // compared with the count before this start, not with 1.
    const QStringList before = marks(QStringLiteral("sigterm"));
    const auto e = failureOf(NativeDiaryApi::start(fixtureBundle(), true, QString::fromLatin1(c.behaviour),
                                                   QString::fromLatin1(kRuntimeVaultId)));
    expectFailure(e, "unavailable", "로컬 일기 런타임을 시작할 수 없습니다.");
    // Checked without waiting: a failed start may report its failure only once the child is gone.
    EXPECT_TRUE(access_test::childProcessIds().isEmpty());
    if (c.terminated) {
      EXPECT_EQ(marks(QStringLiteral("sigterm")).size(), before.size() + 1);
    }
  }
}

TEST_F(LocalRuntime, GivesUpOnASilentRuntimeAfterFiveSeconds) {
  // The suite gives runtimes longer to start; this test checks the app's own limit.
  const access_test::ScopedEnv ownLimit("KORVID_RUNTIME_READY_MS", QString());
  // The 9 second limit leaves four seconds beyond the five second wait for stopping the child, and
  // still fails the test if the app's limit grows much.
  const auto e = failureOf(
      NativeDiaryApi::start(fixtureBundle(), true, QStringLiteral("silent"), QString::fromLatin1(kRuntimeVaultId)), 9s);
  expectFailure(e, "unavailable", "로컬 일기 런타임을 시작할 수 없습니다.");
  EXPECT_EQ(marks(QStringLiteral("sigterm")).size(), 1);
}

// The system's words go along as the detail, as the system says them: without
// the name of the call that failed in front.
TEST_F(LocalRuntime, FailsToStartAMissingOrUnrunnableExecutable) {
  // A file that exists but has no execute permission makes the start fail with EACCES, while a
  // path that does not exist gives ENOENT. The two cases need different system errors to show that
  // the detail follows the real cause.
  QFile plain(data_.file(QStringLiteral("plain-node")));
  ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
  plain.write("not a program");
  plain.close();
  const struct {
    QString node;
    int error;
  } cases[] = {
      {data_.file(QStringLiteral("no-such-node")), ENOENT},
      {plain.fileName(), EACCES},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.node.toStdString());
    // Only the node path is replaced. The script stays valid, so the executable is the one thing
    // that can make the start fail.
    DiaryRuntimeBundle bundle = fixtureBundle();
    bundle.nodePath = c.node;
    const auto e =
        failureOf(NativeDiaryApi::start(bundle, true, QStringLiteral("ok"), QString::fromLatin1(kRuntimeVaultId)));
    expectFailure(e, "unavailable", "로컬 일기 런타임을 시작할 수 없습니다.");
    // strerror answers in the locale's encoding, hence fromLocal8Bit. The comparison is exact, so
    // any prefix before the system's words fails it.
    EXPECT_EQ(failureDetailOf(std::make_exception_ptr(e)), QString::fromLocal8Bit(std::strerror(c.error)));
  }
}

TEST_F(LocalRuntime, SendsTheCommandLineCapabilityAndEnvelope) {
  // Exactly 43 characters of the URL-safe base64 alphabet, anchored at both ends, so `+`, `/` or
  // `=` padding would not match.
  const QRegularExpression capabilityForm(QStringLiteral("^[A-Za-z0-9_-]{43}$"));
  // Carries the capability from the first round to the second. The first round has nothing to
  // compare with; the check with substance is the second one, where a reused capability would be
  // equal.
  QString firstCapability;
  for (const bool create : {true, false}) {
    SCOPED_TRACE(create);
    const auto api = startFixture(QStringLiteral("echo"), create);
    // Korean text, an integer and a fraction in one request: the comparison below fails if
    // encoding alters any of them on the way.
    Json args = Json::array();
    args.push_back("한국어");
    args.push_back(Json::object({{"b", 1}, {"a", 2.5}}));
    const Json echo = test_support::runTask(api->call(QStringLiteral("listVersions"), args));

    EXPECT_EQ(echo["method"], "listVersions");
    EXPECT_EQ(echo["args"], args);
    EXPECT_EQ(echo["httpMethod"], "POST");
    EXPECT_EQ(echo["path"], "/diary/operations");
    EXPECT_EQ(echo["accept"], "application/json");
    EXPECT_EQ(echo["contentType"], "application/json; charset=utf-8");

    // The whole command line is compared, in order. This also proves that the capability is not
    // among the arguments, where other processes could list it; it arrives separately as
    // `capabilityLine`. The time zone is there although the caller passes none.
    Json argv = Json::array({"--workspace", kRuntimeVaultId, "--name", "echo", "--time-zone", "Asia/Seoul"});
    if (!create) {
      argv.push_back("--no-create");
    }
    EXPECT_EQ(echo["argv"], argv);

    const QString line = QString::fromStdString(echo["capabilityLine"].get<std::string>());
    // Fatal, because the newline is what ends the line for the child, and the parsing that follows
    // makes sense only for a complete line.
    ASSERT_TRUE(line.endsWith(QLatin1Char('\n')));
    const Json sent = parsedText(line.toStdString());
    // One member only: anything else sent beside the capability would fail here.
    ASSERT_EQ(sent.size(), 1U);
    const QString capability = QString::fromStdString(sent["capability"].get<std::string>());
    EXPECT_TRUE(capabilityForm.match(capability).hasMatch()) << capability.toStdString();
    // The child gets the capability once on its line and again in each request's header. The two
    // must be identical for the runtime to recognise its client.
    EXPECT_EQ(echo["authorization"], ("Bearer " + capability).toStdString());
    EXPECT_NE(capability, firstCapability) << "a new capability for every start";
    firstCapability = capability;
    test_support::runTask(api->close());
  }
}

TEST_F(LocalRuntime, NeverSendsTheCapabilityThroughAProxy) {
  // The application proxy is a setting of the whole process, so it is kept here and put back as
  // soon as the answer is in.
  const QNetworkProxy previous = QNetworkProxy::applicationProxy();
  // A proxy that answers nothing: a request sent through it would fail.
  QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::HttpProxy, "127.0.0.1", 9));
  // Started while the proxy is set, so both the setup of the connection and its call happen under
  // it.
  const auto api = startFixture(QStringLiteral("echo"));
  const Json echo = test_support::runTask(api->call(QStringLiteral("state"), noArgs()));
  QNetworkProxy::setApplicationProxy(previous);
  EXPECT_EQ(echo["method"], "state");
  test_support::runTask(api->close());
}

TEST_F(LocalRuntime, RefusesBadRequestsWithoutSending) {
  const auto api = startFixture(QStringLiteral("ok"));
  // The longest method name allowed. Together with the 65 character name in the table it pins the
  // bound on both sides.
  const QString longest(64, QLatin1Char('m'));
  // 64 code units pass (the fixture echoes them back).
  EXPECT_EQ(test_support::runTask(api->call(longest, noArgs()))["method"], longest.toStdString());

  // JSON has no form for NaN, and the library's writer would quietly put null in its place. The
  // request has to be refused instead of sent with a changed value.
  Json nan = Json::array({std::numeric_limits<double>::quiet_NaN()});
  // The byte 0xFF cannot occur in UTF-8. The library's strict writer throws its own exception on
  // it, and callers must still see invalid_input.
  Json badText = Json::array({std::string("\xff")});
  struct Case {
    QString method;
    Json args;
  };
  // In order: a name one too long, an empty name, a control character from each of the two ranges
  // (tab and U+0085), arguments that are not an array, and the two values that cannot be written.
  const Case cases[] = {
      {QString(65, QLatin1Char('m')), noArgs()}, {QString(), noArgs()},
      {QStringLiteral("get\tEntry"), noArgs()},  {QStringLiteral("get\u0085Entry"), noArgs()},
      {QStringLiteral("state"), Json::object()}, {QStringLiteral("state"), nan},
      {QStringLiteral("state"), badText},
  };
  for (const Case& c : cases) {
    // The replace handler is needed for the trace itself: a strict dump would throw on the case
    // with the bad byte before the call under test is made.
    SCOPED_TRACE(c.method.toStdString() + " " + c.args.dump(-1, ' ', false, Json::error_handler_t::replace));
    expectFailure(failureOf(api->call(c.method, c.args)), "invalid_input", "잘못된 일기 요청입니다.");
  }
  // A request over 128 MiB is refused before it is sent.
  const Json huge = Json::array({std::string(134'217'728, 'a')});
  // The text alone is 134,217,728 bytes, exactly 128 MiB, so its quotes and the rest of the
  // request push it over. The message differs from the one for malformed requests.
  expectFailure(failureOf(api->call(QStringLiteral("state"), huge)), "invalid_input", "일기 요청이 너무 큽니다.");
  test_support::runTask(api->close());
}

// Requests too large to write on the window's thread are written beside it,
// with the same checks: they arrive whole, and a bad value deep inside is
// refused before anything is sent.
TEST_F(LocalRuntime, LargeRequestsAreCheckedAndSentWhole) {
  const auto api = startFixture(QStringLiteral("echo"));
  Json records = Json::array();
  // Each record counts as three values, the object and its two members. 30,000 records with the
  // three containers around them make 90,003 values, far beyond the 16,384 that are written
  // inline.
  for (int i = 0; i < 30'000; ++i) {
    records.push_back(Json{{"id", i}, {"title", "기록"}});
  }
  const Json args = Json::array({Json{{"records", records}}});
  const Json echo = test_support::runTask(api->call(QStringLiteral("large"), args), 30s);
  EXPECT_EQ(echo["args"], args);
  // Few values with much text go the same way.
  const Json texts = Json::array({std::string(3 << 20, 'x'), std::string("기록"), std::string(1 << 20, 'y')});
  EXPECT_EQ(test_support::runTask(api->call(QStringLiteral("large"), texts), 30s)["args"], texts);

  Json bad = args;
  // The bad value sits in the very last record, so a check that stops early or looks only at a
  // sample would miss it.
  bad[0]["records"][29'999]["title"] = std::numeric_limits<double>::quiet_NaN();
  expectFailure(failureOf(api->call(QStringLiteral("large"), bad)), "invalid_input", "잘못된 일기 요청입니다.");
  // Overwrites the NaN, so that the bad byte is the only thing left to refuse.
  bad[0]["records"][29'999]["title"] = std::string("\xff");
  expectFailure(failureOf(api->call(QStringLiteral("large"), bad)), "invalid_input", "잘못된 일기 요청입니다.");
  test_support::runTask(api->close());
}

// Where a request is written depends on how much text it makes, not only on
// how many values it holds; a request known to pass the limit is never written.
TEST(EncodePlan, FollowsTheTextARequestMakes) {
  using diary_api_io::detail::EncodePlan;
  using diary_api_io::detail::planEncoding;
  constexpr qint64 kLimit = diary_api_io::detail::kMaxBodyBytes;
  // 20,000 short numbers make less than 110 KB of text, so only the count of values can send this
  // request off the thread.
  Json manyValues = Json::array();
  for (int i = 0; i < 20'000; ++i) {
    manyValues.push_back(i);
  }
  // Nine values with 8 MiB of text. Against a limit of exactly 8 MiB the same list is TooLarge,
  // because the quotes and commas come on top of the text.
  Json fewLongTexts = Json::array();
  for (int i = 0; i < 8; ++i) {
    fewLongTexts.push_back(std::string(1 << 20, 'a'));
  }
  // Two containers and one number: nearly all the text is in the member's name. It shows that
  // names count towards the text as string values do.
  Json longKeys = Json::array({Json::object()});
  longKeys[0][std::string(600 * 1024, 'k')] = 1;
  const struct {
    const char* what;
    Json args;
    qint64 limit;
    EncodePlan plan;
  } cases[] = {
      {"a few values", parsedText(R"([{"id":"a","title":"기록"}])"), kLimit, EncodePlan::Inline},
      {"many values", manyValues, kLimit, EncodePlan::OffThread},
      {"a few long texts", fewLongTexts, kLimit, EncodePlan::OffThread},
      {"a long key", longKeys, kLimit, EncodePlan::OffThread},
      {"text just short of the inline bound", Json::array({std::string(500 * 1024, 'a')}), kLimit, EncodePlan::Inline},
      {"text past the limit", Json::array({std::string(kLimit, 'a')}), kLimit, EncodePlan::TooLarge},
      {"texts that together pass a lower limit", fewLongTexts, 8 << 20, EncodePlan::TooLarge},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(planEncoding(c.args, c.limit), c.plan) << c.what;
  }
}

// The count of values decides at one value past the inline bound, wherever
// the values sit: flat in one array, one level down, as members, or deep.
TEST(EncodePlan, CountsEveryValueUpToTheInlineBound) {
  using diary_api_io::detail::EncodePlan;
  using diary_api_io::detail::planEncoding;
  constexpr qint64 kLimit = diary_api_io::detail::kMaxBodyBytes;
  // Written out as a number on purpose of the cases below: they stand one value either side of it,
  // so moving the bound in the app means changing it here too.
  constexpr int kBound = 16'384;  // values written inline at most, the arguments' array included
  // Single digits keep the text small. At the bound the list is about 32 KB, so the count decides
  // and not the length.
  const auto numbers = [](int count) {
    Json list = Json::array();
    for (int i = 0; i < count; ++i)
      list.push_back(i % 10);
    return list;
  };
  // Member names must differ, or later ones would replace earlier ones and the count would fall
  // short. Names are not counted as values; 16,383 members make only about 200 KB of text, which
  // stays below the inline text bound.
  const auto members = [](int count) {
    Json object = Json::object();
    for (int i = 0; i < count; ++i)
      object[std::to_string(i)] = nullptr;
    return object;
  };
  // Wraps an empty array `depth` times. deep(2000) inside the arguments' array is 2,002 values,
  // few enough for Inline, so depth alone must neither change the plan nor break the counting.
  const auto deep = [](int depth) {
    Json value = Json::array();
    for (int i = 0; i < depth; ++i)
      value = Json::array({std::move(value)});
    return value;
  };
  // Every container counts as one value. Flat, 16,383 numbers and their array make 16,384 and stay
  // inline; one more number makes 16,385 and goes off the thread. Split over two lists it is 8,192
  // + 8,190 numbers, two lists and the outer array, again 16,385.
  const struct {
    const char* what;
    Json args;
    EncodePlan plan;
  } cases[] = {
      {"flat, at the bound", numbers(kBound - 1), EncodePlan::Inline},
      {"flat, one past the bound", numbers(kBound), EncodePlan::OffThread},
      {"one level down, at the bound", Json::array({numbers(kBound - 2)}), EncodePlan::Inline},
      {"one level down, one past the bound", Json::array({numbers(kBound - 1)}), EncodePlan::OffThread},
      {"members, at the bound", Json::array({members(kBound - 2)}), EncodePlan::Inline},
      {"members, one past the bound", Json::array({members(kBound - 1)}), EncodePlan::OffThread},
      {"split over two lists, one past the bound", Json::array({numbers(kBound / 2), numbers(kBound / 2 - 2)}),
       EncodePlan::OffThread},
      {"deeper than the reader allows, few values", Json::array({deep(2'000)}), EncodePlan::Inline},
      {"a million tiny values", numbers(1'000'000), EncodePlan::OffThread},
      {"a million tiny values one level down", Json::array({numbers(1'000'000)}), EncodePlan::OffThread},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(planEncoding(c.args, kLimit), c.plan) << c.what;
  }
}

TEST_F(LocalRuntime, ReadsAnswersStrictly) {
  // One connection serves all the cases, so each refused answer must also leave it usable for the
  // next call.
  const auto api = startFixture(QStringLiteral("ok"));
  struct Case {
    const char* method;
    const char* code;
    const char* message;
  };
  // Three kinds of outcome: a malformed or oversized answer is invalid_input, a failure without a
  // usable error of its own is unavailable, and a well-formed error passes on its own code and
  // message, as "conflict" does.
  const Case cases[] = {
      {"status204", "invalid_input", "로컬 일기 응답이 올바르지 않습니다."},
      {"notObject", "invalid_input", "로컬 일기 응답이 올바르지 않습니다."},
      {"notJson", "invalid_input", "로컬 일기 응답이 올바르지 않습니다."},
      {"badUtf8", "invalid_input", "로컬 일기 응답이 올바르지 않습니다."},
      {"extraMember", "invalid_input", "로컬 일기 응답이 올바르지 않습니다."},
      {"status500", "unavailable", "로컬 일기 요청에 실패했습니다."},
      {"emptyMessage", "unavailable", "로컬 일기 요청에 실패했습니다."},
      {"redirect", "unavailable", "로컬 일기 요청에 실패했습니다."},
      {"noDetails", "conflict", "충돌"},
      {"bigDeclared", "invalid_input", "일기 응답이 너무 큽니다."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    const auto e = failureOf(api->call(QString::fromLatin1(c.method), noArgs()));
    expectFailure(e, c.code, c.message);
    // Compares contents. A plain `==` between two `const char*` would compare addresses.
    if (QByteArrayView(c.method) == "noDetails") {
      // Details that the answer leaves out read as null, unlike the object that `notFound` brings
      // along below.
      EXPECT_EQ(e.details(), Json());
    }
  }

  const auto notFound = failureOf(api->call(QStringLiteral("notFound"), noArgs()));
  expectFailure(notFound, "not_found", "기록을 찾을 수 없습니다.");
  EXPECT_EQ(notFound.details(), Json::object({{"id", "x"}}));
  EXPECT_EQ(test_support::runTask(api->call(QStringLiteral("nullResult"), noArgs())), Json());
  // Half a character escaped alone costs that character, not the answer.
  const Json mended = test_support::runTask(api->call(QStringLiteral("halfCharacter"), noArgs()));
  // The lone half becomes U+FFFD and the text around it survives. The next check shows that a
  // complete pair is still joined into one character.
  EXPECT_EQ(mended["snippet"], "…\uFFFDneedle");
  EXPECT_EQ(mended["whole"], "\U0001F600");
  test_support::runTask(api->close());
}

TEST_F(LocalRuntime, StopsReadingAnAnswerPastTheLimit) {
  const auto api = startFixture(QStringLiteral("ok"));
  // The same counting as at 128 MiB, sooner.
  api->setMaximumAnswerBytes(8 << 20);
  // The answer never ends: only counting while reading can refuse it.
  expectFailure(failureOf(api->call(QStringLiteral("endless"), noArgs()), 30s), "invalid_input",
                "일기 응답이 너무 큽니다.");
  // Refusing an answer ends only that call. The connection stays open, and the next call must not
  // be disturbed by what was left unread.
  EXPECT_FALSE(api->isClosed());
  EXPECT_EQ(test_support::runTask(api->call(QStringLiteral("nullResult"), noArgs())), Json());
  test_support::runTask(api->close());
}

TEST_F(LocalRuntime, ClosesWhenTheChildExitsPrintsMoreOrEndsItsOutput) {
  for (const char* trigger : {"exit", "print", "closeOutput"}) {
    SCOPED_TRACE(trigger);
    const auto api = startFixture(QStringLiteral("ok"));
    // Taken while the child is known to run, since it is needed after the connection has closed.
    const qint64 pid = api->processId();
    // The child's exit or output may close the connection before the answer is
    // taken; then the call fails as one aborted by closing.
    try {
      (void)test_support::runTask(api->call(QString::fromLatin1(trigger), noArgs()));
    } catch (const DiaryApiException& e) {
      expectFailure(e, "unavailable", "로컬 일기 런타임에 연결할 수 없습니다.");
    }
    // Closing follows from an event on the child's side, so it may come some time after the call
    // has returned.
    ASSERT_TRUE(test_support::waitUntil([&] { return api->isClosed(); }));
    // A call made after closing gets a message of its own, different from the one for a call that
    // closing cut off.
    expectFailure(failureOf(api->call(QStringLiteral("state"), noArgs())), "unavailable",
                  "로컬 일기 런타임이 종료되었습니다.");
    // After printing or ending its output the child may still be running when the connection
    // counts as closed. Awaiting close() is what guarantees that it is gone, so the process is
    // checked only afterwards.
    test_support::runTask(api->close());
    EXPECT_FALSE(access_test::processExists(pid));
  }
}

TEST_F(LocalRuntime, CloseAbortsCallsInFlightAndStopsTheChildOnce) {
  const auto api = startFixture(QStringLiteral("ok"));
  auto pending = std::make_shared<std::optional<DiaryApiException>>();
  // The connection and the result slot come in as parameters, not captures. Parameters are copied
  // into the coroutine's frame and live as long as it does, while captures belong to the lambda
  // object.
  auto hanging = [](std::shared_ptr<NativeDiaryApi> api,
                    std::shared_ptr<std::optional<DiaryApiException>> out) -> QCoro::Task<void> {
    try {
      (void)co_await api->call(QStringLiteral("hang"), Json::array());
    } catch (const DiaryApiException& e) {
      out->emplace(e);
    }
  };
  auto inFlight = hanging(api, pending);
  // Lets the request go out and reach the runtime. The check after it makes sure that the call is
  // really still waiting, otherwise close() would have nothing to abort.
  test_support::processEventsFor(100ms);
  ASSERT_FALSE(pending->has_value());

  // Both stops are begun before either is awaited, so the second one meets a stop already under
  // way and must not send another signal.
  auto first = api->close();
  auto second = api->close();
  test_support::runTask(std::move(first));
  test_support::runTask(std::move(second));
  // The aborted call has to finish before its recorded exception is read.
  test_support::runTask(std::move(inFlight));
  ASSERT_TRUE(pending->has_value());
  expectFailure(**pending, "unavailable", "로컬 일기 런타임에 연결할 수 없습니다.");
  EXPECT_EQ(marks(QStringLiteral("sigterm")).size(), 1);
  // Closing once more after everything has ended must return and leave the count of signals at 1.
  test_support::runTask(api->close());
  EXPECT_EQ(marks(QStringLiteral("sigterm")).size(), 1);
}

TEST_F(LocalRuntime, KillsAChildThatIgnoresTheTerminateSignal) {
  const auto api = startFixture(QStringLiteral("ignore-term"));
  const qint64 pid = api->processId();
  // Time for both steps: the terminate signal, the wait that the child lets pass, and then the
  // kill, which no process can ignore. The single mark below shows that the gentler signal went
  // first.
  test_support::runTask(api->close(), 8s);
  EXPECT_EQ(marks(QStringLiteral("sigterm")).size(), 1);
  EXPECT_FALSE(access_test::processExists(pid));
}

TEST_F(LocalRuntime, DroppingAnOpenConnectionEndsItsChildWithoutWaiting) {
  auto api = startFixture(QStringLiteral("ignore-term"));
  const qint64 pid = api->processId();
  // Releases the test's only reference without calling close(). From here on the test can follow
  // the child only by its process id.
  api.reset();
  // The drop returned at once; the child, which ignores the terminate signal,
  // is still there and ends by the two-step stop.
  EXPECT_TRUE(access_test::processExists(pid));
  ASSERT_TRUE(test_support::waitUntil([&] { return !access_test::processExists(pid); }, 8s));
  EXPECT_EQ(marks(QStringLiteral("sigterm")).size(), 1);
}

// The real runtime script with the real vault store.
TEST_F(LocalRuntime, OpensAndCreatesARealVault) {
  // startLocalDiary takes the id before the name and `create` last, while NativeDiaryApi::start
  // takes `create`, the name and then the id. Id and name are both QString, so a swap compiles.
  const auto api = test_support::runTask(diary_api_io::detail::startLocalDiary(
      realBundle(), QString::fromLatin1(kRuntimeVaultId), QStringLiteral("내 보관함"), true));
  const Json state = test_support::runTask(api->call(QStringLiteral("state"), noArgs()));
  EXPECT_EQ(state["workspaceId"], kRuntimeVaultId);
  EXPECT_EQ(state["name"], "내 보관함");
  EXPECT_EQ(state["timeZone"], "Asia/Seoul");
  // Only the shape of the date is checked, since its value depends on the day the test runs.
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"))
                  .match(QString::fromStdString(state["todayDate"].get<std::string>()))
                  .hasMatch());
  EXPECT_TRUE(state["dataRevision"].is_number_integer());

  const auto unknown = failureOf(api->call(QStringLiteral("noSuchOperation"), noArgs()));
  // The wording belongs to the runtime script, so the test holds only the code and that there is
  // some message.
  EXPECT_EQ(unknown.code(), QStringLiteral("invalid_input"));
  EXPECT_FALSE(unknown.message().isEmpty());

  test_support::runTask(api->close());
  expectFailure(failureOf(api->call(QStringLiteral("state"), noArgs())), "unavailable",
                "로컬 일기 런타임이 종료되었습니다.");
  // The vault lands under the folder that LOCALAPPDATA names, which is this test's own, so no real
  // vault is touched.
  EXPECT_TRUE(QFile::exists(data_.file(QStringLiteral("korvid/vaults/") + QString::fromLatin1(kRuntimeVaultId) +
                                       QStringLiteral("/vault.db"))));

  // Opening it again needs no creation; another vault that does not exist fails.
  const auto again = test_support::runTask(diary_api_io::detail::startLocalDiary(
      realBundle(), QString::fromLatin1(kRuntimeVaultId), QStringLiteral("다른 이름"), false));
  // The name given when reopening does not replace the stored one.
  EXPECT_EQ(test_support::runTask(again->call(QStringLiteral("state"), noArgs()))["name"], "내 보관함");
  test_support::runTask(again->close());
  expectFailure(
      failureOf(diary_api_io::detail::startLocalDiary(
          realBundle(), QStringLiteral("00000000-0000-4000-8000-000000000000"), QStringLiteral("없음"), false)),
      "unavailable", "로컬 일기 런타임을 시작할 수 없습니다.");
}

// The real runtime refuses a request over its limit itself, and its answer
// reaches this client every time, while the client is still writing the
// body as fast as it can; the runtime goes on serving. The runtime is given
// 8 MiB for its limit (its own tests hold the 128 MiB), so that each of the
// attempts costs little.
TEST_F(LocalRuntime, TheRuntimesRefusalOfAnOversizedRequestArrivesEveryTime) {
  // Must be set before the start, because the child takes over the environment it is started with.
  const access_test::ScopedEnv smallerLimit("KORVID_RUNTIME_MAX_BODY_BYTES", QString::number(8 << 20));
  const auto api = test_support::runTask(
      NativeDiaryApi::start(realBundle(), true, QStringLiteral("큰 요청"), QString::fromLatin1(kRuntimeVaultId)));
  // Past the client's own limit, so that the runtime's refusal is what answers.
  api->setMaximumRequestBytes(std::numeric_limits<qint64>::max());
  // 10 MiB, 2 MiB over the runtime's limit, so the runtime can answer while part of the body is
  // still unsent.
  constexpr std::size_t kOversized = 10u << 20;
  // Whether the refusal gets through depends on timing between writing and reading, so one success
  // would prove little. The arguments are built anew in each round because the call takes them
  // over.
  for (int attempt = 0; attempt < 20; ++attempt) {
    SCOPED_TRACE(attempt);
    Json args = Json::array();
    args.push_back(std::string(kOversized, 'a'));
    expectFailure(failureOf(api->call(QStringLiteral("state"), std::move(args)), 60s), "invalid_input",
                  "일기 요청이 너무 큽니다.");
  }
  // An ordinary call on the same connection shows that twenty refusals did not stop the runtime.
  EXPECT_EQ(test_support::runTask(api->call(QStringLiteral("state"), noArgs()))["workspaceId"], kRuntimeVaultId);
  test_support::runTask(api->close());
}

// Search snippets and derived summaries are cut near an emoji; every cut
// reads back whole through this reader, so the search itself succeeds.
TEST_F(LocalRuntime, SearchesAndSummariesNearAnEmojiReadBackWhole) {
  const auto api = test_support::runTask(diary_api_io::detail::startLocalDiary(
      realBundle(), QString::fromLatin1(kRuntimeVaultId), QStringLiteral("내 보관함"), true));
  const QString emoji = QStringLiteral("\U0001F600");
  // The lengths place an emoji, two UTF-16 units, across likely cuts. In the first body "needle"
  // starts at unit 41, so a cut 40 units before it falls between the halves; the second mirrors
  // this after the word. In the last, without its "# ", a cut after 160 units splits the first
  // emoji.
  const QString bodies[] = {
      emoji + QString(39, QLatin1Char('b')) + QStringLiteral("needle"),
      QStringLiteral("needle") + QString(39, QLatin1Char('b')) + emoji + QStringLiteral("%1&"),
      QChar(0xFEFF) + QString(20, QChar(0x00A0)) + emoji + QString(19, QChar(0x2028)) + QStringLiteral("needle\r\n"),
      QStringLiteral("# ") + QString(159, QLatin1Char('a')) + emoji.repeated(3) + QStringLiteral(" needle"),
  };
  int index = 0;
  for (const QString& body : bodies) {
    Json record = Json::object({{"kind", "wiki"}, {"title", "제목"}});
    record["body"] = body.toStdString();
    // Every body gets an id of its own, so the search below must find exactly as many items as
    // there are bodies.
    Json request = Json::object({{"id", test_support::numbered("w", index++)}, {"expectedRevision", nullptr}});
    request["record"] = std::move(record);
    (void)test_support::runTask(api->call(QStringLiteral("saveEntry"), Json::array({std::move(request)})));
  }
  // Finds traces of a split character. U+FFFD counts as well as an unpaired surrogate, because the
  // reader replaces a lone half with it; none of the bodies contains U+FFFD, so one in the result
  // comes from a cut.
  const auto hasHalf = [](const QString& text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
      const QChar c = text.at(i);
      // The tests for the first and last position come before the neighbour is read, which keeps
      // `at` inside the text. A high half at the very end or a low half at the very start is
      // unpaired by itself.
      if (c == QChar(0xFFFD) || (c.isHighSurrogate() && (i + 1 == text.size() || !text.at(i + 1).isLowSurrogate())) ||
          (c.isLowSurrogate() && (i == 0 || !text.at(i - 1).isHighSurrogate()))) {
        return true;
      }
    }
    return false;
  };
  Json query = Json::object({{"unit", "all"}, {"search", "needle"}});
  const Json page =
      test_support::runTask(api->call(QStringLiteral("queryItems"), Json::array({std::move(query), Json::object()})));
  // Fatal, since with fewer items the loop would pass without looking at every body. The check for
  // empty matches below guards the inner loop in the same way.
  ASSERT_EQ(page["items"].size(), std::size(bodies));
  for (const Json& item : page["items"]) {
    SCOPED_TRACE(item["id"].get<std::string>());
    const QString summary = QString::fromStdString(item["summary"].get<std::string>());
    EXPECT_FALSE(hasHalf(summary)) << summary.toStdString();
    ASSERT_FALSE(item["searchMatches"].empty());
    for (const Json& match : item["searchMatches"]) {
      const QString snippet = QString::fromStdString(match["snippet"].get<std::string>());
      EXPECT_FALSE(hasHalf(snippet)) << snippet.toStdString();
      EXPECT_TRUE(snippet.contains(QStringLiteral("needle"))) << snippet.toStdString();
    }
  }
  test_support::runTask(api->close());
}

// The runtime stores values nested at most 200 levels; the deepest record it
// takes must read back through this reader, alone and inside an export.
TEST_F(LocalRuntime, TheDeepestRecordTheRuntimeTakesReadsBack) {
  constexpr int kStoredDepth = 200;
  const auto api = test_support::runTask(diary_api_io::detail::startLocalDiary(
      realBundle(), QString::fromLatin1(kRuntimeVaultId), QStringLiteral("내 보관함"), true));
  Json deep = Json::object({{"leaf", "끝"}});
  // The record map is the first level, its member the second.
  for (int level = 2; level < kStoredDepth; ++level) {
    deep = Json::object({{"inner", std::move(deep)}});
  }
  // Copies `extra` into the record, so `deep` stays intact for the comparisons, and hands back the
  // task for the caller to run or to expect a failure from.
  const auto save = [&](const Json& extra, const char* id) {
    Json record = Json::object({{"kind", "wiki"}, {"title", "깊은 기록"}, {"body", ""}});
    record["extra"] = extra;
    Json request = Json::object({{"id", id}, {"expectedRevision", nullptr}});
    request["record"] = std::move(record);
    return api->call(QStringLiteral("saveEntry"), Json::array({std::move(request)}));
  };
  (void)test_support::runTask(save(deep, "deep"));
  const Json read = test_support::runTask(api->call(QStringLiteral("getEntry"), Json::array({"deep"})));
  EXPECT_EQ(read["extra"], deep);
  const Json exported = test_support::runTask(api->call(QStringLiteral("exportBundle"), noArgs()));
  // In the export the record sits inside five more containers, so the reader has to accept more
  // nesting than the 200 levels that are stored.
  EXPECT_EQ(exported["records"][0]["versions"][0]["record"]["extra"], deep);

  // One more map makes 201 levels, the first depth that is refused. The path in the details names
  // the argument at fault.
  const auto refused = failureOf(save(Json::object({{"inner", deep}}), "deeper"));
  EXPECT_EQ(refused.code(), QStringLiteral("invalid_input"));
  EXPECT_EQ(refused.details()["path"], "args[0].record");
  test_support::runTask(api->close());
}

TEST_F(LocalRuntime, ChecksItsArgumentsBeforeStartingAnything) {
  struct Case {
    const char* id;
    QString name;
    const char* argument;
  };
  // The ids differ from the valid one by capitals, one character too few, one too many, a digit in
  // place of a hyphen, and braces at the right length. The names are empty, blank in Unicode
  // terms, one over the 255 characters accepted below, or contain a control character.
  const Case cases[] = {
      {"B2721C91-23B0-41CE-9843-DC5A9C902386", QStringLiteral("a"), "workspaceId"},
      {"b2721c91-23b0-41ce-9843-dc5a9c90238", QStringLiteral("a"), "workspaceId"},
      {"b2721c91-23b0-41ce-9843-dc5a9c9023866", QStringLiteral("a"), "workspaceId"},
      {"b2721c91023b0-41ce-9843-dc5a9c902386", QStringLiteral("a"), "workspaceId"},
      {"{2721c91-23b0-41ce-9843-dc5a9c90238}", QStringLiteral("a"), "workspaceId"},
      {kRuntimeVaultId, QString(), "name"},
      {kRuntimeVaultId, QStringLiteral(" \u3000\uFEFF"), "name"},
      {kRuntimeVaultId, QString(256, QLatin1Char('n')), "name"},
      {kRuntimeVaultId, QStringLiteral("a\tb"), "name"},
      {kRuntimeVaultId, QStringLiteral("a\u007fb"), "name"},
      {kRuntimeVaultId, QStringLiteral("a\u009fb"), "name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.id) + " " + c.name.toStdString());
    // Bad arguments raise ArgumentError, not DiaryApiException, so failureOf cannot be used here.
    try {
      (void)test_support::runTask(diary_api_io::openLocalDiary(QString::fromLatin1(c.id), c.name, true));
      ADD_FAILURE() << "accepted";
    } catch (const ArgumentError& e) {
      EXPECT_EQ(e.name(), QString::fromLatin1(c.argument));
      EXPECT_EQ(e.message(), QString::fromLatin1(c.argument) == QStringLiteral("name")
                                 ? QStringLiteral("must be nonblank text without control characters.")
                                 : QStringLiteral("must be a lowercase UUID."));
    }
  }
  // Valid arguments get as far as the bundle, which a test program lacks.
  expectFailure(failureOf(diary_api_io::openLocalDiary(QString::fromLatin1(kRuntimeVaultId),
                                                       QString(255, QLatin1Char('n')), true)),
                "unavailable", "로컬 일기 런타임을 찾을 수 없습니다.");
}

}  // namespace
