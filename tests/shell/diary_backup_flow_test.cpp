// Export and import against a vault the test answers by hand, file choosers
// it answers by hand, and real state stores on a private data folder.
#include <memory>
#include <optional>

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include "app/common/detached.h"
#include "app/shell/diary_backup.h"
#include "app/shell/diary_backup_flow.h"
#include "fake_diary_api.h"
#include "fake_file_dialogs.h"
#include "qt_printers.h"
#include "state_store_fixture.h"
#include "test_support.h"

namespace {

using test_support::FakeDiaryApi;
using test_support::FakeFileDialogs;
using test_support::runTask;
using test_support::waitUntil;

// kNavScope spells out the same id inside JSON text, in the form switchTo() builds for a new
// vault, so the two constants must change together. The ids are lower-case and contain letters,
// which the upper-case refusal case depends on: toUpper() has to give a different string.
const QString kOpenId = QStringLiteral("0d3c9a8e-5b1f-4c2a-9e7d-6f5a4b3c2d1e");
const QString kBackupOtherId = QStringLiteral("7a6b5c4d-3e2f-4a1b-8c9d-0e1f2a3b4c5d");
const QString kNavScope = QStringLiteral("[\"local\",\"0d3c9a8e-5b1f-4c2a-9e7d-6f5a4b3c2d1e\"]");

Json parsed(std::string_view text) { return json::parse(text); }

// The shell's side, as plain fields the test sets.
class FakeHost final : public DiaryBackupHost {
 public:
  explicit FakeHost(DiaryStateTools tools) : store(std::move(tools)) {}

  bool mounted() const override { return isMounted; }
  // The caller gets shared ownership, so a copy taken before switchTo() stays usable after the
  // host has let go of the same fake.
  std::shared_ptr<DiaryApi> openApi() const override { return api; }
  bool isAccountWorkspace() const override { return account; }
  QString workspaceId() const override { return id; }
  std::optional<QString> navigationScope() const override { return scope; }
  qint64 openGeneration() const override { return generation; }
  Json navigation() const override { return shown; }
  DiaryStateStore& stateStore() override { return store; }
  // Runs to its end without suspending, so whatever onRestore did to the open vault is already in
  // place when the awaiting flow goes on. With no hook set, the open vault stays as it was.
  QCoro::Task<void> openLocalForRestore(QString workspaceId, QString name) override {
    restores.push_back({workspaceId, name});
    if (onRestore) {
      onRestore(workspaceId);
    }
    co_return;
  }
  // Echoes its inputs into the result, the mapping's navigation under "from" and the id under
  // "for", so a test can tell which mapping was used and for which vault.
  QCoro::Task<Json> recoverNavigation(Json mapping, QString workspaceId) override {
    Json navigation = parsed(R"({"schema":1,"openTabs":[],"historyIndex":-1})");
    navigation["from"] = mapping.at("navigation");
    navigation["for"] = workspaceId.toStdString();
    co_return navigation;
  }
  // An import without a navigation still adds an entry, an empty optional. The size of the list
  // therefore counts finished imports, and has_value() tells whether a navigation came with one.
  void applyImport(std::optional<Json> navigation) override {
    applied.push_back(std::move(navigation));
    ++generation;
  }
  void feedback(const QString& text) override { feedbacks.push_back(text); }

  // Opens another vault as the shell's open path would.
  void switchTo(std::shared_ptr<FakeDiaryApi> next, const QString& nextId) {
    api = std::move(next);
    id = nextId;
    scope = QStringLiteral("[\"local\",\"") + nextId + QStringLiteral("\"]");
    ++generation;
  }

  bool isMounted = true;
  std::shared_ptr<FakeDiaryApi> api = std::make_shared<FakeDiaryApi>();
  bool account = false;
  QString id = kOpenId;
  std::optional<QString> scope = kNavScope;
  qint64 generation = 1;
  // These values differ on purpose from those in the backups: the draft "draft-1" against "old",
  // the font size 18 against 20 or the default 16. An expected value thus shows which side it came
  // from.
  Json shown = parsed(R"({"schema":1,"openTabs":[],"historyIndex":-1,
      "serverDrafts":[{"key":"draft-1"}],"readerPreferences":{"fontSize":18}})");
  DiaryStateStore store;
  std::vector<std::pair<QString, QString>> restores;
  std::function<void(const QString&)> onRestore;
  std::vector<std::optional<Json>> applied;
  std::vector<QString> feedbacks;
};

