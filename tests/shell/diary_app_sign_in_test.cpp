// The shell from sign-in to sign-out: the browser sign-in against the fake
// service from the account page's sign-in screen, the last server vault (kept
// by the fake in a real local vault) reopened, and the sign-out that brings
// the local vault back and leaves no token behind.
#include <QAction>
#include <QLabel>
#include <QApplication>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include "app/access/local/diary_api_io.h"
#include "app/access/local/diary_runtime_bundle.h"
#include "app/shell/diary_app_dialogs.h"
#include "app/shell/diary_app_view.h"
#include "fake_server_vault.h"
#include "fake_sign_in.h"
#include "screen_audit.h"
#include "service_answers.h"
#include "shell_fixture.h"
#include "tests/access/local/child_processes.h"

namespace shell_test {
namespace {

using namespace std::chrono_literals;
using test_support::FakeService;
using test_support::runTask;
using test_support::waitUntil;

// One id plays three parts: the local vault the fake serves, the workspace the service lists and
// the server vault the shell remembers. The check that sign-in reopened the right vault compares
// against it, so the three uses have to stay equal.
const QString kVaultId = QStringLiteral("0f3c5d2e-8a41-4b7c-9d6e-2f1a0b9c8d7e");
const QString kRecordId = QStringLiteral("5a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d");
// The header handed to the served vault. Its token part is the text the runner is expected to hold
// after sign-in, so both literals have to change together.
const QByteArray kBearer = "Bearer tok-new";

// Runs the full widget shell against a fake service whose vault is a real local diary. What the
// shell reads through its server connection therefore comes from the record written in SetUp, not
// from a canned answer.
class ShellSignIn : public ShellFixture {
 protected:
  // Prepares everything before a shell exists: the vault with one record, the fake's answers, then
  // the stored registry. The remembered entry carries the account id u1 and the fake's own origin,
  // because the shell offers a remembered server vault only to the matching account and origin.
  void SetUp() override {
    ShellFixture::SetUp();
    const auto bundle = DiaryRuntimeBundle::resolveIn(QStringLiteral(KORVID_OUTPUT_DIR));
    ASSERT_TRUE(bundle);
    kept = runTask(diary_api_io::detail::startLocalDiary(*bundle, kVaultId, QStringLiteral("서버 보관함"), true), 20s);
    Json save = Json::object();
    save["id"] = kRecordId.toStdString();
    // This id has not been saved before, so there is no earlier revision to expect.
    save["expectedRevision"] = nullptr;
    save["record"] = Json::object({{"kind", "wiki"}, {"title", "서버 회의록"}, {"body", "첫 줄"}});
    (void)runTask(kept->call(QStringLiteral("saveEntry"), Json::array({save})), 20s);

    browser.serveSignIn();
    auto& fake = browser.fake;
    browser.serveSession();
    fake.answerJson("POST", QStringLiteral("/auth/logout"), 204, "");
    fake.answerJson("GET", QStringLiteral("/auth/providers"), 200,
                    R"({"providers":[{"id":"kakao","label":"카카오","loginEnabled":true,"linkEnabled":true}]})");
    fake.answerJson("GET", QStringLiteral("/v1/sync/workspaces"), 200,
                    service_answers::list("workspaces", Json::array({service_answers::workspace(kVaultId, 1)})));
    test_support::serveServerVault(fake, kVaultId, kept, kBearer);

    // The server vault this account opened last time.
    storeState(
        QStringLiteral("[\"local-workspaces\"]"),
        Json{{"serverWorkspaces", Json::array({Json{{"id", kVaultId.toStdString()},
                                                    {"name", "서버 보관함"},
                                                    {"accountScope", "u1"},
                                                    {"serverOrigin", fake.origin().toString().toStdString()}}})}});
  }

  // The order matters. The app goes first because it talks to the vault behind the fake, that
  // vault is closed next, and the child processes are counted only once both are down.
  void TearDown() override {
    app.reset();
    // A failed assertion in SetUp skips the test body but still runs TearDown, so the vault may
    // not have been started.
    if (kept) {
      runTask(kept->close(), 20s);
    }
    EXPECT_TRUE(waitUntil([] { return access_test::childProcessIds().isEmpty(); }))
        << "a child process outlived the test";
    ShellFixture::TearDown();
  }

