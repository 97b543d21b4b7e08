// The AI connections panel through its state and its view, against the fake
// service and a real session service bound to the signed-in account.
#include <algorithm>
#include <functional>
#include <string_view>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <qcoro/qcorosignal.h>

#include "app/access/service/remote_login_service.h"
#include "app/ui/app_design.h"
#include "app/ui/collapsible_section.h"
#include "app/ui/snack_bar.h"
#include "app/account/mcp_connection_panel_view.h"
#include "app/account/mcp_provider_row.h"
#include "engine/app_host.h"
#include "engine/binary_messenger.h"
#include "tests/support/fake_clipboard.h"
#include "tests/support/qt_printers.h"
#include "fake_service.h"
#include "fake_sign_in.h"
#include "test_support.h"

namespace {

using namespace std::chrono_literals;
using test_support::FakeService;
using test_support::runTask;
using test_support::waitUntil;
using Status = McpGrantLoad::Status;

// GET on this path lists the grants, and a DELETE goes to the same path with the grant's id
// appended. Requests are counted by method and exact path, so revoking g1 never adds to the count
// of list loads.
const QString kConnections = QStringLiteral("/v1/sync/connections");
// Tests rely on this order: connections[0] is g1 for Claude with two scopes, connections[1] is g2.
// The expiry of g1, five past midnight UTC on 7 March, falls on 6 or 7 March in any time zone, so
// a check of year and month holds on every machine.
const QByteArray kTwoGrants = R"({"connections":[
  {"id":"g1","clientName":"Claude","scopes":["diary.read","diary.write"],
   "createdAt":"2025-03-01T10:00:00Z","expiresAt":"2025-03-07T00:05:00Z"},
  {"id":"g2","clientName":"ChatGPT","scopes":["diary.read"],
   "createdAt":"2025-02-01T10:00:00Z","expiresAt":"2025-04-01T00:00:00Z"}]})";

// Holds the answers of a handler until the test opens it.
class Gate final : public QObject {
  Q_OBJECT

 public:
  // The flag is set before the signal goes out. Handlers already waiting resume through the
  // signal, and a request that arrives later sees the flag and is answered at once instead of
  // waiting for a signal that has passed.
  void open() {
    opened_ = true;
    emit opened();
  }
  [[nodiscard]] bool isOpen() const { return opened_; }

 signals:
  void opened();

 private:
  bool opened_ = false;
};

// Both parameters are taken by value, so they live in the coroutine's frame while the answer is
// held. Nothing suspends between the check of the flag and the wait, so an opening cannot slip in
// between on the same thread.
QCoro::Task<FakeService::Answer> heldAnswer(QPointer<Gate> gate, FakeService::Answer answer) {
  if (gate && !gate->isOpen()) {
    co_await qCoro(gate.data(), &Gate::opened);
  }
  co_return answer;
}

// Fields other than status and body keep their defaults. A caller that needs a late answer sets
// the delay on the result.
FakeService::Answer jsonAnswer(int status, QByteArray body) {
  FakeService::Answer answer;
  answer.status = status;
  answer.body = std::move(body);
  return answer;
}

// A root session signed in as u1, the panel's service bound to it, and what
// the panel's clipboard, launcher and revoke question do.
struct PanelFixture : test_support::ScriptedSignIn {
  // The stored token and the answers are in place before the service is built, so its first
  // request already finds its answer. A test changes one by scripting the same method and path
  // again before it makes the state or presses the control.
  PanelFixture() {
    runner.stored = "tok-1";
    fake.answerJson("GET", QStringLiteral("/auth/session"), 200, R"({"user":{"id":"u1","email":"u1@example.com"}})");
    fake.answerJson("GET", QStringLiteral("/health"), 200, "{}");
    fake.answerJson("GET", kConnections, 200, kTwoGrants);
    fake.answerJson("DELETE", kConnections + QStringLiteral("/g1"), 200, "{}");
    fake.answerJson("POST", QStringLiteral("/auth/logout"), 204, "");
    root = std::make_shared<RemoteLoginService>(
        pair.app(), RemoteLoginSettings{fake.origin(), QStringLiteral("client-1"), fake.origin()}, UrlLauncher(),
        RemoteLoginLimits{2s, 2s, 2s});
    // Two handles on one session: the panel gets the one bound to u1, while a test signs out
    // through the root. This is how the account can change beneath a panel that still holds its
    // old handle.
    bound = root->forAccount(QStringLiteral("u1"));
  }
  // The destructor's body runs before any member is destroyed, so the root closes while the
  // messenger pair and the session runner still exist.
  ~PanelFixture() { root->close(); }

  // Each call builds an equal configuration from the same service and account id. Passing it to
  // setConfig a second time therefore counts as no change.
  McpConnectionPanelConfig config() const { return {bound, QStringLiteral("u1")}; }