// Each test queues a chooser answer, starts the flow as a detached task and then answers the calls
// the fake vault holds back. An import goes from the chosen file to "state" for the data revision,
// then to "importBundle" or "importLegacyArchive", and ends in the host's applied or feedbacks
// list. Holding each call lets a test change the host between two steps. The done flag turns true
// when the task has run out.
class DiaryBackupFlowTest : public state_store_test::StateFolderFixture {
 protected:
  void SetUp() override {
    StateFolderFixture::SetUp();
    fresh();
  }
  // A new shell, vault and choosers on the same data folder.
  void fresh() {
    // The flow is built on the host and the choosers, so it must go before either is replaced. The
    // data folder is not renewed: files and saved navigation from earlier rounds of a loop are
    // still there.
    flow.reset();
    host = std::make_unique<FakeHost>(tools());
    dialogsOwner = std::make_unique<FakeFileDialogs>();
    flow = std::make_unique<DiaryBackupFlow>(*host, *dialogsOwner);
    done = false;
  }

  // The file closes when the local QFile goes out of scope, so its bytes are written out before
  // the flow opens the returned path. Using a name again overwrites the earlier content.
  QString file(const char* name, const QByteArray& bytes) {
    QFile out(folder().file(QString::fromLatin1(name)));
    EXPECT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(bytes);
    return out.fileName();
  }
  // Both values go in through one arg() call, so a "%1" inside a name would not be replaced in
  // turn. They are inserted without JSON escaping, so a name must not contain quotes or
  // backslashes.
  static QByteArray bundleOf(const QString& id, const char* name = "여행") {
    return (QStringLiteral(R"({"format":"quillon-diary-v1","workspace":{"id":"%1","name":"%2"},"records":[1]})")
                .arg(id, QString::fromUtf8(name)))
        .toUtf8();
  }
  // Starts an import of the file the chooser will answer; the flow's task
  // runs on while the test answers the vault.
  void startImport(const QString& path) {
    // Queued before the start, because the task begins to run at once and may reach the chooser
    // before start() returns.
    dialogs().queue(path);
    done = false;
    // The lambda captures nothing and takes its values as parameters, since a coroutine copies
    // those into its own frame while captures would die with the temporary lambda. The flow and
    // the flag are raw pointers, so a test has to wait for done before it calls fresh() or ends.
    detached::start([](DiaryBackupFlow* f, std::shared_ptr<DiaryApi> api, bool* d) -> QCoro::Task<void> {
      auto importing = f->importBundle(std::move(api));
      co_await std::move(importing);
      *d = true;
    }(flow.get(), host->api, &done));
  }
  // Without a revision, the answer has no "dataRevision".
  void answerState(FakeDiaryApi& api, std::optional<Json> revision = Json(7)) {
    // A failed assertion leaves only this helper; the calling test runs on to its own checks.
    ASSERT_TRUE(api.waitForHeld(QStringLiteral("state")));
    Json state = Json::object();
    // An empty optional leaves the member out, which is not the same as passing Json(), a member
    // that is null. The default 7 is the number that the expected vault arguments repeat.
    if (revision) {
      state["dataRevision"] = std::move(*revision);
    }
    api.answer(QStringLiteral("state"), state);
  }

  std::unique_ptr<FakeFileDialogs> dialogsOwner;
  FakeFileDialogs& dialogs() { return *dialogsOwner; }
  std::unique_ptr<FakeHost> host;
  std::unique_ptr<DiaryBackupFlow> flow;
  bool done = false;
};

