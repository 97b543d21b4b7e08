/*
 * Drives the organizations page against a fake HTTP service, first as bare state and then as real
 * widgets. OrganizationFixture registers canned answers, and its open() builds the state, which
 * starts loading by itself, so an answer meant for the first load has to be set before open().
 * From there a test runs an action's coroutine with runTask, waits out the reload with settle(),
 * and compares the state's getters, the requests the fake received and the events written by the
 * callbacks. The widget tests skip open(): OrganizationScreen makes its own state over the same
 * fake.
 */
#include <memory>
#include <optional>

#include <QVBoxLayout>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include "account_service_fixture.h"
#include "app/ui/app_design.h"
#include "app/account/organization_screen_state.h"
#include "app/account/organization_screen_view.h"
#include "service_answers.h"
#include "test_support.h"

namespace {

using namespace std::chrono_literals;
using test_support::AccountServiceFixture;
using test_support::FakeService;
using test_support::runTask;
using test_support::waitUntil;
namespace answers = service_answers;

const QString kOrganizations = QStringLiteral("/v1/sync/organizations");
const QString kInvitations = QStringLiteral("/v1/sync/invitations");
const QString kWorkspaces = QStringLiteral("/v1/sync/workspaces");

// The organizations page's state over the fake service; its dialogs answered
// by the test, the shell's callbacks recorded.
OrganizationInvitation invitationWithId(const QString& id) {
  OrganizationInvitation invitation;
  invitation.id = id;
  return invitation;
}

OrganizationMember memberWithId(const QString& userId) {
  OrganizationMember member;
  member.userId = userId;
  return member;
}

struct OrganizationFixture {
  OrganizationFixture() {
    account.fake.answerJson(
        "GET", kOrganizations, 200,
        answers::list("organizations",
                      Json::array({answers::organization(QStringLiteral("o1")),
                                   answers::organization(QStringLiteral("o2"), QStringLiteral("viewer"))})));
    account.fake.answerJson("GET", kInvitations, 200, answers::list("invitations", Json::array()));
    // "w1" lies in "o1", while "p1" has no organization and so counts as a personal vault. The
    // tests rely on there being exactly one of each kind.
    answerWorkspaces({answers::workspaceIn(QStringLiteral("w1"), QStringLiteral("o1")),
                      answers::workspaceIn(QStringLiteral("p1"), QString())});
    account.fake.answerJson("GET", kOrganizations + QStringLiteral("/o1"), 200,
                            answers::text(answers::organizationDetail(QStringLiteral("o1"))));
  }

  // Calling this again in mid-test replaces the earlier list, which is how a test changes the
  // vaults behind the state's back.
  void answerWorkspaces(const Json& workspaces) {
    account.fake.answerJson("GET", kWorkspaces, 200, answers::list("workspaces", workspaces));
  }

  // Kept apart from the constructor so that a test can first replace an answer, for example with a
  // failure, and have the initial load meet it.
  void open() {
    OrganizationScreenState::Callbacks callbacks;
    callbacks.onOpenWorkspace = [this](SyncWorkspace workspace) -> QCoro::Task<void> {
      events << QStringLiteral("open ") + workspace.id;
      co_return;
    };
    callbacks.onOrganizationsChanged = [this](QList<OrganizationSummary> organizations) {
      events << QStringLiteral("organizations %1").arg(organizations.size());
    };
    callbacks.onOrganizationRevoked = [this](QString id) {
      events << QStringLiteral("revoked ") + id;
      // Notes how many catalogue requests had been made at the moment of the callback. Compared
      // with a count taken before the action, it shows whether the callback ran ahead of the
      // reload.
      revokedWhileRequests = account.fake.requestsTo("GET", kOrganizations).size();
    };
    OrganizationDialogs dialogs;
    // The dialogs read `name` and `yes` through `this` when they are asked, so a test may change
    // its answers after open().
    dialogs.createName = [this]() -> QCoro::Task<std::optional<QString>> { co_return name; };
    dialogs.confirmLeave = [this](OrganizationSummary) -> QCoro::Task<bool> { co_return yes; };
    dialogs.confirmRemove = [this](OrganizationMember, OrganizationSummary) -> QCoro::Task<bool> { co_return yes; };
    dialogs.choosePersonal = [this](bool, OrganizationSummary,
                                    QList<SyncWorkspace> vaults) -> QCoro::Task<std::optional<SyncWorkspace>> {
      // Picks the first vault offered, which is "p1" with the fixture's answers, and gives no
      // value when there is nothing to pick.
      co_return vaults.isEmpty() ? std::nullopt : std::optional<SyncWorkspace>(vaults.first());
    };
    dialogs.confirmMove = [this](OrganizationSummary, SyncWorkspace) -> QCoro::Task<bool> { co_return yes; };
    state = std::make_unique<OrganizationScreenState>(account.service, RemoteAccount{QStringLiteral("u1"), {}, {}},
                                                      callbacks, dialogs);
    settle();
  }