  // The limit bounds the health check: with 300 ms, an answer delayed by 1500 ms leaves the server
  // unavailable. The question is a coroutine that records the client's name and returns confirm as
  // it stands at that moment, so a test can change the reply between presses. It captures the
  // fixture, which must outlive the state; tests declare the fixture first.
  std::unique_ptr<McpConnectionPanelState> makeState(std::chrono::milliseconds limit = 2s) {
    return std::make_unique<McpConnectionPanelState>(
        config(), clipboard, launcher(),
        [this](QString clientName) -> QCoro::Task<bool> {
          asked.append(clientName);
          co_return confirm;
        },
        limit);
  }

  // An address is recorded even when opening is set to fail, so launched counts attempts and not
  // successes. The value of opens is read at each launch.
  UrlLauncher launcher() {
    return UrlLauncher([this](const QUrl& address) {
      launched.append(address);
      return opens;
    });
  }

  // Counts run from the start of the fixture and are not reset. A request held by a gate is
  // already counted, which lets a test wait until a call is on its way before it changes
  // something.
  [[nodiscard]] qsizetype countOf(const QByteArray& method, const QString& path) const {
    return fake.requestsTo(method, path).size();
  }

  // The pair must stay above the runner, whose initializer calls pair.host(); members are
  // initialized in the order of their declaration.
  engine::MessengerPair pair;
  test_support::FakeSessionRunner runner{pair.host()};
  std::shared_ptr<RemoteLoginService> root;
  std::shared_ptr<RemoteLoginService> bound;
  test_support::FakeClipboard clipboard;
  QList<QUrl> launched;
  bool opens = true;
  bool confirm = true;
  // Client names in the order the revoke question was put. An unchanged size proves that a press
  // was turned away before any question.
  QStringList asked;
};

// The health check and the grant load end independently, so both are tested. The load is fetched
// anew on each call because a newer load replaces the object. A failed load or an unavailable
// server counts as settled too.
bool settled(const McpConnectionPanelState& state) {
  return state.availability().has_value() && state.grants()->status() != Status::loading;
}

TEST(McpConnectionPanelState, LoadsHealthAndTheAccountsGrantsInOrder) {
  PanelFixture f;
  const auto state = f.makeState();
  EXPECT_EQ(state->endpoints().address(), f.fake.origin().toString() + QStringLiteral("/mcp"));
  ASSERT_TRUE(waitUntil([&] { return settled(*state); }));
  EXPECT_EQ(state->availability(), McpServerAvailability::available);
  ASSERT_EQ(state->grants()->status(), Status::loaded);
  const McpGrantSnapshot& snapshot = *state->grants()->snapshot();
  EXPECT_EQ(snapshot.accountId, QStringLiteral("u1"));
  EXPECT_EQ(snapshot.accountEmail, QStringLiteral("u1@example.com"));
  // The size is asserted and not merely expected, since the next line indexes into the list.
  ASSERT_EQ(snapshot.connections.size(), 2);
  EXPECT_EQ(snapshot.connections[0].scopes.join(QStringLiteral(", ")), QStringLiteral("diary.read, diary.write"));
  const auto health = f.fake.requestsTo("GET", QStringLiteral("/health"));
  ASSERT_EQ(health.size(), 1);
  // The health check is the panel's own plain request.
  EXPECT_TRUE(health.front().header("Authorization").isNull());
  // The list request names the account it is meant for, here u1, in a header of its own.
  EXPECT_EQ(f.fake.requestsTo("GET", kConnections).front().header("X-Korvid-Account"), QByteArray("u1"));
}

TEST(McpConnectionPanelState, OnlyAPromptPlainTwoHundredIsAvailable) {
  struct Case {
    const char* name;
    int status;
    std::chrono::milliseconds delay;
  };
  // The late 200 fails on time alone: 1500 ms is beyond the 300 ms given to the state below,
  // though it would fit within the default of two seconds.
  const Case cases[] = {{"204", 204, 0ms}, {"500", 500, 0ms}, {"200 too late", 200, 1500ms}};
  for (const Case& c : cases) {
    // A new fixture for each case, so no answer or request count carries over from the one before.
    PanelFixture f;
    FakeService::Answer answer = jsonAnswer(c.status, "{}");
    answer.delay = c.delay;
    f.fake.answer("GET", QStringLiteral("/health"), answer);
    const auto state = f.makeState(300ms);
    ASSERT_TRUE(waitUntil([&] { return state->availability().has_value(); })) << c.name;
    EXPECT_EQ(state->availability(), McpServerAvailability::unavailable) << c.name;
  }
}