TEST_F(DiaryBackupFlowTest, ABackupOfTheOpenVaultRestoresItsNavigationWithTheCurrentDrafts) {
  // Busy is never shown while the file dialog waits.
  bool busyInDialog = false;
  // Records that the signal fired with true at least once. Without it, busyInDialog staying false
  // would also pass if the flow had never reported busy at all.
  bool everBusy = false;
  QObject::connect(flow.get(), &DiaryBackupFlow::backupBusyChanged, [&](bool b) {
    everBusy = everBusy || b;
    busyInDialog = busyInDialog || (b && dialogs().waiting());
  });
  // The backup's navigation has a draft "old" and no reader preferences. The result must therefore
  // show the host's "draft-1" in place of "old", and the host's font size 18.
  const QByteArray document =
      R"({"bundle":)" + bundleOf(kOpenId) +
      R"(,"navigation":{"schema":1,"openTabs":[],"historyIndex":-1,"serverDrafts":[{"key":"old"}]}})";
  FakeDiaryApi& api = *host->api;
  startImport(file("backup.json", document));
  ASSERT_EQ(dialogs().calls().size(), 1u);
  EXPECT_EQ(dialogs().calls()[0].label, QStringLiteral("Quillon 백업·이전 보관함"));
  EXPECT_EQ(dialogs().calls()[0].extensions, QStringList{QStringLiteral("json")});
  answerState(api);
  EXPECT_TRUE(flow->backupBusy());
  // A second start while one runs is ignored.
  runTask(flow->importBundle(host->api));
  // The second call ran to its end while the first still waited for the vault. The count staying
  // at 1 shows that it stopped before asking for a file.
  EXPECT_EQ(dialogs().calls().size(), 1u);

  ASSERT_TRUE(api.waitForHeld(QStringLiteral("importBundle")));
  // The text is compared whole, so member order counts: the bundle keeps the order of the file,
  // and the revision answered by "state" follows it. The backup's navigation is not part of what
  // the vault gets.
  EXPECT_EQ(api.heldArgs(QStringLiteral("importBundle"))->dump(),
            R"([{"bundle":)" + bundleOf(kOpenId).toStdString() + R"(,"expectedDataRevision":7}])");
  api.answer(QStringLiteral("importBundle"), parsed(R"({"mapping":{}})"));
  ASSERT_TRUE(waitUntil([&] { return done; }));

  EXPECT_TRUE(host->feedbacks.empty());
  ASSERT_EQ(host->applied.size(), 1u);
  ASSERT_TRUE(host->applied[0].has_value());
  const Json& restored = *host->applied[0];
  EXPECT_EQ(restored.at("serverDrafts"), parsed(R"([{"key":"draft-1"}])"));
  EXPECT_EQ(restored.at("readerPreferences").at("fontSize"), 18);
  // Saved under the vault's scope, as restored.
  DiaryStateStore reader(tools());
  // Read through a second store rather than the host's own, so the value must have reached the
  // data folder and not just the memory of the store that saved it.
  EXPECT_EQ(runTask(reader.load(kNavScope)), restored);
  EXPECT_FALSE(flow->backupBusy());
  EXPECT_TRUE(everBusy);
  EXPECT_FALSE(busyInDialog);
}

TEST_F(DiaryBackupFlowTest, StaleImportsEndSilently) {
  // The three moments are the points where an import waits for something outside: the chooser, the
  // revision and the import's result. The vault changes during each wait, and the import has to
  // notice when it resumes.
  for (const char* moment : {"dialog", "state", "import"}) {
    SCOPED_TRACE(moment);
    fresh();
    // The host lets go of this vault's API when it switches; the test still
    // counts its calls.
    const std::shared_ptr<FakeDiaryApi> held = host->api;
    FakeDiaryApi& api = *held;
    const std::string at(moment);
    // startImport() cannot serve here, since it queues the answer beforehand and the chooser would
    // not stay open. The switch comes first and the queued file then releases the waiting chooser.
    if (at == "dialog") {
      // The vault changes while the chooser is open.
      detached::start([](DiaryBackupFlow* f, std::shared_ptr<DiaryApi> a, bool* d) -> QCoro::Task<void> {
        auto importing = f->importBundle(std::move(a));
        co_await std::move(importing);
        *d = true;
      }(flow.get(), host->api, &done));
      ASSERT_TRUE(waitUntil([&] { return dialogs().waiting(); }));
      EXPECT_FALSE(flow->backupBusy());
      host->switchTo(std::make_shared<FakeDiaryApi>(), kBackupOtherId);
      dialogs().queue(file("b.json", bundleOf(kOpenId)));
    } else {
      startImport(file("b.json", bundleOf(kOpenId)));
      if (at == "state") {
        ASSERT_TRUE(api.waitForHeld(QStringLiteral("state")));
        // The switch has to precede the answer. The other way round, the import could go on with
        // the old vault still open and send its bundle.
        host->switchTo(std::make_shared<FakeDiaryApi>(), kBackupOtherId);
        answerState(api);
      } else {
        answerState(api);
        ASSERT_TRUE(api.waitForHeld(QStringLiteral("importBundle")));
        host->switchTo(std::make_shared<FakeDiaryApi>(), kBackupOtherId);
        api.answer(QStringLiteral("importBundle"), Json::object());
      }
    }
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_TRUE(host->applied.empty());
    EXPECT_TRUE(host->feedbacks.empty());
    // In the "import" round the request had already gone out before the switch, so it counts once
    // and only its result is dropped. In the other two the import ends before sending anything.
    EXPECT_EQ(api.callCount(QStringLiteral("importBundle")), at == "import" ? 1 : 0);
    EXPECT_FALSE(flow->running());
  }
}

