/*
 * Tests how navigation state is carried over from a vault's older local files, and how the
 * registry of vaults is read and changed. The fixture points LOCALAPPDATA at a temporary folder,
 * and its helpers write the recent-workspaces and viewer files there. Recovery takes a mapping,
 * finds the recent folders that belong to the vault, reads the viewer file of each and translates
 * old ids into targets. The file readers are also tested alone with malformed, oversized and
 * swapped files, which must give defaults or nothing. The registry tests work on JSON values alone
 * and need no files.
 */
#include <atomic>
#include <csignal>
#include <thread>

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include "app/common/errors.h"
#include "app/shell/navigation_recovery.h"
#include "app/shell/vault_registry.h"
#include "qt_printers.h"
#include "test_support.h"

namespace {

using namespace navigation_recovery;

// A 36-character id, which is where the "36:" in the hashed scopes comes from. It is also the id
// that localReturnId falls back to, so the registry tests compare against it.
const QString kVault = QStringLiteral("b2721c91-23b0-41ce-9843-dc5a9c902386");

// The shape of a target that can be opened; the other valid shape gives a reason why it is
// unavailable.
Json target(const char* unit, const char* id) { return Json{{"unit", unit}, {"id", id}}; }

// A target is either a text unit with a text id, or an unavailableReason together with a sourceId
// or a legacyId. A numeric id, a reason with no old id beside it, and a value that is not an
// object are all refused.
TEST(NavigationTarget, PassesOnlyTheTwoShapes) {
  EXPECT_TRUE(isNavigationTarget(target("event", "e1")));
  EXPECT_TRUE(isNavigationTarget(Json{{"unavailableReason", "gone"}, {"sourceId", "s1"}}));
  EXPECT_TRUE(isNavigationTarget(Json{{"unavailableReason", "gone"}, {"legacyId", "l1"}}));
  EXPECT_FALSE(isNavigationTarget(Json{{"unit", "event"}, {"id", 3}}));
  EXPECT_FALSE(isNavigationTarget(Json{{"unavailableReason", "gone"}}));
  EXPECT_FALSE(isNavigationTarget(Json::array()));
}

// Tabs carry their target in a "target" member while favorites are targets themselves. Of three
// tabs, the one without a target is dropped; of two favorites, the one with the numeric id is
// dropped.
TEST(MappedNavigation, KeepsTargetsThatPassAndSelectsTheFirstTab) {
  const Json navigation = {{"tabs", Json::array({Json{{"target", target("event", "e1")}}, Json{{"title", "no target"}},
                                                 Json{{"target", target("schedule", "s1")}}})},
                           {"favorites", Json::array({Json{{"unavailableReason", "x"}, {"sourceId", "old"}},
                                                      Json{{"unit", "event"}, {"id", 5}}})},
                           {"visited", "not a list"},
                           {"readerPreferences", Json{{"fontSize", 18}}}};
  const Json mapped = mappedNavigation(navigation);
  EXPECT_EQ(mapped["schema"], 1);
  EXPECT_EQ(mapped["openTabs"], Json::array({target("event", "e1"), target("schedule", "s1")}));
  EXPECT_EQ(mapped["selectedTab"], target("event", "e1"));
  EXPECT_EQ(mapped["favorites"].size(), 1u);
  EXPECT_EQ(mapped["history"], Json::array());
  // An empty history has index -1; the recovery test below shows 0 for a history of one entry.
  EXPECT_EQ(mapped["historyIndex"], -1);
  EXPECT_EQ(mapped["readerPreferences"], (Json{{"fontSize", 18}}));
  EXPECT_EQ(mapped["serverDrafts"], Json::array());
  // Without tabs the member is left out altogether, not set to null.
  EXPECT_FALSE(mappedNavigation(Json{{"tabs", Json::array()}}).contains("selectedTab"));
}

// The hashed text is each part with its length and a colon in front, so the border between path
// and id is unambiguous: "C:\Notes" has 8 characters and the id has 36.
TEST(ViewerScope, HashesLengthsInUtf16Units) {
  // 8:C:\Notes36:<id>, and a scope's file key over the versioned prefix.
  EXPECT_EQ(viewerScope(QStringLiteral("C:\\Notes"), kVault),
            QStringLiteral("local:") +
                QString::fromLatin1(QCryptographicHash::hash(QByteArray("8:C:\\Notes36:") + kVault.toLatin1(),
                                                             QCryptographicHash::Sha256)
                                        .toHex()));
  // "일기" is two UTF-16 units but six UTF-8 bytes.
  const QString korean = viewerScope(QStringLiteral("일기"), kVault);
  // Only the length counts UTF-16 units; the bytes that go into the hash are UTF-8. A length taken
  // from the bytes would write "6:" here and give another scope.
  EXPECT_EQ(korean, QStringLiteral("local:") +
                        QString::fromLatin1(QCryptographicHash::hash((QStringLiteral("2:일기36:") + kVault).toUtf8(),
                                                                     QCryptographicHash::Sha256)
                                                .toHex()));
}

// A private local data folder with the legacy layout's files.
class LegacyFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // An unset variable is remembered as nullopt, apart from an empty one, so that TearDown can
    // remove it again instead of leaving it empty.
    saved_ = qEnvironmentVariableIsSet("LOCALAPPDATA") ? std::optional(qgetenv("LOCALAPPDATA")) : std::nullopt;
    qputenv("LOCALAPPDATA", folder_.path().toUtf8());
  }
  // Also undoes a change made inside a test, such as the empty LOCALAPPDATA in the
  // recent-workspaces rules.
  void TearDown() override {
    if (saved_) {
      qputenv("LOCALAPPDATA", *saved_);
    } else {
      qunsetenv("LOCALAPPDATA");
    }
  }

  // Creates missing folders and replaces an existing file. The file is closed when the function
  // returns, so a load right after it sees all the bytes. A failed ASSERT marks the test as failed
  // but leaves only this helper.
  void write(const QString& relative, const QByteArray& bytes) const {
    const QString path = folder_.file(QStringLiteral("korvid/") + relative);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
  }
  // Wraps the entries in the schema 1 envelope, so a test only has to supply the list.
  void writeRecent(const Json& workspaces) const {
    write(QStringLiteral("startup/recent-workspaces.json"),
          QByteArray::fromStdString(Json{{"schema", 1}, {"workspaces", workspaces}}.dump()));
  }
  // The scope's key is part of the file name, so each scope has a file of its own and a test can
  // give two folders different settings.
  void writeViewer(const QString& scope, const Json& content) const {
    write(QStringLiteral("viewer/viewer-preferences-") + ViewerPreferenceStore::key(scope) + QStringLiteral(".json"),
          QByteArray::fromStdString(content.dump()));
  }
  // Builds exactly the four members the reader accepts. Tests break a copy of this to show what is
  // refused.
  static Json viewerFile(Json preferences, Json favorites = Json::array(), Json recent = Json::array()) {
    return Json{{"schema", 1}, {"preferences", preferences}, {"favoriteIds", favorites}, {"recentIds", recent}};
  }
  // The default arguments equal the values the reader falls back to. Pass another value, such as
  // 18 or 20, where a test must tell a file that was read from one that was ignored.
  static Json preferences(double fontSize = 16, double lineHeight = 1.6) {
    return Json{{"fontSize", fontSize}, {"lineHeight", lineHeight}, {"proseWidth", 720}, {"focusMode", false}};
  }
  // Without an id the member is missing, and recovery has to look for the folder's own identity
  // file to decide whether it matches.
  static Json recent(const QString& path, std::optional<QString> id) {
    Json entry = {{"path", path.toStdString()}, {"name", "old"}, {"openedAt", "2024-01-02T03:04:05Z"}};
    if (id) {
      entry["workspaceId"] = id->toStdString();
    }
    return entry;
  }

  // googletest builds a new fixture object for each test, so every test starts with an empty
  // folder.
  test_support::TempFolder folder_;
  std::optional<QByteArray> saved_;
};

