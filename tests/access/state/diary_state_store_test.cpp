// The state store against real files, the real preparation script and the real
// filemove helper of the build tree.
#include <sys/file.h>
#include <sys/stat.h>

#include <fcntl.h>
#include <unistd.h>

#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <gtest/gtest.h>

#include "platform/file_lock.h"
#include "app/common/detached.h"
#include "app/common/errors.h"
#include "app/access/local/diary_api.h"
#include "app/access/state/diary_state_files.h"
#include "app/access/state/diary_state_store.h"
#include "state_store_fixture.h"
#include "test_support.h"

namespace {

using namespace state_store_test;

using test_support::runTask;

// The expected key is pinned because the key names the scope's file on disk: stateFile() in the
// fixture appends ".json" to it. A different derivation would look for states already saved under
// other names.
TEST(DiaryStateKey, KnownVectorAndExactScopes) {
  EXPECT_EQ(diary_state_store::detail::key(QStringLiteral("[\"local-workspaces\"]")),
            QStringLiteral("c17a01df6313a6dd7ccd27f019a7d340bd7f0d420fa1ce2abe365fe54d4619a9"));
  // The scope is opaque: the same list written with a space is another scope.
  EXPECT_NE(diary_state_store::detail::key(QStringLiteral("[\"local\",\"a\"]")),
            diary_state_store::detail::key(QStringLiteral("[\"local\", \"a\"]")));
}

class DiaryStateStoreTest : public state_store_test::StateFolderFixture {};

TEST_F(DiaryStateStoreTest, SavesTheEnvelopeAndLoadsItBack) {
  DiaryStateStore store(tools());
  // With no file on disk the load gives nullopt instead of failing, and the store then expects to
  // find no file when it saves.
  EXPECT_EQ(runTask(store.load(kScope)), std::nullopt);

  Json state = Json::object();
  // "zeta" goes in before "alpha" on purpose. A writer that sorted its keys would turn them round
  // and fail the byte comparison below.
  state["zeta"] = 1;
  state["alpha"] = Json::array({"한글", 2.5});
  runTask(store.save(kScope, state));

  // The whole text is compared, so member order, the absence of spaces and of a final newline, and
  // the scope kept as an escaped string are all part of the format.
  EXPECT_EQ(contentOf(stateFile(kScope)),
            QByteArray(R"({"format":"quillon-diary-state-v1","scope":"[\"local-workspaces\"]",)"
                       R"("state":{"zeta":1,"alpha":["한글",2.5]}})"));
  // Another store (another run) reads it back, key order kept.
  DiaryStateStore next(tools());
  const std::optional<Json> loaded = runTask(next.load(kScope));
  ASSERT_TRUE(loaded.has_value());
  EXPECT_EQ(loaded->dump(), state.dump());

  // The folder is private; the lock file stays; no temporary file is left.
  struct stat info {};
  ASSERT_EQ(::stat(QFile::encodeName(stateFolder()).constData(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_TRUE(QFileInfo(stateFile(kScope) + QStringLiteral(".lock")).isFile());
  EXPECT_EQ(temporaryFiles(), QStringList());
}

TEST_F(DiaryStateStoreTest, NumbersJsonCannotHoldAreRefusedAndNothingIsWritten) {
  DiaryStateStore store(tools());
  // This save needs no load first, because a store that has not read the scope expects no file and
  // there is none yet.
  runTask(store.save(kScope, Json::object({{"kept", "\xEF\xBB\xBF%1"}})));
  const QByteArray before = contentOf(stateFile(kScope));
  for (const double number : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                              -std::numeric_limits<double>::infinity()}) {
    Json state = Json::object({{"draft", Json::object({{"scroll", Json::array({1.5})}})}});
    // The number ends up inside an array inside an object, as in {"draft":{"scroll":[1.5,NaN]}},
    // so the refusal has to come from a look at the whole tree and not just at the top-level
    // values.
    state["draft"]["scroll"].push_back(number);
    try {
      runTask(store.save(kScope, state));
      // ADD_FAILURE records the fault and carries on, so the remaining numbers are still tried.
      ADD_FAILURE() << "saved " << number;
    } catch (const DiaryApiException& e) {
      EXPECT_EQ(e.code(), QStringLiteral("invalid_input"));
      EXPECT_EQ(e.message(), QStringLiteral("잘못된 일기 요청입니다."));
    }
  }
  EXPECT_EQ(contentOf(stateFile(kScope)), before);
  EXPECT_EQ(temporaryFiles(), QStringList());
}

// The file holds the state inside its envelope, one level deeper than the
// state: a state is saved only when the file can be loaded again.
TEST_F(DiaryStateStoreTest, StatesAreSavedOnlyAsDeepAsTheyLoadBack) {
  // The envelope adds one level. A state of kMaxDepth - 1 levels makes a file of exactly
  // kMaxDepth, which still loads; a state of kMaxDepth levels would make a file one level too
  // deep.
  const struct {
    int levels;  // of the state, the state object itself counted
    bool saved;
  } cases[] = {{json::kMaxDepth - 1, true}, {json::kMaxDepth, false}, {json::kMaxDepth + 1, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.levels);
    // Each case has its own scope and therefore its own file, so the first save of the new store
    // meets no file and cannot conflict with the case before it.
    const QString scope = QStringLiteral("[\"depth\",%1]").arg(c.levels);
    DiaryStateStore store(tools());
    runTask(store.save(scope, Json::object({{"kept", true}})));
    const QByteArray before = contentOf(stateFile(scope));
    Json state = Json::array({1});
    // The innermost array is level 1 and the object added after the loop is the last level, so the
    // loop adds levels - 2 arrays. For levels = 4 it runs for 2 and 3, giving three arrays, and
    // the object makes four.
    for (int level = 2; level < c.levels; ++level)
      state = Json::array({std::move(state)});
    state = Json::object({{"deep", std::move(state)}});
    try {
      runTask(store.save(scope, state));
      EXPECT_TRUE(c.saved);
    } catch (const DiaryApiException& e) {
      EXPECT_FALSE(c.saved);
      EXPECT_EQ(e.code(), QStringLiteral("invalid_input"));
      EXPECT_EQ(e.message(), QStringLiteral("잘못된 일기 요청입니다."));
    }
    // A new store reads the file from disk, so the result does not depend on anything the saving
    // store remembers.
    const std::optional<Json> loaded = runTask(DiaryStateStore(tools()).load(scope));
    ASSERT_TRUE(loaded.has_value());
    if (c.saved) {
      EXPECT_EQ(*loaded, state);
    } else {
      // A refused save must leave the earlier file byte for byte as it was, and that file must
      // still load.
      EXPECT_EQ(contentOf(stateFile(scope)), before);
      EXPECT_EQ(*loaded, Json::object({{"kept", true}}));
    }
    EXPECT_EQ(temporaryFiles(), QStringList());
  }
}

TEST_F(DiaryStateStoreTest, StateIsTakenAtTheCall) {
  DiaryStateStore store(tools());
  runTask(store.load(kScope));
  Json state = {{"n", 1}};
  // The task is created here but awaited only after n has become 2. The save therefore has to own
  // a copy of the state by the time the call returns; reading through the caller's reference later
  // would store 2.
  auto saving = store.save(kScope, state);
  state["n"] = 2;
  runTask(std::move(saving));
  EXPECT_EQ(runTask(DiaryStateStore(tools()).load(kScope))->dump(), R"({"n":1})");
}

TEST_F(DiaryStateStoreTest, ConflictRules) {
  DiaryStateStore mine(tools());
  DiaryStateStore other(tools());

  // Found no file; another window wrote one meanwhile.
  EXPECT_EQ(runTask(mine.load(kScope)), std::nullopt);
  runTask(other.load(kScope));
  runTask(other.save(kScope, {{"by", "other"}}));
  const QByteArray written = contentOf(stateFile(kScope));
  // The store's base is still "no file" from its load, while the file now holds the other store's
  // save, so the commit is refused.
  expectConflict([&] { runTask(mine.save(kScope, {{"by", "mine"}})); });
  // Refused again until loaded again; the file keeps the other's save.
  expectConflict([&] { runTask(mine.save(kScope, {{"by", "mine"}})); });
  EXPECT_EQ(contentOf(stateFile(kScope)), written);
  EXPECT_EQ(temporaryFiles(), QStringList());

  // Loading again makes the other store's file the new base, which is what allows the next save to
  // replace it.
  runTask(mine.load(kScope));
  runTask(mine.save(kScope, {{"by", "mine"}}));
  EXPECT_EQ(runTask(DiaryStateStore(tools()).load(kScope))->dump(), R"({"by":"mine"})");

  // A store that never touched the scope cannot save over an existing file.
  expectConflict([&] { runTask(DiaryStateStore(tools()).save(kScope, {{"by", "new"}})); });
  // The other store's base is stale since mine saved.
  expectConflict([&] { runTask(other.save(kScope, {{"by", "other"}})); });
}

TEST_F(DiaryStateStoreTest, QueuedWorkRunsInCallOrder) {
  DiaryStateStore store(tools());
  runTask(store.load(kScope));
  // Not awaited one by one: the second save expects the digest of the first,
  // and the load sees the last save.
  auto first = store.save(kScope, {{"n", 1}});
  auto second = store.save(kScope, {{"n", 2}});
  auto loading = store.load(kScope);
  // This save is queued before anything is awaited. A load that ran out of turn could see 3, or 1
  // if it overtook the second save, instead of the 2 expected below.
  auto third = store.save(kScope, {{"n", 3}});
  runTask(std::move(first));
  runTask(std::move(second));
  EXPECT_EQ(runTask(std::move(loading))->dump(), R"({"n":2})");
  runTask(std::move(third));
  EXPECT_EQ(runTask(DiaryStateStore(tools()).load(kScope))->dump(), R"({"n":3})");

  // The order holds across stores of the process, even one gone meanwhile.
  auto fourth = store.save(kScope, {{"n", 4}});
  auto elsewhere = std::make_unique<DiaryStateStore>(tools());
  auto loadingElsewhere = elsewhere->load(kScope);
  // The store goes away while its load is still waiting behind the fourth save, so queued work
  // must not depend on the store object. The result 4 shows that it waited: without that it could
  // have read 3.
  elsewhere.reset();
  runTask(std::move(fourth));
  EXPECT_EQ(runTask(std::move(loadingElsewhere))->dump(), R"({"n":4})");
}

TEST_F(DiaryStateStoreTest, AFailedWorkDoesNotStopTheNext) {
  DiaryStateStore store(tools());
  writeStateFile(kScope, "{}");  // never loaded: the save conflicts
  auto failing = store.save(kScope, {{"n", 1}});
  // The load is queued before the save has failed, so it gets its turn only if the failure is
  // passed to the awaiting caller and the queue still moves on.
  auto loading = store.load(kScope);
  EXPECT_THROW(runTask(std::move(failing)), DiaryApiException);
  // The file is still "{}", which is valid JSON but no envelope. FormatError is thus the load's
  // own result and not the conflict of the save before it.
  EXPECT_THROW(runTask(std::move(loading)), FormatError);
}

TEST_F(DiaryStateStoreTest, TextThatIsNotJsonFailsButCanBeReplaced) {
  DiaryStateStore store(tools());
  writeStateFile(kScope, "not json");
  try {
    runTask(store.load(kScope));
    FAIL() << "loaded";
  } catch (const FormatError& error) {
    // Text that does not parse is reported in other words than kUnreadable, the message for a
    // wrong envelope or broken UTF-8.
    EXPECT_NE(error.message(), kUnreadable);
  }
  // The failed load still counts as having seen the file: its bytes are the base, so this save may
  // replace them without a conflict.
  runTask(store.save(kScope, {{"fixed", true}}));
  EXPECT_EQ(runTask(store.load(kScope))->dump(), R"({"fixed":true})");
}

TEST_F(DiaryStateStoreTest, AnEnvelopeFollowedByANulAndGarbageIsNotLoaded) {
  const QByteArray envelope = R"({"format":"quillon-diary-state-v1","scope":"[\"local-workspaces\"]","state":{"a":1}})";
  // The length is given because the literal starts with a NUL, where a plain C string would end
  // and add nothing to the envelope. The 17 bytes are the NUL, the 9 of {"state": and the 7 of
  // garbage.
  const QByteArray text = envelope + QByteArray("\0{\"state\":garbage", 17);
  writeStateFile(kScope, text);
  EXPECT_THROW(runTask(DiaryStateStore(tools()).load(kScope)), FormatError);
  expectConflict([&] { runTask(DiaryStateStore(tools()).save(kScope, {{"n", 1}})); });
  EXPECT_EQ(contentOf(stateFile(kScope)), text);
}

TEST_F(DiaryStateStoreTest, WrongEnvelopesAreRefusedButCanBeReplaced) {
  // Each text is valid JSON with one thing wrong. In "scope written apart" the scope is the same
  // list with a space in it, which is refused because scopes are compared as text.
  const std::vector<std::pair<const char*, QByteArray>> cases = {
      {"another scope", R"({"format":"quillon-diary-state-v1","scope":"[\"other\"]","state":{}})"},
      {"scope written apart", R"({"format":"quillon-diary-state-v1","scope":"[ \"local-workspaces\"]","state":{}})"},
      {"another format", R"({"format":"quillon-diary-state-v2","scope":"[\"local-workspaces\"]","state":{}})"},
      {"no format", R"({"scope":"[\"local-workspaces\"]","state":{}})"},
      {"state not an object", R"({"format":"quillon-diary-state-v1","scope":"[\"local-workspaces\"]","state":[]})"},
      {"no state", R"({"format":"quillon-diary-state-v1","scope":"[\"local-workspaces\"]"})"},
      {"not an object", R"(["quillon-diary-state-v1"])"},
      {"a string", R"("quillon-diary-state-v1")"},
  };
  for (const auto& [name, text] : cases) {
    SCOPED_TRACE(name);
    // This overwrites what the last round's final save left behind, so every case starts from its
    // own text.
    writeStateFile(kScope, text);
    DiaryStateStore store(tools());
    try {
      runTask(store.load(kScope));
      ADD_FAILURE() << "loaded";
    } catch (const FormatError& error) {
      EXPECT_EQ(error.message(), kUnreadable);
    }
    // Never overwritten by a store that did not load it; the one that did may.
    expectConflict([&] { runTask(DiaryStateStore(tools()).save(kScope, {{"n", 1}})); });
    EXPECT_EQ(contentOf(stateFile(kScope)), text);
    runTask(store.save(kScope, {{"n", 1}}));
    EXPECT_EQ(runTask(store.load(kScope))->dump(), R"({"n":1})");
  }
}

TEST_F(DiaryStateStoreTest, ExtraMembersAreIgnored) {
  // The members also come in another order than the store writes them, so the reader has to find
  // them by name and not by position.
  writeStateFile(kScope, R"({"extra":1,"state":{"a":1},"scope":"[\"local-workspaces\"]",)"
                         R"("format":"quillon-diary-state-v1"})");
  EXPECT_EQ(runTask(DiaryStateStore(tools()).load(kScope))->dump(), R"({"a":1})");
}

TEST_F(DiaryStateStoreTest, TextThatIsNotUtf8FailsAsUnreadableButCanBeReplaced) {
  // The text stops inside the open string of "note"; each case adds its own bytes, and the closing
  // quote and braces where it has them.
  const QByteArray head = R"({"format":"quillon-diary-state-v1","scope":"[\"local-workspaces\"]","state":{"note":")";
  const std::vector<std::pair<const char*, QByteArray>> cases = {
      {"a stray byte in a value", head + "\xff\"}}"},
      {"a character cut at the end", head + "\xea\xb0"},
      {"a stray byte outside the text", "\xfe" + head + "x\"}}"},
  };
  for (const auto& [name, text] : cases) {
    SCOPED_TRACE(name);
    writeStateFile(kScope, text);
    DiaryStateStore store(tools());
    // The store's own words, never the file's path or an English read error.
    try {
      runTask(store.load(kScope));
      ADD_FAILURE() << "loaded";
    } catch (const FormatError& error) {
      // The cut character also leaves the JSON unfinished, yet the message is kUnreadable and not
      // the one for text that does not parse. The encoding is therefore judged before the JSON.
      EXPECT_EQ(error.message(), kUnreadable);
    } catch (const Failure& error) {
      ADD_FAILURE() << error.message().toStdString();
    }
    // Another store never read it and may not overwrite it; the commit compares
    // the bytes on disk, so the refusal is a conflict, not a read error.
    expectConflict([&] { runTask(DiaryStateStore(tools()).save(kScope, {{"n", 1}})); });
    EXPECT_EQ(contentOf(stateFile(kScope)), text);
    // The store that read it replaces it.
    runTask(store.save(kScope, {{"n", 1}}));
    EXPECT_EQ(runTask(store.load(kScope))->dump(), R"({"n":1})");
  }
}

TEST_F(DiaryStateStoreTest, ScopesWrittenApartAreApart) {
  const QString spaced = QStringLiteral("[ \"local-workspaces\" ]");
  DiaryStateStore store(tools());
  runTask(store.load(kScope));
  runTask(store.load(spaced));
  runTask(store.save(kScope, {{"which", "compact"}}));
  // Both scopes parse to the same list. If the key came from the parsed value, this save would hit
  // the file just written for kScope and end in a conflict.
  runTask(store.save(spaced, {{"which", "spaced"}}));
  EXPECT_EQ(runTask(store.load(kScope))->dump(), R"({"which":"compact"})");
  EXPECT_EQ(runTask(store.load(spaced))->dump(), R"({"which":"spaced"})");
}

TEST_F(DiaryStateStoreTest, NoLocalDataFolder) {
  // With none of the three variables set there is no place for the data folder, and both load and
  // save must say so. The fixture's helper is used so that TearDown can put the values back.
  unsetEnvironment("LOCALAPPDATA");
  unsetEnvironment("XDG_DATA_HOME");
  unsetEnvironment("HOME");
  DiaryStateStore store(tools());
  const QString expected = QStringLiteral("개인 저장소 위치를 찾을 수 없습니다.");
  try {
    runTask(store.load(kScope));
    FAIL() << "loaded";
  } catch (const UnsupportedError& error) {
    EXPECT_EQ(error.text(), QStringLiteral("Unsupported operation: ") + expected);
  }
  EXPECT_THROW(runTask(store.save(kScope, {{"n", 1}})), UnsupportedError);
}

TEST_F(DiaryStateStoreTest, SomethingOtherThanAFileAtTheStatePath) {
  // mkpath() makes a directory where the state file belongs. Even the load refuses it, rather than
  // treating it as "no file yet".
  QDir().mkpath(stateFile(kScope));
  DiaryStateStore store(tools());
  expectStorage(QStringLiteral("탐색·초안 상태의 저장 위치가 안전하지 않습니다."),
                [&] { runTask(store.load(kScope)); });
  expectStorage(QStringLiteral("탐색·초안 상태의 저장 위치가 안전하지 않습니다."), [&] {
    runTask(store.save(kScope, {{"n", 1}}));
  });
  EXPECT_EQ(temporaryFiles(), QStringList());
}

TEST_F(DiaryStateStoreTest, SomethingOtherThanAFileAtTheLockPath) {
  QDir().mkpath(stateFile(kScope) + QStringLiteral(".lock"));
  DiaryStateStore store(tools());
  // The load succeeds although the lock path is a directory: only saving has to open the lock.
  runTask(store.load(kScope));
  expectStorage(QStringLiteral("초안 저장 잠금을 열 수 없습니다."), [&] { runTask(store.save(kScope, {{"n", 1}})); });
  EXPECT_FALSE(QFileInfo::exists(stateFile(kScope)));
}

TEST_F(DiaryStateStoreTest, ALinkAtTheLockPathIsNotALockFile) {
  const QString elsewhere = folder().makeFolder(QStringLiteral("elsewhere"));
  const QString existing = elsewhere + QStringLiteral("/existing");
  {
    QFile file(existing);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write("kept"), 4);
  }
  // The link to a missing file matters because an open that creates files and follows links would
  // make "created" in the other folder.
  const std::pair<const char*, QString> cases[] = {
      {"to a missing file", elsewhere + QStringLiteral("/created")},
      {"to an existing file", existing},
  };
  for (const auto& [name, target] : cases) {
    SCOPED_TRACE(name);
    QDir().mkpath(stateFolder());
    const QString lock = stateFile(kScope) + QStringLiteral(".lock");
    // QFile::link() does not replace an existing name, so the link of the previous round has to go
    // first. remove() deletes the link itself and leaves its target alone.
    QFile::remove(lock);
    ASSERT_TRUE(QFile::link(target, lock));
    DiaryStateStore store(tools());
    runTask(store.load(kScope));
    expectStorage(QStringLiteral("초안 저장 잠금을 열 수 없습니다."), [&] { runTask(store.save(kScope, {{"n", 1}})); });
    EXPECT_FALSE(QFileInfo::exists(stateFile(kScope)));
  }
  // Only "existing" may be here; a "created" beside it would mean that the dangling link was
  // followed.
  EXPECT_EQ(QDir(elsewhere).entryList(QDir::Files), QStringList{QStringLiteral("existing")});
  EXPECT_EQ(contentOf(existing), QByteArray("kept"));
}

TEST_F(DiaryStateStoreTest, AStateFolderThatIsALinkIsRefusedAndItsTargetLeftAlone) {
  const QString elsewhere = folder().makeFolder(QStringLiteral("shared"));
  // The mode is set to 0755 so that it differs from the 0700 of a state folder. Tightening the
  // permissions through the link would then show in the check below.
  ASSERT_EQ(::chmod(QFile::encodeName(elsewhere).constData(), 0755), 0);
  QDir().mkpath(QFileInfo(stateFolder()).path());
  ASSERT_TRUE(QFile::link(elsewhere, stateFolder()));
  DiaryStateStore store(tools());
  runTask(store.load(kScope));
  expectStorage(QStringLiteral("개인 초안 저장소를 안전하게 저장하지 못했습니다."), [&] {
    runTask(store.save(kScope, {{"n", 1}}));
  });
  struct stat info {};
  ASSERT_EQ(::stat(QFile::encodeName(elsewhere).constData(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0755u);
  // Hidden and system entries are listed too, so that a lock or temporary file left in the target
  // would also be noticed.
  EXPECT_TRUE(QDir(elsewhere).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
}

TEST_F(DiaryStateStoreTest, FailingPreparationKeepsTheOldFile) {
  DiaryStateStore good(tools());
  runTask(good.load(kScope));
  runTask(good.save(kScope, {{"n", 1}}));
  const QByteArray old = contentOf(stateFile(kScope));

  DiaryStateTools failing = tools();
  // The script ends with code 3 and touches nothing, so the save has to stop on the exit code
  // alone.
  failing.commitScript = writeScript(QStringLiteral("fail.mjs"), "process.exitCode = 3;\n");
  DiaryStateStore store(failing);
  runTask(store.load(kScope));
  expectStorage(QStringLiteral("개인 초안 저장소를 안전하게 저장하지 못했습니다."), [&] {
    runTask(store.save(kScope, {{"n", 2}}));
  });
  EXPECT_EQ(contentOf(stateFile(kScope)), old);
  EXPECT_EQ(temporaryFiles(), QStringList());

  // A node that cannot be started fails with the start error, not "storage".
  DiaryStateTools missing = tools();
  missing.nodePath = folder().file(QStringLiteral("no-such-node"));
  DiaryStateStore unstartable(missing);
  runTask(unstartable.load(kScope));
  try {
    runTask(unstartable.save(kScope, {{"n", 2}}));
    FAIL() << "saved";
  } catch (const DiaryApiException& error) {
    FAIL() << error.message().toStdString();
  } catch (const Failure& error) {
    EXPECT_TRUE(error.message().contains(QStringLiteral("no-such-node")));
  }
}

TEST_F(DiaryStateStoreTest, FailingHelperKeepsTheOldFileAndReleasesTheLock) {
  DiaryStateStore store(tools());
  runTask(store.load(kScope));
  runTask(store.save(kScope, {{"n", 1}}));
  const QByteArray old = contentOf(stateFile(kScope));

  // Preparation and locking are real here and only the move fails, so both the temporary file and
  // the lock must be cleaned up after a late failure.
  setEnvironment("KORVID_FILEMOVE_HELPER", writeScript(QStringLiteral("exit5.sh"), "#!/bin/sh\nexit 5\n"));
  expectStorage(QStringLiteral("초안을 안전하게 저장하지 못했습니다."), [&] {
    runTask(store.save(kScope, {{"n", 2}}));
  });
  EXPECT_EQ(contentOf(stateFile(kScope)), old);
  EXPECT_EQ(temporaryFiles(), QStringList());
  EXPECT_TRUE(lockIsFree(kScope));

  setEnvironment("KORVID_FILEMOVE_HELPER", folder().file(QStringLiteral("no-such-helper")));
  try {
    runTask(store.save(kScope, {{"n", 2}}));
    FAIL() << "saved";
  } catch (const DiaryApiException& error) {
    FAIL() << error.message().toStdString();
  } catch (const Failure& error) {
    EXPECT_TRUE(error.message().contains(QStringLiteral("no-such-helper")));
  }
  EXPECT_EQ(temporaryFiles(), QStringList());
  EXPECT_TRUE(lockIsFree(kScope));

  // The base is unchanged by the failures: the next save goes through.
  unsetEnvironment("KORVID_FILEMOVE_HELPER");
  // There is no load before this save. Had a failed save moved the base on to its own {"n":2}, the
  // file with {"n":1} would now look like another window's change and the save would be refused.
  runTask(store.save(kScope, {{"n", 3}}));
  EXPECT_EQ(runTask(store.load(kScope))->dump(), R"({"n":3})");
}

TEST_F(DiaryStateStoreTest, HelperNamedByTheEnvironmentIsRun) {
  const QString record = folder().file(QStringLiteral("helper-arguments"));
  // The wrapper writes its arguments one per line and then uses exec, so the real helper takes
  // over the process and its exit code reaches the store unchanged.
  const QString wrapper = writeScript(QStringLiteral("wrapper.sh"),
                                      QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$@\" > '%1'\nexec '%2' \"$@\"\n")
                                          .arg(record, tools().fileMoveHelper)
                                          .toUtf8());
  setEnvironment("KORVID_FILEMOVE_HELPER", wrapper);
  DiaryStateStore store(tools());
  runTask(store.load(kScope));
  runTask(store.save(kScope, {{"n", 1}}));

  const QStringList arguments = QString::fromUtf8(contentOf(record)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  ASSERT_EQ(arguments.size(), 3);
  EXPECT_EQ(arguments[0], QStringLiteral("replace"));
  // The temporary file lies beside the state file and starts with its full name and a dot, which
  // is also how temporaryFiles() in the fixture can find leftovers.
  EXPECT_TRUE(arguments[1].startsWith(stateFile(kScope) + QLatin1Char('.')));
  EXPECT_TRUE(arguments[1].endsWith(QStringLiteral(".tmp")));
  EXPECT_EQ(arguments[2], stateFile(kScope));
  EXPECT_EQ(runTask(store.load(kScope))->dump(), R"({"n":1})");
}

// A save that waits for another holder of the lock never stops the event loop.
TEST_F(DiaryStateStoreTest, WaitingForTheLockKeepsTheEventLoopRunning) {
  DiaryStateStore store(tools());
  runTask(store.load(kScope));
  runTask(store.save(kScope, {{"n", 1}}));

  QString error;
  // The test takes the lock itself and so plays the part of another window. The save before it has
  // already created the lock file.
  platform::LockFile held = platform::LockFile::openForAppend(stateFile(kScope) + QStringLiteral(".lock"), &error);
  ASSERT_TRUE(held.lockExclusive(&error)) << error.toStdString();

  std::vector<std::string> steps;
  // The hook keeps a reference to steps, so it is cleared again before the test ends; TearDown
  // does the same when an ASSERT leaves early.
  diary_state_io::detail::setCommitStepHook([&](const char* step) { steps.emplace_back(step); });
  auto saved = std::make_shared<bool>(false);
  // The store and the flag are passed as parameters because the coroutine outlives the lambda
  // object, which is gone at the end of this statement. Captures would go with it, while
  // parameters live in the coroutine's own frame.
  detached::start([](DiaryStateStore& s, std::shared_ptr<bool> done) -> QCoro::Task<void> {
    Json state = Json::object();
    state["n"] = 2;
    co_await s.save(kScope, state);
    *done = true;
  }(store, saved));

  ASSERT_TRUE(test_support::waitUntil([&] { return !steps.empty(); }));
  int ticks = 0;
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
  timer.start(1);
  // Twenty ticks of a 1 ms timer can only arrive while the event loop turns. A blocking wait for
  // the lock would stop them.
  EXPECT_TRUE(test_support::waitUntil([&] { return ticks >= 20; }));
  EXPECT_FALSE(*saved);
  // "prepared" is still the only step, so the save has not gone past the lock while it is held.
  EXPECT_EQ(steps, std::vector<std::string>{"prepared"});

  // Closing the file gives up the lock, and the waiting save then finishes by itself without being
  // called again.
  held.close();
  ASSERT_TRUE(test_support::waitUntil([&] { return *saved; }));
  diary_state_io::detail::setCommitStepHook(nullptr);
  EXPECT_EQ(runTask(store.load(kScope))->dump(), R"({"n":2})");
}

// A key the user types while the navigation is being saved: the save waits on
// its children and the lock without holding the event loop, so the key is
// handled before the save ends.
TEST_F(DiaryStateStoreTest, AKeyTypedDuringASaveIsHandledBeforeItEnds) {
  // The core links no GUI toolkit: an event of our own stands in for the key press.
  static const auto kKeyPress = static_cast<QEvent::Type>(QEvent::registerEventType());
  class KeyTarget final : public QObject {
   public:
    explicit KeyTarget(std::vector<std::string>& order) : order_(order) {}
    bool event(QEvent* event) override {
      if (event->type() == kKeyPress) {
        order_.emplace_back("key");
        return true;
      }
      return QObject::event(event);
    }

   private:
    std::vector<std::string>& order_;
  };

  DiaryStateStore store(tools());
  (void)runTask(store.load(kScope));
  std::vector<std::string> order;
  KeyTarget target(order);
  diary_state_io::detail::setCommitStepHook([&](const char* step) {
    if (std::string(step) == "prepared") {
      // The event is posted and not sent: it waits in the queue until the loop turns, whereas a
      // direct send would reach the target even if the save blocked. Qt's queue owns the event and
      // deletes it.
      QCoreApplication::postEvent(&target, new QEvent(kKeyPress));
    }
  });
  Json state = Json::object();
  state["tabs"] = Json::array({"entry-1"});
  runTask(store.save(kScope, state));
  order.emplace_back("saved");
  diary_state_io::detail::setCommitStepHook(nullptr);
  // A save that held the loop from "prepared" to its end would leave "key" after "saved" or
  // missing altogether.
  EXPECT_EQ(order, (std::vector<std::string>{"key", "saved"}));
}

}  // namespace
