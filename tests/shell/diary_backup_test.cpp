/*
 * Checks how a diary backup is written, recognised when read back, and refused. The first tests
 * follow the data outwards, from a saved navigation reduced to its known members to the bytes of a
 * backup document, and then back, from parsed JSON to a candidate with its id and display name.
 * The file tests put real filesystem entries in a temporary folder, because the kind of entry at a
 * path decides whether it is read and with which message it is refused. The last test watches
 * which thread destroys a shared value handed to releaseOffThread.
 */
#include <chrono>
#include <cstring>
#include <future>
#include <memory>
#include <thread>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include "app/common/errors.h"
#include "app/common/off_thread.h"
#include "app/shell/diary_backup.h"
#include "qt_printers.h"
#include "test_support.h"

namespace {

using test_support::runTask;

// Lower-case on purpose: the candidate table has the same id in capitals, and there
// bundleWorkspaceId gives nothing.
const char* kId = "0d3c9a8e-5b1f-4c2a-9e7d-6f5a4b3c2d1e";

Json parsed(const char* text) { return json::parse(std::string_view(text)); }

TEST(DiaryBackup, TheDocumentCarriesTheBundleAndANavigationWithoutDrafts) {
  EXPECT_EQ(diary_backup::fileName(QString::fromLatin1(kId)),
            QStringLiteral("quillon-0d3c9a8e-5b1f-4c2a-9e7d-6f5a4b3c2d1e.json"));
  // The saved state mixes members that may stay with ones that must go. The drafts list has one
  // entry, so an empty array in the result shows that it was emptied and not just copied, while
  // workspaceMetadata and the unknown "extra" disappear altogether.
  const Json saved = parsed(R"({"schema":1,"openTabs":[],"historyIndex":-1,
      "serverDrafts":[{"key":"x"}],"workspaceMetadata":{"workspaceId":"w"},"extra":1})");
  const Json navigation = diary_backup::backupNavigation(saved);
  EXPECT_FALSE(navigation.contains("workspaceMetadata"));
  EXPECT_FALSE(navigation.contains("extra"));
  EXPECT_EQ(navigation.at("serverDrafts"), Json::array());
  // Nothing saved reads as the empty navigation.
  EXPECT_EQ(diary_backup::backupNavigation(Json()), diary_backup::backupNavigation(Json::object()));

  const QByteArray bytes =
      diary_backup::encodeDocument(parsed(R"({"format":"quillon-diary-v1","b":"한"})"), navigation);
  EXPECT_TRUE(bytes.startsWith(
      R"({"format":"quillon-diary-backup-v1","bundle":{"format":"quillon-diary-v1","b":"한"},"navigation":{)"));
  // The off-thread encoder has to give the same bytes as the direct one, so a caller may use
  // either without changing the file.
  EXPECT_EQ(bytes, QByteArray(runTask(diary_backup::encodeDocumentOffThread(
                       parsed(R"({"format":"quillon-diary-v1","b":"한"})"), navigation))));
}