// The open vault is local and the bundle names a different id, so the flow asks the host to open
// that vault first. It then sends the bundle only if that vault is the one open afterwards;
// another vault there ends the import silently, while no open vault is reported.
TEST_F(DiaryBackupFlowTest, ABundleOfAnotherVaultGoesOnlyIntoThatVault) {
  struct Case {
    const char* name;
    // What the open path leaves open: the bundle's vault, another, or none.
    const char* opens;
    std::vector<QString> feedback;
    bool imported;
  };
  const Case cases[] = {
      {"the bundle's vault", "bundle", {}, true},
      {"overtaken by another open", "other", {}, false},
      {"nothing open", "none", {QStringLiteral("복원 보관함을 열 수 없습니다.")}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    // Held by the test as well, so its calls can be counted even in the round where the host never
    // opens it.
    auto restored = std::make_shared<FakeDiaryApi>();
    const std::string opens(c.opens);
    host->onRestore = [&](const QString& id) {
      if (opens == "bundle") {
        host->switchTo(restored, id);
      } else if (opens == "other") {
        host->switchTo(restored, QStringLiteral("11111111-2222-4333-8444-555555555555"));
      } else {
        // The id and scope still name the first vault here, so the missing API is what shows that
        // nothing is open.
        host->api.reset();
        ++host->generation;
      }
    };
    startImport(file("b.json", bundleOf(kBackupOtherId, "")));
    if (c.imported) {
      answerState(*restored, std::nullopt);
      ASSERT_TRUE(restored->waitForHeld(QStringLiteral("importBundle")));
      // A state answer without a revision still leads to the member being sent, with null as its
      // value.
      EXPECT_EQ(restored->heldArgs(QStringLiteral("importBundle"))->at(0).at("expectedDataRevision"), Json());
      restored->answer(QStringLiteral("importBundle"), Json::object());
    }
    ASSERT_TRUE(waitUntil([&] { return done; }));
    ASSERT_EQ(host->restores.size(), 1u);
    // A blank name is not one the opener takes: the vault is named for the restore.
    EXPECT_EQ(host->restores[0], std::make_pair(kBackupOtherId, QStringLiteral("복원 보관함")));
    EXPECT_EQ(host->feedbacks, c.feedback);
    EXPECT_EQ(host->applied.size(), c.imported ? 1u : 0u);
    EXPECT_EQ(restored->callCount(QStringLiteral("importBundle")), c.imported ? 1 : 0);
  }
}

TEST_F(DiaryBackupFlowTest, RefusalsAndUnreadableFilesReachTheBannerWithoutTouchingTheVault) {
  struct Case {
    const char* name;
    QByteArray bytes;
    bool account;
    QString feedback;
  };
  // The encrypted file names the open vault's own id, so it is refused for its kind and not for a
  // mismatch. The last case needs the account flag: in a local workspace the same bundle would
  // lead to opening the other vault.
  const Case cases[] = {
      {"encrypted into a local vault",
       R"({"format":"quillon-encrypted-diary-v1","workspaceId":")" + kOpenId.toUtf8() + R"("})", false,
       QStringLiteral("암호화된 서버 백업은 로컬 보관함에서 가져올 수 없습니다. 원래 서버 보관함에서 복원해 주세요.")},
      {"upper-case id", bundleOf(kOpenId.toUpper()), false, QStringLiteral("백업의 보관함 ID를 읽을 수 없습니다.")},
      {"another server vault", bundleOf(kBackupOtherId), true,
       QStringLiteral("서버 백업은 원래 보관함에서만 복원할 수 있습니다.")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    host->account = c.account;
    startImport(file("bad.json", c.bytes));
    ASSERT_TRUE(waitUntil([&] { return done; }));
    ASSERT_EQ(host->feedbacks.size(), 1u);
    EXPECT_EQ(host->feedbacks[0], c.feedback);
    // Not even "state" was called, so these files are judged from their content and the host
    // alone.
    EXPECT_TRUE(host->api->calls().empty());
    EXPECT_FALSE(flow->running());
  }

  fresh();
  QFile big(folder().file(QStringLiteral("big.json")));
  ASSERT_TRUE(big.open(QIODevice::WriteOnly));
  // resize() sets the length without writing a backup into the file, one byte past the limit. The
  // content is not JSON either, so getting the size message shows that the size is checked before
  // parsing.
  ASSERT_TRUE(big.resize(diary_backup::kMaxFileBytes + 1));
  big.close();
  startImport(big.fileName());
  ASSERT_TRUE(waitUntil([&] { return done; }));
  EXPECT_EQ(host->feedbacks,
            std::vector<QString>{QStringLiteral("백업 파일이 너무 큽니다. 128 MiB 이하의 파일만 가져올 수 있습니다.")});
  EXPECT_TRUE(host->api->calls().empty());

  // A FIFO named like a backup, with nobody writing to it: refused at once
  // instead of holding the import (and export) forever.
  fresh();
  const QString pipe = folder().file(QStringLiteral("x.json"));
  // An ordinary blocking open of a FIFO for reading waits until a writer appears, and none does
  // here. The import can finish only if the flow refuses the pipe without such a wait.
  ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
  startImport(pipe);
  ASSERT_TRUE(waitUntil([&] { return done; }));
  ASSERT_EQ(host->feedbacks.size(), 1u);
  EXPECT_TRUE(host->feedbacks[0].startsWith(QStringLiteral("백업 파일을 읽을 수 없습니다.\n")))
      << host->feedbacks[0].toStdString();
  EXPECT_TRUE(host->api->calls().empty());
  EXPECT_FALSE(flow->running());
  EXPECT_FALSE(flow->backupBusy());

  // A cancelled chooser: nothing at all.
  fresh();
  // An empty optional stands for the user closing the chooser. No vault call follows, so runTask()
  // can drive the import to its end with nothing to answer.
  dialogs().queue(std::nullopt);
  runTask(flow->importBundle(host->api));
  EXPECT_TRUE(host->feedbacks.empty());
  EXPECT_FALSE(flow->running());
}

// A file that is not JSON at all is told as not being a backup, in Korean
// alone: the decoder's English words would tell a person nothing more.
TEST_F(DiaryBackupFlowTest, AFileThatIsNotJsonIsToldAsNotABackupInKoreanAlone) {
  const QString said = QStringLiteral("선택한 파일은 백업 파일이 아닙니다. 백업 파일(.json)을 선택해 주세요.");
  // The last three are close to JSON: one stops before its value, one has a byte that cannot occur
  // in UTF-8, and one is a valid object behind a byte order mark. They get the same message as an
  // image or an empty file.
  const struct {
    const char* name;
    QByteArray bytes;
  } cases[] = {
      {"an image", QByteArray::fromHex("89504e470d0a1a0a0000000d49484452000000010000000108060000001f15c489")},
      {"an empty file", QByteArray()},
      {"plain text", "회의 메모 & 할 일 %1\r\n"},
      {"cut-off JSON", "{\"bundle\":"},
      {"JSON that is not UTF-8", "[\"\xff\"]"},
      {"a leading byte order mark", "\xEF\xBB\xBF{}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    startImport(file("chosen.json", c.bytes));
    ASSERT_TRUE(waitUntil([&] { return done; }));
    ASSERT_EQ(host->feedbacks.size(), 1u);
    EXPECT_EQ(host->feedbacks[0], said);
    EXPECT_TRUE(host->api->calls().empty());
    EXPECT_FALSE(flow->running());
  }
}

// Grammatical JSON that a writer without UTF-16 or double limits leaves is
// still read as a backup: half a surrogate pair goes to the vault as U+FFFD; a
// number beyond a double is read leniently where the app reads it (the
// navigation) and refused in Korean, before the vault is asked, where the
// vault would get it.
TEST_F(DiaryBackupFlowTest, HalfCharactersAndHugeNumbersAreReadAsABackup) {
  const QString notSendable = QStringLiteral(
      "백업 파일에 보관함으로 옮길 수 없는 값(너무 큰 숫자 또는 너무 깊이 겹친 값)이 있어 가져오지 못했습니다.");
  const std::string bundle = bundleOf(kOpenId).toStdString();
  const std::string bundleWithTitle = R"({"format":"quillon-diary-v1","workspace":{"id":")" + kOpenId.toStdString() +
                                      R"(","name":"여행"},"records":[{"title":"회의 \udc00 & %1"}]})";
  const struct {
    const char* name;
    std::string file;
    // The operation the vault gets and the arguments it gets, or the banner.
    const char* operation;
    std::string sent;
    QString banner;
  } cases[] = {
      {"a lone high surrogate in a legacy archive's title",
       R"({"documents":[{"sourceId":"d1","title":"회의 \ud83d","path":"a.md"}]})",
       "importLegacyArchive",
       "[{\"archive\":{\"documents\":[{\"sourceId\":\"d1\",\"title\":\"회의 \xEF\xBF\xBD\",\"path\":\"a.md\"}]},"
       "\"expectedDataRevision\":7}]",
       {}},
      {"a lone low surrogate in a bundle's record",
       R"({"bundle":)" + bundleWithTitle + "}",
       "importBundle",
       R"([{"bundle":{"format":"quillon-diary-v1","workspace":{"id":")" + kOpenId.toStdString() +
           "\",\"name\":\"여행\"},\"records\":[{\"title\":\"회의 \xEF\xBF\xBD & %1\"}]},\"expectedDataRevision\":7}]",
       {}},
      {"1e400 in the backup's navigation",
       R"({"bundle":)" + bundle +
           R"(,"navigation":{"schema":1,"historyIndex":1e400,"readerPreferences":{"fontSize":1e400}}})",
       "importBundle",
       R"([{"bundle":)" + bundle + R"(,"expectedDataRevision":7}])",
       {}},
      {"1e400 in a legacy archive",
       R"({"documents":[{"sourceId":"d1","title":"a","n":1e400}]})",
       nullptr,
       {},
       notSendable},
      {"-1e400 in a bundle",
       R"({"bundle":{"format":"quillon-diary-v1","workspace":{"id":")" + kOpenId.toStdString() +
           R"(","name":"여행"},"records":[-1e400]}})",
       nullptr,
       {},
       notSendable},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    FakeDiaryApi& api = *host->api;
    startImport(file("chosen.json", QByteArray::fromStdString(c.file)));
    // The refused files get this far too: the flow asks for the revision before it finds the value
    // it cannot send. The count for refusals below therefore covers the two import operations and
    // not "state".
    answerState(api);
    if (c.operation != nullptr) {
      const QString operation = QString::fromLatin1(c.operation);
      ASSERT_TRUE(api.waitForHeld(operation));
      EXPECT_EQ(api.heldArgs(operation)->dump(), c.sent);
      api.answer(operation, parsed(R"({"mapping":{}})"));
    }
    ASSERT_TRUE(waitUntil([&] { return done; }));
    if (c.operation != nullptr) {
      // The streamed text is evaluated only when the expectation fails, and then the list has a
      // first element.
      EXPECT_TRUE(host->feedbacks.empty()) << host->feedbacks[0].toStdString();
      ASSERT_EQ(host->applied.size(), 1u);
      // The vault answers with an empty mapping, so a navigation can come only from the file. Of
      // the cases that are sent, just the one with 1e400 in its navigation has that member.
      ASSERT_EQ(host->applied[0].has_value(), c.file.find("\"navigation\"") != std::string::npos);
      if (host->applied[0]) {
        // The navigation's huge numbers read as the navigation reads what it
        // cannot use: no history, the default font size.
        EXPECT_EQ(host->applied[0]->at("historyIndex"), -1);
        // The default 16 and not the host's 18: the backup does bring reader preferences, so they
        // win even though their number cannot be used. The host's stay in force only when the
        // backup has none.
        EXPECT_EQ(host->applied[0]->at("readerPreferences").at("fontSize"), 16);
      }
    } else {
      ASSERT_EQ(host->feedbacks.size(), 1u);
      EXPECT_EQ(host->feedbacks[0], c.banner);
      EXPECT_EQ(api.callCount(QStringLiteral("importBundle")) + api.callCount(QStringLiteral("importLegacyArchive")),
                0);
      EXPECT_TRUE(host->applied.empty());
    }
  }
}