  void settle() {
    // Waits for the catalogue alone; an organization's detail may still be on its way afterwards.
    // A failed ASSERT here leaves this helper but not the test that called it.
    ASSERT_TRUE(waitUntil([&] { return !state->catalog().pending(); }));
  }

  // Needs a selected organization, so call it after a successful load. It returns a copy, which a
  // later reload does not change.
  OrganizationSummary selected() { return *state->selectedOrganization(); }

  // Declared before `state`, which is built on account.service: members are destroyed in reverse
  // order, so the state goes while its service still exists.
  AccountServiceFixture account;
  std::unique_ptr<OrganizationScreenState> state;
  QStringList events;
  std::optional<QString> name = QStringLiteral("새 팀");
  bool yes = true;
  // -1 means that no revocation was reported, as a request count cannot be negative.
  qsizetype revokedWhileRequests = -1;
};

TEST(OrganizationRights, OwnersManageEditorsAndViewersLeave) {
  struct Case {
    const char* role;
    bool manage;
    bool leave;
  };
  // A role the app does not know (a newer service, a typo) gives no right at
  // all: neither managing nor leaving is offered for it.
  for (const Case& c : {Case{"owner", true, false}, Case{"editor", false, true}, Case{"viewer", false, true},
                        Case{"guest", false, false}, Case{"", false, false}, Case{"Owner", false, false},
                        Case{"viewer ", false, false}}) {
    // The role is compared exactly: "Owner" with a capital and "viewer " with a trailing space get
    // none of the five rights, just like "guest". The four managing rights go together, so one
    // `manage` flag stands for them.
    const organization_detail::Rights rights = organization_detail::rightsOf(QString::fromLatin1(c.role));
    EXPECT_EQ(rights.invite, c.manage) << c.role;
    EXPECT_EQ(rights.changeRoles, c.manage) << c.role;
    EXPECT_EQ(rights.removeMembers, c.manage) << c.role;
    EXPECT_EQ(rights.seeInvitations, c.manage) << c.role;
    EXPECT_EQ(rights.leave, c.leave) << c.role;
  }
  EXPECT_EQ(organization_detail::roleLabel(QStringLiteral("editor")), QStringLiteral("편집 가능"));
  // A role without a label of its own is shown as the service sent it.
  EXPECT_EQ(organization_detail::roleLabel(QStringLiteral("guest")), QStringLiteral("guest"));

  // A member is shown by display name, e-mail or id; the e-mail line only adds.
  OrganizationMember bare{QStringLiteral("u9"), QString(), std::nullopt, QStringLiteral("viewer")};
  // With an empty display name and no e-mail, the id is what is left to show.
  EXPECT_EQ(organization_detail::memberTitle(bare), QStringLiteral("u9"));
  OrganizationMember same{QStringLiteral("u8"), QStringLiteral("a@b.c"), QStringLiteral("a@b.c"),
                          QStringLiteral("viewer")};
  EXPECT_EQ(organization_detail::memberTitle(same), QStringLiteral("a@b.c"));
  EXPECT_EQ(organization_detail::memberEmailLine(same), std::nullopt);
}

TEST(OrganizationScreenState, LoadsTheCatalogueAndSelectsTheFirstOrganization) {
  OrganizationFixture f;
  f.open();
  ASSERT_TRUE(f.state->catalog().value);
  EXPECT_EQ(f.selected().id, QStringLiteral("o1"));
  EXPECT_EQ(f.state->organizationWorkspaces(QStringLiteral("o1")).size(), 1);
  EXPECT_EQ(f.state->personalWorkspaces().size(), 1);
  // The whole list is compared, so a second report for the same load would fail here too.
  EXPECT_EQ(f.events, QStringList{QStringLiteral("organizations 2")});
  EXPECT_EQ(f.account.fake.requestsTo("GET", kOrganizations).last().header("X-Korvid-Account"), "u1");

  f.state->select(QStringLiteral("o2"));
  EXPECT_EQ(f.selected().id, QStringLiteral("o2"));
  // The selected organization gone from a reloaded catalogue: the first shows.
  f.state->select(QStringLiteral("gone"));
  EXPECT_EQ(f.selected().id, QStringLiteral("o1"));
}

TEST(OrganizationScreenState, AFailedVaultListFailsTheCatalogueButStillReportsOrganizations) {
  OrganizationFixture f;
  // Set before open(), so the very first load has its vault list refused while organizations and
  // invitations still succeed.
  f.account.fake.answerJson("GET", kWorkspaces, 503, "{}");
  f.open();
  // The answer's body is "{}" and carries no `error` text, so the page falls back to a general
  // message for the failure.
  EXPECT_EQ(f.state->catalog().failure,
            QStringLiteral("서버에서 요청을 처리하지 못했습니다. 잠시 후 다시 시도해 주세요."));
  // settle() returned because the catalogue had stopped pending, by failing. The report of the
  // organizations is waited for on its own.
  ASSERT_TRUE(waitUntil([&] { return !f.events.isEmpty(); }));
  EXPECT_EQ(f.events, QStringList{QStringLiteral("organizations 2")});
  EXPECT_TRUE(f.state->invitations().value);
}

TEST(OrganizationScreenState, AnOvertakenLoadReportsNothing) {
  OrganizationFixture f;
  FakeService::Answer slow;
  // The delay keeps the first refresh unanswered when the second starts. The body lists one
  // organization instead of the fixture's two, so these loads read as "organizations 1".
  slow.delay = 150ms;
  slow.body = answers::list("organizations", Json::array({answers::organization()}));
  f.account.fake.answer("GET", kOrganizations, slow);
  f.open();
  // Drops the report of the initial load, leaving the two refreshes to be counted.
  f.events.clear();
  f.account.fake.answer("GET", kOrganizations, slow);
  f.state->refresh();
  f.state->refresh();
  f.settle();
  // The catalogue is settled once the latest load is in. Waiting 200 ms more, longer than the 150
  // ms delay, gives the overtaken load time to show up if it were going to report.
  test_support::processEventsFor(200ms);
  EXPECT_EQ(f.events, QStringList{QStringLiteral("organizations 1")});
}

TEST(OrganizationScreenState, ASecondActionWhileBusyIsDropped) {
  OrganizationFixture f;
  f.open();
  FakeService::Answer slow;
  slow.delay = 150ms;
  slow.body = answers::text(answers::invitation(QStringLiteral("i2"), QStringLiteral("o1")));
  f.account.fake.answer("POST", kOrganizations + QStringLiteral("/o1/invitations"), slow);
  // The coroutine runs up to its first wait as soon as it is called, so the state is already busy
  // on the next line although nothing has awaited the task.
  QCoro::Task<void> first = f.state->invite(f.selected(), QStringLiteral("a@b.c"));
  EXPECT_TRUE(f.state->busy());
  // Returns without a request while the invitation is out. The DELETE is looked for after the
  // first action has ended, so an action that was merely queued would be caught as well.
  runTask(f.state->cancelInvitation(f.selected(), invitationWithId(QStringLiteral("i1"))));
  runTask(std::move(first));
  EXPECT_TRUE(f.account.fake.requestsTo("DELETE", kOrganizations + QStringLiteral("/o1/invitations/i1")).isEmpty());
  EXPECT_EQ(f.account.fake.requestsTo("POST", kOrganizations + QStringLiteral("/o1/invitations")).size(), 1);
  EXPECT_FALSE(f.state->busy());
}

TEST(OrganizationScreenState, OwnChecksFailBeforeAnyRequest) {
  OrganizationFixture f;
  f.open();
  // Counts requests of every kind. The same number at the end covers the three refusals below
  // together.
  const qsizetype before = f.account.fake.requests().size();
  // A name that is present but empty, as from a dialog confirmed with nothing typed. A dialog that
  // gives no name at all would be std::nullopt.
  f.name = QString();
  runTask(f.state->createOrganization());
  EXPECT_EQ(f.state->actionError(), QStringLiteral("FormatException: 조직 이름 필요"));
  f.state->setInviteDraft(QStringLiteral("typed"));
  // The address comes from the argument, not from the draft: an empty argument is refused even
  // though the draft holds "typed".
  runTask(f.state->invite(f.selected(), QString()));
  EXPECT_EQ(f.state->actionError(), QStringLiteral("FormatException: 초대 이메일 필요"));
  // The typed address stays after a failure.
  EXPECT_EQ(f.state->inviteDraft(), QStringLiteral("typed"));
  // A member id that would change the request's path is refused, and said so.
  runTask(f.state->removeMember(
      f.selected(), OrganizationMember{QStringLiteral(".."), QString(), std::nullopt, QStringLiteral("editor")}));
  // ".." would turn /o1/members/.. into the path of "o1" itself, so a DELETE meant for a member
  // would address the organization.
  EXPECT_EQ(f.state->actionError(), QStringLiteral("안전한 식별자여야 합니다."));
  EXPECT_EQ(f.account.fake.requests().size(), before);
  f.state->dismissError();
  EXPECT_EQ(f.state->actionError(), std::nullopt);
}

TEST(OrganizationScreenState, CreatingAndAcceptingSelectTheirOrganization) {
  OrganizationFixture f;
  f.open();
  // The answer names "o2" while "o1" is the default selection, so finding "o2" selected afterwards
  // can only come from the action.
  f.account.fake.answerJson("POST", kOrganizations, 200, answers::text(answers::organization(QStringLiteral("o2"))));
  runTask(f.state->createOrganization());
  EXPECT_EQ(f.account.fake.requestsTo("POST", kOrganizations).last().body, R"({"name":"새 팀"})");
  // The selection is read after the reload has settled, so it also has to survive the new
  // catalogue.
  f.settle();
  EXPECT_EQ(f.selected().id, QStringLiteral("o2"));
  EXPECT_EQ(f.state->actionError(), std::nullopt);

  // Back to "o1" first; otherwise "o2" would still be selected from the creation and accepting
  // would prove nothing.
  f.state->select(QStringLiteral("o1"));
  f.account.fake.answerJson("POST", kInvitations + QStringLiteral("/i7/accept"), 200,
                            answers::text(answers::organization(QStringLiteral("o2"))));
  runTask(f.state->acceptInvitation(invitationWithId(QStringLiteral("i7"))));
  f.settle();
  EXPECT_EQ(f.selected().id, QStringLiteral("o2"));
}

TEST(OrganizationScreenState, OpeningAVaultListsAgainAndRefusesOneThatMoved) {
  OrganizationFixture f;
  f.open();
  // A copy, which goes stale once the service's answer changes below. That is the situation of a
  // user pressing a vault on a page loaded earlier.
  const SyncWorkspace w1 = f.state->organizationWorkspaces(QStringLiteral("o1")).first();
  runTask(f.state->openWorkspace(f.selected(), w1));
  EXPECT_EQ(f.events.last(), QStringLiteral("open w1"));

  // Moved out of the organization since the catalogue was loaded.
  f.answerWorkspaces(Json::array({answers::workspaceIn(QStringLiteral("w1"), QString())}));
  // The stale copy still places "w1" in "o1", but the fresh list calls it personal. The mismatch
  // ends the action with an error before the shell's callback is reached.
  runTask(f.state->openWorkspace(f.selected(), w1));
  EXPECT_EQ(f.state->actionError(), QStringLiteral("Bad state: 작업공간 조직 범위 변경됨 · 새로고침 필요"));
  EXPECT_EQ(f.events.last(), QStringLiteral("open w1"));
  // Still 1 from the first opening: the refused one added no event.
  EXPECT_EQ(f.events.count(QStringLiteral("open w1")), 1);
}

TEST(OrganizationScreenState, MovingAPersonalVaultSendsItsRevision) {
  OrganizationFixture f;
  f.open();
  f.account.fake.answerJson("POST", kWorkspaces + QStringLiteral("/p1/organization"), 200,
                            answers::text(answers::workspaceIn(QStringLiteral("p1"), QStringLiteral("o1"))));
  // The dialogs answer by themselves: the first personal vault, "p1", is chosen and the move
  // confirmed.
  runTask(f.state->movePersonalWorkspace(f.selected()));
  const FakeService::Request move =
      f.account.fake.requestsTo("POST", kWorkspaces + QStringLiteral("/p1/organization")).last();
  // If-Match makes the move conditional on the revision the page has seen, so a vault changed
  // meanwhile can be refused by the service instead of being moved blindly.
  EXPECT_EQ(move.header("If-Match"), "3");
  EXPECT_EQ(move.body, R"({"organizationId":"o1"})");
}

TEST(OrganizationScreenState, InvitingEmptiesTheDraftOnlyOnSuccess) {
  OrganizationFixture f;
  f.open();
  // Attached before the draft is first set, so the count of 0 below shows two things: neither
  // typing a draft nor a failed invitation announces a replacement.
  QSignalSpy replaced(f.state.get(), &OrganizationScreenState::inviteDraftReplaced);
  f.state->setInviteDraft(QStringLiteral("new@example.com"));
  f.account.fake.answerJson("POST", kOrganizations + QStringLiteral("/o1/invitations"), 422,
                            R"({"error":"이미 초대한 주소입니다."})");
  runTask(f.state->invite(f.selected(), QStringLiteral("new@example.com")));
  // This failure carries its own `error` text, which is shown as it stands instead of a general
  // message.
  EXPECT_EQ(f.state->actionError(), QStringLiteral("이미 초대한 주소입니다."));
  EXPECT_EQ(f.state->inviteDraft(), QStringLiteral("new@example.com"));
  EXPECT_EQ(replaced.size(), 0);

  f.account.fake.answerJson("POST", kOrganizations + QStringLiteral("/o1/invitations"), 200,
                            answers::text(answers::invitation(QStringLiteral("i2"), QStringLiteral("o1"))));
  runTask(f.state->invite(f.selected(), QStringLiteral("new@example.com")));
  EXPECT_EQ(f.state->inviteDraft(), QString());
  // One signal for the emptied draft. An input field that holds its own copy of the text needs
  // this to follow the state.
  EXPECT_EQ(replaced.size(), 1);
  EXPECT_EQ(f.state->actionError(), std::nullopt);
}

TEST(OrganizationScreenState, ARoleChangeReloadsOnlyTheDetail) {
  OrganizationFixture f;
  f.open();
  const OrganizationSummary o1 = f.selected();
  // open() waited for the catalogue, not for the detail, and the member is read from the detail's
  // value below.
  ASSERT_TRUE(waitUntil([&] { return !f.state->detailFor(o1).pending(); }));
  const qsizetype catalogues = f.account.fake.requestsTo("GET", kOrganizations).size();
  f.account.fake.answerJson("PATCH", kOrganizations + QStringLiteral("/o1/members/u2"), 200,
                            answers::text(answers::member(QStringLiteral("u2"), QStringLiteral("editor"))));
  const OrganizationMember u2 = f.state->detailFor(o1).value->members[1];
  runTask(f.state->changeMemberRole(o1, u2, QStringLiteral("editor")));
  EXPECT_EQ(f.account.fake.requestsTo("PATCH", kOrganizations + QStringLiteral("/o1/members/u2")).last().body,
            R"({"role":"editor"})");
  ASSERT_TRUE(waitUntil([&] { return !f.state->detailFor(o1).pending(); }));
  // One request for the first load and one after the role change. The catalogue's count stays as
  // it was, because a member's role in "o1" does not alter the list of organizations.
  EXPECT_EQ(f.account.fake.requestsTo("GET", kOrganizations + QStringLiteral("/o1")).size(), 2);
  EXPECT_EQ(f.account.fake.requestsTo("GET", kOrganizations).size(), catalogues);
}

TEST(OrganizationScreenState, LeavingTellsTheShellBeforeTheReload) {
  OrganizationFixture f;
  f.open();
  // "o2" is listed with the role "viewer", which may leave, and it is not the default selection.
  f.state->select(QStringLiteral("o2"));
  FakeService::Answer gone;
  gone.status = 204;
  // A 204 has no content, so leaving has to succeed without a JSON body to read.
  gone.body.clear();
  f.account.fake.answer("DELETE", kOrganizations + QStringLiteral("/o2/members/u1"), gone);
  const qsizetype catalogues = f.account.fake.requestsTo("GET", kOrganizations).size();
  // The question is declined first: without a confirmation no DELETE may go out.
  f.yes = false;
  runTask(f.state->leaveOrganization(f.selected(), memberWithId(QStringLiteral("u1"))));
  EXPECT_TRUE(f.account.fake.requestsTo("DELETE", kOrganizations + QStringLiteral("/o2/members/u1")).isEmpty());

  f.yes = true;
  runTask(f.state->leaveOrganization(f.selected(), memberWithId(QStringLiteral("u1"))));
  EXPECT_EQ(f.events.filter(QStringLiteral("revoked")), QStringList{QStringLiteral("revoked o2")});
  // Equal counts mean that no new catalogue request had been made when the shell was told, so it
  // hears of the loss before the page reloads.
  EXPECT_EQ(f.revokedWhileRequests, catalogues);
  f.settle();
  // The fake still lists "o2" after the reload, so the move to "o1" comes from leaving and not
  // from a shorter list.
  EXPECT_EQ(f.selected().id, QStringLiteral("o1"));
}

}  // namespace

