// Backup export and import through the shell over real local vaults: the
// runtime child over loopback HTTP, its catalogue and the real state store.
// Only the file choosers are answered by the test.
#include <QDir>
#include <QFile>
#include <QProcess>

#include "app/access/local/diary_api_io.h"
#include "app/access/local/diary_runtime_bundle.h"
#include "app/shell/vault_registry.h"
#include "shell_fixture.h"
#include "tests/access/local/child_processes.h"

namespace shell_test {
namespace {

using namespace std::chrono_literals;
using test_support::runTask;
using test_support::waitUntil;

const QString kBackedUpId = QStringLiteral("3d0f5e2a-7b41-4c8e-9a16-52e0c7b9d4f3");
// What the generator names its vaults.
const QString kGeneratedName = QStringLiteral("생성된 보관함");
constexpr int kRecords = 150;

class BackupOnRuntime : public ShellFixture {
 protected:
  void SetUp() override {
    ShellFixture::SetUp();
    const auto found = DiaryRuntimeBundle::resolveIn(QStringLiteral(KORVID_OUTPUT_DIR));
    ASSERT_TRUE(found);
    runtime_ = *found;
  }

  void TearDown() override {
    if (state) {
      state->dispose();
    }
    EXPECT_TRUE(waitUntil([] { return access_test::childProcessIds().isEmpty(); }, 20s));
    ShellFixture::TearDown();
  }

  // The shell over the real local vaults of this test's data folder.
  DiaryAppState& makeOnRuntime() {
    DiaryAppServices real = services(dialogs);
    const DiaryRuntimeBundle runtime = runtime_;
    real.openLocalDiary = [runtime](QString id, QString name, bool create) {
      return diary_api_io::detail::startLocalDiary(runtime, std::move(id), std::move(name), create);
    };
    real.listLocalDiaries = [runtime] {
      return diary_api_io::detail::runCatalog(runtime.nodePath, runtime.catalogScript);
    };
    state = std::make_unique<DiaryAppState>(std::move(real));
    return *state;
  }

  [[nodiscard]] QString vaultFolder(const QString& id) const {
    return local() + QStringLiteral("/korvid/vaults/") + id;
  }

