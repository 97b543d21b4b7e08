/*
 * Checks the writing side of the workspace state: saves, deletes and restores, the drafts kept
 * when a server write fails, and the editors and dialogs that lead to a write. A test opens a
 * local or a server vault, sets the fake API's answers, runs a coroutine to its end and compares
 * the returned text, the drafts in memory, the saved navigation and the exact arguments sent.
 * FakeDialogs stands in for the user interface and keeps each editor request, so the test plays
 * the user by calling `onSave` later. `scopeGeneration` ties a write to the scope it was started
 * in.
 */
#include <functional>

#include "app/common/detached.h"
#include "app/common/lenient_json.h"
#include "app/workspace/state/diary_workspace_state.h"
#include "tests/support/qt_printers.h"
#include "tests/workspace/workspace_state_fixture.h"

namespace workspace_test {
namespace {

using test_support::runTask;
using namespace diary_workspace;
using namespace diary_labels;

// Dialogs answered by the test: each completes at once with the set answer.
class FakeDialogs final : public DiaryWorkspaceDialogs {
 public:
  // What the state passed to a review: the server's record, the draft's record, and the revision
  // the draft expected, which is empty for a draft of a new record.
  struct Review {
    DiaryRecord current;
    Json draftRecord;
    std::optional<std::int64_t> expected;
  };

  // The requests outlive their dialogs, so a test can call `onSave` or `onFontSize` on them after
  // showEditor() has returned.
  std::vector<DiaryEditorRequest> editors;
  std::vector<Review> reviews;
  std::vector<DiaryServerDraft> details;
  int deleteAsked = 0;
  bool deleteAnswer = true;
  bool reviewAnswer = true;
  // Runs while a dialog is open, before it answers.
  std::function<void()> whileOpen;

  QCoro::Task<void> showEditor(DiaryEditorRequest request) override {
    editors.push_back(std::move(request));
    co_return;
  }
  QCoro::Task<bool> confirmDelete() override {
    ++deleteAsked;
    // Lets a test change the state between the question and its answer, as when the vault is
    // switched while the user is still deciding.
    if (whileOpen) {
      whileOpen();
    }
    co_return deleteAnswer;
  }
  QCoro::Task<bool> reviewDraftRevision(DiaryRecord current, Json draftRecord,
                                        std::optional<std::int64_t> expected) override {
    reviews.push_back(Review{std::move(current), std::move(draftRecord), expected});
    co_return reviewAnswer;
  }
  QCoro::Task<void> showDraftDetails(DiaryServerDraft draft) override {
    details.push_back(std::move(draft));
    co_return;
  }
};

// Wraps one value as the argument array of a vault call. With push_back an object stays an object
// and becomes the single element.
Json oneArg(Json first) {
  Json args = Json::array();
  args.push_back(std::move(first));
  return args;
}

// The arguments of a save; a null `expected` stands for a new record. The keys are set in the
// order in which the state sends them, because tests compare compact texts and key order counts
// there. saveArgs("e1", 2) gives [{"id":"e1","expectedRevision":2,"record":{"title":"초안"}}].
Json saveArgs(const char* id, Json expected, const char* title = "초안") {
  Json first = Json::object();
  first["id"] = id;
  first["expectedRevision"] = std::move(expected);
  first["record"] = Json{{"title", title}};
  return oneArg(std::move(first));
}

// A draft in the form kept under `serverDrafts`. The target's unit is "entry" whatever the
// arguments say, so a draft about an asset can be recognised by its arguments alone.
Json draftJson(const char* vault, const char* account, const char* method, Json args, const char* targetId = "e1") {
  Json draft = Json{{"workspaceId", vault}, {"accountScope", account}, {"method", method}};
  draft["args"] = std::move(args);
  draft["target"] = Json{{"unit", "entry"}, {"id", targetId}};
  return draft;
}

// A saved navigation for the server vault "w1". The drafts may belong to other vaults or accounts
// too; which of them show up is decided when the state opens.
Json navigationWith(std::vector<Json> drafts) {
  Json navigation = parse(R"({"schema":1,"workspaceMetadata":{"workspaceId":"w1","name":"서버",
      "timeZone":"Asia/Seoul","todayDate":"2024-05-01"}})");
  navigation["serverDrafts"] = Json::array();
  for (Json& draft : drafts) {
    navigation["serverDrafts"].push_back(std::move(draft));
  }
  return navigation;
}

class WriteTest : public WorkspaceStateTest {
 protected:
  // Lives in the fixture because the state gets its address. Tests that want a clean one assign a
  // new value to it, which leaves the address as it is.
  FakeDialogs dialogs;

  void openLocal() {
    answerRecordsAlways();
    openAnswered();
    state->dialogs = &dialogs;
  }

  // A server vault "w1" under account "a1".
  void openServer(std::vector<Json> drafts = {}) {
    answerRecordsAlways();
    api->answerAlways(QStringLiteral("state"), stateAnswer("w1"));
    api->answerAlways(QStringLiteral("queryItems"), pageAnswer({}));
    open(parameters(navigationWith(std::move(drafts)), true, QStringLiteral("a1")));
    // Waits for the navigation as well as the opening, so that calls and saves counted afterwards
    // come from the write under test.
    ASSERT_TRUE(waitUntil([&] { return !state->opening && !state->navigationLoading; }));
    state->dialogs = &dialogs;
  }

