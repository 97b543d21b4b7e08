/*
 * Tests the diary settings page from its state up to its dialogs. The state tests set the vault,
 * account and session flags of a shell by hand, then read the page's model or run its actions
 * against scripted API answers, often holding an answer back while the vault or account changes.
 * The view tests put the real widget over the same shell and check rows, editor lifetime and
 * locking. The dialog tests drive the choice rows by mouse and keyboard. A rule running through
 * them is that work begun for one vault, page or account generation must have no effect on the
 * next.
 */
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QTest>
#include <QVBoxLayout>

#include "app/common/detached.h"
#include "app/ui/app_design.h"
#include "app/ui/app_panel.h"
#include "app/ui/collapsible_section.h"
#include "app/ui/focus_ring.h"
#include "app/ui/theme_controls.h"
#include "app/account/organization_dialogs.h"
#include "app/account/workspace_writing_prompt_editor_view.h"
#include "app/shell/diary_settings_dialogs.h"
#include "app/shell/diary_settings_page_state.h"
#include "app/shell/diary_settings_page_view.h"
#include "app/shell/vault_registry.h"
#include "service_answers.h"
#include "shell_fixture.h"
#include "theme_shots.h"
#include "user_input.h"
#include "tests/access/local/child_processes.h"
#include "tests/access/local/mcp_fixture.h"

namespace shell_test {
namespace {

using namespace std::chrono_literals;
using test_support::runTask;
using test_support::waitUntil;
namespace answers = service_answers;

// One id for a local vault, one for a server vault, and a third that switchVault opens, so a
// switch always leads to an id different from the first two.
const QString kLocalId = QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e");
const QString kServerId = QStringLiteral("11111111-2222-4333-8444-555555555555");
const QString kSettingsOtherId = QStringLiteral("22222222-3333-4444-8555-666666666666");
// The message of the exception both local dialog callbacks throw once their vault is no longer the
// current one.
const QString kVaultChanged = QStringLiteral("보관함이 변경되었습니다.");

// The settings page's dialogs as the test answers them: the permission dialog
// answers `permission`; the local AI dialog stays open until close().
class ScriptedSettingsDialogs final : public QObject, public DiarySettingsDialogs {
  Q_OBJECT

 public:
  QCoro::Task<std::optional<QString>> chooseMcpPermission(std::optional<QString> selected) override {
    permissionAsked.push_back(selected);
    co_return permission;
  }
  QCoro::Task<void> showLocalMcp(DiaryLocalMcpDialogConfig config) override {
    // The config is stored before open is set, because the tests wait for open and then read
    // local.back().
    local.push_back(config);
    open = true;
    // The signal merely wakes the coroutine and the flag decides whether it ends, so a caller
    // awaiting this task stays suspended until close() has run.
    while (open) {
      co_await qCoro(this, &ScriptedSettingsDialogs::closed);
    }
  }
  QCoro::Task<void> showScheduleAutomation(ScheduleAutomationConfig config) override {
    automation.push_back(config);
    co_return;
  }
  void close() {
    // Cleared before the signal goes out: the waiting loop tests the flag when it wakes, and would
    // go back to waiting if it were still true.
    open = false;
    emit closed();
  }

  std::optional<QString> permission;
  std::vector<std::optional<QString>> permissionAsked;
  std::vector<DiaryLocalMcpDialogConfig> local;
  std::vector<ScheduleAutomationConfig> automation;
  bool open = false;

 signals:
  void closed();
};

// A shell whose vault and account the test sets by hand, and the settings
// page's state over it.
class SettingsPage : public ShellFixture {
 protected:
  void SetUp() override {
    // The base fixture is set up first and the page is built last, over the shell that make()
    // leaves in state. Tests needing a new shell repeat that order: reset the page, restart, then
    // makePage().
    ShellFixture::SetUp();
    makePage();
  }
  void makePage() {
    make();
    page = std::make_unique<DiarySettingsPageState>(
        *state, shown, [this](const RemoteAccount& account) { return state->login().forAccount(account.id); });
  }
  void TearDown() override {
    // The page was given a reference to the shell state, so it has to go before the base fixture
    // takes the shell down.
    page.reset();
    ShellFixture::TearDown();
  }

  DiaryAppState& shell() { return *state; }

  // Opens a vault as the open path leaves it, with the settings page shown.
  std::shared_ptr<FakeDiaryApi> openVault(bool server, const QString& id,
                                          const QString& accountScope = QStringLiteral("u1")) {
    // Each opening gets its own API object, so its call counts start at zero and calls from an
    // earlier vault cannot be mistaken for calls to this one.
    auto api = std::make_shared<FakeDiaryApi>();
    DiaryAppState& s = shell();
    s.api = api;
    s.loading = false;
    s.isAccountWorkspace = server;
    s.workspaceId = id;
    s.workspaceName = server ? QStringLiteral("팀 보관함") : QStringLiteral("내 일기");
    // Just a server vault belongs to an account. The default scope "u1" matches signIn()'s default
    // id, so using both with their defaults gives a server vault opened by its own account.
    s.workspaceAccountScope = server ? std::optional(accountScope) : std::nullopt;
    s.navigationScope = server ? vault_registry::remoteScope(service.origin().toString(), accountScope, id)
                               : vault_registry::localScope(id);
    // The generation goes up even when the same id is opened again. It is part of the writing
    // prompt key, so each opening leads to a new editor.
    ++s.openGeneration;
    s.page = ManagementPage::Settings;
    // Announced after all fields are set, so listeners never see the new vault with the old name,
    // scope or page.
    s.notifyChanged();
    return api;
  }
  // Calling this again with the same id still counts as a new account generation, which the tests
  // use to make earlier work stale without touching the vault.
  void signIn(const QString& id = QStringLiteral("u1")) {
    shell().session().setAccount(RemoteAccount{id, id + QStringLiteral("@example.com"), std::nullopt});
    shell().session().renew();
    shell().notifyChanged();
  }
  // What a vault switch leaves behind: another connection and open generation.
  void switchVault() { (void)openVault(shell().isAccountWorkspace, kSettingsOtherId); }

