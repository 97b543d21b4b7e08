/*
 * Drives the shell's state object without widgets, using the fixture's scripted catalogue, opener,
 * dialogs and service. The tests start a state, let it settle, then compare three things: what it
 * publishes, which opens reached the opener, and what was stored on disk. Slow or overlapping work
 * is staged by holding openers at a gate or leaving dialogs unanswered, and the open generation
 * decides whether a late result still counts. The tests cover the choice of the start vault,
 * failures and reopening, competing opens, the vault chooser, the tutorial and a backup import.
 */
#include <QRegularExpression>
#include <QSet>

#include "app/common/detached.h"

#include "app/shell/vault_registry.h"
#include "shell_fixture.h"

namespace shell_test {
namespace {

using test_support::runTask;
using test_support::waitUntil;

// The scope under which the vault registry is stored. The scope text is itself a JSON array, and
// the store derives the file name from it.
const QString kRegistry = QStringLiteral("[\"local-workspaces\"]");
// This id and the next are lowercase UUIDs, the form the opener demands; any other form is
// refused.
const QString kOtherId = QStringLiteral("0f3b0c1e-8a4d-4c2b-9e6f-1a2b3c4d5e6f");
const QString kThirdId = QStringLiteral("6c1d2e3f-4a5b-4c6d-8e7f-8091a2b3c4d5");

// Builds the scope of one local vault's navigation, for example
// ["local","0f3b0c1e-8a4d-4c2b-9e6f-1a2b3c4d5e6f"]. The id goes in unescaped, which is fine for a
// UUID.
QString localScope(const QString& id) { return QStringLiteral("[\"local\",\"%1\"]").arg(id); }

class DiaryAppStart : public ShellFixture {};

// Checks the order of preference: a usable last id from the registry, then the first catalogued
// vault, then the default vault.
TEST_F(DiaryAppStart, ChoosesTheStartVault) {
  // A row without a registry stores nothing, which differs from a registry without a usable last
  // id. In the row whose last id is the number 7, that value is ignored and the first of the two
  // catalogued vaults, kThirdId, is opened.
  struct Case {
    const char* name;
    std::optional<Json> registry;
    std::vector<Json> catalogue;
    QString id;
    QString title;
  };
  const std::vector<Case> cases = {
      {"nothing known: the default vault", std::nullopt, {}, kDefaultId, QStringLiteral("내 보관함")},
      {"the registry's last vault wins",
       Json{{"lastWorkspaceId", kOtherId.toStdString()},
            {"workspaces", Json::array({Json{{"id", kOtherId.toStdString()}, {"name", "둘째"}}})}},
       {Json{{"id", kThirdId.toStdString()}, {"name", "셋째"}}},
       kOtherId,
       QStringLiteral("둘째")},
      {"else the first catalogued vault",
       Json{{"lastWorkspaceId", 7}},
       {Json{{"id", kThirdId.toStdString()}, {"name", "셋째"}}, Json{{"id", kOtherId.toStdString()}, {"name", "둘째"}}},
       kThirdId,
       QStringLiteral("셋째")},
      // A last id the opener would refuse reads as none.
      {"a last id that is no vault id: the first catalogued vault",
       Json{{"lastWorkspaceId", "not-a-uuid"}},
       {Json{{"id", kThirdId.toStdString()}, {"name", "셋째"}}},
       kThirdId,
       QStringLiteral("셋째")},
      {"an empty last id: the default vault",
       Json{{"lastWorkspaceId", ""}},
       {},
       kDefaultId,
       QStringLiteral("내 보관함")},
      {"a last id in capitals: the default vault",
       Json{{"lastWorkspaceId", kOtherId.toUpper().toStdString()}},
       {},
       kDefaultId,
       QStringLiteral("내 보관함")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The rows share one fixture. The check for exactly one open holds on each turn only if the
    // earlier records are cleared here.
    restart();
    if (c.registry) {
      storeState(kRegistry, *c.registry);
    }
    catalogue = c.catalogue;
    auto& s = make();
    s.start();
    ASSERT_TRUE(settles());
    ASSERT_TRUE(s.api) << s.openError.value_or(QString()).toStdString();
    ASSERT_EQ(opens.size(), 1u);
    EXPECT_EQ(opens[0].id, c.id);
    EXPECT_EQ(opens[0].name, c.title);
    // The start may create the vault it opens, since on a new device the default one does not
    // exist yet.
    EXPECT_TRUE(opens[0].create);
    EXPECT_EQ(s.workspaceName, c.title);
    const auto registry = stored(kRegistry);
    ASSERT_TRUE(registry);
    // A successful start writes its choice back, even where the stored last id was unusable, so
    // the next start finds a valid one.
    EXPECT_EQ((*registry)["lastWorkspaceId"], c.id.toStdString());
    // The opened vault is the last entry of the list, whether it was added now or, as in the
    // second row, was already the only one.
    EXPECT_EQ((*registry)["workspaces"].back(), (Json{{"id", c.id.toStdString()}, {"name", c.title.toStdString()}}));
  }
}

// A failed listing stops the start before any vault is opened. Reopening takes the registry's last
// vault or the default one and does not need the list, so it works although the listing would
// still fail.
TEST_F(DiaryAppStart, ACatalogueFailureShowsTheFailureViewAndReopenListsNothingAgain) {
  catalogueFailure = QStringLiteral("기존 보관함 목록을 읽을 수 없습니다.");
  auto& s = make();
  s.start();
  ASSERT_TRUE(settles());
  EXPECT_FALSE(s.api);
  EXPECT_EQ(s.openError, QStringLiteral("기존 보관함 목록을 읽을 수 없습니다."));
  EXPECT_EQ(catalogueRuns, 1);

  s.reopen();
  ASSERT_TRUE(waitUntil([&] { return s.api != nullptr; }, std::chrono::seconds(20)));
  EXPECT_EQ(catalogueRuns, 1);
  EXPECT_EQ(opens.back().id, kDefaultId);
}

// An id of the wrong type makes the whole list invalid. The start ends before the opener is
// called, unlike text in a bad form, which reaches the opener and is refused there.
TEST_F(DiaryAppStart, ANonTextCataloguedIdFailsTheStart) {
  catalogue = {Json{{"id", 5}, {"name", "x"}}};
  auto& s = make();
  s.start();
  ASSERT_TRUE(settles());
  EXPECT_FALSE(s.api);
  EXPECT_EQ(s.openError, QStringLiteral("보관함 목록이 올바르지 않습니다."));
  EXPECT_TRUE(opens.empty());
}

// The catalogued id is text, so it gets as far as the opener, which rejects it as a misuse. That
// exception must end in the same failure view as an ordinary failure and must not escape the
// start.
TEST_F(DiaryAppStart, OpenerFailuresArgumentErrorsTooEndInTheFailureView) {
  catalogue = {Json{{"id", "not-a-uuid"}, {"name", "이상한 보관함"}}};
  auto& s = make();
  s.start();
  ASSERT_TRUE(settles());
  EXPECT_FALSE(s.api);
  // The misuse's English goes under the view's own words.
  EXPECT_EQ(s.openError, QStringLiteral("보관함을 열 수 없습니다."));
  EXPECT_TRUE(s.openErrorDetail.value_or(QString()).contains(QStringLiteral("must be a lowercase UUID.")))
      << s.openErrorDetail.value_or(QString()).toStdString();
  // "다시 열기" opens the registry's last vault, here none: the default one.
  s.reopen();
  ASSERT_TRUE(waitUntil([&] { return opens.size() == 2 && !s.loading; }));
  EXPECT_EQ(opens[1].id, kDefaultId);
  EXPECT_TRUE(s.api);
}

// A stored last id the opener would refuse is never opened, neither at the
// start nor by "다시 열기"; the stored registry keeps it until an open
// succeeds.
TEST_F(DiaryAppStart, ALastIdThatIsNoVaultIdIsNeverOpened) {
  // The extra note shows whether the registry is left whole, and not just its last id.
  storeState(kRegistry, Json{{"lastWorkspaceId", "not-a-uuid"}, {"note", 1}});
  // Makes the opener fail for a valid id too, so the registry can be examined after an open that
  // did not succeed.
  openFailure = QStringLiteral("보관함 폴더에 쓸 수 없습니다.");
  auto& s = make();
  s.start();
  ASSERT_TRUE(settles());
  EXPECT_FALSE(s.api);
  ASSERT_EQ(opens.size(), 1u);
  EXPECT_EQ(opens[0].id, kDefaultId);
  EXPECT_EQ(s.openError, openFailure);
  // A failed open writes nothing: the unusable id and the note are both still there.
  EXPECT_EQ(stored(kRegistry), (Json{{"lastWorkspaceId", "not-a-uuid"}, {"note", 1}}));

  openFailure.reset();
  s.reopen();
  ASSERT_TRUE(waitUntil([&] { return opens.size() == 2 && !s.loading; }));
  EXPECT_EQ(opens[1].id, kDefaultId);
  EXPECT_TRUE(s.api);
  EXPECT_EQ((*stored(kRegistry))["lastWorkspaceId"], kDefaultId.toStdString());
}

// A registry damaged on disk stops the start in Korean, never with the file's
// path, and "다시 열기" opens the vault and writes a new registry over the
// damaged one. The JSON reader's English goes under the view's own words.
TEST_F(DiaryAppStart, ADamagedRegistryIsReportedAndReopenReplacesIt) {
  // A well-formed state file up to the inside of a text value. The damage in the first two rows
  // therefore lies in the bytes that follow and not in the format or the scope.
  const QByteArray head = R"({"format":"quillon-diary-state-v1","scope":"[\"local-workspaces\"]","state":{"note":")";
  const QString unreadable = QStringLiteral("저장된 탐색·초안 상태를 읽을 수 없습니다.");
  struct Case {
    const char* name;
    QByteArray text;
    QString shown;
    bool detail;
  };
  // The byte FF cannot occur in UTF-8, and EA B0 is the start of a three-byte character whose last
  // byte is missing. Both are reported in the store's own words without a detail. The third row is
  // valid UTF-8 but fails in the JSON reader, whose message becomes the detail.
  const Case cases[] = {
      {"a byte that is not UTF-8", head + "\xff\"}}", unreadable, false},
      {"a character cut at the end", head + "\xea\xb0", unreadable, false},
      {"text that is not JSON", "{not json", QStringLiteral("보관함을 열 수 없습니다."), true},
  };
  for (const auto& [name, text, expected, detailed] : cases) {
    SCOPED_TRACE(name);
    restart();
    // The file is written straight to where the store keeps this scope, because saving through the
    // store could not produce damaged bytes.
    const QString folder = local() + QStringLiteral("/korvid/diary-state");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString path =
        folder + QLatin1Char('/') + diary_state_store::detail::key(kRegistry) + QStringLiteral(".json");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(text), text.size());
    // Closing flushes the bytes to disk before the state reads them.
    file.close();

    auto& s = make();
    s.start();
    ASSERT_TRUE(settles());
    EXPECT_FALSE(s.api);
    EXPECT_EQ(s.openError, expected);
    EXPECT_EQ(s.openErrorDetail.has_value(), detailed);
    // Joins both texts the user can see, so a path or an exception name is caught in either of
    // them.
    const QString shown = s.openError.value_or(QString()) + s.openErrorDetail.value_or(QString());
    EXPECT_FALSE(shown.contains(folder)) << shown.toStdString();
    EXPECT_FALSE(shown.contains(QStringLiteral("Exception"))) << shown.toStdString();

    s.reopen();
    ASSERT_TRUE(waitUntil([&] { return s.api != nullptr; }, std::chrono::seconds(20)))
        << s.openError.value_or(QString()).toStdString();
    EXPECT_EQ(opens.back().id, kDefaultId);
    const auto registry = stored(kRegistry);
    ASSERT_TRUE(registry);
    EXPECT_EQ((*registry)["lastWorkspaceId"], kDefaultId.toStdString());
  }
}

class DiaryAppOpen : public ShellFixture {
 protected:
  // Gives a state whose start has finished. Its default vault is the first connection, apis[0], so
  // the opens a test makes itself begin at index 1.
  DiaryAppState& started() {
    auto& s = make();
    s.start();
    EXPECT_TRUE(settles());
    return s;
  }
};

// Two opens overlap and are finished in reverse order. Connection 2, started last, is released
// first and shown; connection 1 is released afterwards and must be closed without replacing it.
TEST_F(DiaryAppOpen, AStaleOpenClosesItsConnectionAndOnlyTheLastIsShownAndRegistered) {
  auto& s = started();
  const auto first = apis[0];
  // From here on an opener records its connection and then waits at the gate until that index is
  // released.
  holdOpens = true;
  // Started detached, because waiting for an open that is held at the gate would block the test.
  detached::start(s.openLocal(kOtherId, QStringLiteral("둘째")));
  // The first of the two is inside its opener when the second starts.
  ASSERT_TRUE(waitUntil([&] { return apis.size() == 2; }));
  // The vault shown before is closed as soon as a new open begins, before the new one has
  // succeeded.
  EXPECT_EQ(first->closeCount(), 1);
  detached::start(s.openLocal(kThirdId, QStringLiteral("셋째")));
  ASSERT_TRUE(waitUntil([&] { return apis.size() == 3; }));
  gate->release(2);
  ASSERT_TRUE(waitUntil([&] { return s.api == apis[2]; }, std::chrono::seconds(20)));
  gate->release(1);
  ASSERT_TRUE(waitUntil([&] { return apis[1]->closeCount() == 1; }));
  EXPECT_EQ(s.workspaceName, QStringLiteral("셋째"));
  EXPECT_EQ(apis[2]->closeCount(), 0);
  const auto registry = stored(kRegistry);
  EXPECT_EQ((*registry)["lastWorkspaceId"], kThirdId.toStdString());
  // The overtaken vault must not enter the registry, neither as the last vault nor in the list.
  for (const Json& entry : (*registry)["workspaces"]) {
    EXPECT_NE(entry["id"], kOtherId.toStdString());
  }
}

// The mapping's tabs are turned into stored navigation: the tab's target, event e1, becomes the
// single entry of openTabs. The second open of the same vault finds that navigation and has no
// reason to ask again.
TEST_F(DiaryAppOpen, AsksForTheImportMappingOnlyWithoutStoredNavigation) {
  mapping = Json{{"navigation", {{"tabs", Json::array({Json{{"target", {{"unit", "event"}, {"id", "e1"}}}}})}}}};
  auto& s = started();
  EXPECT_EQ(apis[0]->callCount(QStringLiteral("getImportMapping")), 1);
  const auto saved = stored(localScope(kDefaultId));
  ASSERT_TRUE(saved);
  EXPECT_EQ((*saved)["openTabs"], Json::array({Json{{"unit", "event"}, {"id", "e1"}}}));
  ASSERT_TRUE(s.navigation);
  EXPECT_EQ((*s.navigation)["openTabs"], (*saved)["openTabs"]);

  runTask(s.openLocal(kDefaultId, QStringLiteral("내 보관함")), std::chrono::seconds(20));
  EXPECT_EQ(apis[1]->callCount(QStringLiteral("getImportMapping")), 0);
}

// The mapping answers, but its navigation is text and not an object. Nothing is saved, so the
// scope stays free for real navigation.
TEST_F(DiaryAppOpen, WithoutANavigationAnswerNothingIsSaved) {
  mapping = Json{{"navigation", "none"}};
  auto& s = started();
  EXPECT_EQ(apis[0]->callCount(QStringLiteral("getImportMapping")), 1);
  EXPECT_FALSE(s.navigation);
  EXPECT_FALSE(stored(localScope(kDefaultId)));
}

TEST_F(DiaryAppOpen, SavesNavigationOnlyForTheVaultStillOpen) {
  auto& s = started();
  // Taken while the default vault is open. The callback stays tied to that vault, which is what
  // the late call further down relies on.
  auto parameters = s.workspaceParameters();
  const Json navigation = {{"schema", 1}, {"openTabs", Json::array()}};
  runTask(parameters.onNavigationChanged(navigation), std::chrono::seconds(20));
  EXPECT_EQ(stored(localScope(kDefaultId)), navigation);
  EXPECT_EQ(*s.navigation, navigation);

  runTask(s.openLocal(kOtherId, QStringLiteral("둘째")), std::chrono::seconds(20));
  // This call comes from the first vault after the second one has opened. It is dropped without an
  // error, and the stored navigation keeps its empty tab list.
  const Json late = {{"schema", 1}, {"openTabs", Json::array({1})}};
  runTask(parameters.onNavigationChanged(late), std::chrono::seconds(20));
  EXPECT_EQ(stored(localScope(kDefaultId)), navigation);
}

// The state has already read the registry once. The next open has to read it again before writing,
// or the other process's vault and note would be overwritten by the older copy.
TEST_F(DiaryAppOpen, ARegistryWrittenByAnotherWindowIsReadAgainAndKept) {
  auto& s = started();
  // Another app process on the same data folder writes the registry.
  DiaryStateStore other(tools());
  auto theirs = runTask(other.load(kRegistry));
  (*theirs)["workspaces"].push_back(Json{{"id", kThirdId.toStdString()}, {"name", "셋째"}});
  (*theirs)["note"] = "kept";
  runTask(other.save(kRegistry, *theirs));

  runTask(s.openLocal(kOtherId, QStringLiteral("둘째")), std::chrono::seconds(20));
  ASSERT_TRUE(s.api) << s.openError.value_or(QString()).toStdString();
  const auto registry = stored(kRegistry);
  EXPECT_EQ((*registry)["note"], "kept");
  EXPECT_EQ((*registry)["lastWorkspaceId"], kOtherId.toStdString());
  // The default vault from the start comes first, then the one the other process added, then the
  // one opened now. The index check below depends on this order.
  ASSERT_EQ((*registry)["workspaces"].size(), 3u);
  EXPECT_EQ((*registry)["workspaces"][1]["id"], kThirdId.toStdString());

  // And later opens go on saving normally.
  runTask(s.openLocal(kDefaultId, QStringLiteral("내 보관함")), std::chrono::seconds(20));
  EXPECT_TRUE(s.api);
  EXPECT_EQ((*stored(kRegistry))["lastWorkspaceId"], kDefaultId.toStdString());
}

// No account is signed in, so a vault that belongs to u1 does not match. The refusal is only a
// feedback text: the open vault stays in place and the failure view does not appear.
TEST_F(DiaryAppOpen, AServerVaultOfAnotherAccountIsRefused) {
  auto& s = started();
  const auto shown = s.api;
  runTask(s.openRemote(kOtherId, QStringLiteral("서버"), QStringLiteral("u1"), std::nullopt));
  EXPECT_EQ(s.api, shown);
  EXPECT_EQ(s.feedbackText, QStringLiteral("현재 계정에서 열 수 있는 보관함을 선택해 주세요."));
  EXPECT_FALSE(s.openError);
}

TEST_F(DiaryAppOpen, TheHintShowsAfterItsDelayAndTheNextOpenHidesIt) {
  auto& s = make(std::chrono::milliseconds(50));
  // The opener is held so that loading is certain to outlast the hint's delay of 50 milliseconds.
  holdOpens = true;
  s.start();
  ASSERT_TRUE(waitUntil([&] { return s.showLoadingHint; }));
  EXPECT_TRUE(s.loading);
  gate->release(0);
  ASSERT_TRUE(settles());
  EXPECT_FALSE(s.showLoadingHint);
}

// Destroys the state while its opener is still waiting. The connection that arrives afterwards has
// no owner to show it, yet it still has to be closed exactly once.
TEST_F(DiaryAppOpen, DisposalDropsAnOpenInFlightAndClosesItsConnection) {
  holdOpens = true;
  auto& s = make();
  s.start();
  ASSERT_TRUE(waitUntil([&] { return apis.size() == 1; }));
  // A separate owner keeps the connection alive, so its close count can be read after the state is
  // gone.
  const auto pending = apis[0];
  state.reset();
  gate->release(0);
  ASSERT_TRUE(waitUntil([&] { return pending->closeCount() == 1; }));
}

class DiaryAppChooser : public ShellFixture {};

// The registry holds a valid local vault, an entry with a numeric id and a server vault. The
// numeric entry is dropped, the server vault turns into a note because nobody is signed in, and
// the default vault from the start is added at the end, which leaves two rows.
TEST_F(DiaryAppChooser, SignedOutShowsLocalVaultsAndOpensAChoiceWithoutCreating) {
  storeState(
      kRegistry,
      Json{{"workspaces",
            Json::array({Json{{"id", kOtherId.toStdString()}, {"name", "둘째"}}, Json{{"id", 3}, {"name", "bad"}}})},
           {"serverWorkspaces", Json::array({Json{{"id", "s1"},
                                                  {"name", "서버"},
                                                  {"accountScope", "u1"},
                                                  {"serverOrigin", service.origin().toString().toStdString()}}})}});
  auto& s = make();
  s.start();
  ASSERT_TRUE(settles());
  detached::start(s.chooseWorkspace());
  ASSERT_TRUE(waitUntil([&] { return !dialogs->waiting.empty(); }));
  const VaultChooserModel& model = dialogs->models.back();
  ASSERT_EQ(model.rows.size(), 2u);
  EXPECT_EQ(model.rows[0].title, QStringLiteral("둘째"));
  EXPECT_EQ(model.rows[0].subtitle, QStringLiteral("이 기기에 보관"));
  EXPECT_EQ(model.rows[1].title, QStringLiteral("내 보관함"));
  EXPECT_EQ(model.notes, QStringList{QStringLiteral("서버 보관함은 계정을 연결한 뒤 열 수 있습니다.")});
  // Without an account the chooser is built from stored data alone, so the service must not be
  // asked.
  EXPECT_TRUE(service.requests().empty());

  dialogs->choose(model.rows[0].choice);
  ASSERT_TRUE(
      waitUntil([&] { return s.workspaceName == QStringLiteral("둘째") && !s.loading; }, std::chrono::seconds(20)));
  // A vault picked from the list is supposed to exist, so opening it must not create an empty one
  // in its place.
  EXPECT_FALSE(opens.back().create);
}

// Of the three remembered vaults only s1 fits: s2 belongs to u2 and s3 to another origin. Together
// with the local default vault that gives two rows.
TEST_F(DiaryAppChooser, AnOfflineAccountSeesItsRememberedVaultsOfThisOriginOnly) {
  const std::string origin = service.origin().toString().toStdString();
  storeState(
      kRegistry,
      Json{{"serverWorkspaces",
            Json::array({Json{{"id", "s1"}, {"name", "내 서버"}, {"accountScope", "u1"}, {"serverOrigin", origin}},
                         Json{{"id", "s2"}, {"name", "남의 것"}, {"accountScope", "u2"}, {"serverOrigin", origin}},
                         Json{{"id", "s3"},
                              {"name", "다른 곳"},
                              {"accountScope", "u1"},
                              {"serverOrigin", "https://elsewhere.invalid"}}})}});
  auto& s = make();
  s.start();
  ASSERT_TRUE(settles());
  s.session().setAccount(RemoteAccount{QStringLiteral("u1"), QStringLiteral("u1@example.com"), std::nullopt});
  // An account known from last time but not confirmed by the service. The remembered list has to
  // do, and no request may be sent.
  s.session().setUnverified(true);
  detached::start(s.chooseWorkspace());
  ASSERT_TRUE(waitUntil([&] { return !dialogs->waiting.empty(); }));
  const VaultChooserModel& model = dialogs->models.back();
  ASSERT_EQ(model.rows.size(), 2u);
  EXPECT_EQ(model.rows[1].title, QStringLiteral("내 서버"));
  EXPECT_EQ(model.rows[1].subtitle, QStringLiteral("서버 보관함 · 연결이 없으면 저장된 초안만 표시"));
  EXPECT_EQ(model.notes,
            QStringList{QStringLiteral("마지막 연결 계정입니다. 로그인 확인 전에는 기억된 보관함만 열 수 있습니다.")});
  EXPECT_TRUE(service.requests().empty());
  // Cancels the dialog, so the detached chooser does not stay waiting when the test ends.
  dialogs->choose(std::nullopt);
}

TEST_F(DiaryAppChooser, AChoiceAfterAnotherOpenIsDropped) {
  auto& s = make();
  s.start();
  ASSERT_TRUE(settles());
  detached::start(s.chooseWorkspace());
  ASSERT_TRUE(waitUntil([&] { return !dialogs->waiting.empty(); }));
  const Json choice = dialogs->models.back().rows[0].choice;
  // Stands in for another open that began while the dialog was up. The chooser compares this
  // number with the one it started with and drops the answer.
  ++s.openGeneration;
  dialogs->choose(choice);
  // A dropped choice gives no signal to wait for, so events run for a short while before the count
  // of opens is checked.
  test_support::processEventsFor(std::chrono::milliseconds(50));
  EXPECT_EQ(opens.size(), 1u);
}

// Unlike a choice from the list, a new vault has to be created, and under an id of its own so that
// it cannot land in the default vault.
TEST_F(DiaryAppChooser, ANewVaultOpensUnderAFreshIdWithCreationAllowed) {
  auto& s = make();
  s.start();
  ASSERT_TRUE(settles());
  detached::start(s.newLocal());
  ASSERT_TRUE(waitUntil([&] { return !dialogs->waiting.empty(); }));
  dialogs->name(QStringLiteral("여행"));
  ASSERT_TRUE(
      waitUntil([&] { return s.workspaceName == QStringLiteral("여행") && !s.loading; }, std::chrono::seconds(20)));
  EXPECT_TRUE(opens.back().create);
  EXPECT_NE(opens.back().id, kDefaultId);
}

// The tutorial's answer leads to a second dialog, the one for the name, and only a given name
// opens the vault. The page is closed after that, so the user arrives in the new vault and not on
// the settings page.
TEST_F(DiaryAppChooser, TheTutorialCreatesAVaultAndClosesThePageItWasOpenedOver) {
  auto& s = make();
  s.start();
  ASSERT_TRUE(settles());
  s.page = ManagementPage::Settings;
  detached::start(s.showTutorial());
  ASSERT_TRUE(waitUntil([&] { return !dialogs->waiting.empty(); }));
  ASSERT_EQ(dialogs->tutorials.size(), 1u);
  EXPECT_TRUE(dialogs->tutorials.back().canChooseWorkspace);
  EXPECT_FALSE(dialogs->tutorials.back().accountVerified);
  dialogs->tutorial(DiaryTutorialAction::createLocal);
  ASSERT_TRUE(waitUntil([&] { return !dialogs->waiting.empty(); }));
  dialogs->name(QStringLiteral("여행"));
  ASSERT_TRUE(
      waitUntil([&] { return s.workspaceName == QStringLiteral("여행") && !s.loading; }, std::chrono::seconds(20)));
  EXPECT_TRUE(waitUntil([&] { return !s.page.has_value(); }));
}

// Covers the two ways the tutorial can end without effect: its action is outdated by a newer open,
// or the name dialog it led to is cancelled.
TEST_F(DiaryAppChooser, ATutorialActionAfterTheVaultChangedOrACancelledNameChangesNothing) {
  auto& s = make();
  s.start();
  ASSERT_TRUE(settles());
  // Another vault opened while the dialog stayed open: the action is dropped.
  detached::start(s.showTutorial());
  ASSERT_TRUE(waitUntil([&] { return !dialogs->waiting.empty(); }));
  ++s.openGeneration;
  dialogs->tutorial(DiaryTutorialAction::openWorkspaces);
  test_support::processEventsFor(std::chrono::milliseconds(50));
  EXPECT_TRUE(dialogs->waiting.empty()) << "no chooser opened";
  EXPECT_TRUE(dialogs->models.empty());

  // A cancelled name dialog leaves the page that was shown.
  s.page = ManagementPage::Settings;
  detached::start(s.showTutorial());
  ASSERT_TRUE(waitUntil([&] { return !dialogs->waiting.empty(); }));
  dialogs->tutorial(DiaryTutorialAction::createLocal);
  ASSERT_TRUE(waitUntil([&] { return !dialogs->waiting.empty(); }));
  // An empty optional means cancelled. The page must still be shown, so it may not be closed
  // before a name is known.
  dialogs->name(std::nullopt);
  test_support::processEventsFor(std::chrono::milliseconds(50));
  EXPECT_EQ(s.page, std::optional<ManagementPage>(ManagementPage::Settings));
  EXPECT_EQ(opens.size(), 1u);
}

// The pattern requires the version digit 4 and a variant digit of 8, 9, a or b, in lowercase hex,
// since the opener refuses capitals. The set then shows that 200 ids in a row do not repeat.
TEST(DiaryAppNewId, IsALowercaseVersion4Uuid) {
  const QRegularExpression shape(
      QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
  QSet<QString> seen;
  for (int i = 0; i < 200; ++i) {
    const QString id = DiaryAppState::newId();
    EXPECT_TRUE(shape.match(id).hasMatch()) << id.toStdString();
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 200);
}

// The import replaces the vault's content on the same connection. The workspace must then be
// rebuilt, because what it holds in memory still describes the old content.
TEST_F(DiaryAppStart, ABackupImportRestoresTheNavigationAndMakesTheWorkspaceAfresh) {
  WindowsUpdateChecker::Options update;
  update.serviceOrigin = service.origin();
  update.installedVersion = QStringLiteral("1.0.14+27");
  updateChecker = std::make_shared<WindowsUpdateChecker>(update);
  DiaryAppState& shell = make();
  shell.start();
  ASSERT_TRUE(settles());
  ASSERT_TRUE(shell.api);
  // Noted before the import, so the step can be checked relative to whatever the start used up.
  const std::int64_t generation = shell.openGeneration;
  const QString path = folder.file(QStringLiteral("backup.json"));
  {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The backup holds the bundle and the navigation side by side. The bundle's workspace id is
    // that of the open vault, and the basis date serves as the mark that is looked for after the
    // import.
    file.write(
        R"({"bundle":{"format":"quillon-diary-v1","workspace":{"id":")" + kDefaultId.toUtf8() +
        R"(","name":"내 보관함"}},"navigation":{"schema":1,"openTabs":[],"historyIndex":-1,"basisDate":"2026-12-01"}})");
  }
  // Queues the path as the next answer of the file dialog, since the import asks for its file
  // itself.
  files->queue(path);
  auto* api = static_cast<FakeDiaryApi*>(shell.api.get());
  // These two answers are set after the start, so they serve the import and leave the opening
  // calls as they were.
  api->answerAlways(QStringLiteral("state"), Json{{"dataRevision", 3}});
  api->answerAlways(QStringLiteral("importBundle"), Json::object());
  // The workspace's own import callback runs it.
  test_support::runTask(shell.workspaceParameters().onImportBundle(shell.api));
  // The changed key makes the workspace be built anew, while the generation, higher by one,
  // outdates work begun before the import.
  EXPECT_EQ(shell.workspaceKey, 1);
  EXPECT_EQ(shell.openGeneration, generation + 1);
  ASSERT_TRUE(shell.navigation);
  EXPECT_EQ(shell.navigation->at("basisDate"), "2026-12-01");
  EXPECT_FALSE(shell.backupBusy());
  // A successful import leaves no message, so a text here would point to a failure on the way.
  EXPECT_FALSE(shell.feedbackText.has_value());

  // Disposal closes the update checker with the rest.
  shell.dispose();
  EXPECT_TRUE(updateChecker->isClosed());
}

}  // namespace
}  // namespace shell_test
