/*
 * Checks the account security panel in two layers: its state object against a fake HTTP service,
 * and the widget that shows that state, in a light and a dark theme. A test stores answers on the
 * fake service, opens the state, runs an action to its end and then reads the gates, the texts and
 * the requests the service recorded. Time is a plain variable behind a callback and the timers are
 * fired by hand, so expiry and polling need no real waiting. Answers have to be stored before the
 * call that asks for them, because opening the state already loads the details.
 */
#include <memory>
#include <optional>

#include <QHelpEvent>
#include <QLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "billing_panel_fixture.h"
#include "account_service_fixture.h"
#include "app/ui/app_design.h"
#include "app/ui/app_icons.h"
#include "app/account/account_security_panel_state.h"
#include "app/account/account_security_panel_view.h"
#include "hostile_texts.h"
#include "icon_shapes.h"
#include "service_answers.h"
#include "test_support.h"

namespace {

using namespace std::chrono_literals;
using test_support::AccountServiceFixture;
using test_support::runTask;
using test_support::waitUntil;
namespace answers = service_answers;

// Fixed and in UTC, so that every offset in the tests is exact: addSecs(600) is 12:10 on any
// machine and in any time zone.
const QDateTime kPanelNow = QDateTime(QDate(2026, 12, 14), QTime(12, 0), Qt::UTC);

using billing_test::iso;

// The panel's state over the fake service, "now" on a clock the test moves.
struct SecurityFixture {
  // Starts with both gates open, two identities and ten minutes left in the window. A test that
  // needs something else calls answerDetails again before open().
  SecurityFixture() { answerDetails(2, kPanelNow.addSecs(600)); }

  // Details with `identities` identities (kakao, then google) and the
  // re-authentication window ending at `until`.
  void answerDetails(int identities, std::optional<QDateTime> until, const QString& userId = QStringLiteral("u1"),
                     const QString& naverLabel = QStringLiteral("네이버")) {
    // With one identity the answer keeps just the one that accountDetails lists itself, so "last
    // login method" cases need no removal.
    Json details = answers::accountDetails(userId);
    if (identities > 1) {
      details["identities"].push_back(
          answers::identity(QStringLiteral("i2"), QStringLiteral("google"), QStringLiteral("Google")));
    }
    // naver is added to the providers but not to the identities, which makes it the provider that
    // is still free to be linked.
    details["providers"].push_back(answers::provider(QStringLiteral("naver"), naverLabel));
    // A missing window is sent as JSON null, with the key still present.
    details["recentAuthenticationUntil"] = until ? Json(iso(*until).toStdString()) : Json(nullptr);
    account.fake.answerJson("GET", QStringLiteral("/v1/account"), 200, answers::text(details));
  }

  // Answers the poll of flow f1, the id that answerStart hands out. An empty error leaves the key
  // out instead of sending an empty text.
  void answerFlow(const QString& status, const QString& purpose, const QString& error = QString()) {
    Json flow = answers::flow(status, purpose);
    if (!error.isEmpty()) {
      flow["error"] = error.toStdString();
    }
    account.fake.answerJson("GET", QStringLiteral("/v1/account/flows/f1"), 200, answers::text(flow));
  }

  // The flow expires 300 seconds after kPanelNow, whatever `now` is at the time. Re-authentication
  // and linking start on different paths, so the path is given by the test.
  void answerStart(const QString& path) {
    account.fake.answerJson(
        "POST", path, 200,
        answers::text(answers::authorization(account.fake.origin(), QStringLiteral("f1"), QStringLiteral("flowId"),
                                             iso(kPanelNow.addSecs(300)))));
  }

  // Creates the state and returns once its first load is over. The callbacks capture `this`, so
  // the fixture must stay where it is for as long as the state lives.
  void open() {
    state = std::make_unique<AccountSecurityPanelState>(
        account.service, QStringLiteral("u1"),
        [this](ConfirmationRequest request) -> QCoro::Task<std::optional<bool>> {
          // Keeps the question for the test to compare. The answer is read at this moment, so a
          // test sets it before it runs the action.
          asked.append(request);
          co_return answer;
        },
        [this] { return now; });
    // The details arrive asynchronously; without this wait the gates would be read before there is
    // anything to judge them by.
    ASSERT_TRUE(waitUntil([&] { return !state->loading(); }));
  }