  // Runs a save to its end. The result is the text to show in the form, or nothing when the form
  // may close, which includes a failure that was turned into a draft. The API's answer must be set
  // beforehand, since a held call could not be answered while this waits; startSave() is for that
  // case.
  std::optional<QString> save(const char* id, Json expected = nullptr,
                              std::optional<std::int64_t> generation = std::nullopt) {
    return runTask(state->write(QStringLiteral("saveEntry"), saveArgs(id, std::move(expected)), entry(id), generation));
  }

  // The compact argument texts sent with `method`, in order.
  [[nodiscard]] std::vector<std::string> sent(const char* method) const {
    std::vector<std::string> texts;
    for (const auto& call : api->calls()) {
      if (call.method == QLatin1String(method)) {
        texts.push_back(json::compact(call.args));
      }
    }
    return texts;
  }

  // Starts a save whose call the test settles by hand.
  std::shared_ptr<std::optional<std::optional<QString>>> startSave(const char* id) {
    // The outer optional is empty until the write has finished; the inner one is the result of the
    // write, a text or nothing. One level could not tell a running write from a successful one.
    auto answer = std::make_shared<std::optional<std::optional<QString>>>();
    // The lambda captures nothing and takes its data as parameters. Parameters are copied into the
    // coroutine's frame, while captures would die with the temporary lambda before the coroutine
    // resumes.
    detached::start([](DiaryWorkspaceState* s, QString id,
                       std::shared_ptr<std::optional<std::optional<QString>>> into) -> QCoro::Task<void> {
      const Json args = saveArgs(id.toUtf8().constData(), nullptr);
      std::optional<QString> text =
          co_await s->write(QStringLiteral("saveEntry"), args, DiaryNavigationTarget(QStringLiteral("entry"), id));
      *into = text;
    }(state.get(), QString::fromUtf8(id), answer));
    // On return the call is held, so the test can change the state before it answers.
    EXPECT_TRUE(api->waitForHeld(QStringLiteral("saveEntry")));
    return answer;
  }
};

TEST_F(WriteTest, RefusedWritesSendNothing) {
  openLocal();
  struct Case {
    const char* name;
    QString method;
    Json args;
    std::optional<std::int64_t> generation;
    QString answer;
  };
  // The first row passes a generation one below the current one, as an editor opened before a
  // change of scope would. The others name an asset in their arguments; they are refused for that
  // although the target passed to write() is an entry.
  const std::vector<Case> cases = {
      {"editor opened before the scope changed", QStringLiteral("saveEntry"), saveArgs("e1", nullptr),
       state->scopeGeneration - 1, kWriteScopeChanged},
      {"deleting a file while file features are suspended", QStringLiteral("deleteRecord"),
       oneArg(Json{{"unit", "asset"}, {"id", "a1"}, {"expectedRevision", 1}}), std::nullopt, kFilesSuspended},
      {"restoring a file", QStringLiteral("restoreRecord"),
       oneArg(parse(R"({"unit":"asset","id":"a1","fromRevision":1,"expectedRevision":2})")), std::nullopt,
       kFilesSuspended},
  };
  // Counts calls of every method, so a refused write that merely read something would be noticed
  // too.
  const std::size_t before = api->calls().size();
  for (const Case& c : cases) {
    const std::optional<QString> answer = runTask(state->write(c.method, c.args, entry("e1"), c.generation));
    EXPECT_EQ(answer.value_or(QString()), c.answer) << c.name;
  }
  EXPECT_EQ(api->calls().size(), before);
}

TEST_F(WriteTest, ASaveOpensTheWrittenRecordWithAHistoryEntry) {
  openLocal();
  api->answerAlways(QStringLiteral("saveEntry"), Json::object());
  const std::size_t saves = saved->size();
  // The current generation is passed along here and lets the save through, the counterpart of the
  // refused case with an older one.
  EXPECT_EQ(save("e9", nullptr, state->scopeGeneration), std::nullopt);
  EXPECT_EQ(state->selectedTab, entry("e9"));
  ASSERT_FALSE(state->history.empty());
  EXPECT_EQ(state->history.back(), entry("e9"));
  EXPECT_GT(saved->size(), saves);
  EXPECT_EQ(sent("saveEntry"), std::vector<std::string>({json::compact(saveArgs("e9", nullptr))}));
}

// In a local vault a conflict is final: the vault's own text is both returned for the form and set
// as the error, and nothing is kept to be retried.
TEST_F(WriteTest, LocalConflictShowsTheVaultTextAndKeepsNoDraft) {
  openLocal();
  const QString text = QStringLiteral("다른 곳에서 먼저 바뀐 기록입니다. 최신 버전을 확인해 주세요.");
  api->failAlways(QStringLiteral("saveEntry"), QStringLiteral("conflict"), text);
  EXPECT_EQ(save("e1", 1), text);
  EXPECT_EQ(state->errorMessage, text);
  EXPECT_TRUE(state->serverDrafts().empty());
  EXPECT_FALSE(state->selectedTab);
}