TEST_F(LegacyFiles, ViewerFilesThatAreNotExactlyRightReadAsDefaults) {
  const QString scope = QStringLiteral("local:abc");
  struct Case {
    const char* name;
    Json content;
  };
  Json fifth = viewerFile(preferences());
  fifth["extra"] = 1;
  Json schema2 = viewerFile(preferences());
  schema2["schema"] = 2;
  Json stringSize = viewerFile(preferences());
  stringSize["preferences"]["fontSize"] = "16";
  // A single flaw makes the whole file count as absent: an additional member, another schema
  // number, or a number written as text.
  for (const Case& c :
       {Case{"a fifth member", fifth}, Case{"schema 2", schema2}, Case{"a string font size", stringSize}}) {
    SCOPED_TRACE(c.name);
    writeViewer(scope, c.content);
    const ViewerLocalState state = ViewerPreferenceStore::load(scope);
    EXPECT_EQ(state.preferences.fontSize, 16);
    EXPECT_EQ(state.preferences.lineHeight, 1.6);
    EXPECT_TRUE(state.favoriteIds.isEmpty());
  }
  // Over the size limit, and not UTF-8: absent.
  writeViewer(scope, viewerFile(preferences(20)));
  // Shows first that a good file under this name is read, so the 16 further down can only come
  // from the broken bytes that replace it.
  EXPECT_EQ(ViewerPreferenceStore::load(scope).preferences.fontSize, 20);
  write(QStringLiteral("viewer/viewer-preferences-") + ViewerPreferenceStore::key(scope) + QStringLiteral(".json"),
        QByteArray("{\"schema\":1,\"x\":\"\xff\"}"));
  EXPECT_EQ(ViewerPreferenceStore::load(scope).preferences.fontSize, 16);
  // An empty scope, and one holding a control character, both give the defaults.
  EXPECT_EQ(ViewerPreferenceStore::load(QString()).preferences.fontSize, 16);
  EXPECT_EQ(ViewerPreferenceStore::load(QStringLiteral("a\x01")).preferences.fontSize, 16);
}