namespace {

TEST(OrganizationScreenView, AnOwnerManagesOthersAndAViewerMayLeave) {
  for (const Brightness brightness : {Brightness::Light, Brightness::Dark}) {
    OrganizationFixture f;
    f.account.fake.answerJson("GET", kOrganizations + QStringLiteral("/o2"), 200, answers::text([] {
                                Json detail =
                                    answers::organizationDetail(QStringLiteral("o2"), QStringLiteral("viewer"));
                                // The page's user is "u1". Renaming the members puts that user in
                                // the second place and a stranger, "u0", in the first, so that
                                // both the own row and another's can be checked.
                                detail["members"][0]["userId"] = "u0";
                                detail["members"][1]["userId"] = "u1";
                                return detail;
                              }()));
    QWidget window;
    AppDesign::install(&window, AppDesign::theme(brightness));
    // The window owns the screen, and it is declared after the fixture, so it is destroyed first,
    // while the service the screen uses still exists.
    auto* screen = new OrganizationScreen(f.account.service, RemoteAccount{QStringLiteral("u1"), {}, {}},
                                          OrganizationScreenState::Callbacks{}, &window);
    // The screen follows the window, as it does on its page.
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(screen);
    window.resize(800, 900);
    window.show();
    // Tells whether a control exists in the widget tree, not whether it is visible. The false
    // checks below therefore mean that the control was not created at all.
    const auto shown = [&](const QString& key) { return screen->findChild<QWidget*>(key) != nullptr; };
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("organization-invite-email")); }));
    // The owner's view: invite form, role menu and removal on the other member
    // only, the pending invitations, no leaving.
    EXPECT_TRUE(shown(QStringLiteral("organization-role-o1-u2")));
    EXPECT_TRUE(shown(QStringLiteral("organization-remove-o1-u2")));
    EXPECT_FALSE(shown(QStringLiteral("organization-role-o1-u1")));
    EXPECT_TRUE(shown(QStringLiteral("organization-cancel-o1-i1")));
    EXPECT_FALSE(shown(QStringLiteral("organization-leave-o1")));
    // Enabled here, with the personal vault "p1" at hand to be moved.
    EXPECT_TRUE(screen->findChild<QPushButton*>(QStringLiteral("organization-move-personal-o1"))->isEnabled());
    const char* theme = brightness == Brightness::Dark ? "dark" : "light";
    // The rows settle their heights once laid out at the window's width.
    test_support::processEventsFor(std::chrono::milliseconds(50));
    test_support::saveScreenshot(&window, QStringLiteral("organization-owner-") + theme);

    screen->state()->select(QStringLiteral("o2"));
    // The leave button depends on the detail of "o2", which is requested separately, so its
    // arrival is awaited before looking for what must be missing.
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("organization-leave-o2")); }));
    EXPECT_FALSE(shown(QStringLiteral("organization-invite-email")));
    EXPECT_FALSE(shown(QStringLiteral("organization-remove-o2-u0")));
  }
}