// In a server vault a network failure or a conflict turns the save into a draft. The save then
// reports no text, because the input is kept in the draft, and a notice tells the user about it.
TEST_F(WriteTest, ServerFailuresBecomeOneDraftPerIdentity) {
  struct Case {
    const char* code;
    QString notice;
    bool reopens;
  };
  for (const Case& c : {Case{"network", kDraftKeptOffline, false}, Case{"conflict", kDraftKeptAfterConflict, true}}) {
    // Each row gets a new API and opens the vault again, so drafts and fixed answers of the row
    // before are gone. The records of saves and notices belong to the fixture and are cleared by
    // hand.
    api = std::make_shared<FakeDiaryApi>();
    saved->clear();
    snacks.clear();
    openServer();
    api->failAlways(QStringLiteral("saveEntry"), QString::fromUtf8(c.code), QStringLiteral("실패"));
    const std::size_t history = state->history.size();
    EXPECT_EQ(save("e1", 2), std::nullopt) << c.code;
    // The same save a second time has the same identity, so it does not add another draft.
    EXPECT_EQ(save("e1", 2), std::nullopt) << c.code;
    ASSERT_EQ(state->serverDrafts().size(), 1u) << c.code;
    const DiaryServerDraft& draft = state->serverDrafts()[0];
    EXPECT_EQ(draft.workspaceId(), QStringLiteral("w1"));
    EXPECT_EQ(draft.accountScope(), QStringLiteral("a1"));
    EXPECT_EQ(draft.target(), entry("e1"));
    EXPECT_EQ(saved->back().at("serverDrafts").size(), 1u) << c.code;
    EXPECT_EQ(snacks.back(), c.notice) << c.code;
    EXPECT_FALSE(state->errorMessage) << c.code;
    // After a conflict the record is opened to show the server's version; after a network failure
    // it is not. Neither adds to the history.
    EXPECT_EQ(state->selectedTab == entry("e1"), c.reopens) << c.code;
    EXPECT_EQ(state->history.size(), history) << "no history entry: " << c.code;
  }
}

// A draft is matched by its scope and its full arguments. The save expecting revision 2 removes
// the first draft, while the one expecting 3 and the one of vault "w2" stay.
TEST_F(WriteTest, ASuccessfulSaveRemovesTheMatchingDraftOnly) {
  openServer({draftJson("w1", "a1", "saveEntry", saveArgs("e1", 2)),
              draftJson("w1", "a1", "saveEntry", saveArgs("e1", 3)),
              draftJson("w2", "a1", "saveEntry", saveArgs("e1", 2))});
  // The draft of "w2" is not listed, but it is still carried along.
  ASSERT_EQ(state->serverDrafts().size(), 2u);
  api->answerAlways(QStringLiteral("saveEntry"), Json::object());
  EXPECT_EQ(save("e1", 2), std::nullopt);
  ASSERT_EQ(state->serverDrafts().size(), 1u);
  EXPECT_EQ(state->serverDrafts()[0].args(), saveArgs("e1", 3));
  // The other vault's draft survives in the saved state.
  const Json stored = saved->back().at("serverDrafts");
  // The stored list holds the foreign draft first and then the remaining draft of this scope.
  // Leaving out the foreign one when saving would lose another vault's unsent work.
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored.at(0).at("workspaceId"), "w2");
}

TEST_F(WriteTest, AnUnsavedDraftKeepsTheInputAndStaysInMemory) {
  openServer();
  api->failAlways(QStringLiteral("saveEntry"), QStringLiteral("network"), QStringLiteral("오프라인"));
  *failSaves = true;
  // With the navigation not saved, the draft exists in memory alone. The returned text keeps the
  // form open so that the input is not lost, and the draft is still listed.
  EXPECT_EQ(save("e1"), kDraftNotSaved);
  EXPECT_EQ(state->errorMessage, kDraftNotSaved);
  EXPECT_EQ(state->serverDrafts().size(), 1u);
}

TEST_F(WriteTest, OtherFailuresAndAnswersAfterAScopeChange) {
  openLocal();
  // Started by hand because the second half has to change the scope while its write is still
  // running.
  auto answer = startSave("e1");
  api->throwOther(QStringLiteral("saveEntry"), QStringLiteral("boom"));
  ASSERT_TRUE(waitUntil([&] { return answer->has_value(); }));
  EXPECT_EQ(**answer, kWriteFailed);
  EXPECT_EQ(state->errorMessage, kWriteFailed);

  state->errorMessage.reset();
  answer = startSave("e2");
  // The scope changes after the call was sent. The write did succeed, but its result belongs to
  // the former scope, so no record is opened and no error is set; the caller alone gets a text.
  ++state->scopeGeneration;
  api->answer(QStringLiteral("saveEntry"), Json::object());
  ASSERT_TRUE(waitUntil([&] { return answer->has_value(); }));
  EXPECT_EQ(**answer, kWriteNotApplied);
  EXPECT_FALSE(state->selectedTab);
  EXPECT_FALSE(state->errorMessage);
}

// A retry sends the stored arguments as they are, with revision 2 still expected. Once it succeeds
// the draft disappears from memory and from the saved navigation, the vault state is read once
// more, and the record opens without a new history entry.
TEST_F(WriteTest, RetrySendsTheDraftUnchangedAndReopensTheRecord) {
  openServer({draftJson("w1", "a1", "saveEntry", saveArgs("e1", 2))});
  const DiaryServerDraft draft = state->serverDrafts().at(0);
  api->answerAlways(QStringLiteral("saveEntry"), Json::object());
  const int states = api->callCount(QStringLiteral("state"));
  const std::size_t history = state->history.size();
  runTask(state->retryDraft(draft));
  EXPECT_TRUE(state->serverDrafts().empty());
  EXPECT_TRUE(saved->back().at("serverDrafts").empty());
  EXPECT_EQ(api->callCount(QStringLiteral("state")), states + 1);
  EXPECT_EQ(state->selectedTab, entry("e1"));
  EXPECT_EQ(state->history.size(), history);
  EXPECT_EQ(sent("saveEntry"), std::vector<std::string>({json::compact(saveArgs("e1", 2))}));
}

