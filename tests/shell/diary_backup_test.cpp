#include <QFile>

#include <gtest/gtest.h>

#include "app/common/errors.h"
#include "app/shell/diary_backup.h"
#include "qt_printers.h"
#include "test_support.h"

namespace {

using test_support::runTask;

const char* kId = "0d3c9a8e-5b1f-4c2a-9e7d-6f5a4b3c2d1e";

Json parsed(const char* text) { return json::parse(std::string_view(text)); }

TEST(DiaryBackup, TheDocumentCarriesTheBundleAndANavigationWithoutDrafts) {
  EXPECT_EQ(diary_backup::fileName(QString::fromLatin1(kId)),
            QStringLiteral("quillon-0d3c9a8e-5b1f-4c2a-9e7d-6f5a4b3c2d1e.json"));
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
  EXPECT_EQ(bytes, QByteArray(runTask(diary_backup::encodeDocumentOffThread(
                       parsed(R"({"format":"quillon-diary-v1","b":"한"})"), navigation))));
}

TEST(DiaryBackup, CandidateRules) {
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
      {R"({"format":"quillon-encrypted-diary-v1","workspaceId":"0d3c9a8e-5b1f-4c2a-9e7d-6f5a4b3c2d1e"})", true, true,
       QString::fromLatin1(kId), "복원 보관함"},
      {R"({"format":"quillon-encrypted-diary-v1","workspace":{"id":"0d3c9a8e-5b1f-4c2a-9e7d-6f5a4b3c2d1e"}})", true,
       true, std::nullopt, "복원 보관함"},
      // Not bundles: legacy archives, sent whole.
      {R"([{"format":"quillon-diary-v1"}])", false, false, std::nullopt, "복원 보관함"},
      {R"({"bundle":[1],"events":[]})", false, false, std::nullopt, "복원 보관함"},
      {R"({"format":"quillon-diary-v2"})", false, false, std::nullopt, "복원 보관함"},
  };
  for (const Case& c : cases) {
    const Json document = parsed(c.document);
    const diary_backup::Candidate candidate = diary_backup::candidateOf(document);
    EXPECT_EQ(candidate.isBundle, c.isBundle) << c.document;
    EXPECT_EQ(candidate.encrypted, c.encrypted) << c.document;
    if (candidate.isBundle) {
      EXPECT_EQ(diary_backup::bundleWorkspaceId(candidate), c.id) << c.document;
      EXPECT_EQ(diary_backup::bundleName(candidate), QString::fromUtf8(c.name)) << c.document;
    } else {
      EXPECT_EQ(candidate.value, &document) << c.document;
    }
  }
}

TEST(DiaryBackup, ReadingRefusesBigFilesAndBadTextWithTheirMessages) {
  test_support::TempFolder folder;
  const auto write = [&](const char* name, const QByteArray& bytes) {
    QFile file(folder.file(QString::fromLatin1(name)));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return file.fileName();
  };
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
  EXPECT_FALSE(messageOf(write("latin1.json", "{\"a\":\"\xe9\"}")).isEmpty());
  EXPECT_FALSE(messageOf(write("broken.json", "{\"a\":")).isEmpty());
  EXPECT_TRUE(messageOf(folder.file(QStringLiteral("missing.json"))).startsWith(QStringLiteral("failure: ")));

  // A sparse file one byte over the cap is refused before it is read.
  QFile big(folder.file(QStringLiteral("big.json")));
  ASSERT_TRUE(big.open(QIODevice::WriteOnly));
  ASSERT_TRUE(big.resize(diary_backup::kMaxFileBytes + 1));
  big.close();
  EXPECT_EQ(messageOf(big.fileName()),
            QStringLiteral("백업 파일이 너무 큽니다. 128 MiB 이하의 파일만 가져올 수 있습니다."));

  const QString target = folder.file(QStringLiteral("out/quillon.json"));
  QDir().mkpath(folder.file(QStringLiteral("out")));
  runTask(diary_backup::writeFile(target, "first"));
  runTask(diary_backup::writeFile(target, "second"));
  QFile written(target);
  ASSERT_TRUE(written.open(QIODevice::ReadOnly));
  EXPECT_EQ(written.readAll(), QByteArray("second"));
}

}  // namespace