TEST(DiaryBackup, CandidateRules) {
  // What candidateOf must find in one parsed document. The id and name are compared for bundles
  // alone; for the other rows those two fields are not read by the loop.
  struct Case {
    const char* document;
    bool isBundle;
    bool encrypted;
    std::optional<QString> id;
    const char* name;
  };
  const Case cases[] = {
      // A backup document: its outer "format" is not looked at.
      {R"({"bundle":{"format":"quillon-diary-v1","workspace":{"id":"0d3c9a8e-5b1f-4c2a-9e7d-6f5a4b3c2d1e","name":"여행"}}})",
       true, false, QString::fromLatin1(kId), "여행"},
      {R"({"format":"other","bundle":{"format":"quillon-diary-v1","workspace":{"id":"0d3c9a8e-5b1f-4c2a-9e7d-6f5a4b3c2d1e","name":3}}})",
       true, false, QString::fromLatin1(kId), "복원 보관함"},
      {R"({"format":"quillon-diary-v1","workspace":{"id":"0D3C9A8E-5B1F-4C2A-9E7D-6F5A4B3C2D1E"}})", true, false,
       std::nullopt, "복원 보관함"},
      // A name the local vault opener would refuse in its own English words
      // (blank, control characters, over 255 units) is not used either.
      {R"({"format":"quillon-diary-v1","workspace":{"id":"0d3c9a8e-5b1f-4c2a-9e7d-6f5a4b3c2d1e","name":"첫 줄\n둘째 줄"}})",
       true, false, QString::fromLatin1(kId), "복원 보관함"},
      {R"({"format":"quillon-diary-v1","workspace":{"id":"0d3c9a8e-5b1f-4c2a-9e7d-6f5a4b3c2d1e","name":" \u00a0 "}})",
       true, false, QString::fromLatin1(kId), "복원 보관함"},
      {R"({"format":"quillon-diary-v1","workspace":{"id":"0d3c9a8e-5b1f-4c2a-9e7d-6f5a4b3c2d1e","name":"R&D %1 \ud83d\ude00"}})",
       true, false, QString::fromLatin1(kId), "R&D %1 \U0001F600"},
      {R"({"format":"quillon-encrypted-diary-v1","workspaceId":"0d3c9a8e-5b1f-4c2a-9e7d-6f5a4b3c2d1e"})", true, true,
       QString::fromLatin1(kId), "복원 보관함"},
      {R"({"format":"quillon-encrypted-diary-v1","workspace":{"id":"0d3c9a8e-5b1f-4c2a-9e7d-6f5a4b3c2d1e"}})", true,
       true, std::nullopt, "복원 보관함"},
      // Not bundles: legacy archives, sent whole.
      {R"([{"format":"quillon-diary-v1"}])", false, false, std::nullopt, "복원 보관함"},
      {R"({"bundle":[1],"events":[]})", false, false, std::nullopt, "복원 보관함"},
      {R"({"format":"quillon-diary-v2"})", false, false, std::nullopt, "복원 보관함"},
  };
  // Longest names: 255 units are taken, 256 are not.
  const QString longest = QStringLiteral("가").repeated(255);
  // QString::size() counts UTF-16 units, and this syllable takes one, so the two names are exactly
  // 255 and 256 units long. In UTF-8 the first is already 765 bytes, so a limit counted in bytes
  // would refuse it.
  for (const QString& name : {longest, longest + QStringLiteral("가")}) {
    Json document =
        parsed(R"({"format":"quillon-diary-v1","workspace":{"id":"0d3c9a8e-5b1f-4c2a-9e7d-6f5a4b3c2d1e"}})");
    document["workspace"]["name"] = name.toStdString();
    EXPECT_EQ(diary_backup::bundleName(diary_backup::candidateOf(document)),
              name.size() <= 255 ? name : QStringLiteral("복원 보관함"));
  }
  for (const Case& c : cases) {
    const Json document = parsed(c.document);
    const diary_backup::Candidate candidate = diary_backup::candidateOf(document);
    EXPECT_EQ(candidate.isBundle, c.isBundle) << c.document;
    EXPECT_EQ(candidate.encrypted, c.encrypted) << c.document;
    if (candidate.isBundle) {
      EXPECT_EQ(diary_backup::bundleWorkspaceId(candidate), c.id) << c.document;
      EXPECT_EQ(diary_backup::bundleName(candidate), QString::fromUtf8(c.name)) << c.document;
    } else {
      // For a document that is not a bundle the candidate points at the caller's own value rather
      // than at a copy, so the document has to outlive the candidate.
      EXPECT_EQ(candidate.value, &document) << c.document;
    }
  }
}