  // Created with the fixture and not in makePage(), so the recorded dialogs survive a restart
  // within a test; such tests compare with the count from before.
  std::shared_ptr<ScriptedSettingsDialogs> shown = std::make_shared<ScriptedSettingsDialogs>();
  std::unique_ptr<DiarySettingsPageState> page;
};

// One line of the rows table.
struct RowCase {
  const char* name;
  std::optional<bool> server;  // none: no vault open
  bool account = false;
  bool offline = false;
  bool busy = false;
  const char* accountId = "u1";
  // Expected.
  bool help = true;
  // From here to the end, the expected state of the rows.
  bool reader = false;
  const char* mcpTitle = "로컬 AI 연결";
  bool mcp = false;
  const char* prompt = nullptr;  // the unavailable subtitle; none: the editor
  bool automation = false;
  const char* automationSubtitle = nullptr;
  bool backup = false;
};

TEST_F(SettingsPage, RowsFollowTheVaultKindAndTheAccount) {
  // The last case is the finest distinction: u2 is signed in over a vault scoped to u1. The access
  // row stays enabled, while the writing prompt and the automation row ask for a login check.
  const RowCase cases[] = {
      {.name = "no vault", .server = std::nullopt, .prompt = "보관함 준비 중…"},
      {.name = "no vault, busy",
       .server = std::nullopt,
       .account = true,
       .busy = true,
       .help = false,
       .prompt = "보관함 준비 중…"},
      {.name = "local, signed out",
       .server = false,
       .reader = true,
       .mcp = true,
       .prompt = "서버 보관함에서 사용",
       .automation = true,
       .backup = true},
      {.name = "local, offline",
       .server = false,
       .account = true,
       .offline = true,
       .reader = true,
       .mcp = true,
       .prompt = "서버 보관함에서 사용",
       .automation = true,
       .backup = true},
      {.name = "server, verified",
       .server = true,
       .account = true,
       .reader = true,
       .mcpTitle = "AI 접근 권한",
       .mcp = true,
       .automation = true,
       .backup = true},
      {.name = "server, offline",
       .server = true,
       .account = true,
       .offline = true,
       .reader = true,
       .mcpTitle = "AI 접근 권한",
       .prompt = "로그인 확인 필요",
       .automationSubtitle = "로그인 확인 필요",
       .backup = true},
      {.name = "server, busy",
       .server = true,
       .account = true,
       .busy = true,
       .help = false,
       .reader = true,
       .mcpTitle = "AI 접근 권한",
       .prompt = "로그인 확인 필요",
       .automationSubtitle = "로그인 확인 필요",
       .backup = true},
      {.name = "server, signed out",
       .server = true,
       .reader = true,
       .mcpTitle = "AI 접근 권한",
       .prompt = "로그인 확인 필요",
       .automationSubtitle = "로그인 확인 필요",
       .backup = true},
      {.name = "server, another account",
       .server = true,
       .account = true,
       .accountId = "u2",
       .reader = true,
       .mcpTitle = "AI 접근 권한",
       .mcp = true,
       .prompt = "로그인 확인 필요",
       .automationSubtitle = "로그인 확인 필요",
       .backup = true},
  };
  for (const RowCase& c : cases) {
    SCOPED_TRACE(c.name);
    DiaryAppState& s = shell();
    // One shell serves the whole table, so the former case's vault and account are cleared first;
    // otherwise a case without them would inherit them.
    s.api.reset();
    s.loading = true;
    s.isAccountWorkspace = false;
    s.session().setAccount(std::nullopt);
    if (c.server) {
      (void)openVault(*c.server, *c.server ? kServerId : kLocalId);
    }
    if (c.account) {
      signIn(QString::fromLatin1(c.accountId));
    }
    s.session().setUnverified(c.offline);
    s.session().setBusy(c.busy);

    // Read after the session flags are set, since the result is a snapshot and would not follow
    // later changes.
    const DiarySettingsModel m = page->model();
    EXPECT_EQ(m.tutorial.enabled, c.help);
    EXPECT_EQ(m.account.enabled, c.help);
    EXPECT_EQ(m.reader.enabled, c.reader);
    EXPECT_EQ(m.mcpTitle, QString::fromUtf8(c.mcpTitle));
    EXPECT_EQ(m.mcp.enabled, c.mcp);
    // The editor key and the unavailable text exclude each other. The key is a compact JSON array
    // of a tag, the navigation scope, the account generation and the open generation, so a change
    // in one of them gives another key and with it another editor.
    if (c.prompt) {
      EXPECT_EQ(m.writingPromptKey, std::nullopt);
      EXPECT_EQ(m.writingPromptUnavailable, QString::fromUtf8(c.prompt));
    } else {
      EXPECT_EQ(m.writingPromptKey,
                QString::fromStdString(json::compact(Json::array(
                    {"writing-prompt", s.navigationScope->toStdString(), s.accountGeneration(), s.openGeneration}))));
    }
    EXPECT_EQ(m.scheduleAutomation.enabled, c.automation);
    EXPECT_EQ(m.scheduleAutomation.subtitle,
              c.automationSubtitle ? std::optional(QString::fromUtf8(c.automationSubtitle)) : std::nullopt);
    EXPECT_EQ(m.exportBundle.enabled, c.backup);
    EXPECT_EQ(m.importBundle.enabled, c.backup);
    // An ASSERT, because m.vault is dereferenced next and would be empty if the model disagreed
    // with the case.
    ASSERT_EQ(m.vault.has_value(), c.server.has_value());
    if (c.server) {
      EXPECT_EQ(m.vault->server, *c.server);
      EXPECT_EQ(m.vault->id, s.workspaceId);
    }
  }
}

TEST_F(SettingsPage, TheWritingPromptEditorAppliesNothingOnceTheVaultChanged) {
  signIn();
  (void)openVault(true, kServerId);
  const QString path = QStringLiteral("/v1/sync/workspaces/") + kServerId + QStringLiteral("/writing-prompt");
  service.answerJson("GET", path, 200,
                     answers::list("writingPrompt", answers::writingPrompt(kServerId, QStringLiteral("짧게"), 4)));
  // The editor asks for confirmation through this callback; answering yes at once keeps a dialog
  // from holding up the test.
  WorkspaceWritingPromptEditorState editor(
      [](ConfirmationRequest) -> QCoro::Task<std::optional<bool>> { co_return true; });
  const WorkspaceWritingPromptEditorState::Config config = page->writingPromptConfig();
  EXPECT_EQ(config.workspaceId, kServerId);
  EXPECT_EQ(config.workspaceName, QStringLiteral("팀 보관함"));
  // Setting the config starts the load, which ends in revision 4; that is the value the
  // interrupted save must leave in place.
  editor.setConfig(config);
  ASSERT_TRUE(waitUntil([&] { return !editor.loading(); }));
  ASSERT_EQ(editor.loaded()->revision, 4);

  // Leaving the page, or another account generation, makes it stale at once.
  shell().page = ManagementPage::Account;
  // The predicate is evaluated afresh at each call: it turns false with the page and true again
  // when the page returns, so a config is not spoiled for good by a visit elsewhere.
  EXPECT_FALSE(config.isCurrent());
  shell().page = ManagementPage::Settings;
  EXPECT_TRUE(config.isCurrent());

  // The answer takes 200 ms, which leaves the save in flight while the vault is switched below. It
  // carries revision 5, so applying it would be visible.
  FakeService::Answer slow;
  slow.delay = 200ms;
  slow.body = answers::list("writingPrompt", answers::writingPrompt(kServerId, QStringLiteral("길게"), 5));
  service.answer("PUT", path, slow);
  editor.setDraft(QStringLiteral("길게"));
  // The coroutine runs up to its first suspension when called, so saving() is already true here
  // before the event loop has turned.
  QCoro::Task<void> saving = editor.save();
  ASSERT_TRUE(editor.saving());
  switchVault();
  EXPECT_FALSE(config.isCurrent());
  runTask(std::move(saving));
  // The request did go out once, but its answer came after the switch: the editor stays at
  // revision 4 and reports no success.
  EXPECT_EQ(editor.loaded()->revision, 4);
  EXPECT_EQ(editor.successText(), std::nullopt);
  EXPECT_EQ(service.requestsTo("PUT", path).size(), 1);
}

TEST_F(SettingsPage, TheScheduleAutomationPredicateHoldsOnlyForTheVaultItWasMadeFor) {
  (void)openVault(false, kLocalId);
  // The predicate remembers the vault it was made for, and is later passed back to
  // openScheduleAutomation, which uses it to decide whether the dialog may still open.
  std::function<bool()> local = page->scheduleAutomationCurrent();
  EXPECT_TRUE(local());
  runTask(page->openScheduleAutomation(local));
  ASSERT_EQ(shown->automation.size(), 1u);
  EXPECT_EQ(shown->automation[0].workspaceId, kLocalId);
  EXPECT_EQ(shown->automation[0].api, shell().api);
  // The conditions are broken one at a time and restored, first the page and then loading, so each
  // false result has a single cause. The vault switch comes last because it cannot be undone.
  shell().page.reset();
  EXPECT_FALSE(local());
  shell().page = ManagementPage::Settings;
  shell().loading = true;
  EXPECT_FALSE(local());
  shell().loading = false;
  switchVault();
  EXPECT_FALSE(local());
  // A stale predicate opens nothing: the count stays at the one dialog from before.
  runTask(page->openScheduleAutomation(local));
  EXPECT_EQ(shown->automation.size(), 1u);

  signIn();
  (void)openVault(true, kServerId);
  std::function<bool()> server = page->scheduleAutomationCurrent();
  EXPECT_TRUE(server());
  shell().session().setUnverified(true);
  EXPECT_FALSE(server());
  shell().session().setUnverified(false);
  signIn();  // a new account generation
  EXPECT_FALSE(server());
  // The new sign-in spoils the old predicate but not the vault, so one made now holds. The scope
  // change that follows is different: with the vault belonging to u2, even a fresh predicate is
  // false.
  EXPECT_TRUE(page->scheduleAutomationCurrent()());
  shell().workspaceAccountScope = QStringLiteral("u2");
  EXPECT_FALSE(page->scheduleAutomationCurrent()());
}

TEST_F(SettingsPage, ReaderSettingsOpenAfterTheNextFrameUnlessSomethingElseIsShown) {
  std::vector<std::function<void()>> frames;
  // Replaces the page's wait for the next frame with a list, so the test decides when each delayed
  // action runs and can change the shell in between.
  page->setAfterNextFrame([&](std::function<void()> action) { frames.push_back(std::move(action)); });
  int requested = 0;
  QObject::connect(page.get(), &DiarySettingsPageState::readerSettingsRequested, page.get(), [&] { ++requested; });

  shell().page = ManagementPage::Settings;
  // Without a vault nothing is queued and the page is not closed, so the user is not left on an
  // empty screen.
  page->openReaderSettings();  // no vault open
  EXPECT_TRUE(frames.empty());
  EXPECT_EQ(shell().page, ManagementPage::Settings);

  (void)openVault(false, kLocalId);
  page->openReaderSettings();
  // The settings page closes at once, while the request for the reader settings waits for the
  // frame.
  EXPECT_EQ(shell().page, std::nullopt);
  ASSERT_EQ(frames.size(), 1u);
  frames[0]();
  EXPECT_EQ(requested, 1);

  // Three delayed actions whose conditions change before they run: another page is shown, the
  // login is visible, the vault is switched. Each is run, and the count must remain at 1.
  shell().page = ManagementPage::Settings;
  page->openReaderSettings();
  shell().page = ManagementPage::Account;
  frames[1]();
  shell().page.reset();
  page->openReaderSettings();
  shell().loginVisible = true;
  frames[2]();
  shell().loginVisible = false;
  page->openReaderSettings();
  // openVault() leaves the settings page shown, which alone would stop the action. Clearing the
  // page afterwards leaves the changed vault as the one reason for frames[3] to do nothing.
  switchVault();
  shell().page.reset();
  frames[3]();
  EXPECT_EQ(requested, 1);

  // The real wait: after the events already queued.
  auto real = std::make_unique<DiarySettingsPageState>(shell(), shown, nullptr);
  QObject::connect(real.get(), &DiarySettingsPageState::readerSettingsRequested, real.get(), [&] { ++requested; });
  // No hook is set on this second state, so the request must not come within the call itself but
  // from the event loop that waitUntil turns.
  real->openReaderSettings();
  EXPECT_EQ(requested, 1);
  ASSERT_TRUE(waitUntil([&] { return requested == 2; }));
}

TEST_F(SettingsPage, TheAccountRowOpensTheAccountPage) {
  // A busy session blocks the account row, so the page stays unset on the first try and opens on
  // the second.
  shell().session().setBusy(true);
  page->openAccount();
  EXPECT_EQ(shell().page, std::nullopt);
  shell().session().setBusy(false);
  page->openAccount();
  EXPECT_EQ(shell().page, ManagementPage::Account);
}

TEST_F(SettingsPage, BackupRowsShowTheirExportAndStayDisabledWhileItRuns) {
  auto api = openVault(false, kLocalId);
  files->queue(folder.file(QStringLiteral("backup.json")));
  // The task is kept rather than run to its end, so the model can be read while the API call is
  // held. The bundle is fetched before a path is asked for, which is why the file dialog has not
  // been called further down.
  QCoro::Task<void> exporting = page->exportBundle();
  ASSERT_TRUE(api->waitForHeld(QStringLiteral("exportBundle")));
  DiarySettingsModel busy = page->model();
  EXPECT_TRUE(busy.exportBusy);
  EXPECT_FALSE(busy.importBusy);
  EXPECT_FALSE(busy.exportBundle.enabled);
  EXPECT_FALSE(busy.importBundle.enabled);
  // A second start is ignored while one runs.
  runTask(page->importBundle());
  EXPECT_TRUE(files->calls().empty());

  // Releases the held call with a minimal bundle of the same vault; the export can then finish and
  // clear its busy mark.
  api->answer(QStringLiteral("exportBundle"),
              Json{{"format", "quillon-diary-v1"}, {"workspace", Json{{"id", kLocalId.toStdString()}}}});
  runTask(std::move(exporting));
  const DiarySettingsModel done = page->model();
  EXPECT_FALSE(done.exportBusy);
  EXPECT_TRUE(done.exportBundle.enabled);
  EXPECT_TRUE(done.importBundle.enabled);

  // A cancelled file dialog leaves no mark either.
  files->queue(std::nullopt);
  runTask(page->importBundle());
  EXPECT_FALSE(page->model().importBusy);
  EXPECT_TRUE(page->model().importBundle.enabled);
}

TEST_F(SettingsPage, ServerAccessAsksWithTheVaultsPermissionAndSendsOnlyAChoice) {
  signIn();
  // choice is what the dialog will answer, none meaning cancelled; selected is the permission the
  // dialog must be opened with. A permission that is missing or not text opens it with nothing
  // selected.
  struct Case {
    const char* name;
    Json state;
    std::optional<QString> choice;
    std::optional<QString> selected;
  };
  const Case cases[] = {
      {"cancel", Json{{"mcpPermission", "read"}}, std::nullopt, QStringLiteral("read")},
      {"no permission", Json::object(), std::nullopt, std::nullopt},
      {"not text", Json{{"mcpPermission", 2}}, std::nullopt, std::nullopt},
      {"choice", Json{{"mcpPermission", "disabled"}}, QStringLiteral("write"), QStringLiteral("disabled")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto api = openVault(true, kServerId);
    api->answerAlways(QStringLiteral("state"), c.state);
    api->answerAlways(QStringLiteral("setMcpPermission"), Json());
    // Set before configureMcp() runs, because the scripted dialog answers at once with whatever is
    // stored here.
    shown->permission = c.choice;
    shown->permissionAsked.clear();
    runTask(page->configureMcp());
    ASSERT_EQ(shown->permissionAsked.size(), 1u);
    EXPECT_EQ(shown->permissionAsked[0], c.selected);
    if (c.choice) {
      ASSERT_EQ(api->callCount(QStringLiteral("setMcpPermission")), 1);
      // The choice is sent as the one argument of the call, and that call is the last one the API
      // received.
      EXPECT_EQ(api->calls().back().args, Json::array({c.choice->toStdString()}));
    } else {
      EXPECT_EQ(api->callCount(QStringLiteral("setMcpPermission")), 0);
    }
    EXPECT_EQ(shell().feedbackText, std::nullopt);
  }
}

TEST_F(SettingsPage, ServerAccessFailuresShowTheirTextOnlyForTheCurrentVault) {
  signIn();
  auto api = openVault(true, kServerId);
  // For a server vault the failure's own text becomes the feedback, unlike a local vault, where a
  // fixed text is shown. The dialog must not open after the failure.
  api->failAlways(QStringLiteral("state"), QStringLiteral("network"), QStringLiteral("서버에 연결할 수 없습니다."));
  runTask(page->configureMcp());
  EXPECT_EQ(shell().feedbackText, QStringLiteral("서버에 연결할 수 없습니다."));
  EXPECT_TRUE(shown->permissionAsked.empty());

  // The vault changes while "state" is on its way: nothing is asked or said.
  shell().dismissFeedback();
  api = openVault(true, kServerId);
  QCoro::Task<void> configuring = page->configureMcp();
  ASSERT_TRUE(api->waitForHeld(QStringLiteral("state")));
  // The vault's id stays the same here and it is the account generation that moves on, which is
  // enough for the answer arriving next to be dropped without a dialog.
  signIn();
  api->answer(QStringLiteral("state"), Json{{"mcpPermission", "read"}});
  runTask(std::move(configuring));
  EXPECT_TRUE(shown->permissionAsked.empty());

  // Without a confirmed account nothing runs at all.
  shell().session().setUnverified(true);
  runTask(page->configureMcp());
  // The one call is that of the interrupted run above; the run with an unverified session adds
  // none and stays silent.
  EXPECT_EQ(api->callCount(QStringLiteral("state")), 1);
  EXPECT_EQ(shell().feedbackText, std::nullopt);
}

TEST_F(SettingsPage, LocalAccessAppliesTheStoredPortAndRefusesOneTheControllerWouldNot) {
  // What is stored for the vault and the port the controller must end up with. Nothing stored and
  // a missing member both mean 0, while a stored value of the wrong type or range is refused
  // instead of falling back to 0.
  struct Case {
    const char* name;
    std::optional<Json> stored;
    std::optional<int> port;  // none: refused
  };
  // The fraction is parsed from text so that it stays a floating number: 4123.0 equals a valid
  // port but is not an integer, and is refused. 65536 is one above the highest TCP port.
  const Case cases[] = {
      {"nothing stored", std::nullopt, 0},
      {"no member", Json::object(), 0},
      {"a port", Json{{"port", 4123}}, 4123},
      {"text", Json{{"port", "4123"}}, std::nullopt},
      {"a fraction", Json::parse("{\"port\":4123.0}"), std::nullopt},
      {"too large", Json{{"port", 65536}}, std::nullopt},
      {"negative", Json{{"port", -1}}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The page goes before the restart because it refers to the old shell; makePage() then builds
    // both anew for this case.
    page.reset();
    restart();
    makePage();
    auto api = openVault(false, kLocalId);
    api->answerAlways(QStringLiteral("state"), Json::object());
    if (c.stored) {
      storeState(vault_registry::localMcpSettingsScope(kLocalId), *c.stored);
    }
    // The dialogs object outlives the restarts and its list is not cleared, so a refused case is
    // told by the count not growing.
    const std::size_t shownBefore = shown->local.size();
    QCoro::Task<void> configuring = page->configureMcp();
    if (!c.port) {
      runTask(std::move(configuring));
      EXPECT_EQ(shown->local.size(), shownBefore);
      EXPECT_EQ(shell().feedbackText, DiarySettingsPageState::kLocalMcpFailure);
      continue;
    }
    // The state and the stored settings are fetched before the dialog opens, so the test waits for
    // the flag. The port must have been applied by then, as the dialog shows the controller as it
    // is.
    ASSERT_TRUE(waitUntil([&] { return shown->open; }));
    EXPECT_EQ(shell().localMcp().port(), *c.port);
    const DiaryLocalMcpDialogConfig& config = shown->local.back();
    EXPECT_EQ(config.controller, &shell().localMcp());
    // The API state is an empty object here, so a missing permission reaches the local dialog as
    // "disabled".
    EXPECT_EQ(config.mcpPermission, QStringLiteral("disabled"));
    EXPECT_EQ(config.workspaceName, QStringLiteral("내 일기"));
    // The dialog is closed before the task is awaited; the other way round, runTask would wait for
    // a dialog nobody closes.
    shown->close();
    runTask(std::move(configuring));
    EXPECT_EQ(shell().feedbackText, std::nullopt);
  }
}

TEST_F(SettingsPage, LocalAccessLeavesABusyControllersPortAlone) {
  auto api = openVault(false, kLocalId);
  api->answerAlways(QStringLiteral("state"), Json{{"mcpPermission", "write"}});
  storeState(vault_registry::localMcpSettingsScope(kLocalId), Json{{"port", 4123}});
  // The controller is closed before the page is asked to configure it. The stored 4123 must then
  // not be applied, so the port remains 0, yet the dialog still opens with the vault's permission.
  runTask(shell().localMcp().close());
  QCoro::Task<void> configuring = page->configureMcp();
  ASSERT_TRUE(waitUntil([&] { return shown->open; }));
  EXPECT_EQ(shell().localMcp().port(), 0);
  EXPECT_EQ(shown->local.back().mcpPermission, QStringLiteral("write"));
  shown->close();
  runTask(std::move(configuring));
}

TEST_F(SettingsPage, ARunningLocalServerKeepsItsPortWhenTheDialogOpens) {
  page.reset();
  restart();
  // The fixture's controller is put in place before makePage(), so that the shell made there takes
  // this one, whose server is a child process started by the test.
  localMcp = std::make_shared<DiaryLocalMcpController>(access_test::mcpFixtureControllerOptions());
  makePage();
  auto api = openVault(false, kLocalId);
  api->answerAlways(QStringLiteral("state"), Json{{"mcpPermission", "read"}});
  storeState(vault_registry::localMcpSettingsScope(kLocalId), Json{{"port", 4123}});
  DiaryLocalMcpController& controller = shell().localMcp();
  // The vault is selected and prepared before the start; a controller that never reached running
  // would make the port check below say nothing.
  runTask(controller.selectWorkspace(kLocalId));
  runTask(controller.prepare());
  {
    // The variable is set just around the start, when the child process takes over its
    // environment, and is put back at the end of the block.
    const access_test::ScopedEnv ready(access_test::kMcpFixtureVariable, QStringLiteral("ready"));
    runTask(controller.start());
  }
  ASSERT_EQ(controller.status(), DiaryLocalMcpStatus::running) << controller.error().value_or(QString()).toStdString();

  QCoro::Task<void> configuring = page->configureMcp();
  ASSERT_TRUE(waitUntil([&] { return shown->open; }));
  // A different port is stored for this vault, but a running server keeps the one it started with.
  EXPECT_EQ(controller.port(), 0);
  shown->close();
  runTask(std::move(configuring));
  EXPECT_EQ(shell().feedbackText, std::nullopt);
  runTask(controller.close());
  // Closing is followed by a wait for the child process to be gone, so it cannot show up in the
  // process list of a later test.
  EXPECT_TRUE(waitUntil([] { return access_test::childProcessIds().isEmpty(); }));
}

TEST_F(SettingsPage, LocalAccessCallbacksActOnlyForTheVaultTheDialogWasOpenedFor) {
  auto api = openVault(false, kLocalId);
  api->answerAlways(QStringLiteral("state"), Json{{"mcpPermission", "read"}});
  const QString scope = vault_registry::localMcpSettingsScope(kLocalId);
  QCoro::Task<void> configuring = page->configureMcp();
  ASSERT_TRUE(waitUntil([&] { return shown->open; }));
  // Copied, because its callbacks are called after the dialog has closed and the vault has
  // changed.
  const DiaryLocalMcpDialogConfig config = shown->local.back();
  EXPECT_TRUE(config.isCurrent());

  // The port callback writes to the store under this vault's scope, and the permission callback
  // calls the API with its value.
  runTask(config.onPortSaved(5000));
  EXPECT_EQ(stored(scope), (Json{{"port", 5000}}));
  api->answerAlways(QStringLiteral("setMcpPermission"), Json());
  runTask(config.onPermissionChanged(QStringLiteral("write")));
  EXPECT_EQ(api->calls().back().args, Json::array({"write"}));

  // A refusal while the dialog is open goes back to the dialog alone.
  api->failAlways(QStringLiteral("setMcpPermission"), QStringLiteral("storage"), QStringLiteral("거부"));
  // While the dialog is open the exception reaches the caller, which can show it in place, so the
  // shell's banner stays empty.
  EXPECT_THROW(runTask(config.onPermissionChanged(QStringLiteral("read"))), DiaryApiException);
  EXPECT_EQ(shell().feedbackText, std::nullopt);

  // After the dialog closed the banner says the old permission may remain.
  api->holdAgain(QStringLiteral("setMcpPermission"));
  // The call is held so that the dialog can close while it is on its way. The failure then still
  // throws, but since no dialog is left to show it, the banner has to speak as well.
  QCoro::Task<void> late = config.onPermissionChanged(QStringLiteral("disabled"));
  ASSERT_TRUE(api->waitForHeld(QStringLiteral("setMcpPermission")));
  shown->close();
  runTask(std::move(configuring));
  api->fail(QStringLiteral("setMcpPermission"), QStringLiteral("storage"), QStringLiteral("거부"));
  EXPECT_THROW(runTask(std::move(late)), DiaryApiException);
  EXPECT_EQ(shell().feedbackText, DiarySettingsPageState::kPermissionNotChanged);

  // Another vault: both callbacks refuse, and nothing reaches it or the store.
  shell().dismissFeedback();
  auto other = openVault(false, kSettingsOtherId);
  EXPECT_FALSE(config.isCurrent());
  // Counted before the refused callbacks run, so the comparison afterwards shows that they sent
  // nothing more to the old vault's API.
  const int sent = api->callCount(QStringLiteral("setMcpPermission"));
  try {
    // Refusing means throwing, not returning quietly; ADD_FAILURE catches a callback that returns
    // as if the port had been stored.
    runTask(config.onPortSaved(6000));
    ADD_FAILURE() << "the port was saved";
  } catch (const DiaryLocalMcpException& failure) {
    EXPECT_EQ(failure.message(), kVaultChanged);
  }
  try {
    runTask(config.onPermissionChanged(QStringLiteral("write")));
    ADD_FAILURE() << "the permission was sent";
  } catch (const DiaryLocalMcpException& failure) {
    EXPECT_EQ(failure.message(), kVaultChanged);
  }
  EXPECT_EQ(stored(scope), (Json{{"port", 5000}}));
  // Neither scope may change: the old vault keeps 5000, and the new one has nothing stored.
  EXPECT_EQ(stored(vault_registry::localMcpSettingsScope(kSettingsOtherId)), std::nullopt);
  EXPECT_EQ(api->callCount(QStringLiteral("setMcpPermission")), sent);
  EXPECT_TRUE(other->calls().empty());
  EXPECT_EQ(shell().feedbackText, std::nullopt);
}

TEST_F(SettingsPage, ALocalStateFailureShowsTheLocalText) {
  auto api = openVault(false, kLocalId);
  api->failAlways(QStringLiteral("state"), QStringLiteral("unavailable"), QStringLiteral("런타임 없음"));
  runTask(page->configureMcp());
  // The API's own text is replaced by the fixed local message, the same one a refused port gives.
  EXPECT_EQ(shell().feedbackText, DiarySettingsPageState::kLocalMcpFailure);
  EXPECT_TRUE(shown->local.empty());
}

// The page's view over the same shell, in a window of the page's width,
// scrolling up and down as the app's pages do.
class SettingsPageView : public SettingsPage {
 protected:
  DiarySettingsPage& show(Brightness brightness = Brightness::Light) {
    // A new window for each call, with the theme installed before the view is built, so the view's
    // widgets find their colours when they are made.
    window = std::make_unique<QWidget>();
    AppDesign::install(window.get(), AppDesign::theme(brightness));
    // The view is a plain pointer to a widget placed in the window. After window.reset() it must
    // not be used until show() has set it again.
    view = new DiarySettingsPage(
        page.get(), ThemeMode::System, [this](ThemeMode mode) { themes.push_back(mode); }, nullptr);
    test_support::inScrollingColumn(window.get(), view, QMargins(24, 24, 24, 24));
    window->resize(760, 1100);
    window->show();
    return *view;
  }
  void TearDown() override {
    // The window goes first: its view was built on the page state, which the base TearDown
    // destroys.
    window.reset();
    SettingsPage::TearDown();
  }
  template <typename T = QWidget>
  T* find(const QString& key) const {
    // Looks up a child by object name and gives null when there is none, which the tests use to
    // check that a row is absent.
    return view->findChild<T*>(key);
  }
  // The texts the row shows; rows made while the page is shown appear with
  // the next turn of the event loop.
  QStringList texts(const QString& key) const {
    QCoreApplication::processEvents();
    QStringList shown;
    for (QLabel* label : find<QWidget>(key)->findChildren<QLabel*>()) {
      // Asked relative to the window, so labels hidden inside a row are left out while the result
      // does not depend on the window being on screen.
      if (label->isVisibleTo(window.get())) {
        shown << label->text();
      }
    }
    return shown;
  }
  void answerPrompt(const QString& id) {
    // Answers the prompt request of one vault with revision 2. Tests that open two server vaults
    // register both, since the path contains the id.
    service.answerJson(
        "GET", QStringLiteral("/v1/sync/workspaces/") + id + QStringLiteral("/writing-prompt"), 200,
        answers::list("writingPrompt", answers::writingPrompt(id, QStringLiteral("근거 문서를 함께 적어 주세요."), 2)));
  }

  std::unique_ptr<QWidget> window;
  DiarySettingsPage* view = nullptr;
  std::vector<ThemeMode> themes;
};

TEST_F(SettingsPageView, WithoutAVaultTheVaultRowsWaitAndTheAccountRowStillWorks) {
  // No vault is opened first, so this is the page as it stands while a vault is still on its way.
  show();
  EXPECT_FALSE(find(QStringLiteral("diary-settings-reader"))->isEnabled());
  EXPECT_FALSE(find(QStringLiteral("diary-settings-mcp"))->isEnabled());
  EXPECT_FALSE(find(QStringLiteral("diary-settings-export"))->isEnabled());
  EXPECT_FALSE(find(QStringLiteral("diary-settings-import"))->isEnabled());
  EXPECT_EQ(texts(QStringLiteral("diary-writing-prompt-unavailable")),
            (QStringList{QStringLiteral("문서 작성 지침"), QStringLiteral("보관함 준비 중…")}));
  EXPECT_EQ(texts(QStringLiteral("diary-settings-vault")), QStringList{QStringLiteral("보관함을 여는 중…")});
  EXPECT_TRUE(find(QStringLiteral("diary-settings-tutorial"))->isEnabled());

  QTest::mouseClick(find(QStringLiteral("diary-settings-account")), Qt::LeftButton);
  EXPECT_EQ(shell().page, ManagementPage::Account);
  // The chips are found by their label. Comparing the whole list below also shows that the click
  // reported the mode once.
  for (QPushButton* chip : view->findChildren<QPushButton*>()) {
    if (chip->text() == themeModeChipLabel(ThemeMode::Dark)) {
      chip->click();
    }
  }
  EXPECT_EQ(themes, std::vector<ThemeMode>{ThemeMode::Dark});
}

TEST_F(SettingsPageView, ALocalVaultShowsItsFactsAndHidesItsIdUntilAsked) {
  for (const Brightness brightness : {Brightness::Light, Brightness::Dark}) {
    (void)openVault(false, kLocalId);
    show(brightness);
    EXPECT_EQ(texts(QStringLiteral("diary-settings-mcp")), QStringList{QStringLiteral("로컬 AI 연결")});
    EXPECT_TRUE(find(QStringLiteral("diary-settings-mcp"))->isEnabled());
    EXPECT_TRUE(find(QStringLiteral("diary-settings-schedule-automation"))->isEnabled());
    EXPECT_EQ(texts(QStringLiteral("diary-writing-prompt-unavailable")).last(), QStringLiteral("서버 보관함에서 사용"));
    EXPECT_EQ(texts(QStringLiteral("diary-settings-vault")),
              (QStringList{QStringLiteral("내 일기"), QStringLiteral("이 기기에 보관")}));
    auto* id = find<QLabel>(QStringLiteral("diary-settings-vault-id"));
    EXPECT_EQ(id->text(), QStringLiteral("보관함 ID: ") + kLocalId);
    // Plain text keeps the label from reading its content as markup.
    EXPECT_EQ(id->textFormat(), Qt::PlainText);
    EXPECT_FALSE(id->isVisibleTo(window.get()));
    // The id label exists from the start and is merely hidden in the collapsed section, so its
    // text can be checked before the section is opened.
    find<CollapsibleSection>(QStringLiteral("diary-settings-vault-details"))->toggle()->click();
    EXPECT_TRUE(id->isVisibleTo(window.get()));
    test_support::saveScreenshot(
        window.get(), QStringLiteral("settings-local-") +
                          (brightness == Brightness::Dark ? QStringLiteral("dark") : QStringLiteral("light")));
    // Destroyed before the next round, so the view of the former theme does not react when the
    // vault is opened again.
    window.reset();
  }
}

TEST_F(SettingsPageView, TheWritingPromptEditorIsKeptUntilTheVaultOrAccountChanges) {
  signIn();
  answerPrompt(kServerId);
  answerPrompt(kSettingsOtherId);
  (void)openVault(true, kServerId);
  show();
  // A QPointer turns null when the widget is deleted, which is how the test later sees that the
  // replaced editor is really gone.
  QPointer<WorkspaceWritingPromptEditor> first = view->writingPromptEditor();
  ASSERT_TRUE(first);
  // The editor carries the model's key as its object name, so the view can tell whether the one it
  // has still belongs to the current key.
  EXPECT_EQ(first->objectName(), *page->model().writingPromptKey);
  EXPECT_EQ(find(QStringLiteral("diary-writing-prompt-unavailable")), nullptr);
  ASSERT_TRUE(waitUntil([&] { return !first->state()->loading(); }));
  first->state()->setDraft(QStringLiteral("초안"));

  // Unrelated changes of the shell keep the editor and its draft.
  shell().feedback(QStringLiteral("알림"));
  // The feedback notifies the view, but the key is unchanged, so the same widget stays and the
  // typed draft with it.
  EXPECT_EQ(view->writingPromptEditor(), first.data());
  EXPECT_EQ(first->state()->draft(), QStringLiteral("초안"));

  // Another vault makes a new one, for that vault.
  (void)openVault(true, kSettingsOtherId);
  // Checked against null first: if the old editor were already deleted, first.data() would be null
  // too, and a missing editor could not be told from a new one.
  ASSERT_NE(view->writingPromptEditor(), nullptr);
  EXPECT_NE(view->writingPromptEditor(), first.data());
  EXPECT_EQ(view->writingPromptEditor()->state()->config().workspaceId, kSettingsOtherId);
  EXPECT_TRUE(waitUntil([&] { return first.isNull(); }));

  // So does another account generation; going offline shows the row again.
  QPointer<WorkspaceWritingPromptEditor> second = view->writingPromptEditor();
  // The vault stays open as it is; the new account generation alone changes the key and replaces
  // the editor.
  signIn();
  EXPECT_NE(view->writingPromptEditor(), second.data());
  shell().session().setUnverified(true);
  shell().notifyChanged();
  // With the session unverified the key is gone, so the editor is removed and the row with its
  // reason takes its place.
  EXPECT_EQ(view->writingPromptEditor(), nullptr);
  EXPECT_EQ(texts(QStringLiteral("diary-writing-prompt-unavailable")).last(), QStringLiteral("로그인 확인 필요"));
  EXPECT_FALSE(find(QStringLiteral("diary-settings-mcp"))->isEnabled());
  EXPECT_EQ(texts(QStringLiteral("diary-settings-schedule-automation")).last(), QStringLiteral("로그인 확인 필요"));
}

TEST_F(SettingsPageView, TheWritingPromptEditorIsLockedWhileItsVaultIsNotCurrent) {
  // Another page shown keeps the editor's key but makes its vault no longer
  // current: saving and clearing wait, the draft stays, and coming back
  // unlocks them.
  signIn();
  answerPrompt(kServerId);
  for (const Brightness brightness : {Brightness::Light, Brightness::Dark}) {
    (void)openVault(true, kServerId);
    show(brightness);
    window->resize(700, 1100);
    WorkspaceWritingPromptEditor* editor = view->writingPromptEditor();
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(waitUntil([&] { return editor->state()->loaded() && !editor->state()->loading(); }));
    auto* field = editor->findChild<QPlainTextEdit*>(QStringLiteral("workspace-writing-prompt-field"));
    auto* save = editor->findChild<QPushButton*>(QStringLiteral("workspace-writing-prompt-save"));
    auto* clear = editor->findChild<QPushButton*>(QStringLiteral("workspace-writing-prompt-clear"));
    // Keyboard input needs an active window and a focused field, so both are arranged and waited
    // for before typing.
    window->activateWindow();
    field->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == field; }));
    // The cursor goes to the end of the loaded text first, so the typed characters are added to
    // it. The ampersand and the percent sign must stay ordinary text.
    QTest::keyClick(field, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(field, QStringLiteral(" &%1"));
    // Taken after typing, as the value that must survive the lock unchanged.
    const QString draft = editor->state()->draft();
    ASSERT_TRUE(save->isEnabled());
    ASSERT_TRUE(clear->isEnabled());

    // The page is not part of the editor's key, so this change locks the existing editor instead
    // of replacing it.
    shell().page = ManagementPage::Account;
    shell().notifyChanged();
    EXPECT_FALSE(save->isEnabled());
    EXPECT_FALSE(clear->isEnabled());
    EXPECT_TRUE(field->isReadOnly());
    // Tries the locked controls as a user would. Typing must not alter the draft, and Space on
    // either button must not send a request.
    QTest::keyClicks(field, QStringLiteral("x"));
    QTest::keyClick(save, Qt::Key_Space);
    QTest::keyClick(clear, Qt::Key_Space);
    EXPECT_EQ(editor->state()->draft(), draft);
    EXPECT_TRUE(
        service
            .requestsTo("PUT", QStringLiteral("/v1/sync/workspaces/") + kServerId + QStringLiteral("/writing-prompt"))
            .isEmpty());

    shell().page = ManagementPage::Settings;
    shell().notifyChanged();
    // The same widget as before, unlocked in place; a new one would have lost the draft.
    EXPECT_EQ(view->writingPromptEditor(), editor);
    EXPECT_TRUE(save->isEnabled());
    EXPECT_TRUE(clear->isEnabled());
    EXPECT_FALSE(field->isReadOnly());
    EXPECT_EQ(editor->state()->draft(), draft);
    window.reset();
  }
}

TEST_F(SettingsPageView, AServerVaultWithItsEditorInBothThemes) {
  signIn();
  answerPrompt(kServerId);
  for (const Brightness brightness : {Brightness::Light, Brightness::Dark}) {
    (void)openVault(true, kServerId);
    show(brightness);
    EXPECT_EQ(texts(QStringLiteral("diary-settings-mcp")), QStringList{QStringLiteral("AI 접근 권한")});
    EXPECT_EQ(texts(QStringLiteral("diary-settings-vault")),
              (QStringList{QStringLiteral("팀 보관함"), QStringLiteral("서버에 보관")}));
    // Loading must be over before the picture is taken, or it would show the waiting state instead
    // of the text.
    ASSERT_TRUE(waitUntil([&] { return !view->writingPromptEditor()->state()->loading(); }));
    test_support::processEventsFor(30ms);
    test_support::saveScreenshot(
        window.get(), QStringLiteral("settings-server-") +
                          (brightness == Brightness::Dark ? QStringLiteral("dark") : QStringLiteral("light")));
    window.reset();
  }
}

TEST(McpPermissionDialog, SelectsTheVaultsPermissionAndClosesOnlyWithAnotherOne) {
  // Opened once with no permission and once with "read", because a dialog without a current value
  // must not pretend that one is chosen.
  for (const std::optional<QString>& selected : {std::optional<QString>(), std::optional(QStringLiteral("read"))}) {
    QWidget parent;
    McpPermissionDialog dialog(selected, &parent);
    QStringList checked;
    for (QRadioButton* row : dialog.findChildren<QRadioButton*>()) {
      if (row->isChecked()) {
        checked << row->objectName();
      }
    }
    EXPECT_EQ(checked, selected ? QStringList{QStringLiteral("diary-mcp-permission-read")} : QStringList{});
    dialog.open();
    if (selected) {
      // Clicking the row that is already selected is not an answer, so the dialog stays open.
      dialog.findChild<QRadioButton*>(QStringLiteral("diary-mcp-permission-read"))->click();
      EXPECT_TRUE(dialog.isVisible());
    }
    // Another value both closes the dialog and becomes its choice, with no further button to
    // press.
    dialog.findChild<QRadioButton*>(QStringLiteral("diary-mcp-permission-write"))->click();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.choice(), QStringLiteral("write"));
  }
  QWidget parent;
  McpPermissionDialog cancelled(QStringLiteral("disabled"), &parent);
  cancelled.open();
  cancelled.findChild<QPushButton*>(QStringLiteral("diary-mcp-permission-cancel"))->click();
  EXPECT_FALSE(cancelled.isVisible());
  // Cancelling leaves the choice empty, not "disabled", so a caller can tell it from choosing the
  // current value.
  EXPECT_EQ(cancelled.choice(), std::nullopt);
}

// The keyboard looks through the choices without choosing: the arrows move
// the focus from row to row and the dialog stays open with no answer (the
// page sends the permission only on an answer); Space or Enter chooses the
// focused row.
TEST(McpPermissionDialog, ArrowsOnlyMoveTheFocusAndSpaceOrEnterChooses) {
  for (const Qt::Key choose : {Qt::Key_Space, Qt::Key_Return}) {
    QWidget parent;
    AppDesign::install(&parent, AppDesign::theme(Brightness::Light));
    parent.show();
    DiarySettingsDialogHost host(&parent, nullptr);
    // The outer optional says whether the dialog has ended at all, the inner one what it answered.
    // A cancelled dialog would thus give an outer value holding nothing.
    std::optional<std::optional<QString>> answer;
    // The pointers are passed as parameters and not captured: a coroutine keeps its parameters in
    // its own frame, whereas captures live in the lambda object and are lost with it.
    auto asking = [](DiarySettingsDialogHost* dialogs,
                     std::optional<std::optional<QString>>* out) -> QCoro::Task<void> {
      auto chosen = co_await dialogs->chooseMcpPermission(QStringLiteral("disabled"));
      *out = chosen;
    };
    detached::start(asking(&host, &answer));
    McpPermissionDialog* dialog = nullptr;
    ASSERT_TRUE(waitUntil([&] {
      dialog = parent.findChild<McpPermissionDialog*>();
      // Being visible is not enough, since key presses go to the active window.
      return dialog != nullptr && dialog->isVisible() && dialog->isActiveWindow();
    }));
    const auto row = [dialog](const char* value) {
      return dialog->findChild<QRadioButton*>(QStringLiteral("diary-mcp-permission-") + QLatin1String(value));
    };
    row("disabled")->setFocus(Qt::TabFocusReason);
    // With the rows in the order disabled, read, write, the focus goes to read, write, write,
    // read, write, read. The third Down stays on the last row; if the focus wrapped round, it
    // would not end on "read".
    for (const Qt::Key key : {Qt::Key_Down, Qt::Key_Down, Qt::Key_Down, Qt::Key_Up, Qt::Key_Right, Qt::Key_Left}) {
      ASSERT_TRUE(test_support::pressKey(key)) << key;
      test_support::processEventsFor(5ms);
      ASSERT_TRUE(dialog->isVisible()) << key;
    }
    EXPECT_EQ(answer, std::nullopt);
    // Focus and choice have parted by now: "disabled" is still checked while "read" has the focus.
    EXPECT_TRUE(row("disabled")->isChecked());
    EXPECT_TRUE(row("read")->hasFocus());
    EXPECT_TRUE(focus_ring::showsFocusRing(row("read")));
    ASSERT_TRUE(test_support::pressKey(choose));
    ASSERT_TRUE(waitUntil([&] { return answer.has_value(); })) << choose;
    EXPECT_EQ(*answer, QStringLiteral("read")) << choose;
    AppDesign::install(nullptr, AppDesign::theme());
  }
}

// The permission dialog as the app opens it, its title told as a heading,
// pictured in both themes (and so tried by the screen and input audits).
TEST(McpPermissionDialog, OpensUnderAHeadingAndIsPictured) {
  QWidget parent;
  parent.resize(700, 500);
  AppDesign::install(&parent, AppDesign::theme(Brightness::Light));
  parent.show();
  // Shared with the coroutine through its parameter, so the host lives as long as the dialog it is
  // waiting for.
  auto host = std::make_shared<DiarySettingsDialogHost>(&parent, nullptr);
  detached::start([](std::shared_ptr<DiarySettingsDialogHost> dialogs) -> QCoro::Task<void> {
    (void)co_await dialogs->chooseMcpPermission(QStringLiteral("read"));
  }(host));
  McpPermissionDialog* dialog = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    dialog = parent.findChild<McpPermissionDialog*>();
    return dialog != nullptr && dialog->isVisible();
  }));
  QStringList headings;
  for (QLabel* label : dialog->findChildren<QLabel*>()) {
    // The role is read through the accessibility interface, as a screen reader would, because a
    // label that merely looks like a heading would not be announced as one.
    if (QAccessible::queryAccessibleInterface(label)->role() == QAccessible::Heading) {
      headings << label->text();
    }
  }
  EXPECT_EQ(headings, QStringList{QStringLiteral("현재 보관함 AI 접근")});
  // Guarded, because the dialog may be deleted when it closes and the checks below must not touch
  // it then.
  const QPointer<McpPermissionDialog> open(dialog);
  for (const Brightness brightness : {Brightness::Light, Brightness::Dark}) {
    // The theme is changed under the open dialog, so both pictures show the same dialog and the
    // change must not close it.
    AppDesign::install(&parent, AppDesign::theme(brightness));
    test_support::processEventsFor(20ms);
    // The input audit tries each key on the pictured dialog; none may close it.
    ASSERT_TRUE(open != nullptr && open->isVisible());
    test_support::saveScreenshot(
        dialog, QStringLiteral("mcp-permission-dialog-read-") +
                    (brightness == Brightness::Dark ? QStringLiteral("dark") : QStringLiteral("light")));
  }
  ASSERT_TRUE(open != nullptr && open->isVisible());
  dialog->reject();
  // Deleted or merely hidden both count as closed.
  ASSERT_TRUE(waitUntil([&] { return open == nullptr || !open->isVisible(); }));
  AppDesign::install(nullptr, AppDesign::theme());
}