// A navigation of an older layout keeps its reader preferences under
// "preferences": the navigation reader takes them, and so does the import.
TEST_F(DiaryBackupFlowTest, ReaderPreferencesUnderTheOlderNameAreRestored) {
  // The first two rows expect the backup's 20 under either name. The third brings no preferences,
  // so the 18 set in FakeHost must remain.
  const struct {
    const char* name;
    const char* navigation;
    int fontSize;
  } cases[] = {
      {"readerPreferences", R"({"schema":1,"readerPreferences":{"fontSize":20}})", 20},
      {"preferences", R"({"schema":1,"preferences":{"fontSize":20,"focusMode":true}})", 20},
      {"neither: the ones in force stay", R"({"schema":1})", 18},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    // A scope of its own: each import saves the navigation it restores.
    host->scope = QStringLiteral("[\"local\",\"") + QString::fromLatin1(c.name) + QStringLiteral("\"]");
    const QByteArray document = R"({"bundle":)" + bundleOf(kOpenId) + R"(,"navigation":)" + c.navigation + "}";
    startImport(file("backup.json", document));
    answerState(*host->api);
    ASSERT_TRUE(host->api->waitForHeld(QStringLiteral("importBundle")));
    host->api->answer(QStringLiteral("importBundle"), parsed(R"({"mapping":{}})"));
    ASSERT_TRUE(waitUntil([&] { return done; }));
    ASSERT_EQ(host->applied.size(), 1u);
    ASSERT_TRUE(host->applied[0].has_value());
    EXPECT_EQ(host->applied[0]->at("readerPreferences").at("fontSize"), c.fontSize);
  }
}