  // `account` and `now` are declared before `state`, so the state, which was given the service and
  // reads the clock, is destroyed ahead of them.
  AccountServiceFixture account;
  QDateTime now = kPanelNow;
  std::unique_ptr<AccountSecurityPanelState> state;
  QList<ConfirmationRequest> asked;
  std::optional<bool> answer = true;
};

// Linking needs an open window; unlinking needs the window and a second identity. The tooltip has
// to name the condition that is missing.
TEST(AccountSecurityPanelState, UnlinkingNeedsTwoIdentitiesAndARecentConfirmation) {
  struct Case {
    int identities;
    std::optional<QDateTime> until;
    bool canUnlink;
    bool canLink;
    QString tooltip;
  };
  // A window that ended one second ago counts the same as none. In the last case both conditions
  // fail, and the tooltip names the last login method, since confirming oneself would not help
  // there.
  const QList<Case> cases{
      {1, kPanelNow.addSecs(600), false, true, QStringLiteral("마지막 로그인 방법은 해제할 수 없습니다.")},
      {2, kPanelNow.addSecs(600), true, true, QStringLiteral("연결 해제")},
      {2, std::nullopt, false, false, QStringLiteral("본인 확인 후 해제할 수 있습니다.")},
      {2, kPanelNow.addSecs(-1), false, false, QStringLiteral("본인 확인 후 해제할 수 있습니다.")},
      {1, std::nullopt, false, false, QStringLiteral("마지막 로그인 방법은 해제할 수 없습니다.")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.identities);
    SCOPED_TRACE(c.until ? iso(*c.until).toStdString() : "none");
    SecurityFixture f;
    f.answerDetails(c.identities, c.until);
    f.open();
    EXPECT_EQ(f.state->canUnlink(), c.canUnlink);
    EXPECT_EQ(f.state->canLink(), c.canLink);
    EXPECT_EQ(f.state->unlinkTooltip(), c.tooltip);
    // Confirming oneself stays possible outside the window.
    EXPECT_TRUE(f.state->idle());
    EXPECT_TRUE(f.state->offersReauthentication(QStringLiteral("kakao")));
  }
}

TEST(AccountSecurityPanelState, OnlyProvidersNotYetLinkedAreOffered) {
  SecurityFixture f;
  f.open();
  // kakao and google are linked; naver is not.
  const QList<AccountProvider> linkable = f.state->linkableProviders();
  // Ends the test on an empty list, because linkable[0] would then read past its end.
  ASSERT_EQ(linkable.size(), 1);
  EXPECT_EQ(linkable[0].id, QStringLiteral("naver"));
}

// The provider is checked before anything is sent, for both purposes, and the refusal leaves the
// state ready for another action.
TEST(AccountSecurityPanelState, AProviderTheAppCannotUseIsRefusedInKoreanBeforeAnyRequest) {
  SecurityFixture f;
  f.answerDetails(2, kPanelNow.addSecs(600));
  f.open();
  // Counted after open(), so the load of the details is not mistaken for a request of the flow.
  const qsizetype requests = f.account.fake.requests().size();
  for (const QString& purpose : {QStringLiteral("link"), QStringLiteral("reauth")}) {
    SCOPED_TRACE(purpose.toStdString());
    // The service may list providers this app has no sign-in road for.
    runTask(f.state->startFlow(QStringLiteral("github"), purpose));
    EXPECT_EQ(f.state->errorText(), QStringLiteral("지원하는 로그인 제공자여야 합니다."));
    EXPECT_FALSE(f.state->busy());
    EXPECT_TRUE(f.state->idle());
  }
  EXPECT_EQ(f.account.fake.requests().size(), requests);
}

TEST(AccountSecurityPanelState, TheEndOfTheWindowRedrawsWithoutAReload) {
  SecurityFixture f;
  f.answerDetails(2, kPanelNow.addSecs(90));
  f.open();
  ASSERT_TRUE(f.state->canUnlink());
  ASSERT_TRUE(f.state->windowTimer().isArmed());
  // The delay is the time left in the window: its end at 90 seconds less the present at 0.
  EXPECT_EQ(f.state->windowTimer().delay(), 90s);
  QSignalSpy redraws(f.state.get(), &AccountSecurityPanelState::changed);
  const qsizetype requests = f.account.fake.requests().size();
  // Firing the timer does not move the clock. The gates compare the window with `now`, so the
  // clock goes first; at exactly 90 seconds the window already counts as over.
  f.now = kPanelNow.addSecs(90);
  f.state->windowTimer().fire();
  // One redraw and no further request: the state already knows the end of the window and asks the
  // service nothing.
  EXPECT_EQ(redraws.size(), 1);
  EXPECT_FALSE(f.state->canUnlink());
  EXPECT_FALSE(f.state->canLink());
  EXPECT_EQ(f.account.fake.requests().size(), requests);
}

// startFlow posts the start, opens the page and makes the first poll itself; a pending answer then
// arms the timer for the next one.
TEST(AccountSecurityPanelState, AFlowIsOpenedInTheBrowserAndPolledUntilItEnds) {
  SecurityFixture f;
  f.open();
  f.answerStart(QStringLiteral("/v1/account/reauthenticate"));
  f.answerFlow(QStringLiteral("pending"), QStringLiteral("reauth"));
  runTask(f.state->startFlow(QStringLiteral("kakao"), QStringLiteral("reauth")));
  ASSERT_EQ(f.account.opened.size(), 1);
  EXPECT_EQ(f.account.opened[0].path(), QStringLiteral("/authorize/f1"));
  EXPECT_TRUE(f.state->busy());
  ASSERT_TRUE(f.state->flow());
  ASSERT_TRUE(f.state->pollTimer().isArmed());
  EXPECT_EQ(f.state->pollTimer().delay(), 2s);

  // The new answer has to be stored before the timer fires, because firing sends the poll.
  f.answerFlow(QStringLiteral("complete"), QStringLiteral("reauth"));
  f.state->pollTimer().fire();
  // Completion is followed by a reload of the details, so the flow being gone is not yet the end.
  ASSERT_TRUE(waitUntil([&] { return !f.state->flow() && !f.state->loading(); }));
  EXPECT_EQ(f.state->noticeText(), QStringLiteral("본인 확인이 완료되었습니다."));
  EXPECT_FALSE(f.state->busy());
  // One load from open() and one after the flow completed, which brings in the new window.
  EXPECT_EQ(f.account.fake.requestsTo("GET", QStringLiteral("/v1/account")).size(), 2);
}

// Each ending is reached by the first poll, which startFlow makes, so no case has to fire the
// timer.
TEST(AccountSecurityPanelState, FlowsEndOnMismatchFailureAndExpiry) {
  struct Case {
    const char* name;
    QString status;
    QString purpose;
    QString error;
    qint64 clockSeconds;  // where "now" stands at the poll
    QString text;
  };
  // In the first case the flow is complete, but for "link" while "reauth" was asked for, so it
  // must not count. An error code without words of its own gets the general text. The last case is
  // still pending at 300 seconds, exactly the expiry answerStart gives, and that instant already
  // counts as expired.
  const QList<Case> cases{
      {"another purpose", "complete", "link", "", 0, "요청한 인증과 다른 응답입니다. 다시 시작해 주세요."},
      {"denied", "failed", "reauth", "provider_denied", 0,
       "브라우저에서 인증이 취소되었습니다. 다시 시작할 수 있습니다."},
      {"unknown code", "failed", "reauth", "weird", 0,
       "인증을 완료하지 못했습니다. 연결하려는 계정과 기존 로그인 방법을 확인해 주세요."},
      {"expired", "pending", "reauth", "", 300, "인증 요청이 만료되었습니다. 다시 시작해 주세요."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SecurityFixture f;
    f.open();
    f.answerStart(QStringLiteral("/v1/account/reauthenticate"));
    f.answerFlow(c.status, c.purpose, c.error);
    // Moved before the start, since the first poll compares this clock with the fixed expiry.
    f.now = kPanelNow.addSecs(c.clockSeconds);
    runTask(f.state->startFlow(QStringLiteral("kakao"), QStringLiteral("reauth")));
    EXPECT_EQ(f.state->errorText(), c.text);
    EXPECT_FALSE(f.state->flow());
    // The refresh button and "본인 확인" are usable again.
    EXPECT_TRUE(f.state->idle());
    EXPECT_FALSE(f.state->pollTimer().isArmed());
  }
}

// 404 means the service does not accept the flow, so it is dropped. 503 says nothing about the
// flow, so it is kept for another try. Both show an error and release the panel.
TEST(AccountSecurityPanelState, PollFailuresEndTheFlowOnlyWhenTheServiceRefusedIt) {
  for (const int status : {404, 503}) {
    SCOPED_TRACE(status);
    SecurityFixture f;
    f.open();
    f.answerStart(QStringLiteral("/v1/account/identities/naver/link"));
    f.account.fake.answerJson("GET", QStringLiteral("/v1/account/flows/f1"), status, "{}");
    runTask(f.state->startFlow(QStringLiteral("naver"), QStringLiteral("link")));
    EXPECT_EQ(f.state->flow().has_value(), status == 503);
    EXPECT_FALSE(f.state->busy());
    ASSERT_TRUE(f.state->errorText());
    if (status == 503) {
      // "다시 확인" resumes polling the same flow.
      f.answerFlow(QStringLiteral("complete"), QStringLiteral("link"));
      // No new start is answered or needed: retry() polls f1 again, and the completion reloads the
      // details.
      runTask(f.state->retry());
      ASSERT_TRUE(waitUntil([&] { return !f.state->loading(); }));
      EXPECT_EQ(f.state->noticeText(), QStringLiteral("로그인 방법이 연결되었습니다."));
    }
  }
}

TEST(AccountSecurityPanelState, AFlowThatCannotOpenTheBrowserFails) {
  SecurityFixture f;
  f.open();
  f.account.browserOpens = false;
  f.answerStart(QStringLiteral("/v1/account/reauthenticate"));
  runTask(f.state->startFlow(QStringLiteral("kakao"), QStringLiteral("reauth")));
  EXPECT_EQ(f.state->errorText(), QStringLiteral("인증 페이지를 열지 못했습니다. 다시 시도해 주세요."));
  EXPECT_TRUE(f.state->idle());
  // The start itself succeeded, but with no page open there is nothing to wait for, so the flow is
  // not polled.
  EXPECT_TRUE(f.account.fake.requestsTo("GET", QStringLiteral("/v1/account/flows/f1")).isEmpty());
}

TEST(AccountSecurityPanelState, UnlinkAsksFirstThenReloads) {
  SecurityFixture f;
  f.open();
  // The second identity is the google one with id i2, which answerDetails puts behind kakao. It is
  // a copy, so it stays usable across the reloads below.
  const AccountIdentity google = f.state->details()->identities[1];
  f.answer = false;
  runTask(f.state->unlink(google));
  ASSERT_EQ(f.asked.size(), 1);
  EXPECT_EQ(f.asked[0].title, QStringLiteral("Google 연결 해제"));
  EXPECT_EQ(f.asked[0].text, QStringLiteral("Google로 더 이상 로그인할 수 없습니다."));
  // A declined question sends nothing and does not leave the panel busy.
  EXPECT_TRUE(f.account.fake.requestsTo("DELETE", QStringLiteral("/v1/account/identities/i2")).isEmpty());
  EXPECT_FALSE(f.state->busy());

  f.answer = true;
  f.account.fake.answerJson("DELETE", QStringLiteral("/v1/account/identities/i2"), 204, "");
  runTask(f.state->unlink(google));
  EXPECT_EQ(f.account.fake.requestsTo("DELETE", QStringLiteral("/v1/account/identities/i2")).size(), 1);
  ASSERT_TRUE(waitUntil([&] { return !f.state->loading(); }));
  EXPECT_EQ(f.state->noticeText(), QStringLiteral("Google 연결을 해제했습니다."));

  // The service's refusal arrives with its own text.
  f.account.fake.answerJson("DELETE", QStringLiteral("/v1/account/identities/i2"), 409,
                            R"({"error":{"code":"last_identity"}})");
  // The fake service still answers the details with both identities after the reload, so the same
  // one can be unlinked again to reach the refusal.
  runTask(f.state->unlink(google));
  EXPECT_EQ(f.state->errorText(),
            QStringLiteral("마지막 로그인 방법은 해제할 수 없습니다. 다른 방법을 먼저 연결해 주세요."));
  EXPECT_FALSE(f.state->busy());
}

// The state was opened for u1 but the answer belongs to u2. None of it may be shown, and the
// mismatch is reported once as a rejection.
TEST(AccountSecurityPanelState, DetailsOfAnotherAccountShowNoList) {
  SecurityFixture f;
  f.answerDetails(2, kPanelNow.addSecs(600), QStringLiteral("u2"));
  f.open();
  EXPECT_FALSE(f.state->details());
  EXPECT_EQ(f.state->errorText(), QStringLiteral("계정이 변경되었습니다. 로그인 상태를 다시 확인해 주세요."));
  EXPECT_EQ(f.account.rejections, 1);
}

// Two identities without a window: the unlink and link buttons exist but are disabled, while
// confirming and refreshing stay possible. The widgets are found by object names that end in the
// identity's or the provider's id.
TEST(AccountSecurityPanelView, ShowsIdentitiesLinksAndTheirGates) {
  for (const Brightness brightness : {Brightness::Light, Brightness::Dark}) {
    SecurityFixture f;
    f.answerDetails(2, std::nullopt);
    // In a column that scrolls up and down, as the account page shows it.
    QWidget window;
    AppDesign::install(&window, AppDesign::theme(brightness));
    auto* panel = new AccountSecurityPanel(
        f.account.service, QStringLiteral("u1"), [&f] { return f.now; }, nullptr);
    test_support::inScrollingColumn(&window, panel);
    window.resize(660, 500);
    window.show();
    ASSERT_TRUE(waitUntil([&] { return !panel->state()->loading(); }));
    // The buttons are waited for on their own, as the end of the load does not prove that the rows
    // have been built.
    ASSERT_TRUE(waitUntil([&] { return panel->findChild<QPushButton*>(QStringLiteral("account-unlink-i2")); }));
    // As tall as the panel at its width, so that the picture shows all of it.
    window.resize(660, panel->heightForWidth(660));
    // Lets the new size reach the layout before buttons are read and the picture is taken.
    QCoreApplication::processEvents();
    auto* unlink = panel->findChild<QPushButton*>(QStringLiteral("account-unlink-i2"));
    EXPECT_FALSE(unlink->isEnabled());
    EXPECT_EQ(unlink->toolTip(), QStringLiteral("본인 확인 후 해제할 수 있습니다."));
    auto* reauth = panel->findChild<QPushButton*>(QStringLiteral("account-reauth-kakao"));
    ASSERT_NE(reauth, nullptr);
    EXPECT_TRUE(reauth->isEnabled());
    // "본인 확인" carries the verified-user mark, 20 px.
    EXPECT_TRUE(test_support::showsIcon(reauth->icon(), AppIcon::VerifiedUser));
    EXPECT_EQ(reauth->iconSize(), QSize(20, 20));
    auto* link = panel->findChild<QPushButton*>(QStringLiteral("account-link-naver"));
    ASSERT_NE(link, nullptr);
    EXPECT_FALSE(link->isEnabled());
    // google is linked already, so it gets no link button at all rather than a disabled one.
    EXPECT_EQ(panel->findChild<QPushButton*>(QStringLiteral("account-link-google")), nullptr);
    EXPECT_TRUE(panel->findChild<QToolButton*>(QStringLiteral("account-security-refresh"))->isEnabled());
    const char* theme = brightness == Brightness::Dark ? "dark" : "light";
    test_support::saveScreenshot(&window, QStringLiteral("account-security-needs-confirmation-") + theme);
  }
}

// A provider's name comes from the service: however long, its link button stays
// inside the panel and ends its words with an ellipsis, the whole name in its
// tooltip.
TEST(AccountSecurityPanelView, ALinkButtonKeepsALongProviderNameInsideThePanel) {
  for (const Brightness brightness : {Brightness::Light, Brightness::Dark}) {
    for (const int width : {700, 960}) {
      SecurityFixture f;
      f.answerDetails(1, kPanelNow.addSecs(600), QStringLiteral("u1"), hostile_texts::screenText());
      QWidget window;
      AppDesign::install(&window, AppDesign::theme(brightness));
      auto* column = new QVBoxLayout(&window);
      auto* panel = new AccountSecurityPanel(
          f.account.service, QStringLiteral("u1"), [&f] { return f.now; }, &window);
      column->addWidget(panel);
      window.resize(width, 900);
      window.show();
      ASSERT_TRUE(waitUntil([&] { return panel->findChild<QPushButton*>(QStringLiteral("account-link-naver")); }));
      QCoreApplication::processEvents();
      auto* link = panel->findChild<QPushButton*>(QStringLiteral("account-link-naver"));
      // A layout whose minimum is wider than the window would have forced the window to grow, so
      // an unchanged width shows that the name did not push it.
      EXPECT_EQ(window.width(), width);
      EXPECT_LE(link->geometry().right(), link->parentWidget()->width()) << width;
      EXPECT_LE(panel->minimumSizeHint().width(), width) << width;
      // Sends the event that hovering would cause, so the tooltip comes up without moving the
      // mouse.
      QHelpEvent help(QEvent::ToolTip, QPoint(4, 4), link->mapToGlobal(QPoint(4, 4)));
      QCoreApplication::sendEvent(link, &help);
      // The run of 300 letters is part of the long name, so finding it whole shows that the
      // tooltip was not shortened along with the button.
      EXPECT_TRUE(QToolTip::text().contains(QString(300, u'a'))) << width;
      // The tooltip belongs to the application and not to the button, so it is taken down before
      // the window of this pass goes away.
      QToolTip::hideText();
    }
  }
}

}  // namespace