// Every group of choices of the app, opened as the app opens it over a window
// that has the kit's rules: no arrow key, alone or held with Shift, Ctrl or
// Alt, chooses a row or sends anything; the plain arrows move the focus along
// the group; Space chooses the focused row.
TEST(ChoiceGroups, NoArrowKeyChoosesAndSpaceChooses) {
  // The dialog and its rows as plain pointers, to be used while the dialog exists.
  struct Opened {
    QDialog* dialog = nullptr;
    QList<QRadioButton*> rows;
  };
  struct Group {
    const char* name;
    // Opens the group's dialog over `parent`; what it sends or answers goes
    // into `sent`.
    std::function<Opened(QWidget& parent, QStringList& sent)> open;
    // The row chosen when it opens (chosen by a click where it opens with none).
    int chosen;
  };
  // Waits for the dialog and collects its rows by name prefix, leaving out objects named with
  // "-name". ASSERT cannot be used in a function that returns a value, so the caller checks the
  // result for a missing dialog or row.
  const auto shown = [](QWidget& parent, const char* prefix) {
    Opened opened;
    EXPECT_TRUE(waitUntil([&] {
      opened.dialog = parent.findChild<QDialog*>();
      return opened.dialog != nullptr && opened.dialog->isVisible() && opened.dialog->isActiveWindow();
    }));
    for (QRadioButton* row : parent.findChildren<QRadioButton*>()) {
      if (row->objectName().startsWith(QLatin1String(prefix)) && !row->objectName().contains(u"-name")) {
        opened.rows.append(row);
      }
    }
    return opened;
  };
  // Outlives the dialogs, since the config holds just a raw pointer to it.
  auto controller = std::make_shared<DiaryLocalMcpController>();
  const Group groups[] = {
      {"the AI permission of a server vault",
       [&](QWidget& parent, QStringList& sent) {
         auto host = std::make_shared<DiarySettingsDialogHost>(&parent, nullptr);
         detached::start([](std::shared_ptr<DiarySettingsDialogHost> dialogs, QStringList* out) -> QCoro::Task<void> {
           auto chosen = co_await dialogs->chooseMcpPermission(QStringLiteral("read"));
           // A cancelled dialog adds nothing, so closing it at the end of a round does not look
           // like a sent choice.
           if (chosen) {
             out->append(*chosen);
           }
         }(host, &sent));
         return shown(parent, "diary-mcp-permission-");
       },
       1},
      {"the AI permission of a local vault",
       [&](QWidget& parent, QStringList& sent) {
         DiaryLocalMcpDialogConfig config;
         config.controller = controller.get();
         config.workspaceName = QStringLiteral("내 보관함");
         config.mcpPermission = QStringLiteral("read");
         config.isCurrent = [] { return true; };
         // Here the choice does not come as the dialog's answer but through this callback, while
         // the dialog is open; both routes end in the same list.
         config.onPermissionChanged = [&sent](QString permission) -> QCoro::Task<void> {
           sent.append(permission);
           co_return;
         };
         config.onPortSaved = [](int) -> QCoro::Task<void> { co_return; };
         auto host = std::make_shared<DiarySettingsDialogHost>(&parent, nullptr);
         detached::start([](std::shared_ptr<DiarySettingsDialogHost> dialogs,
                            DiaryLocalMcpDialogConfig shownConfig) -> QCoro::Task<void> {
           co_await dialogs->showLocalMcp(std::move(shownConfig));
         }(host, config));
         return shown(parent, "diary-local-mcp-permission-");
       },
       1},
      {"the vault moved into an organization",
       [&](QWidget& parent, QStringList& sent) {
         QList<SyncWorkspace> vaults;
         for (const QString& id : {QStringLiteral("v1"), QStringLiteral("v2"), QStringLiteral("v3")}) {
           SyncWorkspace vault;
           vault.id = id;
           vault.name = QStringLiteral("보관함 ") + id;
           vaults.append(vault);
         }
         OrganizationSummary organization;
         organization.id = QStringLiteral("o1");
         detached::start([](QWidget* over, OrganizationSummary into, QList<SyncWorkspace> list,
                            QStringList* out) -> QCoro::Task<void> {
           // This dialog gives its answer when it ends, so checking a row adds nothing to the list
           // by itself.
           auto chosen = co_await organization_dialogs::showPersonalWorkspaceDialog(over, false, into, list);
           if (chosen) {
             out->append(chosen->id);
           }
         }(&parent, organization, vaults, &sent));
         Opened opened = shown(parent, "organization-move-select-");
         // The dialog opens with no row chosen, so the middle one is clicked to give all groups
         // the same start. The count is tested first because rows[1] may be missing; the caller
         // then reports it.
         if (opened.rows.size() == 3) {
           QTest::mouseClick(opened.rows[1], Qt::LeftButton);
         }
         return opened;
       },
       1},
  };
  // The focus starts on row 1. The first seven steps hold a modifier and must leave it there. The
  // plain arrows then lead to 2, again 2 at the end, back to 1, and to 0, where the last Up from
  // the keypad stays: the focus does not wrap at either end.
  const struct {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    // The row that has the focus after it.
    int focused;
  } steps[] = {
      {Qt::Key_Down, Qt::ShiftModifier, 1},   {Qt::Key_Down, Qt::ControlModifier, 1},
      {Qt::Key_Down, Qt::AltModifier, 1},     {Qt::Key_Up, Qt::ShiftModifier, 1},
      {Qt::Key_Up, Qt::ControlModifier, 1},   {Qt::Key_Right, Qt::ShiftModifier, 1},
      {Qt::Key_Left, Qt::ControlModifier, 1}, {Qt::Key_Down, Qt::NoModifier, 2},
      {Qt::Key_Down, Qt::NoModifier, 2},      {Qt::Key_Up, Qt::NoModifier, 1},
      {Qt::Key_Left, Qt::NoModifier, 0},      {Qt::Key_Up, Qt::KeypadModifier, 0},
  };
  for (const Group& group : groups) {
    SCOPED_TRACE(group.name);
    QWidget parent;
    AppDesign::install(&parent, AppDesign::theme(Brightness::Light));
    parent.show();
    QStringList sent;
    const Opened opened = group.open(parent, sent);
    ASSERT_NE(opened.dialog, nullptr);
    ASSERT_EQ(opened.rows.size(), 3);
    // Watches for deletion, since a key that chose a row could close the dialog and free it during
    // the loop.
    const QPointer<QDialog> dialog(opened.dialog);
    // Lists all checked rows and not just the first, so that two rows checked at once, or none,
    // would fail the comparison as well.
    const auto chosenRows = [&] {
      QList<int> chosen;
      for (int i = 0; i < opened.rows.size(); ++i) {
        if (opened.rows[i]->isChecked()) {
          chosen.append(i);
        }
      }
      return chosen;
    };
    ASSERT_EQ(chosenRows(), QList<int>{group.chosen});
    opened.rows[group.chosen]->setFocus(Qt::TabFocusReason);
    for (const auto& step : steps) {
      ASSERT_TRUE(test_support::pressKey(step.key, step.modifiers)) << step.key;
      test_support::processEventsFor(5ms);
      // Tested before the rows are touched, because they are children of the dialog and would be
      // dangling if it had gone.
      ASSERT_TRUE(dialog != nullptr && dialog->isVisible()) << step.key << " " << step.modifiers.toInt();
      EXPECT_EQ(chosenRows(), QList<int>{group.chosen}) << step.key << " " << step.modifiers.toInt();
      EXPECT_TRUE(opened.rows[step.focused]->hasFocus()) << step.key << " " << step.modifiers.toInt();
    }
    // Up to this point the whole walk may have moved the focus but not sent anything.
    EXPECT_TRUE(sent.isEmpty()) << sent.join(u' ').toStdString();
    ASSERT_TRUE(test_support::pressKey(Qt::Key_Space));
    test_support::processEventsFor(5ms);
    // A group has answered either by sending its value or, where the answer waits for the dialog
    // to end, by having row 0 checked. The list is tested first: an answer may have closed the
    // dialog, and then the rows must not be read.
    EXPECT_TRUE(waitUntil([&] { return !sent.isEmpty() || chosenRows() == QList<int>{0}; }));
    if (dialog != nullptr) {
      dialog->close();
    }
    // The dialog must be closed before this round ends, because the parent window and the list its
    // callbacks write to are locals of the loop.
    ASSERT_TRUE(waitUntil([&] { return dialog == nullptr || !dialog->isVisible(); }));
    AppDesign::install(nullptr, AppDesign::theme());
  }
}

}  // namespace
}  // namespace shell_test

#include "diary_settings_page_test.moc"