TEST_F(LegacyFiles, ViewerValuesAreClampedAndIdsCapped) {
  const QString scope = QStringLiteral("local:abc");
  Json favorites = Json::array();
  for (int i = 0; i < 150; ++i) {
    favorites.push_back(test_support::numbered("f", i));
    // The three bad entries sit right after f3, well inside the first hundred, so it matters
    // whether they use up places.
    if (i == 3) {
      favorites.push_back("f0");                   // a repeat
      favorites.push_back(std::string(257, 'x'));  // too long
      favorites.push_back(7);                      // not text
    }
  }
  Json recents = Json::array();
  for (int i = 0; i < 60; ++i) {
    recents.push_back(test_support::numbered("r", i));
  }
  // Both numbers are outside their range: 40 is brought down to 22 and 1 is brought up to 1.35,
  // where a wrong type would have given the default.
  writeViewer(scope, viewerFile(preferences(40, 1), favorites, recents));
  const ViewerLocalState state = ViewerPreferenceStore::load(scope);
  EXPECT_EQ(state.preferences.fontSize, 22);
  EXPECT_EQ(state.preferences.lineHeight, 1.35);
  ASSERT_EQ(state.favoriteIds.size(), 100);
  // The cap counts accepted ids only. Had the repeat, the long text and the number taken places,
  // the hundredth entry would be f96 instead of f99.
  EXPECT_EQ(state.favoriteIds.back(), QStringLiteral("f99"));
  ASSERT_EQ(state.recentIds.size(), 50);
  // Recent ids have a smaller cap, 50, and also keep the front of the list: r0 to r49 out of 60.
  EXPECT_EQ(state.recentIds.back(), QStringLiteral("r49"));
}