TEST(McpConnectionPanelState, GrantLoadFailuresAreTold) {
  // A refused list is a plain failure.
  {
    PanelFixture f;
    f.fake.answerJson("GET", kConnections, 500, "{}");
    const auto state = f.makeState();
    ASSERT_TRUE(waitUntil([&] { return settled(*state); }));
    EXPECT_EQ(state->grants()->status(), Status::failed);
  }
  // The account signs out while the list is on its way: the bound service
  // answers its account-changed failure, which the panel shows as such, and
  // the old account's list is never shown.
  {
    PanelFixture f;
    Gate gate;
    f.fake.handleAsync("GET", kConnections,
                       [&gate](FakeService::Request) { return heldAnswer(&gate, jsonAnswer(200, kTwoGrants)); });
    const auto state = f.makeState();
    // The sign-out must come after the request has reached the fake. Otherwise the load could find
    // the account gone before it asked, and the race would not be tested.
    ASSERT_TRUE(waitUntil([&] { return f.countOf("GET", kConnections) == 1; }));
    runTask(f.root->signOut());
    // The held answer is a valid 200 with two grants, so only the check of the account can keep
    // the list from being shown.
    gate.open();
    ASSERT_TRUE(waitUntil([&] { return settled(*state); }));
    EXPECT_EQ(state->grants()->status(), Status::accountChanged);
    EXPECT_FALSE(state->grants()->snapshot().has_value());
  }
}

TEST(McpConnectionPanelState, ANewerLoadReplacesTheShownOneAndAGonePanelIsLeftAlone) {
  PanelFixture f;
  Gate gate;
  f.fake.handleAsync("GET", kConnections,
                     [&gate](FakeService::Request) { return heldAnswer(&gate, jsonAnswer(200, kTwoGrants)); });
  auto state = f.makeState();
  ASSERT_TRUE(waitUntil([&] { return f.countOf("GET", kConnections) == 1; }));
  // The test keeps its own hold on the first load, so its status can still be read after the state
  // has replaced it and has itself been destroyed.
  const auto first = state->grants();
  // Resuming does not wait for the running load. It puts a new one in place before it returns, so
  // the two checks below need no event loop.
  state->appResumed();
  EXPECT_NE(state->grants(), first);
  EXPECT_EQ(state->grants()->status(), Status::loading);
  ASSERT_TRUE(waitUntil([&] { return f.countOf("GET", kConnections) == 2; }));
  // The panel goes while both loads wait; their answers then touch nothing.
  state.reset();
  // One opening releases both held answers, the replaced load's and the current one's, when the
  // state no longer exists.
  gate.open();
  ASSERT_TRUE(waitUntil([&] { return first->status() != Status::loading; }));
  // Nothing can observe the second load any more. Running events a little longer gives its answer
  // time to arrive, so that a touch of the destroyed state would happen within this test.
  test_support::processEventsFor(100ms);
}

TEST(McpConnectionPanelState, AnUnchangedConfigurationOnlyReconfirmsTheAccount) {
  PanelFixture f;
  const auto state = f.makeState();
  ASSERT_TRUE(waitUntil([&] { return settled(*state); }));
  const qsizetype sessions = f.countOf("GET", QStringLiteral("/auth/session"));
  state->setConfig(f.config());
  ASSERT_TRUE(waitUntil([&] { return state->grants()->status() != Status::loading; }));
  EXPECT_EQ(state->grants()->status(), Status::loaded);
  // Both counts still stand at the single request made when the state was created: the grants
  // already loaded are kept, and health is not checked again.
  EXPECT_EQ(f.countOf("GET", kConnections), 1);
  EXPECT_EQ(f.countOf("GET", QStringLiteral("/health")), 1);
  EXPECT_GE(f.countOf("GET", QStringLiteral("/auth/session")), sessions);

  // Another account id on the same service: errors go, the grants reload and
  // the panel's account no longer matches the session's.
  f.clipboard.fails = true;
  // The failing clipboard is only a means to put up an action error, so that its removal by the
  // next setConfig can be seen.
  state->copyAddress(state->endpoints().address());
  ASSERT_TRUE(state->actionError().has_value());
  state->setConfig({f.bound, QStringLiteral("u2")});
  EXPECT_FALSE(state->actionError().has_value());
  ASSERT_TRUE(waitUntil([&] { return state->grants()->status() != Status::loading; }));
  EXPECT_EQ(state->grants()->status(), Status::accountChanged);
}