  // Builds the shell with a real login service whose service origin is the fake and whose launcher
  // hands addresses to the scripted browser. The returned reference holds until the app is reset;
  // the launcher captures the fixture, which outlives the app.
  DiaryApp& show() {
    host = std::make_shared<DiaryAppDialogHost>();
    DiaryAppServices services = this->services(host);
    services.login = std::make_shared<RemoteLoginService>(
        messengers.app(), RemoteLoginSettings{browser.fake.origin(), QStringLiteral("client-1"), browser.fake.origin()},
        UrlLauncher([this](const QUrl& address) { return browser.open(address); }), RemoteLoginLimits{5s, 5s, 5s});
    app = std::make_unique<DiaryApp>(std::move(services), host, nullptr);
    app->resize(960, 720);
    app->show();
    return *app;
  }

  // Gives null both for a missing widget and for a hidden one, so it can serve as a wait
  // condition. It looks at the first widget of that name and no further.
  template <typename T = QWidget>
  T* visible(const QString& key) const {
    auto* widget = app->findChild<T*>(key);
    return widget != nullptr && widget->isVisible() ? widget : nullptr;
  }
  // Triggers a menu entry without popping the menu up. The signal is emitted by hand first, so
  // whatever the shell refreshes when its menu is about to open has happened before the action is
  // looked up. The key must name an existing action.
  void menu(const char* key) const {
    emit app->appMenu()->aboutToShow();
    app->appMenu()->findChild<QAction*>(QString::fromLatin1(key))->trigger();
  }

