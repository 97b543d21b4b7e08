/*
 * Runs a DiaryAppState against scripted surroundings, so a test decides when dialogs close, vaults
 * open and catalogues load or fail. A test sets the fixture's fields, calls make(), starts the
 * state itself, then answers dialogs through ScriptedDialogs and held opens through OpenGate.
 * Requests wait as coroutines on a signal and recheck their own condition each time it fires. The
 * service callbacks capture the fixture and read its fields when called, while the plain service
 * objects are handed over when services() runs. LOCALAPPDATA points into a temporary folder from
 * SetUp() until TearDown() has seen pending saves finish.
 */
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <set>
#include <memory>
#include <optional>
#include <vector>

#include <QDir>
#include <QFile>
#include <QString>

#include <gtest/gtest.h>

#include <qcoro/qcorosignal.h>

#include "engine/binary_messenger.h"
#include "app/access/local/diary_api_io.h"
#include "app/access/local/diary_local_mcp.h"
#include "app/access/service/remote_login_service.h"
#include "app/access/state/diary_state_store.h"
#include "app/shell/diary_app_state.h"
#include "app/shell/windows_update_checker.h"
#include "fake_diary_api.h"
#include "fake_file_dialogs.h"
#include "fake_service.h"
#include "qt_printers.h"
#include "test_support.h"

namespace shell_test {

using test_support::FakeDiaryApi;
using test_support::FakeService;

inline const QString kDefaultId = QStringLiteral("b2721c91-23b0-41ce-9843-dc5a9c902386");

// Dialogs the test answers: each request waits in a queue until the test
// settles it; closeAll() cancels every waiting one.
class ScriptedDialogs final : public QObject, public DiaryAppDialogs {
  Q_OBJECT

 public:
  // Shared by the queue and the waiting coroutine, so it outlives its removal from the queue. One
  // struct serves the three kinds of dialog, and each returns only its own field: choose() on a
  // waiting tutorial would end it with an empty action.
  struct Pending {
    bool done = false;
    std::optional<Json> choice;
    std::optional<QString> name;
    std::optional<DiaryTutorialAction> action;
  };

  void closeAll() override {
    ++closeAllCount;
    for (auto& pending : waiting) {
      pending->done = true;
    }
    // Emptied before the signal goes out, so code that runs on settled() already sees anyOpen() as
    // false. The results stay unset, which the callers receive as nullopt.
    waiting.clear();
    emit settled();
  }
  bool anyOpen() const override { return !waiting.empty(); }

  QCoro::Task<std::optional<Json>> chooseWorkspace(VaultChooserModel model) override {
    models.push_back(model);
    auto pending = std::make_shared<Pending>();
    waiting.push_back(pending);
    // settled() does not say which dialog it means, so every waiting one wakes. With two waiting,
    // choose() marks the first as done; the second finds its own flag still false and waits again.
    while (!pending->done) {
      co_await qCoro(this, &ScriptedDialogs::settled);
    }
    co_return pending->choice;
  }

  QCoro::Task<std::optional<DiaryTutorialAction>> showTutorial(DiaryGettingStartedFields fields) override {
    tutorials.push_back(fields);
    auto pending = std::make_shared<Pending>();
    waiting.push_back(pending);
    while (!pending->done) {
      co_await qCoro(this, &ScriptedDialogs::settled);
    }
    co_return pending->action;
  }

  QCoro::Task<std::optional<QString>> askVaultName() override {
    ++nameRequests;
    auto pending = std::make_shared<Pending>();
    waiting.push_back(pending);
    while (!pending->done) {
      co_await qCoro(this, &ScriptedDialogs::settled);
    }
    co_return pending->name;
  }

  // Settles the oldest waiting dialog.
  void choose(std::optional<Json> choice) {
    // Needs a waiting dialog, since front() on an empty deque is undefined: wait for anyOpen()
    // first. The same holds for name() and tutorial().
    auto pending = waiting.front();
    waiting.pop_front();
    pending->choice = std::move(choice);
    pending->done = true;
    emit settled();
  }
  void name(std::optional<QString> text) {
    auto pending = waiting.front();
    waiting.pop_front();
    pending->name = std::move(text);
    pending->done = true;
    emit settled();
  }