TEST(McpConnectionPanelState, RevocationAsksChecksAndReloads) {
  PanelFixture f;
  const auto state = f.makeState();
  ASSERT_TRUE(waitUntil([&] { return settled(*state); }));
  // A copy, because a successful revocation replaces the load this came from, and the test goes on
  // using the old grants.
  const McpGrantSnapshot snapshot = *state->grants()->snapshot();
  const ConnectorConnection grant = snapshot.connections[0];
  const QString revokePath = kConnections + QStringLiteral("/g1");

  // Dismissed: nothing is sent.
  f.confirm = false;
  // The refusal comes from the question's reply. The name is recorded, so the question was put,
  // yet no DELETE follows.
  runTask(state->revoke(snapshot, grant));
  EXPECT_EQ(f.asked, QStringList{QStringLiteral("Claude")});
  EXPECT_EQ(f.countOf("DELETE", revokePath), 0);

  // A snapshot of another account is ignored without a question.
  f.confirm = true;
  McpGrantSnapshot foreign = snapshot;
  foreign.accountId = QStringLiteral("u2");
  runTask(state->revoke(foreign, grant));
  EXPECT_EQ(f.asked.size(), 1);

  // While one revocation runs, another press does nothing.
  Gate gate;
  f.fake.handleAsync("DELETE", revokePath,
                     [&gate](FakeService::Request) { return heldAnswer(&gate, jsonAnswer(200, "{}")); });
  // The task runs at once up to the held DELETE, having asked and been told yes, which makes this
  // the second question. It is kept in a variable so the test can press again before it ends.
  auto running = state->revoke(snapshot, grant);
  ASSERT_TRUE(waitUntil([&] { return f.countOf("DELETE", revokePath) == 1; }));
  EXPECT_EQ(state->revokingConnectionId(), QStringLiteral("g1"));
  // The second press names g2 while g1 is being revoked. It is turned away as well, so the lock
  // covers the whole panel and not just one grant. The count of questions stays at two.
  runTask(state->revoke(snapshot, snapshot.connections[1]));
  EXPECT_EQ(f.asked.size(), 2);
  gate.open();
  runTask(std::move(running));
  EXPECT_FALSE(state->revokingConnectionId().has_value());
  // Success: a new health check and a new grant load, on their way.
  EXPECT_TRUE(waitUntil([&] { return f.countOf("GET", QStringLiteral("/health")) == 2; }));
  EXPECT_TRUE(waitUntil([&] { return f.countOf("GET", kConnections) == 2; }));

  // A refused revocation shows the service's text and reloads nothing.
  f.fake.answerJson("DELETE", revokePath, 403, R"({"error":{"code":"forbidden"}})");
  // The reload started by the successful revocation must end first, since a load in progress has
  // no snapshot to pass below. The fake still lists g1, because its list is a fixed answer that a
  // DELETE does not alter.
  ASSERT_TRUE(waitUntil([&] { return settled(*state); }));
  runTask(state->revoke(*state->grants()->snapshot(), grant));
  ASSERT_TRUE(state->actionError().has_value());
  EXPECT_FALSE(state->actionError()->isEmpty());
  // Still two: a refusal leaves the list as it was. The revoking mark is lifted on failure too, or
  // no further revocation could start.
  EXPECT_EQ(f.countOf("GET", kConnections), 2);
  EXPECT_FALSE(state->revokingConnectionId().has_value());
}

TEST(McpConnectionPanelState, ARevocationThatEndsAfterThePanelWentTouchesNothing) {
  PanelFixture f;
  auto state = f.makeState();
  ASSERT_TRUE(waitUntil([&] { return settled(*state); }));
  // Copied out of the state, so it remains valid when the state is destroyed further down with the
  // revocation unfinished.
  const McpGrantSnapshot snapshot = *state->grants()->snapshot();
  Gate gate;
  const QString revokePath = kConnections + QStringLiteral("/g1");
  f.fake.handleAsync("DELETE", revokePath,
                     [&gate](FakeService::Request) { return heldAnswer(&gate, jsonAnswer(200, "{}")); });
  auto running = state->revoke(snapshot, snapshot.connections[0]);
  ASSERT_TRUE(waitUntil([&] { return f.countOf("DELETE", revokePath) == 1; }));
  // The state goes between the sending of the DELETE and its answer. The task belongs to the test
  // and not to the state, so it can still be run to its end.
  state.reset();
  gate.open();
  runTask(std::move(running));
  // No refresh ran for the gone panel.
  EXPECT_EQ(f.countOf("GET", kConnections), 1);
  EXPECT_EQ(f.countOf("GET", QStringLiteral("/health")), 1);
}