TEST_F(DiaryBackupFlowTest, LegacyArchivesAndBackupsWithoutAFormatTakeTheirNavigationWhereItIs) {
  // A list is a legacy archive, sent whole; its navigation comes from the mapping.
  FakeDiaryApi* api = host->api.get();
  startImport(file("old.json", R"([{"event":1}])"));
  answerState(*api);
  ASSERT_TRUE(api->waitForHeld(QStringLiteral("importLegacyArchive")));
  // A legacy archive goes out under "archive" and not "bundle", with the same revision check
  // beside it.
  EXPECT_EQ(api->heldArgs(QStringLiteral("importLegacyArchive"))->dump(),
            R"([{"archive":[{"event":1}],"expectedDataRevision":7}])");
  api->answer(QStringLiteral("importLegacyArchive"), parsed(R"({"mapping":{"navigation":{"tabs":[]}}})"));
  ASSERT_TRUE(waitUntil([&] { return done; }));
  ASSERT_EQ(host->applied.size(), 1u);
  // The "from" and "for" members are the echo of recoverNavigation(), so the mapping in the
  // vault's answer was used, and for the open vault.
  EXPECT_EQ(host->applied[0]->at("from"), parsed(R"({"tabs":[]})"));
  EXPECT_EQ(host->applied[0]->at("for"), kOpenId.toStdString());

  // No outer "format": read by its "bundle" member alone; a result that is no
  // object leaves the bundle's own mapping.
  fresh();
  // Another scope: the first import saved this one already.
  host->scope = QStringLiteral("[\"local\",\"second\"]");
  api = host->api.get();
  QByteArray bundle = bundleOf(kOpenId);
  // Drops the bundle's closing brace so that a mapping can be added as its last member. Of the
  // three braces appended at the end, the last closes the bundle again.
  bundle.chop(1);
  bundle += R"(,"mapping":{"navigation":{"n":1}}})";
  startImport(file("b.json", R"({"bundle":)" + bundle + "}"));
  answerState(*api);
  ASSERT_TRUE(api->waitForHeld(QStringLiteral("importBundle")));
  api->answer(QStringLiteral("importBundle"), Json());
  ASSERT_TRUE(waitUntil([&] { return done; }));
  ASSERT_EQ(host->applied.size(), 1u);
  EXPECT_EQ(host->applied[0]->at("from"), parsed(R"({"n":1})"));
}