TEST(DiaryBackup, ReadingRefusesBigFilesAndBadTextWithTheirMessages) {
  test_support::TempFolder folder;
  // The QFile is destroyed when the lambda returns, which flushes and closes it, so the bytes are
  // on disk before readDocument opens the returned path.
  const auto write = [&](const char* name, const QByteArray& bytes) {
    QFile file(folder.file(QString::fromLatin1(name)));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return file.fileName();
  };
  // Turns the outcome of a read into one string: empty when it succeeded, the plain message for a
  // FormatError, and a "failure: " prefix for a Failure. The prefix lets the checks below tell bad
  // content from a file that could not be read.
  const auto messageOf = [](const QString& path) -> QString {
    try {
      (void)runTask(diary_backup::readDocument(path));
    } catch (const FormatError& e) {
      return e.message();
    } catch (const Failure& e) {
      return QStringLiteral("failure: ") + e.text();
    }
    return QString();
  };
  EXPECT_EQ(runTask(diary_backup::readDocument(write("ok.json", R"({"a":[1,2]})")))->dump(), R"({"a":[1,2]})");
  // The byte E9 starts a three-byte sequence in UTF-8, but a quote follows it, so the text is not
  // valid UTF-8 although its JSON structure is complete.
  EXPECT_FALSE(messageOf(write("latin1.json", "{\"a\":\"\xe9\"}")).isEmpty());
  EXPECT_FALSE(messageOf(write("broken.json", "{\"a\":")).isEmpty());
  EXPECT_TRUE(messageOf(folder.file(QStringLiteral("missing.json"))).startsWith(QStringLiteral("failure: ")));

  // A sparse file one byte over the cap is refused before it is read.
  QFile big(folder.file(QStringLiteral("big.json")));
  ASSERT_TRUE(big.open(QIODevice::WriteOnly));
  // resize() extends the file without writing the content, so the size check can be tried one byte
  // past the limit without producing that much data.
  ASSERT_TRUE(big.resize(diary_backup::kMaxFileBytes + 1));
  big.close();
  EXPECT_EQ(messageOf(big.fileName()),
            QStringLiteral("백업 파일이 너무 큽니다. 128 MiB 이하의 파일만 가져올 수 있습니다."));

  const QString target = folder.file(QStringLiteral("out/quillon.json"));
  QDir().mkpath(folder.file(QStringLiteral("out")));
  // Writing twice to one path must replace the content: an append would read back as
  // "firstsecond".
  runTask(diary_backup::writeFile(target, "first"));
  runTask(diary_backup::writeFile(target, "second"));
  QFile written(target);
  ASSERT_TRUE(written.open(QIODevice::ReadOnly));
  EXPECT_EQ(written.readAll(), QByteArray("second"));
}