  void tutorial(std::optional<DiaryTutorialAction> action) {
    auto pending = waiting.front();
    waiting.pop_front();
    pending->action = action;
    pending->done = true;
    emit settled();
  }

  std::vector<VaultChooserModel> models;
  std::vector<DiaryGettingStartedFields> tutorials;
  std::deque<std::shared_ptr<Pending>> waiting;
  int nameRequests = 0;
  int closeAllCount = 0;

 signals:
  void settled();
};

// Opens that wait until the test lets them through.
class OpenGate final : public QObject {
  Q_OBJECT

 public:
  void release(std::size_t index) {
    // Recorded before the signal, because a woken open looks its index up in the set. An index
    // released early also works: that open finds it and never waits.
    released.insert(index);
    emit opened();
  }
  std::set<std::size_t> released;

 signals:
  void opened();
};

// A shell state over a private local data folder, the real state store,
// scripted local vaults and a catalogue the test sets.
class ShellFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    // An unset variable is kept as nullopt, apart from one set to an empty value, so that
    // TearDown() can remove it again instead of leaving it empty.
    saved_ = qEnvironmentVariableIsSet("LOCALAPPDATA") ? std::optional(qgetenv("LOCALAPPDATA")) : std::nullopt;
    qputenv("LOCALAPPDATA", local().toUtf8());
    QDir().mkpath(local());
  }
  void TearDown() override {
    state.reset();
    // A save the state or its screens left running writes into the local data
    // folder in force when it commits: it ends in this test's own.
    EXPECT_TRUE(
        test_support::waitUntil([] { return !diary_state_store::detail::anyWorkPending(); }, std::chrono::seconds(20)));
    if (saved_) {
      qputenv("LOCALAPPDATA", *saved_);
    } else {
      qunsetenv("LOCALAPPDATA");
    }
  }

  [[nodiscard]] QString local() const { return folder.file(QStringLiteral("local-") + QString::number(round_)); }

  // Starts over on a fresh local data folder, for tables of cases.
  void restart() {
    // The state goes first, before the store and folder it worked with are replaced. Scripted
    // fields such as catalogue, openFailure, holdOpens and dialogs keep their values, so a table
    // of cases must set them anew where they differ.
    state.reset();
    opens.clear();
    apis.clear();
    catalogueRuns = 0;
    ++round_;
    qputenv("LOCALAPPDATA", local().toUtf8());
    QDir().mkpath(local());
    store = std::make_shared<DiaryStateStore>(tools());
    // Indexes start again at 0 with the cleared apis, so releases from the last round must not let
    // new opens through.
    gate = std::make_shared<OpenGate>();
  }

  // Makes the state; start() is the test's.
  DiaryAppState& make(std::chrono::milliseconds hintDelay = std::chrono::seconds(10)) {
    // The new state is built before an earlier one is destroyed, so both exist for a moment; reset
    // the state first where that matters. The returned reference lasts until the next make(),
    // restart() or TearDown().
    state = std::make_unique<DiaryAppState>(services(dialogs, hintDelay));
    return *state;
  }

  // The scripted services, with the given dialogs.
  DiaryAppServices services(std::shared_ptr<DiaryAppDialogs> shown,
                            std::chrono::milliseconds hintDelay = std::chrono::seconds(10)) {
    DiaryAppServices services;
    services.stateStore = store;
    services.listLocalDiaries = [this]() -> QCoro::Task<std::vector<Json>> {
      // Counted before the failure check, so failed listings are included.
      ++catalogueRuns;
      if (catalogueFailure) {
        throw DiaryApiException(QStringLiteral("storage"), *catalogueFailure,
                                catalogueDetail ? Json{{"detail", catalogueDetail->toStdString()}} : Json(nullptr));
      }
      co_return catalogue;
    };
    services.openLocalDiary = [this](QString id, QString name, bool create) -> QCoro::Task<std::shared_ptr<DiaryApi>> {
      // Recorded before the checks, so refused and failed opens appear here but not in apis. If
      // the first open fails and the second succeeds, opens holds two entries, while the vault is
      // apis[0] and its gate index is 0.
      opens.push_back({id, name, create});
      // The real opener's argument checks.
      diary_api_io::detail::requireWorkspaceId(id);
      diary_api_io::detail::requireText(name, QStringLiteral("name"));
      if (openFailure) {
        throw DiaryApiException(QStringLiteral("unavailable"), *openFailure);
      }
      auto api = std::make_shared<FakeDiaryApi>();
      api->answerAlways(QStringLiteral("getImportMapping"), mapping);
      if (vaultAnswers) {
        vaultAnswers(*api);
      }
      // Listed before the gate, so a test can reach the fake of a vault whose open is still held.
      apis.push_back(api);
      if (holdOpens) {
        const std::size_t index = apis.size() - 1;
        // A copy of the pointer keeps this gate alive while the open waits, even after restart()
        // has put a new one in the fixture.
        const auto gate = this->gate;
        while (gate->released.count(index) == 0) {
          co_await qCoro(gate.get(), &OpenGate::opened);
        }
      }
      co_return api;
    };
    services.login = std::make_shared<RemoteLoginService>(
        messengers.app(), RemoteLoginSettings{service.origin(), QString(), service.origin()});
    services.login->setSyncLimits(syncLimits);
    // Read once here, so localMcp has to be set before make().
    services.localMcp = localMcp ? localMcp : std::make_shared<DiaryLocalMcpController>();
    services.dialogs = std::move(shown);
    services.files = files;
    services.updateChecker = updateChecker;
    services.hintDelay = hintDelay;
    return services;
  }

  bool settles() {
    // Needs a state from make(). Returns true at once if nothing is loading, and false after 20
    // seconds of loading.
    return test_support::waitUntil([this] { return !state->loading; }, std::chrono::seconds(20));
  }

  std::optional<Json> stored(const QString& scope) {
    // Reads through a store object of its own rather than the one the state uses.
    DiaryStateStore reader(tools());
    return test_support::runTask(reader.load(scope));
  }

  void storeState(const QString& scope, const Json& value) {
    DiaryStateStore writer(tools());
    (void)test_support::runTask(writer.load(scope));
    test_support::runTask(writer.save(scope, value));
  }

  [[nodiscard]] static DiaryStateTools tools() {
    // KORVID_OUTPUT_DIR must expand to a string literal, because QStringLiteral builds its text at
    // compile time.
    return DiaryStateTools::inProgramFolder(QStringLiteral(KORVID_OUTPUT_DIR));
  }

  struct Open {
    QString id;
    QString name;
    bool create = false;
  };

  // Declared first and so destroyed last, after the members that may still use files in it.
  test_support::TempFolder folder;
  std::shared_ptr<DiaryStateStore> store = std::make_shared<DiaryStateStore>(tools());
  std::shared_ptr<ScriptedDialogs> dialogs = std::make_shared<ScriptedDialogs>();
  std::shared_ptr<test_support::FakeFileDialogs> files = std::make_shared<test_support::FakeFileDialogs>();
  std::shared_ptr<WindowsUpdateChecker> updateChecker;
  // The local MCP controller of the next state made; a plain one when none.
  std::shared_ptr<DiaryLocalMcpController> localMcp;
  engine::MessengerPair messengers;
  FakeService service;
  SyncApiLimits syncLimits;
  std::vector<Json> catalogue;
  std::optional<QString> catalogueFailure;
  // The system's words the failing catalogue carries, if any.
  std::optional<QString> catalogueDetail;
  std::optional<QString> openFailure;
  int catalogueRuns = 0;
  Json mapping = Json::object();
  // Standing answers each opened vault gets; without them its workspace's
  // calls wait for the test.
  std::function<void(FakeDiaryApi&)> vaultAnswers;
  // Checked as each open arrives. Turning it off later does not free opens already waiting; they
  // still need release().
  bool holdOpens = false;
  std::shared_ptr<OpenGate> gate = std::make_shared<OpenGate>();
  std::vector<Open> opens;
  std::vector<std::shared_ptr<FakeDiaryApi>> apis;
  // Declared after the members its services refer to, so it would be destroyed before them even
  // without the reset in TearDown().
  std::unique_ptr<DiaryAppState> state;

 private:
  std::optional<QByteArray> saved_;
  int round_ = 0;
};

}  // namespace shell_test