TEST_F(DiaryBackupFlowTest, AFailedNavigationSaveIsReportedAndTheWorkspaceStillRebuilt) {
  // Another window saved the scope after this store read it.
  (void)runTask(host->store.load(kNavScope));
  DiaryStateStore other(tools());
  (void)runTask(other.load(kNavScope));
  // The order matters: both stores read the scope first, then this one saves. The host's store
  // still goes by its earlier read, so the flow's own save later meets a conflict.
  runTask(other.save(kNavScope, parsed(R"({"schema":1})")));

  FakeDiaryApi& api = *host->api;
  startImport(file("backup.json", R"({"bundle":)" + bundleOf(kOpenId) + R"(,"navigation":{"schema":1}})"));
  answerState(api);
  ASSERT_TRUE(api.waitForHeld(QStringLiteral("importBundle")));
  api.answer(QStringLiteral("importBundle"), Json::object());
  ASSERT_TRUE(waitUntil([&] { return done; }));
  EXPECT_EQ(host->feedbacks,
            std::vector<QString>{QStringLiteral("기록은 가져왔지만 화면 설정을 복원하지 못했습니다: ") +
                                 state_store_test::kConflict});
  ASSERT_EQ(host->applied.size(), 1u);
  // The records are in the vault by now, so the import is still applied, but without the
  // navigation that could not be saved.
  EXPECT_FALSE(host->applied[0].has_value());
}