TEST(McpConnectionPanelState, CopyAndConnectReportWhereTheyFailed) {
  PanelFixture f;
  const auto state = f.makeState();
  QStringList notices;
  // The state is also the context object, so the connection ends with it. Notices are checked
  // directly after each call, which works because copying and connecting finish before they
  // return.
  QObject::connect(state.get(), &McpConnectionPanelState::notice, state.get(),
                   [&notices](const QString& text) { notices.append(text); });
  const QString address = state->endpoints().address();
  const McpProvider& claude = mcpProviders()[0];
  const McpProvider& grok = mcpProviders()[2];

  state->copyAddress(address);
  EXPECT_EQ(f.clipboard.text_, address);
  EXPECT_EQ(notices, QStringList{QStringLiteral("MCP 주소를 복사했습니다.")});
  EXPECT_FALSE(state->copyingAddress().has_value());

  // Emptied so that the next check proves that connecting copies the address itself, and does not
  // merely find what copyAddress left there.
  f.clipboard.text_.clear();
  state->connectProvider(claude);
  EXPECT_EQ(f.clipboard.text_, address);
  EXPECT_EQ(f.launched, QList<QUrl>{claude.url});
  EXPECT_FALSE(state->providerError().has_value());
  EXPECT_FALSE(state->connectingProviderId().has_value());
  // A connect is confirmed by the page opening, not by a snack bar.
  EXPECT_EQ(notices.size(), 1);

  // The clipboard still works here, so the address is copied and only the opening fails. The
  // failure is kept with its provider, and its text points to the addresses shown below the row.
  f.opens = false;
  state->connectProvider(grok);
  EXPECT_EQ(state->providerFailure(), grok);
  EXPECT_EQ(state->providerError(),
            QStringLiteral("Grok 설정을 열지 못했습니다. 아래 주소를 브라우저에서 직접 열어 주세요."));

  f.clipboard.fails = true;
  state->connectProvider(claude);
  // Two attempts, Claude and then Grok. This third press adds none: copying comes first, and its
  // failure stops the page from being opened, which is also why the text speaks of the copy
  // although opening would fail too.
  EXPECT_EQ(f.launched.size(), 2);
  EXPECT_EQ(state->providerFailure(), claude);
  EXPECT_EQ(state->providerError(),
            QStringLiteral("MCP 주소를 복사하지 못했습니다. 아래 주소를 직접 복사한 뒤 Claude 설정을 여세요."));
  // A failed plain copy is reported as an action error, apart from the provider's error, and
  // refresh() clears it before returning.
  state->copyAddress(address);
  EXPECT_EQ(state->actionError(), QStringLiteral("MCP 주소를 복사하지 못했습니다. 클립보드 권한을 확인해 주세요."));
  state->refresh();
  EXPECT_FALSE(state->actionError().has_value());
}

// The zone is passed in, so the result does not depend on the machine. Nine hours ahead, 00:05
// becomes 09:05 on the same day; one hour behind, it becomes 23:05 on the day before, so the date
// must be converted along with the time.
TEST(McpConnectionPanelState, TimestampsAreLocalAndZeroPadded) {
  const QDateTime expiry(QDate(2025, 3, 7), QTime(0, 5), Qt::UTC);
  EXPECT_EQ(mcp_connection::formatTimestamp(expiry, QTimeZone(9 * 3600)), QStringLiteral("2025.03.07 09:05"));
  EXPECT_EQ(mcp_connection::formatTimestamp(expiry, QTimeZone(-1 * 3600)), QStringLiteral("2025.03.06 23:05"));
}

// Either condition is enough. Width 599 stacks and 600 does not; at a width of 2000, a text scale
// of 21/16 (1.3125) stacks and 20/16 (1.25) does not.
TEST(McpProviderRowLayout, ButtonsStackWhenNarrowOrLarge) {
  EXPECT_TRUE(McpProviderRow::stacksButton(599, 1.0));
  EXPECT_FALSE(McpProviderRow::stacksButton(600, 1.0));
  EXPECT_TRUE(McpProviderRow::stacksButton(2000, 21.0 / 16.0));
  EXPECT_FALSE(McpProviderRow::stacksButton(2000, 20.0 / 16.0));
  McpProviderRow row(mcpProviders()[0], false, true);
  row.setTextScale(1.0);
  // Shown before it is resized, because Qt holds back the resize events of a hidden widget until
  // it is shown, and the row's layout would not follow at once.
  row.show();
  row.resize(599, 80);
  EXPECT_TRUE(row.buttonStacked());
  row.resize(600, 80);
  EXPECT_FALSE(row.buttonStacked());
}

// The panel in a column that scrolls up and down, as the account page shows it.
class McpConnectionPanelView : public ::testing::Test {
 protected:
  // May be called several times in one test. Each call replaces the window and the panel but keeps
  // the fixture, so requests add up: every opening costs one more grant load and one more health
  // check.
  void open(Brightness brightness) {
    AppDesign::install(nullptr, AppDesign::theme(brightness));
    window_ = std::make_unique<QWidget>();
    AppDesign::install(window_.get(), AppDesign::theme(brightness));
    panel_ = new McpConnectionPanel(f_.config(), f_.clipboard, f_.launcher(), &lifecycle_);
    test_support::inScrollingColumn(window_.get(), panel_);
    window_->resize(kWidth, 1500);
    window_->show();
    // An ASSERT needs a void function, and a failure here leaves open() only, not the test that
    // called it.
    ASSERT_TRUE(waitUntil([this] { return settled(*panel_->state()); }));
    fitHeight();
    // A screenshot without a focus ring on whatever took the focus first.
    if (QWidget* focused = QApplication::focusWidget()) {
      focused->clearFocus();
    }
  }

  // The window as tall as the panel at its width, so that the picture shows all of it.
  void fitHeight() {
    // The panel's height depends on its width, so it is asked for at the width the window will
    // have. Call this again after anything that adds or removes a block.
    window_->resize(kWidth, panel_->heightForWidth(kWidth));
    QCoreApplication::processEvents();
  }