TEST_F(WriteTest, RetryFailuresKeepTheDraft) {
  struct Case {
    const char* name;
    std::function<void(FakeDiaryApi&)> fail;
    QString snack;
    bool reopens;
  };
  // Both failures leave the draft in place. A conflict gives a fixed notice and opens the record,
  // so that the newer version can be seen; another failure shows the vault's own text and opens
  // nothing.
  const std::vector<Case> cases = {
      {"conflict",
       [](FakeDiaryApi& a) {
         a.failAlways(QStringLiteral("saveEntry"), QStringLiteral("conflict"), QStringLiteral("충돌"));
       },
       kRetryConflict, true},
      {"other vault failure",
       [](FakeDiaryApi& a) {
         a.failAlways(QStringLiteral("saveEntry"), QStringLiteral("invalid_input"), QStringLiteral("잘못된 기록"));
       },
       QStringLiteral("잘못된 기록"), false},
  };
  for (const Case& c : cases) {
    api = std::make_shared<FakeDiaryApi>();
    snacks.clear();
    openServer({draftJson("w1", "a1", "saveEntry", saveArgs("e1", 2))});
    c.fail(*api);
    runTask(state->retryDraft(state->serverDrafts().at(0)));
    EXPECT_EQ(state->serverDrafts().size(), 1u) << c.name;
    ASSERT_FALSE(snacks.isEmpty()) << c.name;
    EXPECT_EQ(snacks.back(), c.snack) << c.name;
    EXPECT_EQ(state->selectedTab == entry("e1"), c.reopens) << c.name;
  }
}