TEST_F(DiaryBackupFlowTest, ExportWritesTheWholeBackupEvenWhenTheVaultChangedDuringTheDialog) {
  FakeDiaryApi& api = *host->api;
  detached::start([](DiaryBackupFlow* f, bool* d) -> QCoro::Task<void> {
    auto exporting = f->exportBundle();
    co_await std::move(exporting);
    *d = true;
  }(flow.get(), &done));
  // The vault is asked before the chooser opens, so the bundle is already in hand when the user
  // picks a place. That is why the later switch cannot change what gets written.
  ASSERT_TRUE(api.waitForHeld(QStringLiteral("exportBundle")));
  EXPECT_TRUE(flow->backupBusy());
  api.answer(QStringLiteral("exportBundle"), parsed(R"({"format":"quillon-diary-v1","records":[]})"));
  ASSERT_TRUE(waitUntil([&] { return dialogs().waiting(); }));
  // Busy goes off while the chooser waits, as it does for an import.
  EXPECT_FALSE(flow->backupBusy());
  EXPECT_EQ(dialogs().calls().back().suggestedName, QStringLiteral("quillon-") + kOpenId + QStringLiteral(".json"));
  host->switchTo(std::make_shared<FakeDiaryApi>(), kBackupOtherId);
  const QString target = folder().file(QStringLiteral("export.json"));
  dialogs().queue(target);
  ASSERT_TRUE(waitUntil([&] { return done; }));
  QFile written(target);
  ASSERT_TRUE(written.open(QIODevice::ReadOnly));
  const Json document = json::parse(QByteArrayView(written.readAll()));
  std::vector<std::string> members;
  for (const auto& [key, value] : document.items()) {
    members.push_back(key);
  }
  // Comparing the list checks the order as well, with "format" first, and that no further member
  // was written.
  EXPECT_EQ(members, (std::vector<std::string>{"format", "bundle", "navigation"}));
  // The host shows a draft "draft-1", so the empty list means that an export leaves the drafts
  // out.
  EXPECT_EQ(document.at("navigation").at("serverDrafts"), Json::array());
  EXPECT_FALSE(document.at("navigation").contains("workspaceMetadata"));
  EXPECT_TRUE(host->feedbacks.empty());

  // A failing export shows its text.
  fresh();
  host->api->failAlways(QStringLiteral("exportBundle"), QStringLiteral("storage"),
                        QStringLiteral("내보낼 수 없습니다."));
  runTask(flow->exportBundle());
  // The vault's own message is shown alone, without the heading that a failed write gets.
  EXPECT_EQ(host->feedbacks, std::vector<QString>{QStringLiteral("내보낼 수 없습니다.")});
  EXPECT_TRUE(dialogs().calls().empty() || dialogs().calls().back().kind == QStringLiteral("save"));
}

// A write that fails reaches the banner in Korean, with its reason under the
// heading, also when another vault opened while the user chose the place.
TEST_F(DiaryBackupFlowTest, AnExportThatCannotBeWrittenIsToldInKorean) {
  // A directory occupies the name, so a file cannot be written there. It stays for the whole loop
  // because fresh() keeps the folder.
  QDir().mkpath(folder().file(QStringLiteral("taken.json")));
  const struct {
    const char* name;
    QString target;
    bool switchVault;
  } cases[] = {
      {"missing folder", folder().file(QStringLiteral("nowhere/export.json")), false},
      {"a folder by that name", folder().file(QStringLiteral("taken.json")), false},
      {"vault switched meanwhile", folder().file(QStringLiteral("nowhere/export.json")), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    FakeDiaryApi& api = *host->api;
    done = false;
    detached::start([](DiaryBackupFlow* f, bool* d) -> QCoro::Task<void> {
      auto exporting = f->exportBundle();
      co_await std::move(exporting);
      *d = true;
    }(flow.get(), &done));
    ASSERT_TRUE(api.waitForHeld(QStringLiteral("exportBundle")));
    api.answer(QStringLiteral("exportBundle"), parsed(R"({"format":"quillon-diary-v1"})"));
    ASSERT_TRUE(waitUntil([&] { return dialogs().waiting(); }));
    // Unlike an import, which ends silently once the vault has changed, an export still reports
    // its failure, since the user is waiting for that file.
    if (c.switchVault) {
      host->switchTo(std::make_shared<FakeDiaryApi>(), kBackupOtherId);
    }
    dialogs().queue(c.target);
    ASSERT_TRUE(waitUntil([&] { return done; }));
    ASSERT_EQ(host->feedbacks.size(), 1u);
    const QStringList lines = host->feedbacks[0].split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 2) << host->feedbacks[0].toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("백업 파일을 저장하지 못했습니다."));
    EXPECT_FALSE(lines[1].isEmpty());
    // A single Latin letter fails this, so neither an English system message nor the path, such as
    // "nowhere/export.json", may appear in the reason.
    EXPECT_FALSE(lines[1].contains(QRegularExpression(QStringLiteral("[A-Za-z]")))) << lines[1].toStdString();
  }
}

}  // namespace