namespace {

// The organizations page of user "u1" in a window that has the keyboard, with
// an invitation to "o1" answered.
void showInvitingScreen(OrganizationFixture& f, QWidget& window, OrganizationScreen*& screen) {
  f.account.fake.answerJson("POST", kOrganizations + QStringLiteral("/o1/invitations"), 200,
                            answers::text(answers::invitation(QStringLiteral("i2"), QStringLiteral("o1"))));
  // Handed back through the reference, since a function using ASSERT macros must return void.
  // Callers wrap the call in ASSERT_NO_FATAL_FAILURE to stop when it fails.
  screen = new OrganizationScreen(f.account.service, RemoteAccount{QStringLiteral("u1"), {}, {}},
                                  OrganizationScreenState::Callbacks{}, &window);
  window.resize(800, 900);
  screen->resize(800, 900);
  window.show();
  window.activateWindow();
  // Keyboard focus goes to widgets of the active window, and activation arrives through the event
  // loop, so it has to be awaited before a test sets focus.
  ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == &window; }));
}

}  // namespace

// The invite field is trimmed as the app trims outside text: a pasted byte order
// mark or a no-break space around the address is no part of it, and a field of
// nothing else is empty. Enter in the field invites as "초대" does.
TEST(OrganizationScreenView, TheInviteAddressIsTrimmedAsTheAppTrims) {
  OrganizationFixture f;
  QWidget window;
  OrganizationScreen* screen = nullptr;
  ASSERT_NO_FATAL_FAILURE(showInvitingScreen(f, window, screen));
  // The field is one line: a line separator comes in as a space.
  const struct {
    QString typed;
    QString shown;
    std::optional<QString> sent;
  } cases[] = {
      {QStringLiteral("\uFEFF"), QStringLiteral("\uFEFF"), std::nullopt},
      {QStringLiteral("\u00A0\u2028 \uFEFF"), QStringLiteral("\u00A0  \uFEFF"), std::nullopt},
      {QStringLiteral("\uFEFFnew@example.com\u00A0"), QStringLiteral("\uFEFFnew@example.com\u00A0"),
       QStringLiteral("new@example.com")},
      {QStringLiteral("a&b%1@example.com\r\n"), QStringLiteral("a&b%1@example.com "),
       QStringLiteral("a&b%1@example.com")},
  };
  for (const bool byEnter : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE((byEnter ? "Enter: " : "초대: ") + c.typed.toStdString());
      // A banner left by the case before would pass for this one's.
      screen->state()->dismissError();
      QLineEdit* email = nullptr;
      ASSERT_TRUE(waitUntil([&] {
        // The page is drawn anew at every change, so a pointer from the case before may be gone.
        // Waiting for the enabled field also waits until it can be typed into again.
        email = screen->findChild<QLineEdit*>(QStringLiteral("organization-invite-email"));
        return email != nullptr && email->isEnabled();
      }));
      // Both passes share one fake and its requests add up, so each case compares with the count
      // at its own start.
      const auto posted = f.account.fake.requestsTo("POST", kOrganizations + QStringLiteral("/o1/invitations")).size();
      email->setFocus(Qt::TabFocusReason);
      ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == email; }));
      // A refused case leaves its text in the field; with it selected, the new text replaces it
      // instead of being appended.
      email->selectAll();
      // Typed as one key that carries the text, as an input method or a paste does.
      QTest::sendKeyEvent(QTest::Click, QApplication::focusWidget(), Qt::Key_unknown, c.typed, Qt::NoModifier);
      ASSERT_EQ(email->text(), c.shown);
      if (byEnter) {
        QTest::keyClick(email, Qt::Key_Return);
      } else {
        auto* submit = screen->findChild<QPushButton*>(QStringLiteral("organization-invite-submit-o1"));
        ASSERT_NE(submit, nullptr);
        QTest::mouseClick(submit, Qt::LeftButton);
      }
      if (!c.sent) {
        ASSERT_TRUE(waitUntil([&] { return screen->state()->actionError().has_value(); }));
        EXPECT_EQ(screen->state()->actionError(), QStringLiteral("FormatException: 초대 이메일 필요"));
        EXPECT_EQ(f.account.fake.requestsTo("POST", kOrganizations + QStringLiteral("/o1/invitations")).size(), posted);
      } else {
        ASSERT_TRUE(waitUntil([&] {
          return f.account.fake.requestsTo("POST", kOrganizations + QStringLiteral("/o1/invitations")).size() > posted;
        }));
        const auto requests = f.account.fake.requestsTo("POST", kOrganizations + QStringLiteral("/o1/invitations"));
        // Exactly one more: Enter or the click must not send the invitation twice.
        EXPECT_EQ(requests.size(), posted + 1);
        const auto body = Json::parse(requests.last().body.toStdString());
        EXPECT_EQ(body["email"], c.sent->toStdString());
        // Sent: the field is emptied for the next address.
        ASSERT_TRUE(waitUntil([&] {
          // Looked up again at each poll, because sending redraws the page and the earlier `email`
          // pointer may no longer be valid.
          auto* field = screen->findChild<QLineEdit*>(QStringLiteral("organization-invite-email"));
          return !screen->state()->busy() && field != nullptr && field->text().isEmpty();
        }));
      }
    }
  }
}

