/*
 * Checks how a release feed becomes an update offer or nothing, working from small parts to large.
 * The first tests call the version parser and the installer address rule directly. The fixture
 * tests put a checker in front of a fake HTTP service: typically the feed's answer is set first,
 * then the check runs to its end, and the result, the requests received and the addresses given to
 * the launcher are compared. The last test puts an offer on top and watches its callbacks.
 */
#include <memory>
#include <optional>

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include "app/common/errors.h"
#include "app/shell/windows_update_checker.h"
#include "app/shell/windows_update_offer.h"
#include "fake_service.h"
#include "qt_printers.h"
#include "test_support.h"

namespace {

using namespace std::chrono_literals;
using test_support::FakeService;
using test_support::runTask;
using windows_update_checker::ReleaseVersion;

const QString kInstalled = QStringLiteral("1.0.14+27");
const QString kFeed = QStringLiteral("/v1/desktop/releases/latest");

TEST(ReleaseVersion, ParsesOnlyFourAsciiDigitRuns) {
  struct Case {
    const char* text;
    // Empty means the text must be refused without a throw.
    std::optional<ReleaseVersion> parsed;
  };
  // Leading zeros are accepted and dropped, so 01.00.014+0027 equals 1.0.14+27. A blank or newline
  // at the end is enough to refuse the text.
  const Case cases[] = {
      {"1.0.14+27", ReleaseVersion{1, 0, 14, 27}},
      {"01.00.014+0027", ReleaseVersion{1, 0, 14, 27}},
      {"v1.0.14+27", std::nullopt},
      {"1.0.14", std::nullopt},
      {"1.0.14+27 ", std::nullopt},
      {"1.0.14+27\n", std::nullopt},
      {"1.0.14.28", std::nullopt},
      // Fullwidth digits are digits to \d, not to the feed.
      {"１.0.14+27", std::nullopt},
      {"1.0.14+٢٧", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto parsed = ReleaseVersion::tryParse(QString::fromUtf8(c.text));
    // Stops the test on a mismatch, because the comparison below dereferences the expected value
    // and relies on both sides being present.
    ASSERT_EQ(parsed.has_value(), c.parsed.has_value()) << c.text;
    if (parsed) {
      EXPECT_EQ(parsed->compareTo(*c.parsed), 0) << c.text;
    }
  }
  // A well-formed number that does not fit is an error, not a plain refusal: 9223372036854775808
  // is one more than a signed 64-bit integer holds, while the largest value on the next line still
  // parses.
  EXPECT_THROW((void)ReleaseVersion::tryParse(QStringLiteral("1.0.14+9223372036854775808")), FormatError);
  EXPECT_EQ(ReleaseVersion::tryParse(QStringLiteral("1.0.14+9223372036854775807"))->buildNumber, 9223372036854775807LL);

  // Dereferences without a check, so it may be given well-formed versions only.
  const auto v = [](const char* text) { return *ReleaseVersion::tryParse(QString::fromUtf8(text)); };
  // The parts compare as numbers from left to right, with the build last. 1.0.15+1 beats 1.0.14+99
  // because 15 against 14 decides before the build is looked at, and 1.0.9 is below 1.0.10
  // although it would sort after it as text.
  EXPECT_GT(v("1.0.14+28").compareTo(v("1.0.14+27")), 0);
  EXPECT_GT(v("1.0.15+1").compareTo(v("1.0.14+99")), 0);
  EXPECT_LT(v("1.0.9+99").compareTo(v("1.0.10+0")), 0);
  EXPECT_EQ(v("1.0.14+27").compareTo(v("01.0.14+27")), 0);
}

TEST(InstallerAddress, OnlyTheReleaseFoldersInstallerOnTheOrigin) {
  const QUrl origin(QStringLiteral("https://service.example"));
  const QString version = QStringLiteral("1.0.15+28");
  // Spellings that mean the same address pass: capitals in scheme and host, the default port 443,
  // and dot segments, where x/../releases/./ resolves to releases/. An address that differs in
  // port, scheme, user, host, folder or build is refused, and so is one with a query, a fragment,
  // %2B in place of the plus sign, or no host at all.
  const std::pair<const char*, bool> cases[] = {
      {"https://service.example/v1/desktop/releases/Korvid-Setup-1.0.15+28.exe", true},
      {"HTTPS://SERVICE.Example/v1/desktop/releases/Korvid-Setup-1.0.15+28.exe", true},
      {"https://service.example:443/v1/desktop/releases/Korvid-Setup-1.0.15+28.exe", true},
      {"https://service.example/v1/desktop/x/../releases/./Korvid-Setup-1.0.15+28.exe", true},
      {"https://service.example:8443/v1/desktop/releases/Korvid-Setup-1.0.15+28.exe", false},
      {"http://service.example/v1/desktop/releases/Korvid-Setup-1.0.15+28.exe", false},
      {"https://service.example/v1/desktop/releases/Korvid-Setup-1.0.15+28.exe?x=1", false},
      {"https://service.example/v1/desktop/releases/Korvid-Setup-1.0.15+28.exe#top", false},
      {"https://service.example/v1/desktop/releases/Korvid-Setup-1.0.15%2B28.exe", false},
      {"https://user@service.example/v1/desktop/releases/Korvid-Setup-1.0.15+28.exe", false},
      {"https://other.example/v1/desktop/releases/Korvid-Setup-1.0.15+28.exe", false},
      {"https://service.example/v1/desktop/Korvid-Setup-1.0.15+28.exe", false},
      {"https://service.example/v1/desktop/releases/Korvid-Setup-1.0.15+29.exe", false},
      {"/v1/desktop/releases/Korvid-Setup-1.0.15+28.exe", false},
  };
  for (const auto& [text, accepted] : cases) {
    // Strict mode keeps QUrl from repairing the text, so the rule judges the address as it is
    // written in the table.
    EXPECT_EQ(windows_update_checker::isExpectedInstallerUrl(origin, version,
                                                             QUrl(QString::fromUtf8(text), QUrl::StrictMode)),
              accepted)
        << text;
  }
}

// Shares one fake service and one recording launcher among the checkers a test builds. The
// launcher captures the fixture, so a checker must not be used after the fixture is gone.
class WindowsUpdateCheckerTest : public ::testing::Test {
 protected:
  std::unique_ptr<WindowsUpdateChecker> checker(std::chrono::milliseconds limit = WindowsUpdateChecker::kTimeLimit) {
    WindowsUpdateChecker::Options options;
    options.serviceOrigin = service_.origin();
    options.installedVersion = kInstalled;
    // Records the address before reporting the outcome, so a refused launch is recorded too. The
    // outcome is read from launches_ at each call, which lets a test change it after the checker
    // is built.
    options.launcher = UrlLauncher([this](const QUrl& url) {
      opened_.push_back(url);
      return launches_;
    });
    options.timeLimit = limit;
    return std::make_unique<WindowsUpdateChecker>(std::move(options));
  }

  // The version goes into the path unescaped, plus sign included, since the escaped form is one of
  // the refused cases.
  QString installer(const QString& version) const {
    return service_.origin().toString() + QStringLiteral("/v1/desktop/releases/Korvid-Setup-") + version +
           QStringLiteral(".exe");
  }
  QByteArray feed(const QString& version, const QString& url) const {
    // Both values are filled in with one call, so a percent sequence inside them, such as %2B, is
    // not taken for a placeholder. Nothing is escaped for JSON, so the values must not hold quotes
    // or backslashes.
    return QStringLiteral(R"({"version":"%1","url":"%2","notes":"x"})").arg(version, url).toUtf8();
  }
  // Sets the feed's answer before the check starts and uses a new checker each time, so no state
  // carries over from one table row to the next. The checker stays alive until its task has
  // finished.
  std::optional<WindowsUpdate> check(FakeService::Answer answer) {
    service_.answer("GET", kFeed, std::move(answer));
    auto subject = checker();
    return runTask(subject->checkForUpdate());
  }

  FakeService service_;
  QList<QUrl> opened_;
  bool launches_ = true;
};

// Sends the body exactly as given without checking it, so it also serves for bodies that are not
// JSON.
FakeService::Answer json(QByteArray body, int status = 200) {
  FakeService::Answer answer;
  answer.status = status;
  answer.body = std::move(body);
  return answer;
}

TEST_F(WindowsUpdateCheckerTest, OffersOnlyANewerBuildAtItsInstallerAddress) {
  // One build above the installed 1.0.14+27, the smallest step that counts as newer.
  const QString newer = QStringLiteral("1.0.14+28");
  const auto update = check(json(feed(newer, installer(newer))));
  ASSERT_TRUE(update.has_value());
  EXPECT_EQ(update->version, newer);
  EXPECT_EQ(update->url, QUrl(installer(newer)));
  // A plain GET, without the app's own headers.
  const auto requests = service_.requestsTo("GET", kFeed);
  // Must hold before the first request is indexed below.
  ASSERT_EQ(requests.size(), 1);
  EXPECT_TRUE(requests[0].header("Authorization").isNull());
  EXPECT_TRUE(requests[0].header("X-Korvid-Account").isNull());

  struct Case {
    const char* name;
    QByteArray body;
    int status = 200;
  };
  // Each row ends in no offer rather than an exception, including the overflow row, whose version
  // makes the parser throw. Rows with a malformed version name an installer built from that same
  // text, so the address agrees with the version and the version itself is what is tested. The
  // body that is not UTF-8 is written out as bytes because a QString could not carry the lone
  // 0xff.
  const Case refused[] = {
      {"same version", feed(kInstalled, installer(kInstalled))},
      {"older version", feed(QStringLiteral("1.0.13+99"), installer(QStringLiteral("1.0.13+99")))},
      {"query", feed(newer, installer(newer) + QStringLiteral("?x=1"))},
      {"other host", feed(newer, QStringLiteral("https://evil.example/v1/desktop/releases/"
                                                "Korvid-Setup-1.0.14+28.exe"))},
      {"four dots", feed(QStringLiteral("1.0.14.28"), installer(QStringLiteral("1.0.14.28")))},
      {"leading v", feed(QStringLiteral("v1.0.14+28"), installer(QStringLiteral("v1.0.14+28")))},
      {"no build", feed(QStringLiteral("1.0.15"), installer(QStringLiteral("1.0.15")))},
      {"trailing blank", feed(QStringLiteral("1.0.14+28 "), installer(QStringLiteral("1.0.14+28 ")))},
      {"fullwidth digits", feed(QStringLiteral("１.0.14+28"), installer(QStringLiteral("１.0.14+28")))},
      {"%2B for +", feed(newer, installer(QStringLiteral("1.0.14%2B28")))},
      {"int64 overflow",
       feed(QStringLiteral("1.0.14+99999999999999999999"), installer(QStringLiteral("1.0.14+99999999999999999999")))},
      {"status 204", feed(newer, installer(newer)), 204},
      {"status 500", feed(newer, installer(newer)), 500},
      {"a list", "[1,2]"},
      {"not JSON", "version"},
      {"not UTF-8", "{\"version\":\"1.0.14+28\",\"url\":\"\xff\"}"},
      {"version no string", "{\"version\":1,\"url\":\"x\"}"},
      {"url missing", "{\"version\":\"1.0.14+28\"}"},
  };
  for (const Case& c : refused) {
    EXPECT_EQ(check(json(c.body, c.status)), std::nullopt) << c.name;
  }
}

TEST_F(WindowsUpdateCheckerTest, UpperCaseHostStillMatches) {
  const QString newer = QStringLiteral("1.0.14+28");
  QString url = installer(newer);
  // Only the scheme is put in capitals here, since this address is built on the fake service's
  // origin. The host is covered by the direct call below.
  url.replace(QStringLiteral("http://"), QStringLiteral("HTTP://"));
  EXPECT_TRUE(check(json(feed(newer, url))).has_value());
  // A name host written in capitals is the same host.
  const QUrl origin(QStringLiteral("https://service.example"));
  EXPECT_TRUE(windows_update_checker::isExpectedInstallerUrl(
      origin, newer, QUrl(QStringLiteral("https://SERVICE.EXAMPLE/v1/desktop/releases/Korvid-Setup-1.0.14+28.exe"))));
}

TEST_F(WindowsUpdateCheckerTest, BodyOfAtMostSixteenKibibytes) {
  const QString newer = QStringLiteral("1.0.14+28");
  const QByteArray metadata = feed(newer, installer(newer));
  // Padding inside the object keeps it valid JSON of an exact size.
  const auto sized = [&](qsizetype size) {
    QByteArray body = metadata;
    // Index 1 is just behind the opening brace, where JSON allows blanks. With metadata of 120
    // bytes and a size of 130, ten blanks go in. The size must not be smaller than the metadata.
    body.insert(1, QByteArray(size - metadata.size(), ' '));
    return body;
  };
  // A chunked answer declares no length up front, so the limit has to hold for the bytes that
  // actually arrive. Exactly the limit passes and one byte more does not.
  FakeService::Answer exact = json(sized(WindowsUpdateChecker::kMaxBodyBytes));
  exact.chunked = true;
  EXPECT_TRUE(check(exact).has_value());

  FakeService::Answer overChunked = json(sized(WindowsUpdateChecker::kMaxBodyBytes + 1));
  overChunked.chunked = true;
  EXPECT_EQ(check(overChunked), std::nullopt);

  // The same oversized body without chunking, so that the limit is tested on this path as well.
  FakeService::Answer overDeclared = json(sized(WindowsUpdateChecker::kMaxBodyBytes + 1));
  EXPECT_EQ(check(overDeclared), std::nullopt);
}

// A feed address that moves on to the current release's document is followed
// on the service's own origin, and the answer at its end is what is judged.
TEST_F(WindowsUpdateCheckerTest, FollowsAFeedRedirectOnTheServicesOriginOnly) {
  const QString newer = QStringLiteral("1.0.14+28");
  const QString moved = QStringLiteral("/v1/desktop/releases/feed.json");
  // Serves a valid feed at the same path, so the refused row fails because of the origin and not
  // because nothing was there.
  FakeService elsewhere;
  elsewhere.answer("GET", moved, json(feed(newer, installer(newer))));
  const auto redirect = [](int status, const QString& location) {
    FakeService::Answer answer = json("", status);
    answer.headers = {{"Location", location.toUtf8()}};
    return answer;
  };
  // A redirect's own page is not the feed, whatever its size.
  const auto redirectWithPage = [&](int status, const QString& location) {
    FakeService::Answer answer = redirect(status, location);
    answer.headers.push_back({"Content-Type", "text/html"});
    // One byte over the feed's limit, so following the redirect works only if this body is not
    // measured as the feed.
    answer.body = QByteArray(WindowsUpdateChecker::kMaxBodyBytes + 1, 'x');
    return answer;
  };
  struct Case {
    const char* name;
    FakeService::Answer first;
    bool offered;
  };
  // The row that leads back to itself must end without an offer instead of going round for ever.
  const Case cases[] = {
      {"301", redirect(301, moved), true},
      {"302", redirect(302, moved), true},
      {"303", redirect(303, moved), true},
      {"307", redirect(307, moved), true},
      {"308", redirect(308, moved), true},
      {"302 with the whole address", redirect(302, service_.origin().toString() + moved), true},
      {"302 with a page of its own", redirectWithPage(302, moved), true},
      {"302 to another origin", redirect(302, elsewhere.origin().toString() + moved), false},
      {"302 back to itself", redirect(302, kFeed), false},
      {"302 without a place", json("", 302), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Set anew for each row, while check() below replaces the answer at the feed's first address.
    service_.answer("GET", moved, json(feed(newer, installer(newer))));
    const auto update = check(c.first);
    EXPECT_EQ(update.has_value(), c.offered);
    if (update) {
      EXPECT_EQ(update->url, QUrl(installer(newer)));
    }
  }
  EXPECT_TRUE(elsewhere.requests().isEmpty()) << "a redirect left the service's origin";
  // The feed a redirect leads to is held to the size limit all the same.
  QByteArray large = feed(newer, installer(newer));
  // The size is read before the insertion, so the body ends up at the limit plus one byte.
  large.insert(1, QByteArray(WindowsUpdateChecker::kMaxBodyBytes + 1 - large.size(), ' '));
  service_.answer("GET", moved, json(large));
  EXPECT_EQ(check(redirectWithPage(302, moved)), std::nullopt);
}

TEST_F(WindowsUpdateCheckerTest, TimeLimitCoversHeadAndBody) {
  const QString newer = QStringLiteral("1.0.14+28");
  FakeService::Answer late = json(feed(newer, installer(newer)));
  late.delay = 1500ms;
  service_.answer("GET", kFeed, late);
  auto subject = checker(300ms);
  QElapsedTimer clock;
  clock.start();
  EXPECT_EQ(runTask(subject->checkForUpdate()), std::nullopt);
  // The answer is due after 1500 ms and the limit is 300 ms, so ending below 1400 ms shows that
  // the check did not wait for the answer.
  EXPECT_LT(clock.elapsed(), 1400);

  FakeService::Answer stalled = json(feed(newer, installer(newer)));
  stalled.holdOpen = true;
  service_.answer("GET", kFeed, stalled);
  clock.restart();
  // The same checker is used again, so running out of time must not disable it. The lower bound of
  // 250 ms, slightly under the limit, shows that the check waited on the stalled answer instead of
  // failing at once.
  EXPECT_EQ(runTask(subject->checkForUpdate()), std::nullopt);
  EXPECT_GE(clock.elapsed(), 250);
}

TEST_F(WindowsUpdateCheckerTest, CloseEndsAWaitingCheckAndStopsEverything) {
  const QString newer = QStringLiteral("1.0.14+28");
  FakeService::Answer late = json(feed(newer, installer(newer)));
  late.delay = 3s;
  service_.answer("GET", kFeed, late);
  auto subject = checker();
  // The outer optional tells whether the check has finished, the inner one what it found. A single
  // optional could not tell a waiting check from one without an update.
  std::optional<std::optional<WindowsUpdate>> result;
  // A coroutine lambda keeps its captures in the lambda object, not in the coroutine frame, so
  // this object has to outlive the task.
  auto waiting = [&]() -> QCoro::Task<void> {
    auto checked = co_await subject->checkForUpdate();
    result = checked;
  };
  auto task = waiting();
  // Closing before the request has arrived would not test a check that is under way.
  ASSERT_TRUE(test_support::waitUntil([&] { return service_.requests().size() == 1; }));
  QElapsedTimer clock;
  clock.start();
  subject->close();
  ASSERT_TRUE(test_support::waitUntil([&] { return result.has_value(); }, 1s));
  EXPECT_EQ(*result, std::nullopt);
  EXPECT_LT(clock.elapsed(), 1000);

  // After close: no check, no open.
  EXPECT_EQ(runTask(subject->checkForUpdate()), std::nullopt);
  // Still the one request from before, so the second check never reached the service.
  EXPECT_EQ(service_.requests().size(), 1);
  subject->open(WindowsUpdate{newer, QUrl(installer(newer))});
  EXPECT_TRUE(opened_.isEmpty());
}

TEST_F(WindowsUpdateCheckerTest, OpenHandsOnlyTheExpectedAddressToTheBrowser) {
  const QString newer = QStringLiteral("1.0.14+28");
  auto subject = checker();
  subject->open(WindowsUpdate{newer, QUrl(QStringLiteral("https://evil.example/Korvid-Setup-1.0.14+28.exe"))});
  // The right origin and folder, but the file of build 29 for an offer of build 28.
  subject->open(WindowsUpdate{newer, QUrl(installer(QStringLiteral("1.0.14+29")))});
  EXPECT_TRUE(opened_.isEmpty());
  subject->open(WindowsUpdate{newer, QUrl(installer(newer))});
  EXPECT_EQ(opened_, QList<QUrl>{QUrl(installer(newer))});

  launches_ = false;
  try {
    subject->open(WindowsUpdate{newer, QUrl(installer(newer))});
    // Reached only when open() returns normally, which would hide the failed launch from the
    // caller.
    ADD_FAILURE() << "a failed launch must reach the caller";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.text(), QStringLiteral("업데이트 다운로드 페이지를 열지 못했습니다."));
  }
}

TEST_F(WindowsUpdateCheckerTest, AnInstalledVersionThatDoesNotParseDisablesChecks) {
  WindowsUpdateChecker::Options options;
  options.serviceOrigin = service_.origin();
  options.installedVersion = QStringLiteral("dev");
  WindowsUpdateChecker broken(options);
  EXPECT_FALSE(broken.isEnabled());
  EXPECT_EQ(runTask(broken.checkForUpdate()), std::nullopt);
  // The version is valid again, so the switch alone accounts for the second checker being
  // disabled.
  options.installedVersion = kInstalled;
  options.enabled = false;
  WindowsUpdateChecker off(options);
  EXPECT_FALSE(off.isEnabled());
  EXPECT_TRUE(service_.requests().isEmpty());
}

TEST_F(WindowsUpdateCheckerTest, TheOfferShowsOnceARunAndNeverAfterAFailedCheck) {
  const QString newer = QStringLiteral("1.0.15+1");
  struct Shown {
    QString text;
    std::function<void()> download;
  };
  // Declared before the checker and the offer because the callbacks hold references to both
  // vectors, and locals are destroyed in reverse order.
  std::vector<Shown> shown;
  std::vector<QString> feedback;
  const auto offerFor = [&](WindowsUpdateChecker* subject) {
    return std::make_unique<WindowsUpdateOffer>(
        subject,
        [&](const QString& text, std::function<void()> download) {
          shown.push_back({text, std::move(download)});
        },
        [&](const QString& text) { feedback.push_back(text); });
  };

  service_.answer("GET", kFeed, json(feed(newer, installer(newer))));
  auto subject = checker();
  auto offer = offerFor(subject.get());
  runTask(offer->checkOnce());
  // The second run must neither show anything nor ask the service again, hence the single request
  // counted below.
  runTask(offer->checkOnce());
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].text, QStringLiteral("Korvid 1.0.15+1 업데이트가 있습니다."));
  EXPECT_EQ(service_.requestsTo("GET", kFeed).size(), 1);
  shown[0].download();
  EXPECT_EQ(opened_, QList<QUrl>{QUrl(installer(newer))});
  EXPECT_TRUE(feedback.empty());
  launches_ = false;
  // The stored action can be run again. This time the launch fails, and the failure arrives as
  // feedback text instead of an exception.
  shown[0].download();
  EXPECT_EQ(feedback, std::vector<QString>{QStringLiteral("업데이트 다운로드 페이지를 열지 못했습니다.")});

  // A failed check shows nothing.
  service_.answer("GET", kFeed, json("{}", 500));
  // A new checker and offer are needed, as the first offer has already used up its one check.
  auto failing = checker();
  auto quiet = offerFor(failing.get());
  runTask(quiet->checkOnce());
  EXPECT_EQ(shown.size(), 1u);
  EXPECT_FALSE(quiet->offered());
}

}  // namespace