  // Members are destroyed in reverse order, so the browser and its fake, declared first, outlast
  // the vault and the app that use them.
  test_support::ScriptedSignIn browser;
  // Sits on the host end of the messengers and holds the session token, which lets the test see
  // what was stored and whether it was removed.
  test_support::FakeSessionRunner runner{messengers.host()};
  std::shared_ptr<DiaryApi> kept;
  std::shared_ptr<DiaryAppDialogHost> host;
  std::unique_ptr<DiaryApp> app;
};

// Follows one shell through three connections: the default local vault, the server vault after
// sign-in, and a newly opened local vault after sign-out. The first two are kept in variables so
// they can be compared or called after the shell has moved on.
TEST_F(ShellSignIn, SignInReopensTheServerVaultAndSignOutBringsTheLocalVaultBack) {
  show();
  DiaryAppState& s = app->state();
  // The state scope for this service's account, built from the origin because the fake's address
  // is known only at run time.
  const QString cache = QStringLiteral("[\"server-account\",\"%1\"]").arg(browser.fake.origin().toString());
  // Waits for the stored account scope as well as the open vault, so the sign-in does not begin
  // while the start is still writing.
  ASSERT_TRUE(waitUntil([&] { return !s.loading && s.api && stored(cache).has_value(); }, 20s));
  ASSERT_FALSE(s.account());
  const auto local = s.api;

  menu("diary-menu-account");
  visible<QPushButton>(QStringLiteral("diary-account-sign-in"))->click();
  QPushButton* kakao = nullptr;
  // The condition assigns the button while testing it. The provider buttons depend on the
  // service's answer, so the button cannot be expected right after the click.
  ASSERT_TRUE(waitUntil([&] { return (kakao = visible<QPushButton>(QStringLiteral("login-provider-kakao"))); }));
  kakao->click();
  // On a timeout the message shows the vault's open error if there is one, else the login error,
  // which tells a failed open from a failed sign-in.
  ASSERT_TRUE(waitUntil([&] { return s.isAccountWorkspace && !s.loading && s.api; }, 30s))
      << s.openError.value_or(s.loginError.value_or(QString())).toStdString();
  EXPECT_EQ(s.account()->id, QStringLiteral("u1"));
  EXPECT_EQ(s.workspaceId, kVaultId);
  EXPECT_FALSE(s.loginVisible);
  EXPECT_FALSE(s.page);
  EXPECT_EQ(runner.stored, std::optional<std::string>("tok-new"));
  const auto server = s.api;
  // The body travels from the vault filled in SetUp through the fake and the shell's own
  // connection, so a match shows that the reopened vault is usable and not merely marked as open.
  const Json read = runTask(server->call(QStringLiteral("getEntry"), Json::array({kRecordId.toStdString()})), 20s);
  EXPECT_EQ(read["body"], "첫 줄");

  menu("diary-menu-account");
  visible<QPushButton>(QStringLiteral("diary-account-sign-out"))->click();
  ASSERT_TRUE(waitUntil([&] { return !s.accountBusy() && !s.loading && s.api; }, 30s));
  EXPECT_FALSE(s.account());
  EXPECT_FALSE(s.isAccountWorkspace);
  // Sign-out opens the default vault again on a new connection; it does not go back to the one
  // held before sign-in.
  EXPECT_NE(s.api, local);
  EXPECT_EQ(s.workspaceId, kDefaultId);
  EXPECT_EQ(browser.fake.requestsTo("POST", QStringLiteral("/auth/logout")).size(), 1);
  EXPECT_FALSE(runner.stored);
  // The server connection is closed and sends nothing more.
  const qsizetype before = browser.fake.requests().size();
  // The request count is taken just before the call. The call has to fail on the client's side, so
  // the count must be the same afterwards.
  EXPECT_THROW(runTask(server->call(QStringLiteral("getEntry"), Json::array({kRecordId.toStdString()}))),
               DiaryApiException);
  EXPECT_EQ(browser.fake.requests().size(), before);
  // Looks through the recorded requests from start to sign-out: the token must not appear in a
  // path or a query, where it would end up in addresses.
  for (const auto& request : browser.fake.requests()) {
    EXPECT_FALSE(request.path.contains(QStringLiteral("tok-new")));
    EXPECT_FALSE(request.query.contains(QStringLiteral("tok-new")));
  }
}

// Every way a browser sign-in fails reaches the sign-in screen in words its
// user reads: the service's or the sign-in's own Korean, never a bad state's
// prefix, a transport's English or an answer reader's message.
class ShellSignInFailure : public ShellFixture {
 protected:
  // Works on the bare state without widgets and returns it after a finished start. The launcher
  // keeps a reference to the browser, so the caller has to destroy the state before the browser.
  // The wait uses EXPECT because a fatal assertion cannot be used in a function that returns a
  // value.
  DiaryAppState& startWith(test_support::ScriptedSignIn& browser, RemoteLoginLimits limits) {
    DiaryAppServices services = this->services(dialogs);
    services.login = std::make_shared<RemoteLoginService>(
        messengers.app(), RemoteLoginSettings{browser.fake.origin(), QStringLiteral("client-1"), browser.fake.origin()},
        UrlLauncher([&browser](const QUrl& address) { return browser.open(address); }), limits);
    state = std::make_unique<DiaryAppState>(std::move(services));
    state->start();
    EXPECT_TRUE(settles());
    return *state;
  }