// The draft-only face shows no record: a retry made there opens none behind
// it, and the navigation saved there names no selected tab, so the next
// reconnect does not open that record either.
TEST_F(WriteTest, InDraftOnlyModeARetryOpensNoRecordBehindTheDrafts) {
  struct Case {
    const char* name;
    std::function<void(FakeDiaryApi&)> answer;
    QString snack;
    std::size_t draftsLeft;
  };
  // Two drafts are stored and the first is retried. A conflict leaves both, a write that goes
  // through leaves one, and in both rows the vault state cannot be read, so the draft-only mode
  // stays.
  const std::vector<Case> cases = {
      {"the vault answers conflict",
       [](FakeDiaryApi& a) {
         a.failAlways(QStringLiteral("saveEntry"), QStringLiteral("conflict"), QStringLiteral("충돌"));
       },
       kRetryConflict, 2},
      {"the write goes through but the vault stays unreachable",
       [](FakeDiaryApi& a) { a.answerAlways(QStringLiteral("saveEntry"), Json::object()); }, QString(), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    api = std::make_shared<FakeDiaryApi>();
    snacks.clear();
    answerRecordsAlways();
    // Must be set before opening: the failed state call is what brings the workspace up in
    // draft-only mode.
    api->failAlways(QStringLiteral("state"), QStringLiteral("network"), QStringLiteral("오프라인"));
    open(parameters(navigationWith({draftJson("w1", "a1", "saveEntry", saveArgs("e1", 2)),
                                    draftJson("w1", "a1", "saveEntry", saveArgs("e2", 1), "e2")}),
                    true, QStringLiteral("a1")));
    ASSERT_TRUE(waitUntil([&] { return !state->opening; }));
    ASSERT_TRUE(state->draftOnly());
    c.answer(*api);
    const std::size_t saves = saved->size();
    runTask(state->retryDraft(state->serverDrafts().at(0)));
    // Gives work started in the background the time to open a record, which is what the checks
    // below rule out.
    test_support::processEventsFor(std::chrono::milliseconds(20));
    EXPECT_TRUE(state->draftOnly());
    EXPECT_EQ(state->serverDrafts().size(), c.draftsLeft);
    if (!c.snack.isEmpty()) {
      ASSERT_FALSE(snacks.isEmpty());
      EXPECT_EQ(snacks.back(), c.snack);
    }
    EXPECT_FALSE(state->selectedTab);
    EXPECT_TRUE(state->openTabs.empty());
    EXPECT_EQ(api->callCount(QStringLiteral("getEntry")), 0);
    // Goes through each state saved since the retry. One that named a tab, even if a later save
    // corrected it, could be the one found at the next start.
    for (std::size_t i = saves; i < saved->size(); ++i) {
      EXPECT_TRUE(lenient::member((*saved)[i], "selectedTab").is_null()) << json::compact((*saved)[i]);
    }
  }
}

TEST_F(WriteTest, DraftsOfAnotherScopeAreRefused) {
  openServer({draftJson("w1", "a1", "saveEntry", saveArgs("e1", 2))});
  // Equal to the stored draft but for the account, "a2" instead of "a1", so the account alone must
  // be enough to refuse it.
  const DiaryServerDraft foreign(QStringLiteral("w1"), QStringLiteral("a2"), QStringLiteral("saveEntry"),
                                 saveArgs("e1", 2), entry("e1"));
  const std::size_t calls = api->calls().size();
  runTask(state->retryDraft(foreign));
  EXPECT_EQ(state->errorMessage, kDraftNotCurrent);
  state->errorMessage.reset();
  runTask(state->editDraft(foreign));
  EXPECT_EQ(state->errorMessage, kDraftNotCurrent);
  state->errorMessage.reset();
  runTask(state->discardDraft(foreign));
  EXPECT_EQ(state->errorMessage, kDraftNotCurrent);
  // Replacing is asked for by an editor, so its refusal comes back as a returned text for the
  // form, while the three calls above set the error message.
  EXPECT_EQ(runTask(state->replaceDraft(foreign, Json::object(), Json::object())), kDraftNotCurrent);
  EXPECT_EQ(api->calls().size(), calls);
  EXPECT_EQ(state->serverDrafts().size(), 1u);
}

// Retrying and editing are stopped with a notice before a request goes out. Discarding still
// works, so that such a draft does not stay for good.
TEST_F(WriteTest, SuspendedFileDraftsAreKeptButNeitherSentNorEdited) {
  const Json args = oneArg(Json{{"unit", "asset"}, {"id", "a1"}, {"expectedRevision", 1}});
  openServer({draftJson("w1", "a1", "deleteRecord", args)});
  const DiaryServerDraft draft = state->serverDrafts().at(0);
  runTask(state->retryDraft(draft));
  EXPECT_EQ(snacks.back(), kDraftFilesSuspended);
  snacks.clear();
  runTask(state->editDraft(draft));
  EXPECT_EQ(snacks.back(), kDraftFilesSuspended);
  EXPECT_EQ(api->callCount(QStringLiteral("deleteRecord")), 0);
  runTask(state->discardDraft(draft));
  EXPECT_TRUE(state->serverDrafts().empty());
}

TEST_F(WriteTest, ADiscardWhoseSaveFailsPutsTheDraftBack) {
  openServer(
      {draftJson("w1", "a1", "saveEntry", saveArgs("e1", 2)), draftJson("w1", "a1", "saveEntry", saveArgs("e2", 1))});
  // A copy taken before the discard. The comparison below covers the order too, so a draft put
  // back at the end of the list would not pass.
  const std::vector<DiaryServerDraft> before = state->serverDrafts();
  *failSaves = true;
  runTask(state->discardDraft(before.at(0)));
  EXPECT_EQ(state->serverDrafts(), before);
  EXPECT_EQ(state->errorMessage, kDiscardNotSaved);
  *failSaves = false;
  runTask(state->discardDraft(before.at(0)));
  ASSERT_EQ(state->serverDrafts().size(), 1u);
  EXPECT_EQ(state->serverDrafts()[0], before.at(1));
}

TEST_F(WriteTest, EditingADraftReviewsTheServerVersionFirst) {
  struct Case {
    const char* name;
    Json draftArgs;
    const char* method;
    std::function<void(FakeDiaryApi&)> vault;
    bool reviewAnswer;
    // What the edit ends in: "editor", "none", or the reported text.
    QString outcome;
    // The revision handed to the review. It is empty both for a row without a review and for a
    // draft of a new record, which is reviewed with no expected revision.
    std::optional<std::int64_t> reviewedExpected;
    // 0 in the rows that open no editor, where it is not looked at.
    std::int64_t editorRevision;
  };
  // Gives a vault setup that answers a read with the asked id at the given revision. The title and
  // body differ from the draft's, so the editor's content shows where it came from.
  const auto current = [](std::int64_t revision) {
    return [revision](FakeDiaryApi& a) {
      a.answerWith(QStringLiteral("getEntry"), [revision](const Json& args) {
        return Json{{"id", args.at(0)}, {"revision", revision}, {"title", "서버"}, {"body", "서버 본문"}};
      });
    };
  };
  const QString editor = QStringLiteral("editor");
  const QString none = QStringLiteral("none");
  // A draft expecting 1 against a server at 3 is reviewed, and declining ends the edit. When the
  // server cannot be reached the editor opens with the draft's own revision 1. A missing record,
  // any other failed read and a draft that is not a save end in an error text.
  const std::vector<Case> cases = {
      {"a new record created elsewhere", saveArgs("e1", nullptr), "saveEntry", current(2), true, editor, std::nullopt,
       2},
      {"the expected revision is current", saveArgs("e1", 2), "saveEntry", current(2), true, editor, std::nullopt, 2},
      {"review declined", saveArgs("e1", 1), "saveEntry", current(3), false, none, 1, 0},
      {"record gone while a revision is expected", saveArgs("e1", 1), "saveEntry",
       [](FakeDiaryApi& a) {
         a.failAlways(QStringLiteral("getEntry"), QStringLiteral("not_found"), QStringLiteral("없음"));
       },
       true, kDraftRecordDeleted, std::nullopt, 0},
      {"server unreachable edits without review", saveArgs("e1", 1), "saveEntry",
       [](FakeDiaryApi& a) {
         a.failAlways(QStringLiteral("getEntry"), QStringLiteral("network"), QStringLiteral("오프라인"));
       },
       true, editor, std::nullopt, 1},
      {"a read failing otherwise", saveArgs("e1", 1), "saveEntry",
       [](FakeDiaryApi& a) {
         a.answerWith(QStringLiteral("getEntry"), [](const Json&) -> Json { throw std::runtime_error("broken pipe"); });
       },
       true, kRecordFailed, std::nullopt, 0},
      {"a delete", oneArg(Json{{"unit", "entry"}, {"id", "e1"}, {"expectedRevision", 1}}), "deleteRecord", current(1),
       true, kDraftNotEditable, std::nullopt, 0},
  };
  for (const Case& c : cases) {
    api = std::make_shared<FakeDiaryApi>();
    // Assigned in place, which clears the recorded requests of the row before.
    dialogs = FakeDialogs();
    dialogs.reviewAnswer = c.reviewAnswer;
    openServer({draftJson("w1", "a1", c.method, c.draftArgs)});
    // Comes after openServer(), which sets record answers of its own; the row's answer has to be
    // the last one set.
    c.vault(*api);
    runTask(state->editDraft(state->serverDrafts().at(0)));
    if (c.outcome == editor) {
      ASSERT_EQ(dialogs.editors.size(), 1u) << c.name;
      // The editor gets a mixture: the text of the draft, and the server's revision where it could
      // be read. A draft for a new record whose id exists at revision 2 is thus edited as a change
      // to revision 2.
      EXPECT_EQ(dialogs.editors[0].existing->revision(), c.editorRevision) << c.name;
      EXPECT_EQ(dialogs.editors[0].existing->title(), QStringLiteral("초안")) << c.name;
      EXPECT_FALSE(state->errorMessage) << c.name;
    } else if (c.outcome == none) {
      EXPECT_TRUE(dialogs.editors.empty()) << c.name;
    } else {
      EXPECT_TRUE(dialogs.editors.empty()) << c.name;
      EXPECT_EQ(state->errorMessage.value_or(QString()), c.outcome) << c.name;
    }
    // The second condition covers the draft of a new record. Its expected revision is empty, so
    // `reviewedExpected` alone would not tell that a review must have taken place.
    if (c.reviewedExpected || (c.outcome == editor && c.draftArgs.at(0).at("expectedRevision").is_null())) {
      ASSERT_EQ(dialogs.reviews.size(), 1u) << c.name;
      EXPECT_EQ(dialogs.reviews[0].expected, c.reviewedExpected) << c.name;
    }
  }
}

TEST_F(WriteTest, SavingAnEditedDraftOnlyReplacesTheDraft) {
  openServer({draftJson("w1", "a1", "saveEntry", saveArgs("e1", nullptr)),
              draftJson("w1", "a1", "saveEntry", saveArgs("e2", 1))});
  api->answerWith(QStringLiteral("getEntry"), [](const Json& args) {
    return Json{{"id", args.at(0)}, {"revision", 4}, {"title", "서버"}};
  });
  runTask(state->editDraft(state->serverDrafts().at(0)));
  ASSERT_EQ(dialogs.editors.size(), 1u);
  ASSERT_EQ(dialogs.reviews.size(), 1u);
  EXPECT_EQ(dialogs.reviews[0].expected, std::nullopt);
  const Json edited = Json{{"title", "고친 초안"}};
  // Saving from this editor rewrites the draft and sends nothing to the server; sending is left to
  // a later retry.
  EXPECT_EQ(runTask(dialogs.editors[0].onSave(edited)), std::nullopt);
  ASSERT_EQ(state->serverDrafts().size(), 2u);
  // The edited draft moves to the end and now expects the server's revision.
  EXPECT_EQ(json::compact(state->serverDrafts()[1].args()),
            R"([{"id":"e1","expectedRevision":4,"record":{"title":"고친 초안"}}])");
  EXPECT_EQ(api->callCount(QStringLiteral("saveEntry")), 0);

  // A failed save restores the list and keeps the editor open with the text.
  const std::vector<DiaryServerDraft> before = state->serverDrafts();
  *failSaves = true;
  // The first draft is now the one for "e2", since the edited one moved to the end. Its save
  // fails, so the list must come back with the same content in the same order.
  runTask(state->editDraft(state->serverDrafts().at(0)));
  ASSERT_EQ(dialogs.editors.size(), 2u);
  EXPECT_EQ(runTask(dialogs.editors[1].onSave(edited)), kEditedDraftNotSaved);
  EXPECT_EQ(state->serverDrafts(), before);
}

TEST_F(WriteTest, DraftOnlyModeEditsWithoutReadingTheServer) {
  api->failAlways(QStringLiteral("state"), QStringLiteral("network"), QStringLiteral("오프라인"));
  // Opened directly, because the state call has to fail here while openServer() would let it
  // succeed.
  open(parameters(navigationWith({draftJson("w1", "a1", "saveEntry", saveArgs("e1", 3))}), true, QStringLiteral("a1")));
  ASSERT_TRUE(waitUntil([&] { return !state->opening; }));
  ASSERT_TRUE(state->draftOnly());
  state->dialogs = &dialogs;
  runTask(state->editDraft(state->serverDrafts().at(0)));
  EXPECT_EQ(api->callCount(QStringLiteral("getEntry")), 0);
  ASSERT_EQ(dialogs.editors.size(), 1u);
  // Without a server to ask, the revision is the one the draft expected.
  EXPECT_EQ(dialogs.editors[0].existing->revision(), 3);
  // A save made there stores no selected tab.
  EXPECT_EQ(runTask(dialogs.editors[0].onSave(Json{{"title", "x"}})), std::nullopt);
  // A missing key and an explicit null both mean that no tab is selected.
  EXPECT_FALSE(saved->back().contains("selectedTab") && !saved->back().at("selectedTab").is_null());
}

// The title is taken from `title` if that is a string, even an empty one, then from `name`, and at
// last from the method. The number 3 is no title, so "이름" is used, and a record that is no object
// falls back to "saveEntry".
TEST_F(WriteTest, DraftTitlesAndRowKeys) {
  const auto draft = [](Json record, const char* method = "saveEntry") {
    Json first = Json{{"id", "d"}};
    first["record"] = std::move(record);
    return DiaryServerDraft(QStringLiteral("w1"), QStringLiteral("a1"), QString::fromUtf8(method),
                            oneArg(std::move(first)), std::nullopt);
  };
  struct Case {
    Json record;
    const char* title;
  };
  for (const Case& c :
       {Case{Json{{"title", "제목"}, {"name", "이름"}}, "제목"}, Case{Json{{"title", 3}, {"name", "이름"}}, "이름"},
        Case{Json{{"title", ""}}, ""}, Case{Json(5), "saveEntry"}}) {
    EXPECT_EQ(draftTitle(draft(c.record)), QString::fromUtf8(c.title)) << c.record.dump();
  }
  // FNV-1a over the identity key's UTF-8: the same key in every run.
  EXPECT_EQ(draftRowKey(draft(Json{{"title", "초안"}})), QStringLiteral("diary-draft-11309246998118036037"));
  // The key depends on the content of the draft, so a changed title gives another row.
  EXPECT_NE(draftRowKey(draft(Json{{"title", "초안"}})), draftRowKey(draft(Json{{"title", "초안2"}})));
}

TEST_F(WriteTest, NewRecordsSendNullAndKeepOneIdPerDialog) {
  openLocal();
  std::uint32_t drawn = 305419896;
  // Clock and random source are fixed so that the id can be foretold. Both are written in base 36:
  // 1700000000000000 becomes gqll7vatq8 and 305419896 becomes 51u7i0. The source counts up with
  // each draw, so drawing a second id would show in the text.
  state->recordIds = NewRecordId([] { return std::int64_t{1700000000000000}; }, [&drawn] { return drawn++; });
  runTask(state->showEntryEditor());
  ASSERT_EQ(dialogs.editors.size(), 1u);
  EXPECT_FALSE(dialogs.editors[0].existing);
  api->failAlways(QStringLiteral("saveEntry"), QStringLiteral("invalid_input"), QStringLiteral("거절"));
  const Json record = Json{{"title", "새 문서"}};
  // The refusal keeps the dialog in use, and the next save comes from the same request. Both calls
  // must carry the same id, or a retry after a lost answer could create the record twice.
  EXPECT_EQ(runTask(dialogs.editors[0].onSave(record)), QStringLiteral("거절"));
  api->answerAlways(QStringLiteral("saveEntry"), Json::object());
  EXPECT_EQ(runTask(dialogs.editors[0].onSave(record)), std::nullopt);
  const std::string expected =
      R"([{"id":"entry-gqll7vatq8-51u7i0","expectedRevision":null,"record":{"title":"새 문서"}}])";
  EXPECT_EQ(sent("saveEntry"), std::vector<std::string>({expected, expected}));
  EXPECT_EQ(state->selectedTab,
            DiaryNavigationTarget(QStringLiteral("entry"), QStringLiteral("entry-gqll7vatq8-51u7i0")));

  // Each kind of editor asks for its own unit; the first request in the list is still the entry
  // editor from above.
  runTask(state->showScheduleEditor());
  runTask(state->showEventEditor());
  EXPECT_EQ(dialogs.editors[1].unit, QStringLiteral("schedule"));
  EXPECT_EQ(dialogs.editors[2].unit, QStringLiteral("event"));
}

TEST_F(WriteTest, EditingSendsTheRecordsOwnIdAndRevision) {
  openLocal();
  api->answerAlways(QStringLiteral("saveEvent"), Json::object());
  const DiaryRecord event =
      DiaryRecord::fromJson(QStringLiteral("event"), parse(R"({"id":"v1","revision":7,"title":"회의"})"));
  runTask(state->editRecord(event));
  // A file record has no editor, so the count below stays at one.
  runTask(state->editRecord(DiaryRecord::fromJson(QStringLiteral("asset"), parse(R"({"id":"a1","revision":1})"))));
  ASSERT_EQ(dialogs.editors.size(), 1u);
  // The unit of the record picks the method, `saveEvent` for an event, and its revision 7 becomes
  // the expected one.
  EXPECT_EQ(runTask(dialogs.editors[0].onSave(Json{{"title", "회의"}})), std::nullopt);
  EXPECT_EQ(sent("saveEvent"),
            std::vector<std::string>({R"([{"id":"v1","expectedRevision":7,"record":{"title":"회의"}}])"}));

  // Font size changes from the editor reach the reader while the scope holds.
  dialogs.editors[0].onFontSize(21);
  EXPECT_EQ(state->readerPreferences.fontSize(), 21);
}

TEST_F(WriteTest, DeleteAsksFirstAndShowsWhatOnlyTheRoadAnswered) {
  openLocal();
  api->answerAlways(QStringLiteral("deleteRecord"), Json::object());
  const DiaryRecord record = DiaryRecord::fromJson(QStringLiteral("entry"), parse(R"({"id":"e1","revision":3})"));
  // Declining must end the deletion before anything is sent.
  dialogs.deleteAnswer = false;
  runTask(state->deleteRecord(record));
  EXPECT_EQ(api->callCount(QStringLiteral("deleteRecord")), 0);

  dialogs.deleteAnswer = true;
  runTask(state->deleteRecord(record));
  EXPECT_EQ(sent("deleteRecord"), std::vector<std::string>({R"([{"unit":"entry","id":"e1","expectedRevision":3}])"}));
  // The deleted record stays selected, so the reader can show it as deleted.
  EXPECT_EQ(state->selectedTab, entry("e1"));

  // The vault changed while the dialog was open: nothing is sent, and the text
  // is shown since there is no form to put it under.
  snacks.clear();
  // The generation is taken before the question is asked and compared after it. Here it grows
  // while the dialog is open, so the confirmed deletion is refused and the count stays at the one
  // call made earlier.
  dialogs.whileOpen = [&] { ++state->scopeGeneration; };
  runTask(state->deleteRecord(record));
  EXPECT_EQ(api->callCount(QStringLiteral("deleteRecord")), 1);
  EXPECT_EQ(snacks, QStringList({kWriteScopeChanged}));
}

TEST_F(WriteTest, RestoreSendsOnlyAnOlderLiveVersion) {
  openLocal();
  api->answerAlways(QStringLiteral("restoreRecord"), Json::object());
  // Tab and version page are set by hand, because a restore takes the record's id from the one and
  // the expected revision from the other.
  state->selectedTab = entry("e1");
  DiaryVersionPage page;
  page.currentRevision = 4;
  state->versionPage = page;
  const auto version = [](std::int64_t revision, const char* operation) {
    DiaryVersion v;
    v.revision = revision;
    v.operation = QString::fromUtf8(operation);
    return v;
  };
  // Revision 4 is the current one, so there is nothing to restore and no request is made.
  runTask(state->restoreVersion(version(4, "save")));
  EXPECT_EQ(api->callCount(QStringLiteral("restoreRecord")), 0);
  // An older version that is itself a deletion holds no content to bring back, so an error is set
  // instead. Revision 2 as a normal save then goes out with 4 as the expected revision.
  runTask(state->restoreVersion(version(2, "delete")));
  EXPECT_EQ(api->callCount(QStringLiteral("restoreRecord")), 0);
  EXPECT_EQ(state->errorMessage, kDeletedVersionNotRestorable);
  runTask(state->restoreVersion(version(2, "save")));
  EXPECT_EQ(sent("restoreRecord"),
            std::vector<std::string>({R"([{"unit":"entry","id":"e1","fromRevision":2,"expectedRevision":4}])"}));
}

TEST_F(WriteTest, CaptureLinksTheShownRecord) {
  openLocal();
  struct Case {
    const char* name;
    const char* record;
    bool schedule;
    // The initial links, or null when no editor opens.
    const char* links;
  };
  // A goal leads to a schedule and gets two links: a context link without a revision, which is not
  // tied to one version, and an origin link to the shown revision 5. Diary and reference records
  // get the origin link alone, and it names the revision on screen even if that is an old one. A
  // goal captured as an event, or a wiki record without a goal, opens no editor.
  const std::vector<Case> cases = {
      {"goal to schedule", R"({"id":"w","revision":5,"kind":"wiki","knowledgeMetadata":{"goal":{"status":"active"}}})",
       true,
       R"([{"relation":"context","unit":"entry","id":"w","revision":null},{"relation":"origin","unit":"entry","id":"w","revision":5}])"},
      {"goal to event", R"({"id":"w","revision":5,"kind":"wiki","knowledgeMetadata":{"goal":{}}})", false, nullptr},
      {"wiki without goal", R"({"id":"w","revision":5,"kind":"wiki"})", true, nullptr},
      {"older diary revision", R"({"id":"d","revision":2,"kind":"diary"})", false,
       R"([{"relation":"origin","unit":"entry","id":"d","revision":2}])"},
      {"reference to schedule", R"({"id":"r","revision":1,"kind":"reference"})", true,
       R"([{"relation":"origin","unit":"entry","id":"r","revision":1}])"},
  };
  for (const Case& c : cases) {
    // The dialogs are shared by all rows, so the requests of the row before have to go first for
    // the count to hold.
    dialogs.editors.clear();
    runTask(state->captureFromRecord(DiaryRecord::fromJson(QStringLiteral("entry"), parse(c.record)), c.schedule));
    if (c.links == nullptr) {
      EXPECT_TRUE(dialogs.editors.empty()) << c.name;
      continue;
    }
    ASSERT_EQ(dialogs.editors.size(), 1u) << c.name;
    EXPECT_EQ(dialogs.editors[0].unit, c.schedule ? QStringLiteral("schedule") : QStringLiteral("event"));
    EXPECT_FALSE(dialogs.editors[0].existing) << c.name;
    // Comparing compact text makes the order of the links and of their keys part of the check.
    EXPECT_EQ(json::compact(dialogs.editors[0].initialLinks), c.links) << c.name;
  }
}

}  // namespace
}  // namespace workspace_test