  // A vault of `count` generated records, made by the runtime's own generator.
  void generateVault(const QString& id, int count) {
    QDir().mkpath(vaultFolder(id));
    QProcess generator;
    generator.start(runtime_.nodePath,
                    {QStringLiteral(KORVID_SOURCE_DIR "/runtime/tools/generate_vault.mjs"), QStringLiteral("--out"),
                     vaultFolder(id) + QStringLiteral("/vault.db"), QStringLiteral("--count"), QString::number(count),
                     QStringLiteral("--workspace"), id});
    ASSERT_TRUE(generator.waitForFinished(60'000));
    ASSERT_EQ(generator.exitCode(), 0) << generator.readAllStandardError().toStdString();
  }

  // Makes `id` the vault the shell opens first.
  void openFirst(const QString& id, const QString& name) {
    storeState(vault_registry::registryScope(),
               Json{{"lastWorkspaceId", id.toStdString()},
                    {"workspaces", Json::array({Json{{"id", id.toStdString()}, {"name", name.toStdString()}}})}});
  }

  Json call(const char* operation, Json args = Json::array()) {
    return runTask(state->api->call(QString::fromLatin1(operation), std::move(args)), 30s);
  }

  // Every live record of the open vault, as "unit/id".
  std::set<std::string> records() {
    std::set<std::string> found;
    Json paging = {{"limit", 500}};
    for (;;) {
      const Json page = call("queryItems", Json::array({Json{{"unit", "all"}}, paging}));
      for (const Json& item : page.at("items")) {
        found.insert(item.at("unit").get<std::string>() + "/" + item.at("id").get<std::string>());
      }
      if (!page.contains("nextCursor")) {
        return found;
      }
      paging["cursor"] = page.at("nextCursor");
    }
  }

  bool opened() {
    return waitUntil([this] { return !state->loading; }, 30s) && state->api != nullptr;
  }

  std::optional<Json> savedNavigation(const QString& id) { return stored(vault_registry::localScope(id)); }

  DiaryRuntimeBundle runtime_;
};

Json target(const std::string& unitAndId) {
  const auto slash = unitAndId.find('/');
  return Json{{"unit", unitAndId.substr(0, slash)}, {"id", unitAndId.substr(slash + 1)}};
}

// Export a generated vault with its saved navigation, remove the vault, and
// import the file while another vault is open: the bundle's vault comes back
// under its own name with every record, and the file's navigation with the
// drafts of the vault it lands in.
TEST_F(BackupOnRuntime, AnExportedVaultComesBackWithItsNavigation) {
  generateVault(kBackedUpId, kRecords);
  openFirst(kBackedUpId, kGeneratedName);
  DiaryAppState& shell = makeOnRuntime();
  shell.start();
  ASSERT_TRUE(opened()) << shell.openError.value_or(QString()).toStdString();
  ASSERT_EQ(shell.workspaceId, kBackedUpId);
  const std::set<std::string> exported = records();
  ASSERT_EQ(exported.size(), static_cast<std::size_t>(kRecords));
  const auto first = target(*exported.begin());
  const auto second = target(*std::next(exported.begin()));

  // The navigation as the workspace hands it over, drafts and metadata included.
  Json navigation = {{"schema", 1},
                     {"openTabs", Json::array({first, second})},
                     {"selectedTab", second},
                     {"favorites", Json::array({first})},
                     {"history", Json::array({first, second})},
                     {"historyIndex", 1},
                     {"serverDrafts", Json::array({Json{{"key", "draft-in-backup"}}})},
                     {"readerPreferences", Json{{"fontSize", 20}}},
                     {"basisDate", "2026-03-01"},
                     {"workspaceMetadata", Json{{"workspaceId", kBackedUpId.toStdString()}}}};
  runTask(shell.workspaceParameters().onNavigationChanged(navigation), 20s);

  const QString path = folder.file(QStringLiteral("chosen.json"));
  files->queue(path);
  runTask(shell.exportBundle(), 60s);
  ASSERT_EQ(files->calls().back().suggestedName, QStringLiteral("quillon-") + kBackedUpId + QStringLiteral(".json"));
  EXPECT_FALSE(shell.feedbackText.has_value()) << shell.feedbackText->toStdString();
  QFile written(path);
  ASSERT_TRUE(written.open(QIODevice::ReadOnly));
  const Json document = json::parse(QByteArrayView(written.readAll()));
  std::vector<std::string> members;
  for (const auto& [key, value] : document.items()) {
    members.push_back(key);
  }
  EXPECT_EQ(members, (std::vector<std::string>{"format", "bundle", "navigation"}));
  EXPECT_EQ(document["format"], "quillon-diary-backup-v1");
  EXPECT_EQ(document["bundle"]["workspace"]["id"], kBackedUpId.toStdString());
  EXPECT_EQ(document["bundle"]["records"].size(), static_cast<std::size_t>(kRecords));
  const Json& backed = document["navigation"];
  EXPECT_EQ(backed["serverDrafts"], Json::array());
  EXPECT_FALSE(backed.contains("workspaceMetadata"));
  EXPECT_EQ(backed["openTabs"].size(), 2u);
  EXPECT_EQ(backed["basisDate"], "2026-03-01");

  // Another vault is opened and the backed-up one removed; the drafts saved
  // for its id stay, as a user's unsent drafts would.
  runTask(shell.openLocal(kDefaultId, QStringLiteral("내 보관함"), true), 30s);
  ASSERT_TRUE(opened());
  ASSERT_EQ(shell.workspaceId, kDefaultId);
  ASSERT_TRUE(QDir(vaultFolder(kBackedUpId)).removeRecursively());
  const Json current = {{"schema", 1},
                        {"openTabs", Json::array()},
                        {"historyIndex", -1},
                        {"serverDrafts", Json::array({Json{{"key", "draft-kept"}}})}};
  storeState(vault_registry::localScope(kBackedUpId), current);

  files->queue(path);
  const std::int64_t keyBefore = shell.workspaceKey;
  runTask(shell.workspaceParameters().onImportBundle(shell.api), 60s);
  ASSERT_FALSE(shell.feedbackText.has_value()) << shell.feedbackText->toStdString();
  ASSERT_EQ(shell.workspaceId, kBackedUpId);
  EXPECT_EQ(shell.workspaceName, kGeneratedName);
  EXPECT_EQ(shell.workspaceKey, keyBefore + 1);
  EXPECT_FALSE(shell.backupBusy());
  EXPECT_EQ(records(), exported);
  EXPECT_EQ(call("state")["name"], kGeneratedName.toStdString());

  ASSERT_TRUE(shell.navigation);
  const Json& restored = *shell.navigation;
  EXPECT_EQ(restored["openTabs"], backed["openTabs"]);
  EXPECT_EQ(restored["selectedTab"], second);
  EXPECT_EQ(restored["basisDate"], "2026-03-01");
  EXPECT_EQ(restored["readerPreferences"]["fontSize"], 20);
  EXPECT_EQ(restored["serverDrafts"], current["serverDrafts"]);
  EXPECT_EQ(savedNavigation(kBackedUpId), restored);
}

// An older export (a list of documents, events and schedules with a legacy
// navigation) goes to the open vault whole; its navigation comes from the
// mapping the vault kept.
TEST_F(BackupOnRuntime, ALegacyArchiveGetsItsNavigationFromTheMapping) {
  DiaryAppState& shell = makeOnRuntime();
  shell.start();
  ASSERT_TRUE(opened()) << shell.openError.value_or(QString()).toStdString();
  ASSERT_EQ(shell.workspaceId, kDefaultId);
  const std::int64_t generation = shell.openGeneration;

  const Json archive = {
      {"documents",
       Json::array(
           {Json{{"sourceId", "doc-1"}, {"title", "옛 문서"}, {"body", "예전 본문"}, {"path", "notes/old.md"}}})},
      {"events", Json::array({Json{{"legacyEventId", "ev-1"}, {"title", "옛 사건"}, {"date", "2020-05-01"}}})},
      {"schedules", Json::array({Json{{"id", 7}, {"title", "옛 계획"}}})},
      {"navigation", Json{{"tabs", Json::array({Json{{"target", Json{{"unit", "entry"}, {"id", "legacy-tab"}}}}})},
                          {"visited", Json::array()},
                          {"favorites", Json::array()}}}};
  const QString path = folder.file(QStringLiteral("legacy.json"));
  {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray::fromStdString(archive.dump()));
  }
  files->queue(path);
  runTask(shell.workspaceParameters().onImportBundle(shell.api), 60s);
  EXPECT_FALSE(shell.feedbackText.has_value()) << shell.feedbackText->toStdString();
  EXPECT_EQ(shell.workspaceId, kDefaultId);
  EXPECT_EQ(shell.openGeneration, generation + 1);
  EXPECT_EQ(records().size(), 3u);

  ASSERT_TRUE(shell.navigation);
  const Json tab = {{"unit", "entry"}, {"id", "legacy-tab"}};
  EXPECT_EQ((*shell.navigation)["openTabs"], Json::array({tab}));
  EXPECT_EQ((*shell.navigation)["selectedTab"], tab);
  EXPECT_EQ(savedNavigation(kDefaultId), *shell.navigation);
}

// A backup into a vault that already holds records, even one of its own: the
// vault brings back no record deleted since, adds none of those it lacks and
// changes nothing, and the banner says why in plain words, never naming a
// place in the request.
TEST_F(BackupOnRuntime, ABackupIntoAVaultThatHoldsRecordsIsRefusedAndTheBannerSaysWhy) {
  generateVault(kBackedUpId, kRecords);
  openFirst(kBackedUpId, kGeneratedName);
  DiaryAppState& shell = makeOnRuntime();
  shell.start();
  ASSERT_TRUE(opened()) << shell.openError.value_or(QString()).toStdString();
  Json bundle = call("exportBundle");
  // A record the vault lacks, as a later backup would bring it.
  Json added = bundle.at("records").at(0);
  added["id"] = "added-after-the-backup";
  bundle.at("records").push_back(added);
  // A record deleted since the backup.
  const std::string deleted = bundle.at("records").at(1).at("id").get<std::string>();
  const std::string unit = bundle.at("records").at(1).at("unit").get<std::string>();
  const std::int64_t revision = std::int64_t(bundle.at("records").at(1).at("versions").size());
  call("deleteRecord", Json::array({Json{{"unit", unit}, {"id", deleted}, {"expectedRevision", revision}}}));

  const QString path = folder.file(QStringLiteral("backup.json"));
  {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    Json document = {{"format", "quillon-diary-backup-v1"}, {"bundle", bundle}, {"navigation", Json::object()}};
    file.write(QByteArray::fromStdString(document.dump()));
  }
  const Json before = call("exportBundle");
  const std::int64_t keyBefore = shell.workspaceKey;
  files->queue(path);
  runTask(shell.workspaceParameters().onImportBundle(shell.api), 60s);
  ASSERT_TRUE(shell.feedbackText.has_value());
  EXPECT_EQ(
      *shell.feedbackText,
      QStringLiteral("이 보관함에는 이미 기록이 있어 백업을 가져오지 않았습니다. 백업은 보관함 ID가 같은 빈 보관함에만 "
                     "복원하며, 기존 기록과 병합하거나 덮어쓰지 않습니다."));
  EXPECT_EQ(shell.workspaceKey, keyBefore);
  Json after = call("exportBundle");
  after["exportedAt"] = before.at("exportedAt");
  EXPECT_EQ(after, before);
  EXPECT_EQ(records().count(unit + "/" + deleted), 0u);
}

}  // namespace
}  // namespace shell_test