  test_support::FakeSessionRunner runner{messengers.host()};
};

TEST_F(ShellSignInFailure, EveryFailureReachesTheScreenInKorean) {
  // Makes a handler that gives the same body and status to each request. Both are captured by
  // value because the handler is run after this call has returned.
  const auto answerWith = [](QByteArray json, int status = 200) {
    return [json, status](const FakeService::Request&) {
      FakeService::Answer answer;
      answer.status = status;
      answer.body = json;
      return answer;
    };
  };
  // Each row scripts one failure and gives the exact text the user must see. The provider decides
  // which endpoint the script has to spoil: the google rows exchange at /auth/desktop/exchange,
  // the kakao and apple rows at /auth/social/exchange.
  const struct {
    const char* name;
    const char* provider;
    std::function<void(test_support::ScriptedSignIn&, test_support::FakeSessionRunner&)> script;
    QString shown;
  } cases[] = {
      {"a return with another state", "kakao",
       [](test_support::ScriptedSignIn& b, auto&) {
         // The callback ignores the state it is given and returns another one, so a valid-looking
         // code arrives for a flow that was not started here.
         b.serveSignIn([](const QString&) { return QStringLiteral("code=code-1&state=other"); });
       },
       QStringLiteral("브라우저 인증을 완료하지 못했습니다. 다시 시도해 주세요.")},
      {"no return in time", "naver",
       [](test_support::ScriptedSignIn& b, auto&) {
         b.serveSignIn();
         // The launcher still reports success, but nobody comes back from the page, so only the
         // time limit can end this sign-in.
         b.browse = false;
       },
       QStringLiteral("로그인이 제한 시간 안에 끝나지 않았습니다. 다시 시도해 주세요.")},
      {"a Google page that cannot open", "google",
       [](test_support::ScriptedSignIn& b, auto&) {
         b.serveSignIn();
         b.browse = false;
         // Here the launcher itself reports failure, which must give its own message at once and
         // not the timeout's.
         b.launcherAnswer = false;
       },
       QStringLiteral("로그인 페이지를 열지 못했습니다.")},
      {"an exchange without answer in time", "kakao",
       [](test_support::ScriptedSignIn& b, auto&) {
         b.serveSignIn();
         FakeService::Answer late;
         late.body = R"({"user":{"id":"u1"},"sessionToken":"tok-new"})";
         // The answer would be valid, but 1.5 seconds is longer than the one-second limits this
         // test sets, so it arrives too late to count.
         late.delay = std::chrono::milliseconds(1500);
         b.fake.answer("POST", QStringLiteral("/auth/social/exchange"), late);
       },
       QStringLiteral("로그인이 제한 시간 안에 끝나지 않았습니다. 다시 시도해 주세요.")},
      {"an exchange cut off", "google",
       [](test_support::ScriptedSignIn& b, auto&) {
         b.serveSignIn();
         FakeService::Answer cut;
         // The connection breaks inside the answer. That counts as a network failure, unlike the
         // complete but unreadable answers below.
         cut.cutShort = true;
         b.fake.answer("POST", QStringLiteral("/auth/desktop/exchange"), cut);
       },
       QStringLiteral("로그인 서버에 연결하지 못했습니다. 네트워크를 확인한 뒤 다시 시도해 주세요.")},
      {"an exchange whose user does not read", "apple",
       [&](test_support::ScriptedSignIn& b, auto&) {
         b.serveSignIn();
         // A session token alone is not enough: an empty user id makes the whole answer
         // unreadable.
         b.fake.handle("POST", QStringLiteral("/auth/social/exchange"),
                       answerWith(R"({"user":{"id":""},"sessionToken":"tok-new"})"));
       },
       QStringLiteral("서버의 로그인 응답을 읽을 수 없습니다.")},
      {"a Google exchange without a session", "google",
       [&](test_support::ScriptedSignIn& b, auto&) {
         b.serveSignIn();
         b.fake.handle("POST", QStringLiteral("/auth/desktop/exchange"), answerWith(R"({"user":{"id":"u1"}})"));
       },
       QStringLiteral("서버의 로그인 응답을 읽을 수 없습니다.")},
      {"a Google exchange that is no JSON", "google",
       [&](test_support::ScriptedSignIn& b, auto&) {
         b.serveSignIn();
         b.fake.handle("POST", QStringLiteral("/auth/desktop/exchange"), answerWith("<html>"));
       },
       QStringLiteral("서버의 로그인 응답을 읽을 수 없습니다.")},
      {"a used flow", "kakao",
       [&](test_support::ScriptedSignIn& b, auto&) {
         b.serveSignIn();
         // The error code in the body selects the message, so an expired or used flow is told
         // apart from an unreadable answer.
         b.fake.handle("POST", QStringLiteral("/auth/social/exchange"),
                       answerWith(R"({"error":{"code":"invalid_flow"}})", 400));
       },
       QStringLiteral("인증 요청이 만료되었거나 이미 사용되었습니다. 다시 시작해 주세요.")},
      {"a token the runner cannot keep", "kakao",
       [](test_support::ScriptedSignIn& b, test_support::FakeSessionRunner& r) {
         b.serveSignIn();
         // The exchange succeeds and the failure comes afterwards, when the token is to be stored.
         // The user must still end up signed out with an explanation.
         r.errorCode = "credential_error";
       },
       QStringLiteral("로그인 정보를 Windows에 저장하지 못했습니다. 다시 시도해 주세요.")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    restart();
    // The runner belongs to the fixture and is shared by the rows, so a storage error left from
    // one row would otherwise reach the next.
    runner.errorCode.reset();
    test_support::ScriptedSignIn browser;
    // The start finishes under normal answers before the row's script is applied, so the failure
    // hits the sign-in and not the start.
    DiaryAppState& s = startWith(browser, RemoteLoginLimits{5s, 1s, 1s});
    c.script(browser, runner);
    runTask(s.signIn(QString::fromLatin1(c.provider)), 30s);
    EXPECT_FALSE(s.accountBusy());
    EXPECT_TRUE(s.loginVisible);
    EXPECT_EQ(s.loginError, std::optional<QString>(c.shown));
    // The state's launcher refers to this turn's browser, so the state has to go before the
    // browser leaves scope.
    state.reset();
  }
}

// The sign-in screen over the shell's scripted vaults, its browser held until
// the test lets it come back, with a refusal.
class ShellSignInScreen : public ShellFixture {
 protected:
  // The held browser records addresses without answering them. Its callback repeats the state it
  // is given, so the refusal belongs to the running flow and is not rejected for a foreign state.
  void SetUp() override {
    ShellFixture::SetUp();
    browser.browse = false;
    browser.serveSignIn([](const QString& state) { return "error=access_denied&state=" + state; });
    browser.fake.answerJson("GET", QStringLiteral("/auth/providers"), 200,
                            R"({"providers":[{"id":"google","label":"Google","loginEnabled":true,"linkEnabled":true},)"
                            R"({"id":"kakao","label":"카카오","loginEnabled":true,"linkEnabled":true},)"
                            R"({"id":"naver","label":"네이버","loginEnabled":true,"linkEnabled":true}]})");
  }
  void TearDown() override {
    app.reset();
    ShellFixture::TearDown();
  }

  // The last limit is 60 seconds, so the sign-in can stay pending while the test inspects the
  // screen. The window is made active because Qt reports a focus widget only for the active
  // window.
  DiaryApp& show(QSize size) {
    host = std::make_shared<DiaryAppDialogHost>();
    DiaryAppServices services = this->services(host);
    services.login = std::make_shared<RemoteLoginService>(
        messengers.app(), RemoteLoginSettings{browser.fake.origin(), QStringLiteral("client-1"), browser.fake.origin()},
        UrlLauncher([this](const QUrl& address) { return browser.open(address); }), RemoteLoginLimits{5s, 5s, 60s});
    app = std::make_unique<DiaryApp>(std::move(services), host, nullptr);
    app->resize(size);
    app->show();
    QApplication::setActiveWindow(app.get());
    return *app;
  }

  // Searches each widget of that name, because a hidden one may come before the visible one.
  template <typename T = QWidget>
  T* visible(const QString& key) const {
    for (auto* widget : app->findChildren<T*>(key)) {
      if (widget->isVisible()) {
        return widget;
      }
    }
    return nullptr;
  }
  [[nodiscard]] static QString focusName() {
    QWidget* focus = QApplication::focusWidget();
    return focus != nullptr ? focus->objectName() : QStringLiteral("(none)");
  }

  test_support::ScriptedSignIn browser;
  std::shared_ptr<DiaryAppDialogHost> host;
  std::unique_ptr<DiaryApp> app;
};

// A keyboard user opens the sign-in screen from the account page, walks to a
// provider on a short window, presses it and sees the sign-in fail: the screen
// takes the keyboard when it opens, stays the same screen at the place it was
// scrolled to through the sign-in and its failure, keeps the keyboard on itself
// while its buttons wait and on the pressed provider afterwards, and gives the
// keyboard back to the account page's sign-in button when it closes.
TEST_F(ShellSignInScreen, AKeyboardUserKeepsThePlaceAndTheKeyboardThroughAFailedSignIn) {
  // Both widths use a height of 380, which is short enough that the provider has to be scrolled
  // to.
  for (const int width : {960, 700}) {
    SCOPED_TRACE(width);
    restart();
    DiaryAppState& s = show(QSize(width, 380)).state();
    ASSERT_TRUE(waitUntil([&] { return !s.loading; }, 20s));
    s.openPage(ManagementPage::Account);
    QPushButton* signIn = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (signIn = visible<QPushButton>(QStringLiteral("diary-account-sign-in"))); }));
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == app.get(); }));
    signIn->setFocus(Qt::TabFocusReason);
    QTest::keyClick(signIn, Qt::Key_Space);

    QWidget* screen = nullptr;
    QPushButton* naver = nullptr;
    // The pointers are looked up again on each poll, so once the wait ends they name widgets that
    // are on screen now.
    ASSERT_TRUE(waitUntil([&] {
      screen = visible(QStringLiteral("login-screen"));
      naver = visible<QPushButton>(QStringLiteral("login-provider-naver"));
      return screen != nullptr && naver != nullptr;
    }));
    ASSERT_TRUE(waitUntil([&] { return focusName() == QStringLiteral("login-back"); })) << focusName().toStdString();
    // The user sees the screen before walking it: Qt lays it out from the event
    // loop, and a busy machine gets the Tabs in before that.
    test_support::settleLayouts();

    // Each Tab goes to whichever widget has the focus at that moment. The bound of eight ends the
    // walk if the provider cannot be reached, and the assertion after it reports where the focus
    // stopped.
    for (int i = 0; i < 8 && QApplication::focusWidget() != naver; ++i) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    ASSERT_EQ(QApplication::focusWidget(), naver) << focusName().toStdString();
    QScrollBar* bar = screen->findChild<QScrollArea*>()->verticalScrollBar();
    // The position has to be above zero, or the later comparisons would also hold for a screen
    // that jumped back to its top.
    const int place = bar->value();
    ASSERT_GT(place, 0) << "the short window shows the provider without scrolling";
    // Becomes null when the screen is destroyed, so a rebuilt screen cannot pass for the old one
    // even at the same address.
    const QPointer<QWidget> kept(screen);

    QTest::keyClick(naver, Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return visible(QStringLiteral("login-pending")) != nullptr; }));
    // Lets queued layout and focus changes run first, so a late jump is seen by the checks.
    QApplication::processEvents();
    EXPECT_EQ(visible(QStringLiteral("login-screen")), kept.data());
    EXPECT_EQ(bar->value(), place);
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    // Qt moves the focus away from a button that gets disabled. It may land elsewhere on this
    // screen, but not outside it.
    EXPECT_TRUE(screen->isAncestorOf(QApplication::focusWidget())) << focusName().toStdString();

    // The browser comes back with the refusal.
    ASSERT_TRUE(waitUntil([&] { return !browser.opened.isEmpty(); }));
    // The held address was recorded when the launcher was called. Opening it again with browsing
    // allowed delivers the refusal to the waiting sign-in.
    browser.browse = true;
    (void)browser.open(browser.opened.last());
    ASSERT_TRUE(waitUntil([&] { return s.loginError.has_value() && !s.accountBusy(); }, 20s));
    ASSERT_TRUE(waitUntil([&] { return visible(QStringLiteral("login-error")) != nullptr; }));
    const auto* said = visible(QStringLiteral("login-error"))->findChild<QLabel*>();
    ASSERT_NE(said, nullptr);
    EXPECT_EQ(said->text(), QStringLiteral("브라우저 인증을 완료하지 못했습니다. 다시 시도해 주세요."));
    QApplication::processEvents();
    ASSERT_FALSE(kept.isNull());
    EXPECT_EQ(visible(QStringLiteral("login-screen")), kept.data());
    EXPECT_EQ(bar->value(), place);
    EXPECT_EQ(focusName(), QStringLiteral("login-provider-naver"));
    // Back by the keyboard: the account page's sign-in button has it again.
    auto* back = visible<QPushButton>(QStringLiteral("login-back"));
    ASSERT_NE(back, nullptr);
    back->setFocus(Qt::BacktabFocusReason);
    QTest::keyClick(back, Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return !s.loginVisible; }));
    // The focus comes back after the screen has closed, possibly some events later, so this waits
    // instead of checking once.
    EXPECT_TRUE(waitUntil([&] { return focusName() == QStringLiteral("diary-account-sign-in"); }))
        << focusName().toStdString();
    app.reset();
  }
}

}  // namespace
}  // namespace shell_test
