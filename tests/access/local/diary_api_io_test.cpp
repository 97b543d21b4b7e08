// The rules of the local runtime's lines and answers, the vault catalogue and
// the legacy folder identity.
#include <cstring>

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include "app/access/local/diary_api_io.h"
#include "child_processes.h"
#include "test_support.h"

namespace {

Json parsed(std::string_view text) { return json::parse(text); }

using namespace diary_api_io::detail;
using diary_api_io::newCapability;
using diary_api_io::readyLineOrigin;
using namespace std::chrono_literals;

// Creates the parent folders first, since QFile does not. Opening with WriteOnly empties an
// existing file, so a second call replaces the earlier text. A failed open returns from this
// helper alone: the test that called it goes on, with the failure recorded.
void writeFile(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
}

TEST(ReadyLine, AcceptsOnlyTheOriginOfTheLoopbackAddress) {
  struct Case {
    QByteArray line;
    int port;  // 0: refused
  };
  // The accepted and refused ports sit on both sides of the limits: 1 and 65535 pass, 0 and 65536
  // do not, and 08080 is refused for its leading zero although its value is in range. An added
  // member, another host name, a trailing slash or a byte order mark is refused too, so the line
  // has to match as a whole.
  const Case cases[] = {
      {R"({"origin":"http://127.0.0.1:8080"})", 8080},
      {"{\"origin\":\"http://127.0.0.1:8080\"}\r", 8080},
      {R"( { "origin" : "http://127.0.0.1:1" } )", 1},
      {R"({"origin":"http://127.0.0.1:65535"})", 65535},
      // The dropped CR leaves one more, which JSON reads as white space.
      {"{\"origin\":\"http://127.0.0.1:8080\"}\r\r", 8080},
      {R"({"origin":"http://127.0.0.1:8080","pid":1})", 0},
      {R"({"origin":"http://localhost:8080"})", 0},
      {R"({"origin":"https://127.0.0.1:8080"})", 0},
      {R"({"origin":"http://127.0.0.1:0"})", 0},
      {R"({"origin":"http://127.0.0.1:08080"})", 0},
      {R"({"origin":"http://127.0.0.1:65536"})", 0},
      {R"({"origin":"http://127.0.0.1:123456"})", 0},
      {R"({"origin":"http://127.0.0.1:80/"})", 0},
      {R"({"origin":"http://127.0.0.1:"})", 0},
      {R"({"origin":"http://127.0.0.1:8080\n"})", 0},
      {R"({"origin":8080})", 0},
      {R"({"Origin":"http://127.0.0.1:8080"})", 0},
      {R"(["http://127.0.0.1:8080"])", 0},
      {R"({})", 0},
      {"", 0},
      {"\xEF\xBB\xBF{\"origin\":\"http://127.0.0.1:8080\"}", 0},
      {"{\"origin\":\"http://127.0.0.1:8080\xff\"}", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line.toStdString());
    const std::optional<QUrl> origin = readyLineOrigin(c.line);
    if (c.port == 0) {
      EXPECT_FALSE(origin.has_value());
    } else {
      ASSERT_TRUE(origin.has_value());
      // Comparing the whole text shows that the port survived and that no path or slash was added.
      EXPECT_EQ(origin->toString(), QStringLiteral("http://127.0.0.1:%1").arg(c.port));
    }
  }
}

// An answer is taken at its word when it has the full shape. Otherwise the caller gets the code
// "unavailable" with a fixed message, so a half-formed error never shows its own text to the user.
TEST(ErrorAnswer, NeedsAnErrorObjectWithCodeAndMessage) {
  const DiaryApiException valid =
      responseError(parsed(R"({"error":{"code":"not_found","message":"없습니다.","details":{"id":"a"}}})"));
  EXPECT_EQ(valid.code(), QStringLiteral("not_found"));
  EXPECT_EQ(valid.message(), QStringLiteral("없습니다."));
  EXPECT_EQ(valid.details(), parsed(R"({"id":"a"})"));
  // Details are optional: leaving them out still gives a valid error, with a null Json in their
  // place.
  EXPECT_EQ(responseError(parsed(R"({"error":{"code":"c","message":"m"}})")).details(), Json());

  // Each text breaks one rule: an empty or non-string code, an empty message, a missing code, an
  // error that is no object, a second top-level member, or an array around it all.
  for (const char* text : {
           R"({"error":{"code":"c","message":""}})",
           R"({"error":{"code":"","message":"m"}})",
           R"({"error":{"code":1,"message":"m"}})",
           R"({"error":{"message":"m"}})",
           R"({"error":"c"})",
           R"({"error":{"code":"c","message":"m"},"more":1})",
           R"([{"error":{"code":"c","message":"m"}}])",
       }) {
    SCOPED_TRACE(text);
    const DiaryApiException e = responseError(parsed(text));
    EXPECT_EQ(e.code(), QStringLiteral("unavailable"));
    EXPECT_EQ(e.message(), QStringLiteral("로컬 일기 요청에 실패했습니다."));
  }
  // No parsed answer at all ends in the same fallback.
  EXPECT_EQ(responseError(std::nullopt).message(), QStringLiteral("로컬 일기 요청에 실패했습니다."));
}

TEST(Capability, IsFreshBase64UrlOf32Bytes) {
  // 32 bytes are 256 bits, and at 6 bits a character that takes 43 characters, the last one partly
  // filled. The pattern also rules out "=" padding and the "+" and "/" of plain Base64.
  const QRegularExpression form(QStringLiteral("^[A-Za-z0-9_-]{43}$"));
  const QString first = newCapability();
  const QString second = newCapability();
  EXPECT_TRUE(form.match(first).hasMatch()) << first.toStdString();
  // By default fromBase64 skips characters it does not know, so this size check means little
  // without the pattern above.
  EXPECT_EQ(QByteArray::fromBase64(first.toLatin1(), QByteArray::Base64UrlEncoding).size(), 32);
  EXPECT_NE(first, second);
}

// The length is counted in UTF-16 code units, as QString does: 64 pass and 65 do not. Letters
// outside ASCII are allowed, while control characters are refused both below U+0020, as with the
// line feed, and from U+0080, the first of the C1 range.
TEST(Method, IsOneTo64CodeUnitsWithoutControlCharacters) {
  EXPECT_TRUE(isMethod(QStringLiteral("getEntry")));
  EXPECT_TRUE(isMethod(QString(64, QLatin1Char('m'))));
  EXPECT_TRUE(isMethod(QStringLiteral("일기")));
  EXPECT_FALSE(isMethod(QString(65, QLatin1Char('m'))));
  EXPECT_FALSE(isMethod(QString()));
  EXPECT_FALSE(isMethod(QStringLiteral("a\nb")));
  EXPECT_FALSE(isMethod(QStringLiteral("a\u0080b")));
}

// The catalogue through a stand-in script that prints what a case needs.
class Catalog : public ::testing::Test {
 protected:
  // The list of children includes zombies, so it becomes empty once the script has both ended and
  // been reaped. The wait allows for a short delay between the task's end and that moment.
  void TearDown() override {
    EXPECT_TRUE(test_support::waitUntil([] { return access_test::childProcessIds().isEmpty(); }));
  }

  // The script learns what to print and how to exit from the environment it inherits, so both
  // variables must stay set until runTask returns. They are restored on the way out even when the
  // task throws, which keeps one case from leaking into the next.
  std::vector<Json> list(const QByteArray& output, int exitCode = 0) {
    const access_test::ScopedEnv printed("CATALOG_OUTPUT", QString::fromUtf8(output));
    const access_test::ScopedEnv exit("CATALOG_EXIT", QString::number(exitCode));
    return test_support::runTask(runCatalog(QStringLiteral(KORVID_BUILD_DIR "/runtime/node"),
                                            QStringLiteral(ACCESS_FIXTURES_DIR "/catalog_output.mjs")));
  }
};

// A member the catalogue reader has no use for, such as "extra", must come through, and the order
// must stay as printed: "b" before "a".
TEST_F(Catalog, PassesTheEntriesOnUnchanged) {
  EXPECT_TRUE(list("[]\n").empty());
  const auto entries = list(R"([{"id":"b","name":"나","extra":[1,2]},{"id":"a"}])");
  ASSERT_EQ(entries.size(), 2U);
  EXPECT_EQ(entries[0], parsed(R"({"id":"b","name":"나","extra":[1,2]})"));
  EXPECT_EQ(entries[1], parsed(R"({"id":"a"})"));
}

// Two kinds of failure are kept apart. A non-zero exit is a storage error even though the printed
// "[]" would be a valid list, while a clean exit with wrong output is a FormatError.
TEST_F(Catalog, FailsOnAFailingOrMalformedCatalogue) {
  try {
    (void)list("[]", 3);
    ADD_FAILURE() << "accepted";
  } catch (const DiaryApiException& e) {
    EXPECT_EQ(e.code(), QStringLiteral("storage"));
    EXPECT_EQ(e.message(), QStringLiteral("기존 보관함 목록을 읽을 수 없습니다."));
  }
  // Output that is not JSON at all is told in the same words, never in the
  // JSON reader's English.
  for (const char* output :
       {R"({"id":"a"})", "[1]", R"([{"id":"a"},null])", R"("[]")", "", "nope", "[]]", "Debugger attached.\n[]"}) {
    SCOPED_TRACE(output);
    // Just FormatError is caught: a JSON parser exception let through by mistake would escape and
    // fail the test.
    try {
      (void)list(output);
      ADD_FAILURE() << "accepted";
    } catch (const FormatError& e) {
      EXPECT_EQ(e.message(), QStringLiteral("보관함 목록이 올바르지 않습니다."));
    }
  }
}

TEST_F(Catalog, FailsWhenNodeCannotStart) {
  // A test program has no runtime beside it, and nothing checks before starting.
  EXPECT_THROW((void)test_support::runTask(diary_api_io::listLocalDiaries()), Failure);
  // A missing runtime is told in the app's words, the system's as the detail,
  // without the name of the call that failed in front of them.
  const test_support::TempFolder folder;
  QFile plain(folder.file(QStringLiteral("node")));
  ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
  plain.write("not a program");
  plain.close();
  // The two causes differ at exec: the first path does not exist, giving ENOENT, and the second is
  // a file created without execute permission, giving EACCES. Both must end in the same code and
  // message and differ in the detail alone.
  const struct {
    QString node;
    int error;
  } cases[] = {
      {QStringLiteral("/nonexistent/runtime/node"), ENOENT},
      {plain.fileName(), EACCES},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.node.toStdString());
    try {
      (void)test_support::runTask(runCatalog(c.node, QStringLiteral("x.mjs")));
      ADD_FAILURE() << "no failure";
    } catch (const DiaryApiException& e) {
      EXPECT_EQ(e.code(), QStringLiteral("unavailable"));
      EXPECT_EQ(e.message(), QStringLiteral("로컬 일기 런타임을 찾을 수 없습니다."));
      EXPECT_EQ(e.details().value("detail", std::string()), std::string(std::strerror(c.error)));
    }
  }
}

// LOCALAPPDATA points the runtime at a temporary folder, so the vaults are created and listed
// there and not in the user's own data. The variable must stay set for all the runs, as the
// processes inherit it.
TEST_F(Catalog, ListsTheVaultsOfTheRealRuntime) {
  const test_support::TempFolder data;
  const access_test::ScopedEnv local("LOCALAPPDATA", data.path());
  const QString node = QStringLiteral(KORVID_BUILD_DIR "/runtime/node");
  const QString script = QStringLiteral(KORVID_BUILD_DIR "/runtime/server/src/diary_catalog.mjs");
  // A data folder with nothing in it yet is an empty list, not a failure.
  EXPECT_TRUE(test_support::runTask(runCatalog(node, script)).empty());

  const auto bundle = DiaryRuntimeBundle::resolveIn(QStringLiteral(KORVID_BUILD_DIR));
  ASSERT_TRUE(bundle.has_value());
  // The vault created first is expected last: 0f8f sorts before b272 and 가나다 before 하나. A listing
  // in order of creation would fail the checks below.
  const char* ids[] = {"b2721c91-23b0-41ce-9843-dc5a9c902386", "0f8fad5b-d9cb-469f-a165-70867728950e"};
  const char* names[] = {"하나", "가나다"};
  for (int i = 0; i < 2; ++i) {
    const auto api =
        test_support::runTask(startLocalDiary(*bundle, QString::fromLatin1(ids[i]), QString::fromUtf8(names[i]), true));
    // Each runtime is closed before the next step, so the catalogue later reads what was left on
    // disk.
    test_support::runTask(api->close());
  }
  // Folders that are not vaults are passed over.
  data.makeFolder(QStringLiteral("korvid/vaults/not-a-vault"));
  data.makeFolder(QStringLiteral("korvid/vaults/11111111-1111-4111-8111-111111111111"));
  writeFile(data.file(QStringLiteral("korvid/vaults/22222222-2222-4222-8222-222222222222/vault.json")), "{broken");
  writeFile(data.file(QStringLiteral("korvid/vaults/22222222-2222-4222-8222-222222222222/vault.db")), "");

  const auto entries = test_support::runTask(runCatalog(node, script));
  ASSERT_EQ(entries.size(), 2U);
  EXPECT_EQ(entries[0], Json::object({{"id", ids[1]}, {"name", names[1]}}));
  EXPECT_EQ(entries[1], Json::object({{"id", ids[0]}, {"name", names[0]}}));
}

// A missing identity is an ordinary answer, nullopt, both without the .korvid folder and with the
// folder but no file. A file that is there and cannot be understood throws.
TEST(LegacyFolderIdentity, ReadsTheRecordedVaultId) {
  const test_support::TempFolder folder;
  const QString identity = folder.file(QStringLiteral(".korvid/identity.json"));
  EXPECT_EQ(diary_api_io::readLegacyFolderIdentity(folder.path()), std::nullopt);
  folder.makeFolder(QStringLiteral(".korvid"));
  EXPECT_EQ(diary_api_io::readLegacyFolderIdentity(folder.path()), std::nullopt);

  // The id is handed back as written, with no check that it is a UUID, and unknown members are
  // ignored.
  writeFile(identity, R"({"schema":1,"workspaceId":"Not-Checked-Here","other":true})");
  EXPECT_EQ(diary_api_io::readLegacyFolderIdentity(folder.path()), QStringLiteral("Not-Checked-Here"));

  // The schema must be the number 1, so the string "1" is refused as well as 2 or none. The id
  // must be a string that is not empty.
  for (const char* text :
       {R"({"schema":2,"workspaceId":"a"})", R"({"schema":1,"workspaceId":""})", R"({"schema":"1","workspaceId":"a"})",
        R"({"workspaceId":"a"})", R"({"schema":1,"workspaceId":7})", R"([1])"}) {
    SCOPED_TRACE(text);
    writeFile(identity, text);
    try {
      (void)diary_api_io::readLegacyFolderIdentity(folder.path());
      ADD_FAILURE() << "accepted";
    } catch (const FormatError& e) {
      EXPECT_EQ(e.message(), QStringLiteral("기존 폴더 ID를 읽을 수 없습니다."));
    }
  }
  // Text that is not JSON, and JSON holding the byte 0xFF, which is never valid UTF-8, must also
  // surface as FormatError and not as the parser's own exception.
  for (const QByteArray& text : {QByteArray("not json"), QByteArray("{\"schema\":1,\"workspaceId\":\"\xff\"}")}) {
    writeFile(identity, text);
    EXPECT_THROW((void)diary_api_io::readLegacyFolderIdentity(folder.path()), FormatError);
  }

  // The file has to go first, or no folder could take its name. Something other than a file at
  // that path is a storage error, distinct from both the missing file and the unreadable one.
  ASSERT_TRUE(QFile::remove(identity));
  folder.makeFolder(QStringLiteral(".korvid/identity.json"));
  try {
    (void)diary_api_io::readLegacyFolderIdentity(folder.path());
    ADD_FAILURE() << "accepted a folder";
  } catch (const DiaryApiException& e) {
    EXPECT_EQ(e.code(), QStringLiteral("storage"));
    EXPECT_EQ(e.message(), QStringLiteral("기존 폴더 ID의 위치가 안전하지 않습니다."));
  }
}

}  // namespace