// The page is drawn anew at every change: a control pressed from the keyboard
// keeps the focus through the action and the reload that follows.
TEST(OrganizationScreenView, TheKeyboardStaysOnTheControlThroughAnActionAndTheReload) {
  OrganizationFixture f;
  QWidget window;
  OrganizationScreen* screen = nullptr;
  ASSERT_NO_FATAL_FAILURE(showInvitingScreen(f, window, screen));
  QLineEdit* email = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    email = screen->findChild<QLineEdit*>(QStringLiteral("organization-invite-email"));
    return email != nullptr && email->isVisible();
  }));
  email->setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == email; }));
  QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("new@example.com"));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  const QString submitKey = QStringLiteral("organization-invite-submit-o1");
  // Compared by object name, not by pointer, since a redraw may put a new button with the same
  // name in place of the old one.
  ASSERT_EQ(QApplication::focusWidget()->objectName(), submitKey);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
  // The request alone is not enough: the action must also have ended and the button be back on the
  // page before the focus can be judged.
  ASSERT_TRUE(waitUntil([&] {
    return f.account.fake.requestsTo("POST", kOrganizations + QStringLiteral("/o1/invitations")).size() == 1 &&
           !screen->state()->busy() && screen->findChild<QWidget*>(submitKey) != nullptr;
  }));
  // The focus may return a little after the button does, so this polls too. The message is built
  // after the wait and names the widget that ended up with the focus.
  EXPECT_TRUE(waitUntil([&] {
    QWidget* focused = QApplication::focusWidget();
    return focused != nullptr && focused->objectName() == submitKey && focused->isVisible();
  })) << "the focus is on "
      << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "nothing");
}

}  // namespace