// Only a regular file is read. Anything else at the chosen path is refused at
// once, with its reason under the one heading, and never waited for: a FIFO
// with no writer used to hold the import forever.
TEST(DiaryBackup, TheReaderOpensOnlyARegularFile) {
  using Kind = diary_backup::UnreadableFile::Kind;
  test_support::TempFolder folder;
  const auto at = [&](const char* name) { return folder.file(QString::fromLatin1(name)); };
  {
    QFile backup(at("backup.json"));
    ASSERT_TRUE(backup.open(QIODevice::WriteOnly));
    backup.write(R"({"format":"quillon-diary-backup-v1","bundle":{}})");
  }
  // Opening a FIFO for reading in the ordinary blocking way waits until a writer appears, and none
  // ever does here.
  ASSERT_EQ(::mkfifo(QFile::encodeName(at("pipe.json")).constData(), 0600), 0);
  ASSERT_TRUE(QDir().mkpath(at("folder.json")));
  ASSERT_EQ(::symlink(QFile::encodeName(at("backup.json")).constData(), QFile::encodeName(at("link.json")).constData()),
            0);
  // A socket bound at the path stays there while its descriptor is open.
  const int listening = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(listening, 0);
  struct sockaddr_un address {};
  address.sun_family = AF_UNIX;
  const QByteArray socketPath = QFile::encodeName(at("socket.json"));
  // Strictly less, so that a zero byte remains after the copied path. The address was
  // zero-initialised, and memcpy brings no terminator of its own.
  ASSERT_LT(static_cast<std::size_t>(socketPath.size()), sizeof address.sun_path);
  std::memcpy(address.sun_path, socketPath.constData(), static_cast<std::size_t>(socketPath.size()));
  ASSERT_EQ(::bind(listening, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  {
    QFile locked(at("locked.json"));
    ASSERT_TRUE(locked.open(QIODevice::WriteOnly));
    locked.write("{}");
  }
  // The mode is taken away after the content is written and the file closed; with mode 0 from the
  // start, the setup could not have opened it again.
  ASSERT_EQ(::chmod(QFile::encodeName(at("locked.json")).constData(), 0), 0);

  // A case without a kind must be read successfully; a case with one must throw UnreadableFile
  // carrying that kind.
  const struct {
    QString path;
    std::optional<Kind> kind;
  } cases[] = {
      {at("backup.json"), std::nullopt},
      {at("pipe.json"), Kind::Fifo},
      {at("socket.json"), Kind::Socket},
      {QStringLiteral("/dev/zero"), Kind::Device},
      {QStringLiteral("/dev/null"), Kind::Device},
      {at("folder.json"), Kind::Folder},
      {at("link.json"), Kind::Link},
      {at("missing.json"), Kind::Missing},
      // Root reads whatever the mode says.
      {at("locked.json"), ::geteuid() == 0 ? std::nullopt : std::optional<Kind>(Kind::Denied)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.toStdString());
    try {
      // Refusals come at once; the limit only keeps a hang from hanging the test.
      const auto document = runTask(diary_backup::readDocument(c.path), std::chrono::seconds(5));
      EXPECT_FALSE(c.kind.has_value());
      EXPECT_TRUE(document->is_object());
    } catch (const diary_backup::UnreadableFile& e) {
      ASSERT_TRUE(c.kind.has_value()) << e.text().toStdString();
      EXPECT_EQ(e.kind(), *c.kind);
      // The text has two lines, the shared heading and then the reason. The reason's wording is
      // left open, but it may not be empty.
      const QStringList lines = e.text().split(QLatin1Char('\n'));
      ASSERT_EQ(lines.size(), 2) << e.text().toStdString();
      EXPECT_EQ(lines[0], QStringLiteral("백업 파일을 읽을 수 없습니다."));
      EXPECT_FALSE(lines[1].isEmpty());
    }
  }
  ::close(listening);
}

// The last reference goes on another thread, and only the last: a value still
// held elsewhere stays.
TEST(DiaryBackup, ReleasingOffThreadFreesElsewhere) {
  // Reports the thread its destructor runs on. A promise takes one value, so the report stands for
  // the single destruction of the shared object.
  struct Probe {
    explicit Probe(std::promise<std::thread::id>* where) : where(where) {}
    ~Probe() { where->set_value(std::this_thread::get_id()); }
    std::promise<std::thread::id>* where;
  };
  std::promise<std::thread::id> where;
  auto freed = where.get_future();
  auto probe = std::make_shared<const Probe>(&where);
  // A weak reference does not add to use_count(), so it can show that the value is alive without
  // changing the counts compared below.
  std::weak_ptr<const Probe> watch = probe;
  auto kept = probe;
  releaseOffThread(std::move(probe));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // The release happens at some later moment on another thread, so the count is polled from 2 down
  // to 1, with a deadline that turns a lost release into a failed check instead of an endless
  // loop.
  while (kept.use_count() > 1 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::yield();
  }
  EXPECT_EQ(kept.use_count(), 1);
  EXPECT_FALSE(watch.expired());
  releaseOffThread(std::move(kept));
  // Waiting for the future also keeps the promise alive until the destructor has used it, since
  // Probe holds just a pointer to this local.
  ASSERT_EQ(freed.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_NE(freed.get(), std::this_thread::get_id());
}

}  // namespace