  // Looks a control up by its object name and gives null when there is none of that type. Changes
  // of the panel make its blocks anew, so look a control up again after a change instead of
  // keeping the pointer.
  template <typename T = QWidget>
  T* find(const QString& key) {
    return panel_->findChild<T*>(key);
  }

  static constexpr int kWidth = 720;

  PanelFixture f_;
  engine::AppLifecycle lifecycle_;
  // Declared after the fixture and the lifecycle and therefore destroyed before them, while what
  // the panel refers to still exists.
  std::unique_ptr<QWidget> window_;
  McpConnectionPanel* panel_ = nullptr;
};

TEST_F(McpConnectionPanelView, ShowsGrantsAndRevokesThroughTheQuestion) {
  for (const Brightness brightness : {Brightness::Light, Brightness::Dark}) {
    open(brightness);
    EXPECT_EQ(find<QLabel>(QStringLiteral("settings-mcp-health-status"))->text(), QStringLiteral("서버 연결 가능"));
    const auto* expiry = find<QLabel>(QStringLiteral("settings-mcp-connection-expiry-g1"));
    ASSERT_NE(expiry, nullptr);
    // Only year and month are compared, since the text is in the machine's local time and the day
    // may be the 6th or the 7th.
    EXPECT_TRUE(expiry->text().startsWith(QStringLiteral("만료: 2025.03.")));
    EXPECT_EQ(find<QAbstractButton>(QStringLiteral("mcp-connect-claude"))->accessibleName(),
              QStringLiteral("Claude MCP 연결"));
    test_support::saveScreenshot(
        window_.get(), QStringLiteral("mcp-connections-grants-") + (brightness == Brightness::Dark ? "dark" : "light"));
  }

  // The loop leaves the dark panel open, and the rest of the test works on that one.
  QTest::mouseClick(find<QAbstractButton>(QStringLiteral("settings-mcp-revoke-g1")), Qt::LeftButton);
  QDialog* question = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    question = panel_->findChild<QDialog*>(QStringLiteral("settings-mcp-revoke-dialog"));
    return question != nullptr && question->isVisible();
  }));
  QStringList texts;
  for (const QLabel* label : question->findChildren<QLabel*>()) {
    texts.append(label->text());
  }
  EXPECT_TRUE(
      texts.contains(QStringLiteral("Claude의 연결 권한을 해제합니다. 이 작업은 해당 외부 연결의 접근 권한을 "
                                    "서버에서 즉시 무효화합니다.")))
      << texts.join(u'|').toStdString();
  question->findChild<QPushButton*>(QStringLiteral("settings-mcp-revoke-confirm"))->click();
  ASSERT_TRUE(waitUntil([&] { return f_.countOf("DELETE", kConnections + QStringLiteral("/g1")) == 1; }));
  // Three list loads: one for each of the two openings, and one after the revocation.
  ASSERT_TRUE(waitUntil([&] { return f_.countOf("GET", kConnections) == 3; }));

  // Coming back to the app reloads the grants.
  lifecycle_.setState(engine::AppLifecycleState::Resumed);
  EXPECT_TRUE(waitUntil([&] { return f_.countOf("GET", kConnections) == 4; }));
}

TEST_F(McpConnectionPanelView, AProviderErrorShowsBothAddressesUnderItsRowOnly) {
  f_.fake.answerJson("GET", kConnections, 200, R"({"connections":[]})");
  f_.opens = false;
  for (const Brightness brightness : {Brightness::Light, Brightness::Dark}) {
    open(brightness);
    EXPECT_NE(find(QStringLiteral("settings-mcp-connections-empty")), nullptr);
    QTest::mouseClick(find<QAbstractButton>(QStringLiteral("mcp-connect-perplexity")), Qt::LeftButton);
    QWidget* error = find(QStringLiteral("mcp-provider-error-perplexity"));
    ASSERT_NE(error, nullptr);
    // Widgets added to a shown panel appear with the next turn of the loop.
    ASSERT_TRUE(waitUntil([&] { return error->isVisible(); }));
    // The error block has made the panel taller, so the window is fitted again before the picture
    // is taken.
    fitHeight();
    QStringList texts;
    for (const QLabel* label : error->findChildren<QLabel*>()) {
      texts.append(label->text());
    }
    EXPECT_TRUE(texts.contains(panel_->state()->endpoints().address()));
    EXPECT_TRUE(texts.contains(mcpProviders()[3].url.toString()));
    EXPECT_NE(find(QStringLiteral("mcp-open-perplexity")), nullptr);
    // The pattern matches the error block of any provider, so a size of one proves that no other
    // row shows the failure.
    EXPECT_EQ(panel_->findChildren<QWidget*>(QRegularExpression(QStringLiteral("^mcp-provider-error-"))).size(), 1);
    test_support::saveScreenshot(window_.get(), QStringLiteral("mcp-connections-provider-error-") +
                                                    (brightness == Brightness::Dark ? "dark" : "light"));
  }
  f_.opens = true;
  // The button inside the error block opens the page directly. With opening allowed again, the
  // block is gone as soon as the click returns.
  QTest::mouseClick(find<QAbstractButton>(QStringLiteral("mcp-open-perplexity")), Qt::LeftButton);
  EXPECT_EQ(find(QStringLiteral("mcp-provider-error-perplexity")), nullptr);

  QTest::mouseClick(find<QAbstractButton>(QStringLiteral("settings-mcp-copy-address")), Qt::LeftButton);
  EXPECT_EQ(panel_->findChild<SnackBar*>()->text(), QStringLiteral("MCP 주소를 복사했습니다."));
}