// A number too large for a double is a value that is not finite: the setting
// takes its default and the rest of the file still counts. So does an id cut
// in the middle of a character.
TEST_F(LegacyFiles, ViewerNumbersBeyondADoubleTakeTheirDefault) {
  const QString scope = QStringLiteral("local:abc");
  const QString file =
      QStringLiteral("viewer/viewer-preferences-") + ViewerPreferenceStore::key(scope) + QStringLiteral(".json");
  // The JSON parts are kept as text because a number like 1e400 cannot be held in a double and so
  // cannot be built as a value first.
  struct Case {
    const char* name;
    const char* preferences;
    const char* favorites;
    ReaderPreferenceValues read;
    QStringList favoriteIds;
  };
  const Case cases[] = {
      {"font size 1e400",
       R"("fontSize":1e400,"lineHeight":1.8,"proseWidth":800)",
       R"(["a"])",
       {16, 1.8, 800, true},
       {QStringLiteral("a")}},
      {"all three beyond",
       R"("fontSize":-1E+400,"lineHeight":2e999,"proseWidth":-1.5e400)",
       R"(["a"])",
       {16, 1.6, 720, true},
       {QStringLiteral("a")}},
      {"too small is zero, clamped",
       R"("fontSize":1e-400,"lineHeight":1.8,"proseWidth":800)",
       R"(["a"])",
       {14, 1.8, 800, true},
       {QStringLiteral("a")}},
      {"an id beyond a double",
       R"("fontSize":18,"lineHeight":1.8,"proseWidth":800)",
       R"([1e400,"a"])",
       {18, 1.8, 800, true},
       {QStringLiteral("a")}},
      {"text that looks like a number",
       R"("fontSize":18,"lineHeight":1.8,"proseWidth":800)",
       R"(["1e400","a"])",
       {18, 1.8, 800, true},
       {QStringLiteral("1e400"), QStringLiteral("a")}},
      {"half a surrogate pair",
       R"("fontSize":18,"lineHeight":1.8,"proseWidth":800)",
       R"(["\ud800x","a"])",
       {18, 1.8, 800, true},
       {QStringLiteral("\uFFFDx"), QStringLiteral("a")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // focusMode is true in each file and false by default, so reading it back as true proves that
    // the rest of the file survived the odd number.
    write(file, QStringLiteral(R"({"schema":1,"preferences":{%1,"focusMode":true},"favoriteIds":%2,"recentIds":[]})")
                    .arg(QString::fromUtf8(c.preferences), QString::fromUtf8(c.favorites))
                    .toUtf8());
    const ViewerLocalState state = ViewerPreferenceStore::load(scope);
    EXPECT_EQ(state.preferences.fontSize, c.read.fontSize);
    EXPECT_EQ(state.preferences.lineHeight, c.read.lineHeight);
    EXPECT_EQ(state.preferences.proseWidth, c.read.proseWidth);
    EXPECT_EQ(state.preferences.focusMode, c.read.focusMode);
    EXPECT_EQ(state.favoriteIds, c.favoriteIds);
  }
  // A schema beyond a double is not 1, and a number still has to be one.
  for (const char* text : {R"({"schema":1e400,"preferences":{"fontSize":18,"lineHeight":1.8,"proseWidth":800,)"
                           R"("focusMode":true},"favoriteIds":["a"],"recentIds":[]})",
                           R"({"schema":1,"preferences":{"fontSize":1e400x,"lineHeight":1.8,"proseWidth":800,)"
                           R"("focusMode":true},"favoriteIds":["a"],"recentIds":[]})"}) {
    SCOPED_TRACE(text);
    write(file, QByteArray(text));
    const ViewerLocalState state = ViewerPreferenceStore::load(scope);
    // Both texts set focusMode to true and list one favorite, so false and an empty list mean that
    // the whole file was refused.
    EXPECT_FALSE(state.preferences.focusMode);
    EXPECT_TRUE(state.favoriteIds.isEmpty());
  }
}

TEST_F(LegacyFiles, RecentWorkspacesFileRules) {
  writeRecent(Json::array({recent(QStringLiteral("/old/a"), kVault),
                           Json{{"path", ""}, {"name", "x"}, {"openedAt", "2024-01-02T03:04:05Z"}},
                           Json{{"path", "/b"}, {"name", "x"}, {"openedAt", "yesterday"}}}));
  // Only the first entry stays: the second has an empty path and the third a date that cannot be
  // read. Bad entries are dropped one by one without losing the list.
  EXPECT_EQ(RecentWorkspaceStore::load().size(), 1u);
  // "openedAt" in any ISO 8601 date-time form.
  const std::pair<const char*, bool> openedAt[] = {
      {"2024-01-02T03:04:05Z", true}, {"2024-01-02T03:04:05.123+09:00", true},
      {"20240102T030405Z", true},     {"2024-01-02", true},
      {"2024-01-02 03:04", true},     {"2024-01-02T03:04:05Z ", false},
      {"2024-02-30T03:04:05Z", false}};
  // The forms without a time, without seconds or without separators are accepted. A trailing space
  // and a day that does not exist, 30 February, cost the entry its place.
  for (const auto& [text, kept] : openedAt) {
    SCOPED_TRACE(text);
    writeRecent(Json::array({Json{{"path", "/old/a"}, {"name", "x"}, {"openedAt", text}}}));
    EXPECT_EQ(RecentWorkspaceStore::load().size(), kept ? 1u : 0u);
  }
  // One byte over the limit: as if absent.
  QByteArray big = QByteArray::fromStdString(
      Json{{"schema", 1}, {"workspaces", Json::array({recent(QStringLiteral("/old/a"), kVault)})}}.dump());
  // Trailing spaces are allowed in JSON, so only the size changes. The padding fills the file to
  // exactly one byte above the limit.
  big.append(QByteArray(kMaxRecentWorkspacesBytes + 1 - big.size(), ' '));
  write(QStringLiteral("startup/recent-workspaces.json"), big);
  EXPECT_TRUE(RecentWorkspaceStore::load().empty());
  // With one byte less the file is exactly at the limit and is read again, so the limit itself is
  // allowed.
  big.chop(1);
  write(QStringLiteral("startup/recent-workspaces.json"), big);
  EXPECT_EQ(RecentWorkspaceStore::load().size(), 1u);
  // An empty LOCALAPPDATA reads nothing.
  qputenv("LOCALAPPDATA", QByteArray());
  EXPECT_TRUE(RecentWorkspaceStore::load().empty());
  // The folder is reported as missing, so an empty value is not taken as a path relative to the
  // working directory.
  EXPECT_FALSE(legacyDataFolder());
}

// The recent-workspaces file is swapped for a FIFO and back while start reads
// it. A read that opened the FIFO by name would wait for a writer; here the
// swapping side lets such a reader go by writing a list into the FIFO, so a
// read that ever opened it shows as that list instead of hanging the test.
TEST_F(LegacyFiles, AFileSwappedForAFifoIsNeverWaitedOnNorRead) {
  writeRecent(Json::array({recent(QStringLiteral("/from/file"), kVault)}));
  const QByteArray name = QFile::encodeName(folder_.file(QStringLiteral("korvid/startup/recent-workspaces.json")));
  const QByteArray regular = name + ".regular";
  const QByteArray fifo = name + ".fifo";
  const QByteArray next = name + ".next";
  // A second hard link keeps the good file reachable while its usual name is being replaced.
  ASSERT_EQ(::link(name.constData(), regular.constData()), 0);
  ASSERT_EQ(::mkfifo(fifo.constData(), 0600), 0);
  const std::string fromFifo =
      Json{{"schema", 1}, {"workspaces", Json::array({recent(QStringLiteral("/from/fifo"), kVault)})}}.dump();

  // Shared between the two threads, so it must be atomic.
  std::atomic<bool> done{false};
  // Nothing that returns early, such as an ASSERT, may stand between here and the join: destroying
  // a std::thread that is still joinable ends the program.
  std::thread swapper([&] {
    // A reader that closed before the write must not end the test program.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    // The signal from a write to a pipe without readers goes to the writing thread, so blocking it
    // here is enough; the write then fails with an error instead.
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    // Even rounds put the FIFO in place and odd rounds the regular file. The new link is made
    // under a spare name and renamed over the real one, which replaces it in one step, so a reader
    // finds one or the other and never a gap. The spare name is cleared first because link() fails
    // if it exists.
    for (int i = 0; !done; ++i) {
      ::unlink(next.constData());
      ::link((i % 2 == 0 ? fifo : regular).constData(), next.constData());
      ::rename(next.constData(), name.constData());
      // Opening a FIFO for writing without blocking fails while no one has it open for reading. A
      // valid descriptor therefore means that some reader is there and has to be let go.
      const int writer = ::open(fifo.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (writer >= 0) {
        (void)!::write(writer, fromFifo.data(), fromFifo.size());
        ::close(writer);
      }
    }
  });
  int readFromFile = 0;
  int readFromFifo = 0;
  // Many rounds, to meet the swap at different moments. A load that finds the FIFO returns an
  // empty list and adds to neither counter.
  for (int i = 0; i < 3000; ++i) {
    for (const RecentWorkspace& entry : RecentWorkspaceStore::load()) {
      (entry.path == QStringLiteral("/from/fifo") ? readFromFifo : readFromFile) += 1;
    }
  }
  // The swapper must have stopped before the steps below put a link in the same place, or it would
  // rename its own file over it.
  done = true;
  swapper.join();
  EXPECT_EQ(readFromFifo, 0);
  // Without this the check above would also hold if no read had ever succeeded.
  EXPECT_GT(readFromFile, 0);

  // A link in the file's place is not followed, even to a good file.
  ASSERT_EQ(::unlink(name.constData()), 0);
  // The link points to the same valid file that was read before, so an empty result can only come
  // from the link.
  ASSERT_EQ(::symlink(regular.constData(), name.constData()), 0);
  EXPECT_TRUE(RecentWorkspaceStore::load().empty());
}

TEST_F(LegacyFiles, RecoveryAddsMappedIdsOfMatchingFoldersWithoutRepeats) {
  // Each list names its old id differently. An event or schedule entry needs no targetUnit because
  // its list implies one; a source version has to state it, which src-plain does not.
  const Json mapping = {
      {"navigation",
       Json{{"favorites", Json::array({target("event", "e1")})}, {"readerPreferences", Json{{"fontSize", 30}}}}},
      {"legacySourceVersions", Json::array({Json{{"sourceId", "src-unit"}, {"targetId", "w1"}, {"targetUnit", "wiki"}},
                                            Json{{"sourceId", "src-plain"}, {"targetId", "w2"}}})},
      {"legacyEvents", Json::array({Json{{"legacyEventId", "old-e1"}, {"targetId", "e1"}}})},
      {"legacySchedules", Json::array({Json{{"legacyScheduleId", "old-s"}, {"targetId", "s1"}}})}};
  const QString withIdentity = folder_.makeFolder(QStringLiteral("old-b"));
  QDir().mkpath(withIdentity + QStringLiteral("/.korvid"));
  // This folder has no id in the recent list, so the identity file inside it is the only thing
  // that ties it to the vault.
  QFile identity(withIdentity + QStringLiteral("/.korvid/identity.json"));
  ASSERT_TRUE(identity.open(QIODevice::WriteOnly));
  identity.write(QByteArray::fromStdString(Json{{"schema", 1}, {"workspaceId", kVault.toStdString()}}.dump()));
  // Closed by hand so that the text is on disk before recovery reads it; the object itself lives
  // until the end of the test.
  identity.close();
  const QString broken = folder_.makeFolder(QStringLiteral("old-c"));
  QDir().mkpath(broken + QStringLiteral("/.korvid/identity.json"));  // a folder, not a file
  // Two of the five entries match the vault: the first by its stored id and the fourth by its
  // identity file. The others have no folder on disk, an identity that cannot be read, or the id
  // of another vault, and are passed over without an error.
  writeRecent(Json::array({recent(QStringLiteral("/old/a"), kVault), recent(QStringLiteral("/old/none"), std::nullopt),
                           recent(broken, std::nullopt), recent(withIdentity, std::nullopt),
                           recent(QStringLiteral("/old/other"), QStringLiteral("other"))}));
  // In this file old-e1 leads to a favorite the mapping already has, src-unit adds w1, and
  // "unknown" is in no list and adds nothing. In the recent ids, old-s adds s1.
  writeViewer(
      viewerScope(QStringLiteral("/old/a"), kVault),
      viewerFile(preferences(18), Json::array({"old-e1", "src-unit", "unknown"}), Json::array({"old-s", "src-plain"})));
  // The second file repeats src-unit and old-s across the folders, so the check for repeats has to
  // span folders as well as the ids of one file.
  writeViewer(viewerScope(withIdentity, kVault),
              viewerFile(preferences(20), Json::array({"src-unit", "old-s"}), Json::array({"old-s"})));

  // Favorites grow from e1 to e1, w1 with the first folder and to e1, w1, s1 with the second. The
  // font size goes from the mapping's 30 to 18 and then to 20.
  const Json state = recoverNavigation(mapping, kVault);
  // The mapping's own favorite first; mapped ids added once each.
  EXPECT_EQ(state["favorites"], Json::array({target("event", "e1"), target("wiki", "w1"), target("schedule", "s1")}));
  // A source version without a unit maps to nothing.
  EXPECT_EQ(state["history"], Json::array({target("schedule", "s1")}));
  // The one entry in the history is the current one.
  EXPECT_EQ(state["historyIndex"], 0);
  // The later matching folder's reader settings win.
  EXPECT_EQ(state["readerPreferences"]["fontSize"], 20.0);
}

// A writer that writes every member, null for the ones it has no value for,
// still names its key and unit by the members that hold them.
TEST_F(LegacyFiles, NullMembersOfALegacyIdEntryReadAsMissing) {
  writeRecent(Json::array({recent(QStringLiteral("/old/a"), kVault)}));
  // The only old id is "old", so a case finds a favorite exactly when its entry resolves to that
  // id and to a valid target.
  writeViewer(viewerScope(QStringLiteral("/old/a"), kVault), viewerFile(preferences(), Json::array({"old"})));
  struct Case {
    const char* name;
    const char* list;
    Json entry;
    Json favorites;
  };
  // A null key is skipped and the next possible one is tried, in whichever order they are written.
  // A null unit falls back to the one the list implies, event or schedule. A null target id or a
  // numeric unit drops the entry, because a wrong type does not count as missing.
  const Case cases[] = {
      {"null source id", "legacyEvents", Json{{"sourceId", nullptr}, {"legacyEventId", "old"}, {"targetId", "e1"}},
       Json::array({target("event", "e1")})},
      {"null unit", "legacyEvents", Json{{"legacyEventId", "old"}, {"targetId", "e1"}, {"targetUnit", nullptr}},
       Json::array({target("event", "e1")})},
      {"null source and event ids", "legacySchedules",
       Json{{"sourceId", nullptr},
            {"legacyEventId", nullptr},
            {"legacyScheduleId", "old"},
            {"targetId", "s1"},
            {"targetUnit", nullptr}},
       Json::array({target("schedule", "s1")})},
      {"null event id before a source id", "legacyEvents",
       Json{{"legacyEventId", nullptr}, {"sourceId", "old"}, {"targetId", "e2"}}, Json::array({target("event", "e2")})},
      // Still no unit: a source version needs one.
      {"source version with a null unit", "legacySourceVersions",
       Json{{"sourceId", "old"}, {"targetId", "w1"}, {"targetUnit", nullptr}}, Json::array()},
      {"null target id", "legacyEvents", Json{{"legacyEventId", "old"}, {"targetId", nullptr}}, Json::array()},
      {"a unit that is not text", "legacyEvents", Json{{"legacyEventId", "old"}, {"targetId", "e1"}, {"targetUnit", 3}},
       Json::array()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The navigation part is empty, so whatever appears in the favorites came from the entry being
    // tested.
    const Json mapping = {{"navigation", Json::object()}, {c.list, Json::array({c.entry})}};
    EXPECT_EQ(recoverNavigation(mapping, kVault)["favorites"], c.favorites);
  }
}

// The folder matches by its id, and loading its missing viewer file gives the defaults. These
// count as that folder's settings, so 16 replaces the mapping's 30 and all four members are
// written out.
TEST_F(LegacyFiles, AMatchingFolderWithoutViewerFileSetsDefaultReaderSettings) {
  writeRecent(Json::array({recent(QStringLiteral("/old/a"), kVault)}));
  const Json state =
      recoverNavigation(Json{{"navigation", Json{{"readerPreferences", Json{{"fontSize", 30}}}}}}, kVault);
  EXPECT_EQ(state["readerPreferences"],
            (Json{{"fontSize", 16.0}, {"lineHeight", 1.6}, {"proseWidth", 720.0}, {"focusMode", false}}));
}

// A usable entry is an object with a text id and a text name. Here only the first passes; the
// others have a numeric id, no name, or are not objects at all.
TEST(VaultRegistry, ReadersAndScopes) {
  const Json registry = {{"workspaces", Json::array({Json{{"id", "a"}, {"name", "가"}}, Json{{"id", 1}, {"name", "x"}},
                                                     Json{{"id", "b"}}, "junk"})},
                         {"lastWorkspaceId", ""}};
  EXPECT_EQ(vault_registry::localWorkspaces(registry).size(), 1u);
  EXPECT_EQ(vault_registry::localName(registry, QStringLiteral("a")), QStringLiteral("가"));
  // An unknown id gets a general name instead of an empty one.
  EXPECT_EQ(vault_registry::localName(registry, QStringLiteral("z")), QStringLiteral("내 보관함"));
  // A last id the opener would refuse reads as none.
  EXPECT_EQ(vault_registry::localReturnId(registry), kVault);
  EXPECT_EQ(vault_registry::localReturnId(Json::object()), kVault);
  // A last id in the proper form is returned as it stands, even though no workspace list comes
  // with it.
  EXPECT_EQ(vault_registry::localReturnId(Json{{"lastWorkspaceId", "0f3b0c1e-8a4d-4c2b-9e6f-1a2b3c4d5e6f"}}),
            QStringLiteral("0f3b0c1e-8a4d-4c2b-9e6f-1a2b3c4d5e6f"));
  // A scope is a compact JSON array in text form, without spaces. Quoting each part keeps the
  // borders clear when an origin contains colons or slashes.
  EXPECT_EQ(vault_registry::localScope(kVault), QStringLiteral("[\"local\",\"%1\"]").arg(kVault));
  EXPECT_EQ(vault_registry::remoteScope(QStringLiteral("https://x.invalid"), QStringLiteral("u1"), QStringLiteral("w")),
            QStringLiteral("[\"server\",\"https://x.invalid\",\"u1\",\"w\"]"));
}

TEST(VaultRegistry, TheCatalogueMergesInPlaceAndAppendsNewVaults) {
  const Json registry = {
      {"workspaces", Json::array({Json{{"id", "a"}, {"name", "old a"}}, Json{{"id", "b"}, {"name", "b"}}})},
      {"other", 1}};
  // The new vault c comes first in the catalogue but is still appended last, while a keeps its
  // place and takes the whole new entry, size included. Vault b, which the catalogue does not
  // mention, stays as it was.
  const Json merged = vault_registry::mergeCatalogue(
      registry, {Json{{"id", "c"}, {"name", "c"}}, Json{{"id", "a"}, {"name", "new a"}, {"size", 3}}});
  EXPECT_EQ(merged["workspaces"], Json::array({Json{{"id", "a"}, {"name", "new a"}, {"size", 3}},
                                               Json{{"id", "b"}, {"name", "b"}}, Json{{"id", "c"}, {"name", "c"}}}));
  // Members of the registry that the merge does not handle are carried over.
  EXPECT_EQ(merged["other"], 1);
}

TEST(VaultRegistry, OpensMoveTheirEntryToTheEnd) {
  Json registry = {{"workspaces", Json::array({Json{{"id", "a"}, {"name", "a"}}, Json{{"id", "b"}, {"name", "b"}},
                                               Json{{"id", 5}}})}};
  // Opening a removes its old entry, adds it at the end with the new name and makes it the last
  // workspace. The entry with the numeric id disappears in the same step.
  registry = vault_registry::withLocalOpen(registry, QStringLiteral("a"), QStringLiteral("가"));
  EXPECT_EQ(registry["workspaces"], Json::array({Json{{"id", "b"}, {"name", "b"}}, Json{{"id", "a"}, {"name", "가"}}}));
  EXPECT_EQ(registry["lastWorkspaceId"], "a");

  vault_registry::ServerEntry entry{QStringLiteral("w"),    QStringLiteral("서버"),      QStringLiteral("u1"),
                                    QStringLiteral("u1@x"), QStringLiteral("https://o"), std::nullopt};
  registry = vault_registry::withServerOpen(registry, entry);
  vault_registry::ServerEntry other = entry;
  // The same vault under another account is a separate entry, so the id alone does not identify a
  // server vault.
  other.accountScope = QStringLiteral("u2");
  other.accountEmail.reset();
  registry = vault_registry::withServerOpen(registry, other);
  // Opening the first account's entry again moves it behind the second one and does not add a
  // third.
  registry = vault_registry::withServerOpen(registry, entry);
  ASSERT_EQ(registry["serverWorkspaces"].size(), 2u);
  EXPECT_EQ(registry["serverWorkspaces"][0]["accountScope"], "u2");
  // A value that is not set leaves its member out, instead of writing null.
  EXPECT_FALSE(registry["serverWorkspaces"][0].contains("accountEmail"));
  EXPECT_EQ(registry["serverWorkspaces"][1], (Json{{"id", "w"},
                                                   {"name", "서버"},
                                                   {"accountScope", "u1"},
                                                   {"accountEmail", "u1@x"},
                                                   {"serverOrigin", "https://o"}}));
  // Server opens keep their own list and leave the last local workspace alone.
  EXPECT_EQ(registry["lastWorkspaceId"], "a");
  // A list that is no list fails the open in plain words.
  EXPECT_THROW((void)vault_registry::withServerOpen(Json{{"serverWorkspaces", 3}}, entry), Failure);
}

}  // namespace