// Whatever widget has the keyboard, by its key; the how-to's toggle, which has
// none, by its section's.
QString focusedKey(const McpConnectionPanel* panel) {
  // Returns a readable text in every case: a fixed phrase when nothing has the keyboard, and the
  // class name for a widget without an object name. A failed comparison thus tells where the focus
  // went.
  const QWidget* focused = QApplication::focusWidget();
  if (focused == nullptr) {
    return QStringLiteral("(nothing)");
  }
  const auto* help = panel->findChild<CollapsibleSection*>(QStringLiteral("settings-mcp-setup-help"));
  if (help != nullptr && focused == help->toggle()) {
    return help->objectName();
  }
  return focused->objectName().isEmpty() ? QString::fromUtf8(focused->metaObject()->className())
                                         : focused->objectName();
}

TEST_F(McpConnectionPanelView, KeysKeepTheirControlWhileThePanelIsMadeAnew) {
  // Every change of the panel makes its blocks anew; a control pressed by key,
  // or merely focused when something else changes, keeps the keyboard.
  const auto press = [](Qt::Key key) { return [key] { QTest::keyClick(QApplication::focusWidget(), key); }; };
  const struct {
    const char* what;
    const char* key;
    bool launcherOpens;
    bool reloads;
    std::function<void()> act;
  } cases[] = {
      {"Space on the address copy", "settings-mcp-copy-address", true, false, press(Qt::Key_Space)},
      {"Space on the refresh, disabled while it checks", "settings-mcp-refresh", true, true, press(Qt::Key_Space)},
      {"Enter on a provider's connect", "mcp-connect-grok", true, false, press(Qt::Key_Return)},
      {"Space on a connect whose page cannot open", "mcp-connect-perplexity", false, false, press(Qt::Key_Space)},
      {"the app coming back while on a connect", "mcp-connect-claude", true, true,
       [this] { lifecycle_.setState(engine::AppLifecycleState::Resumed); }},
      {"Space on the grants' retry after their load failed", "settings-mcp-connections-retry", true, true,
       press(Qt::Key_Space)},
  };
  bool dark = false;
  // The theme is flipped before it is used, so the first case runs dark, the second light, and the
  // six cases share the themes evenly.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const QString key = QString::fromUtf8(c.key);
    f_.opens = c.launcherOpens;
    const bool retry = key == QStringLiteral("settings-mcp-connections-retry");
    // The retry button is there only after a failed load, hence the 500. The answer stays a 500,
    // so the press fails again and the button must come back with the focus. Other cases set the
    // 200 again, since the fixture is shared.
    f_.fake.answerJson("GET", kConnections, retry ? 500 : 200, retry ? QByteArray("{}") : kTwoGrants);
    open((dark = !dark) ? Brightness::Dark : Brightness::Light);
    window_->resize(700, window_->height());
    // Qt gives keyboard focus only within the active window, so without this the wait for the
    // focus below could run out.
    window_->activateWindow();
    QWidget* target = find(key);
    ASSERT_NE(target, nullptr);
    target->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == target; }));
    // Taken after the opening and before the action, since the earlier cases have already added to
    // this count.
    const qsizetype grantLoads = f_.countOf("GET", kConnections);
    c.act();
    if (c.reloads) {
      // Waits until the reload has reached the fake. Without this, the settled check below could
      // pass on the old load before the new one had begun.
      ASSERT_TRUE(waitUntil([&] { return f_.countOf("GET", kConnections) > grantLoads; }));
    }
    ASSERT_TRUE(waitUntil([&] { return settled(*panel_->state()); }));
    EXPECT_TRUE(waitUntil([&] { return focusedKey(panel_) == key; }))
        << "the keyboard is on " << focusedKey(panel_).toStdString();
    // Read anew, because the widget focused before the action may have been destroyed in the
    // rebuild. The same key on a hidden or disabled control would not be enough.
    QWidget* now = QApplication::focusWidget();
    EXPECT_TRUE(now != nullptr && now->isVisible() && now->isEnabled());
    if (!c.launcherOpens) {
      EXPECT_NE(find(QStringLiteral("mcp-provider-error-perplexity")), nullptr);
    }
  }
}

TEST_F(McpConnectionPanelView, TabGoesThroughThePanelInReadingOrderAlsoAfterARebuild) {
  // From top to bottom: the providers, the setup help, refresh and copy, then the revoke buttons
  // in the order of the grants. The help's entry is its section's name, as focusedKey() reports it
  // for the toggle.
  const QStringList reading{
      QStringLiteral("mcp-connect-claude"),     QStringLiteral("mcp-connect-chatgpt"),
      QStringLiteral("mcp-connect-grok"),       QStringLiteral("mcp-connect-perplexity"),
      QStringLiteral("mcp-connect-mistral"),    QStringLiteral("settings-mcp-setup-help"),
      QStringLiteral("settings-mcp-refresh"),   QStringLiteral("settings-mcp-copy-address"),
      QStringLiteral("settings-mcp-revoke-g1"), QStringLiteral("settings-mcp-revoke-g2"),
  };
  for (const Brightness brightness : {Brightness::Light, Brightness::Dark}) {
    open(brightness);
    window_->resize(700, window_->height());
    window_->activateWindow();
    // The three rounds run on the same panel, so the later ones check the tab order after its
    // controls have been made again.
    for (const char* after : {"shown", "refreshed", "resumed"}) {
      SCOPED_TRACE(after);
      if (std::string_view(after) == "refreshed") {
        QTest::keyClick(find(QStringLiteral("settings-mcp-refresh")), Qt::Key_Space);
      } else if (std::string_view(after) == "resumed") {
        // Away from the app and back, which reloads the grants.
        const int loads = f_.countOf("GET", kConnections);
        lifecycle_.setState(engine::AppLifecycleState::Hidden);
        lifecycle_.setState(engine::AppLifecycleState::Resumed);
        ASSERT_TRUE(waitUntil([&] { return f_.countOf("GET", kConnections) > loads; }));
      }
      ASSERT_TRUE(waitUntil([&] { return settled(*panel_->state()); }));
      // Controls made anew are shown from the event loop, as a key would come.
      ASSERT_TRUE(waitUntil([&] {
        return std::ranges::all_of(reading, [&](const QString& key) {
          const QWidget* control = find(key);
          return control != nullptr && control->isVisible();
        });
      }));
      QWidget* first = find(reading.front());
      first->setFocus(Qt::TabFocusReason);
      ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == first; }));
      // The list starts with the control already focused, so nine presses of Tab cover the ten
      // entries.
      QStringList forward{focusedKey(panel_)};
      while (forward.size() < reading.size()) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        forward << focusedKey(panel_);
      }
      EXPECT_EQ(forward.join(QStringLiteral(" > ")).toStdString(), reading.join(QStringLiteral(" > ")).toStdString());
      // Starts where the forward pass ended, on the last control. Each key found is put in front,
      // so the finished list reads from top to bottom and can be compared with the same expected
      // order.
      QStringList backward{focusedKey(panel_)};
      while (backward.size() < reading.size()) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        backward.prepend(focusedKey(panel_));
      }
      EXPECT_EQ(backward.join(QStringLiteral(" > ")).toStdString(), reading.join(QStringLiteral(" > ")).toStdString());
    }
  }
}

TEST_F(McpConnectionPanelView, AnActionErrorStandsOneGapBelowTheGrants) {
  for (const Brightness brightness : {Brightness::Light, Brightness::Dark}) {
    open(brightness);
    window_->resize(700, window_->height());
    // Stays set for the second theme as well; nothing in this test needs a working clipboard.
    f_.clipboard.fails = true;
    QTest::mouseClick(find<QAbstractButton>(QStringLiteral("settings-mcp-copy-address")), Qt::LeftButton);
    auto* error = find<QLabel>(QStringLiteral("settings-mcp-action-error"));
    ASSERT_TRUE(waitUntil([&] { return error->isVisible(); }));
    // The error line needs room of its own, so the height is measured again at the present width
    // before positions are compared.
    window_->resize(700, panel_->heightForWidth(700));
    QCoreApplication::processEvents();
    const QWidget* grants = find(QStringLiteral("settings-mcp-revoke-g2"))->parentWidget();
    // QRect::bottom() is top plus height minus one, hence the extra one. Grants from 100 with a
    // height of 50 have their bottom at 149; an error at 162 then gives 162 - 149 - 1 = 12. Both
    // geometries are relative to the parent, so the check needs the two to stay siblings.
    EXPECT_EQ(error->geometry().top() - grants->geometry().bottom() - 1, 12);
    EXPECT_EQ(error->text(), QStringLiteral("MCP 주소를 복사하지 못했습니다. 클립보드 권한을 확인해 주세요."));
  }
}

}  // namespace

#include "mcp_connection_panel_test.moc"
