/*
 * Pins down what the strict JSON readers accept, the exact text of the error for a refused value,
 * and which fault is reported when a value has two. Checks on single texts, ids, scopes and paths
 * come first, followed by the readers that build whole models. The model tests mostly start from a
 * valid value, hand expectViolations a list of named changes with the message each must cause, and
 * pass the reader as a lambda. The valid... helpers build a new value on each call, so a test can
 * edit its copy freely, but the value must stay valid or the listed changes would no longer be the
 * cause of the error.
 */
#include <QCryptographicHash>

#include <gtest/gtest.h>

#include "app/access/service/sync_models.h"
#include "app/common/strict_json.h"
#include "model_test_support.h"

namespace {

using model_tests::expectViolations;
using model_tests::formatErrorOf;
using model_tests::parse;
using model_tests::Violation;
using namespace sync_models;
using namespace strict_json;

// A path that belongs to no model, so a message starting with "x.y" shows that the check reports
// the path it was given.
const QString kPath = QStringLiteral("x.y");

TEST(SyncModelChecks, BoundedTextsOpaqueIdsAndScopes) {
  EXPECT_EQ(requiredBoundedText(Json(std::string(256, 'a')), kPath, 256).size(), 256);
  // UTF-16 code units: one syllable is one unit, though three UTF-8 bytes.
  EXPECT_EQ(requiredBoundedText(Json(QString(256, QChar(0xAC00)).toStdString()), kPath, 256).size(), 256);
  // One character over the limit, a tab, and U+0085 written as its two UTF-8 bytes. The last is a
  // control character outside ASCII, so testing for values below 0x20 alone would let it through.
  // Control characters and excess length share one message.
  for (const std::string& bad : {std::string(257, 'a'), std::string("a\tb"), std::string("a\xc2\x85")}) {
    EXPECT_EQ(formatErrorOf([&] { return requiredBoundedText(Json(bad), kPath, 256); }),
              QStringLiteral("x.y is outside the supported bounds."));
  }

  // requiredOpaqueId takes no path argument: its messages always start with "connector
  // connection.id", which is why kPath is absent here.
  EXPECT_EQ(requiredOpaqueId(Json("grant.1")), QStringLiteral("grant.1"));
  // The refused ids hold a character that has a meaning in a URL or file path, are a dot segment,
  // or carry invisible edges: a leading space, and a trailing U+FEFF given as three bytes. A dot
  // inside a longer id is fine, as "grant.1" shows.
  for (const char* bad : {"a/b", "a\\b", "a?b", "a#b", "..", ".", " a", "a\xef\xbb\xbf"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(formatErrorOf([&] { return requiredOpaqueId(Json(bad)); }),
              QStringLiteral("connector connection.id must be a safe opaque identifier."));
  }
  // Emptiness and length have messages of their own, so an empty or a 257-character id is not
  // reported as an unsafe identifier.
  EXPECT_EQ(formatErrorOf([] { return requiredOpaqueId(Json("")); }),
            QStringLiteral("connector connection.id must be a non-empty string."));
  EXPECT_EQ(formatErrorOf([] { return requiredOpaqueId(Json(std::string(257, 'a'))); }),
            QStringLiteral("connector connection.id is outside the supported bounds."));

  EXPECT_EQ(requiredScopes(parse(R"(["read","write"])")),
            QStringList({QStringLiteral("read"), QStringLiteral("write")}));
  // 128 characters is the longest scope accepted; the table below refuses 129. This limit is
  // separate from the 256 used for ids.
  EXPECT_EQ(requiredScopes(Json::array({std::string(128, 's')})).size(), 1);
  // Each value is paired with its message. Faults of the list itself are reported under "scopes",
  // faults of one entry under "scopes[]" without its index.
  const QList<QPair<Json, QString>> badScopes{
      {parse("{}"), QStringLiteral("connector connection.scopes must be a list.")},
      {parse("[]"), QStringLiteral("connector connection.scopes must not be empty.")},
      {parse(R"([""])"), QStringLiteral("connector connection.scopes[] must be a non-empty string.")},
      {Json::array({std::string(129, 's')}),
       QStringLiteral("connector connection.scopes[] is outside the supported bounds.")},
      {parse(R"(["a\tb"])"), QStringLiteral("connector connection.scopes[] is outside the supported bounds.")},
      {parse(R"(["read","read"])"), QStringLiteral("connector connection.scopes must not contain duplicate scopes.")},
  };
  for (const auto& [value, message] : badScopes) {
    EXPECT_EQ(formatErrorOf([&] { return requiredScopes(value); }), message);
  }
  // Scopes are compared with case, so these two are different scopes and both are kept.
  EXPECT_EQ(requiredScopes(parse(R"(["Read","read"])")).size(), 2);
}

TEST(SyncModelChecks, UuidsAndRoles) {
  // Like requiredOpaqueId, requiredUuid has its path built in, here "writing prompt.workspaceId".
  EXPECT_EQ(requiredUuid(Json("0f8fad5b-d9cb-469f-a165-70867728950e")),
            QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e"));
  EXPECT_EQ(formatErrorOf([] { return requiredUuid(Json("0F8FAD5B-D9CB-469F-A165-70867728950E")); }),
            QStringLiteral("writing prompt.workspaceId must be a lowercase UUID."));
  // In many regex dialects "$" also matches just before a final newline, so a pattern anchored
  // that way would accept this value. The check has to cover the whole string.
  EXPECT_EQ(formatErrorOf([] { return requiredUuid(Json("0f8fad5b-d9cb-469f-a165-70867728950e\n")); }),
            QStringLiteral("writing prompt.workspaceId must be a lowercase UUID."));
  // The type is checked before the format: a number gets the message for a missing text, not the
  // one for a malformed UUID.
  EXPECT_EQ(formatErrorOf([] { return requiredUuid(Json(1)); }),
            QStringLiteral("writing prompt.workspaceId must be a non-empty string."));
  EXPECT_EQ(organizationRole(Json("viewer"), kPath), QStringLiteral("viewer"));
  EXPECT_EQ(formatErrorOf([] { return organizationRole(Json("Owner"), kPath); }),
            QStringLiteral("x.y must be owner, editor, or viewer."));
}

// The key alone decides, as the null value shows. Case, underscores, hyphens and digits do not
// hide a forbidden name: "content2" is refused like "content", and "access1token" like
// "access_token". One message covers all the spellings and does not repeat the key.
TEST(SyncModelChecks, SecretConnectionFieldsAreRefusedInAnySpelling) {
  const QString message = QStringLiteral("connector connection metadata must not include a secret or body.");
  for (const char* key : {"token", "Access_Token", "refresh-token", "SECRET", "content2", "content_base64",
                          "contentBase64", "Body", "access1token"}) {
    SCOPED_TRACE(key);
    Json value = Json::object();
    value[key] = nullptr;
    // The check yields nothing to return, so the lambda ends with a 0 to have a result like the
    // readers passed to formatErrorOf elsewhere.
    EXPECT_EQ(formatErrorOf([&] {
                rejectSecretConnectionFields(value);
                return 0;
              }),
              message);
  }
  // A longer word that merely contains a forbidden name passes, so the match is on the whole key
  // and not on a part of it. The nested "token" passes too, because keys below the top level are
  // not inspected.
  Json allowed = Json::object();
  allowed["tokens"] = "x";
  allowed["bodies"] = "x";
  allowed["nested"] = parse(R"({"token":"inside"})");
  EXPECT_NO_THROW(rejectSecretConnectionFields(allowed));
}

// Two separate questions are tested: whether a path is safe to use as a relative path, and whether
// its extension belongs to a supported original document. SyncFile needs both to hold and reports
// one message for either failure.
TEST(SyncModelChecks, SafeAndSupportedPaths) {
  // The extension is compared without case, and a space inside a segment is allowed. "folder/.pdf"
  // counts as supported because its dot is not the first character of the whole path.
  for (const char* good : {"a.pdf", "folder/Report.DOCX", "a b/c.txt", "folder/.pdf"}) {
    SCOPED_TRACE(good);
    EXPECT_TRUE(isSafeSyncRelativePath(QString::fromUtf8(good)));
    EXPECT_TRUE(isSupportedSyncOriginalPath(QString::fromUtf8(good)));
  }
  // In ".pdf" the dot opens the path, so it starts no extension, unlike in "folder/.pdf". For
  // "a.pdf.exe" the last dot counts and gives ".exe".
  for (const char* notSupported : {".pdf", "README", "a.pdf.exe", "a.md"}) {
    SCOPED_TRACE(notSupported);
    EXPECT_FALSE(isSupportedSyncOriginalPath(QString::fromUtf8(notSupported)));
  }
  // Segments are checked one by one: an empty, "." or ".." segment is refused, and so is one that
  // starts with a space, as in "a/ b.pdf". The empty segments include those made by a leading
  // slash, a double slash and a trailing slash. Backslash, colon, "?", "|" and control characters
  // are refused wherever they stand here.
  for (const char* unsafe : {"", " a.pdf", "/a.pdf", "a\\b.pdf", "a/../b.pdf", "a//b.pdf", "a/ b.pdf", "C:/a.pdf",
                             "a/./b.pdf", "a?.pdf", "a|b.pdf", "a\x01.pdf", "a/"}) {
    SCOPED_TRACE(unsafe);
    EXPECT_FALSE(isSafeSyncRelativePath(QString::fromUtf8(unsafe)));
  }
  // The extension runs from the last dot of the whole path, even when that dot lies in a folder
  // name. The result ".b/c" contains a slash, so it cannot equal a plain extension such as ".pdf".
  EXPECT_EQ(syncExtension(QStringLiteral("a.b/c")), QStringLiteral(".b/c"));
}

TEST(RemoteAccountReader, ReadsTheUser) {
  const RemoteAccount full =
      RemoteAccount::fromJson(parse(R"({"id":"u1","email":"a@b.c","displayName":"가","avatarUrl":null})"));
  EXPECT_EQ(full.id, QStringLiteral("u1"));
  EXPECT_EQ(full.email, QStringLiteral("a@b.c"));
  EXPECT_EQ(full.displayName, QStringLiteral("가"));
  // An absent member and a null one read the same. QString compares a null string equal to an
  // empty one, so these lines do not tell the two apart.
  EXPECT_EQ(RemoteAccount::fromJson(parse(R"({"id":"u1"})")).email, QString());
  EXPECT_EQ(RemoteAccount::fromJson(parse(R"({"id":"u1","email":null})")).email, QString());
  // The first change replaces the object with a list and the next ones index by key, so the table
  // relies on each change starting again from the valid value. Optional members may be absent or
  // null, but a wrong type is still refused.
  expectViolations(
      parse(R"({"id":"u1"})"),
      {{"not an object", [](Json& v) { v = Json::array(); }, QStringLiteral("user must be an object.")},
       {"id", [](Json& v) { v["id"] = ""; }, QStringLiteral("user.id must be a non-empty string.")},
       {"email", [](Json& v) { v["email"] = 1; }, QStringLiteral("user.email must be a string.")},
       {"displayName", [](Json& v) { v["displayName"] = true; }, QStringLiteral("user.displayName must be a string.")},
       {"avatarUrl", [](Json& v) { v["avatarUrl"] = 1; }, QStringLiteral("user.avatarUrl must be a string.")}},
      [](const Json& v) { return RemoteAccount::fromJson(v); });
}

// Digest, length and base64 are all derived from the same 8 bytes, so they agree. The table in the
// next test has literals tied to these bytes: its base64 is this text without the final "=", and
// its wrong length is 9. Change them together.
Json validFile() {
  const QByteArray bytes("%PDF-1.4");
  Json file = Json::object();
  file["path"] = "docs/a.pdf";
  file["contentBase64"] = bytes.toBase64().toStdString();
  file["sha256"] = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().toStdString();
  file["byteLength"] = bytes.size();
  file["extractionStatus"] = "indexed";
  file["text"] = "본문";
  file["mediaType"] = "application/pdf";
  file["warnings"] = Json::array();
  file["metadata"] = parse(R"({"pages":{"count":1}})");
  return file;
}

// Several entries differ from the valid file in one subtle way. The upper-case digest is the right
// one in the wrong case, 64 times "a" is well formed but belongs to other bytes, and status
// "empty" fails because the text is still there.
TEST(SyncFileReader, ChecksEveryMemberInOrder) {
  EXPECT_NO_THROW((void)SyncFile::fromJson(validFile()));
  expectViolations(
      validFile(),
      {{"not an object", [](Json& v) { v = 1; }, QStringLiteral("file must be an object.")},
       {"path missing", [](Json& v) { v.erase("path"); }, QStringLiteral("file.path must be a non-empty string.")},
       {"path unsupported", [](Json& v) { v["path"] = "a.md"; },
        QStringLiteral("file.path must be a safe path for a supported original document.")},
       {"path unsafe", [](Json& v) { v["path"] = "../a.pdf"; },
        QStringLiteral("file.path must be a safe path for a supported original document.")},
       {"base64", [](Json& v) { v["contentBase64"] = "JVBERi0xLjQ"; },
        QStringLiteral("file.contentBase64 must be canonical base64.")},
       {"sha upper case",
        [](Json& v) { v["sha256"] = QString::fromStdString(v["sha256"].get<std::string>()).toUpper().toStdString(); },
        QStringLiteral("file.sha256 must be the lowercase SHA-256 of file.contentBase64.")},
       {"sha other", [](Json& v) { v["sha256"] = std::string(64, 'a'); },
        QStringLiteral("file.sha256 must be the lowercase SHA-256 of file.contentBase64.")},
       {"byteLength", [](Json& v) { v["byteLength"] = 9; },
        QStringLiteral("file.byteLength must match file.contentBase64.")},
       {"status", [](Json& v) { v["extractionStatus"] = "done"; },
        QStringLiteral("file.extractionStatus must be indexed, empty, encrypted, or error.")},
       {"text with empty status", [](Json& v) { v["extractionStatus"] = "empty"; },
        QStringLiteral("file.text must be empty unless file.extractionStatus is indexed.")},
       {"text missing", [](Json& v) { v.erase("text"); }, QStringLiteral("file.text must be a string.")},
       {"mediaType", [](Json& v) { v["mediaType"] = ""; },
        QStringLiteral("file.mediaType must be a non-empty string.")},
       {"warnings", [](Json& v) { v["warnings"] = parse("[1]"); },
        QStringLiteral("file.warnings must contain strings.")},
       {"metadata", [](Json& v) { v["metadata"] = parse("[]"); }, QStringLiteral("file.metadata must be an object.")}},
      [](const Json& v) { return SyncFile::fromJson(v); });
  // The extension is accepted in capitals, and a status other than "indexed" is valid once the
  // text is empty.
  Json capitals = validFile();
  capitals["path"] = "A.PDF";
  capitals["extractionStatus"] = "error";
  capitals["text"] = "";
  EXPECT_NO_THROW((void)SyncFile::fromJson(capitals));
}

// Holds what the reader requires plus fileCount, and leaves out the other optional members so that
// their defaults can be tested. A date without a time is a valid updatedAt here, whereas the
// writing prompt refuses the same text.
Json validWorkspace() {
  return parse(R"({"id":"w1","name":"보관함","revision":3,"updatedAt":"2026-01-02",
                   "documentCount":4,"fileCount":1})");
}

TEST(SyncWorkspaceReader, CountsComeFromListsOrMembers) {
  const SyncWorkspace plain = SyncWorkspace::fromJson(validWorkspace());
  EXPECT_EQ(plain.id, QStringLiteral("w1"));
  EXPECT_EQ(plain.revision, 3);
  EXPECT_EQ(plain.documentCount, 4);
  EXPECT_EQ(plain.fileCount, 1);
  // Nothing in the input sets these: absent counts read as 0, absent canWrite as true, and an
  // absent organization as nullopt.
  EXPECT_EQ(plain.attachmentCount, 0);
  EXPECT_EQ(plain.eventCount, 0);
  EXPECT_TRUE(plain.canWrite);
  EXPECT_EQ(plain.organizationId, std::nullopt);

  Json lists = validWorkspace();
  lists["documents"] = parse(R"([{"path":"a.md","content":""},{"path":"b.md","content":"x"}])");
  // The two counts follow opposite rules, which the 7s expose. A documents list overrides its
  // count, so the result is 2; a fileCount member overrides the files list, so the result stays 7.
  lists["documentCount"] = 7;
  lists["files"] = Json::array({validFile(), validFile()});
  lists["fileCount"] = 7;
  // Null is treated like an absent member, so the workspace stays writable.
  lists["canWrite"] = nullptr;
  lists["organizationId"] = "o1";
  lists["organizationName"] = "팀";
  lists["attachmentCount"] = 2;
  lists["eventCount"] = 5;
  const SyncWorkspace listed = SyncWorkspace::fromJson(lists);
  EXPECT_EQ(listed.documentCount, 2);
  EXPECT_EQ(listed.fileCount, 7);
  EXPECT_EQ(listed.attachmentCount, 2);
  EXPECT_EQ(listed.eventCount, 5);
  EXPECT_TRUE(listed.canWrite);
  EXPECT_EQ(listed.organizationName, QStringLiteral("팀"));

  Json filesOnly = validWorkspace();
  // Without the member, the length of the files list is used, and without the list as well the
  // count is 0. documentCount has no such last step: it is an error when both it and its list are
  // absent.
  filesOnly.erase("fileCount");
  filesOnly["files"] = Json::array({validFile(), validFile()});
  EXPECT_EQ(SyncWorkspace::fromJson(filesOnly).fileCount, 2);
  filesOnly.erase("files");
  EXPECT_EQ(SyncWorkspace::fromJson(filesOnly).fileCount, 0);
  Json readOnly = validWorkspace();
  readOnly["canWrite"] = false;
  EXPECT_FALSE(SyncWorkspace::fromJson(readOnly).canWrite);
}

// Entries that also break "id" prove the order: the archive, the lists and updatedAt are checked
// before it. The table also shows that a null organizationName counts as absent, which leaves half
// an organization, and that 1.0 is refused as a count because it is a floating-point number,
// though its value is whole.
TEST(SyncWorkspaceReader, FirstViolationWins) {
  expectViolations(
      validWorkspace(),
      {{"not an object", [](Json& v) { v = "w"; }, QStringLiteral("workspace must be an object.")},
       {"archive before everything",
        [](Json& v) {
          // Two faults at once: the expected message names the archive, so the bad id must not be
          // reached first.
          v["archive"] = 1;
          v["id"] = 2;
        },
        QStringLiteral("archive must be an object.")},
       {"documents",
        [](Json& v) {
          v["documents"] = Json::object();
          v["id"] = 2;
        },
        QStringLiteral("workspace.documents must be a list.")},
       {"document entry", [](Json& v) { v["documents"] = parse(R"([{"path":"a"}])"); },
        QStringLiteral("document.content must be a string.")},
       {"document path", [](Json& v) { v["documents"] = parse(R"([{"content":""}])"); },
        QStringLiteral("document.path must be a non-empty string.")},
       {"files", [](Json& v) { v["files"] = "x"; }, QStringLiteral("workspace.files must be a list.")},
       {"file entry", [](Json& v) { v["files"] = parse("[{}]"); },
        QStringLiteral("file.path must be a non-empty string.")},
       {"updatedAt missing",
        [](Json& v) {
          v.erase("updatedAt");
          v["id"] = 2;
        },
        QStringLiteral("workspace.updatedAt must be a non-empty string.")},
       {"updatedAt wrong", [](Json& v) { v["updatedAt"] = "soon"; },
        QStringLiteral("workspace.updatedAt must be an ISO-8601 timestamp.")},
       {"organization id", [](Json& v) { v["organizationId"] = 1; },
        QStringLiteral("workspace.organizationId must be a string.")},
       {"organization half",
        [](Json& v) {
          v["organizationId"] = "o";
          v["organizationName"] = nullptr;
        },
        QStringLiteral("workspace organization id and name must both be present or absent.")},
       {"canWrite", [](Json& v) { v["canWrite"] = "true"; }, QStringLiteral("workspace.canWrite must be a boolean.")},
       {"id", [](Json& v) { v["id"] = nullptr; }, QStringLiteral("workspace.id must be a non-empty string.")},
       {"name", [](Json& v) { v["name"] = ""; }, QStringLiteral("workspace.name must be a non-empty string.")},
       {"revision", [](Json& v) { v["revision"] = -1; },
        QStringLiteral("workspace.revision must be a non-negative integer.")},
       {"documentCount", [](Json& v) { v.erase("documentCount"); },
        QStringLiteral("workspace.documentCount must be a non-negative integer.")},
       {"fileCount", [](Json& v) { v["fileCount"] = 1.0; },
        QStringLiteral("workspace.fileCount must be a non-negative integer.")},
       {"attachmentCount", [](Json& v) { v["attachmentCount"] = "2"; },
        QStringLiteral("workspace.attachmentCount must be a non-negative integer.")},
       {"eventCount", [](Json& v) { v["eventCount"] = -3; },
        QStringLiteral("workspace.eventCount must be a non-negative integer.")}},
      [](const Json& v) { return SyncWorkspace::fromJson(v); });
}

// The archive's own contents decide the counts: one source gives documentCount 1 in place of the
// member's 4, and two events give eventCount 2.
TEST(SyncWorkspaceReader, AnArchiveGivesTheCountsAndIgnoresTheMembers) {
  const QByteArray text("# 제목");
  Json workspace = validWorkspace();
  // Has no id yet. Each copy pushed into the manifest gets its own id in the loop, so the two
  // events are not duplicates.
  const Json event = parse(R"({"date":"2024-05-01","title":"t","kind":"k","summary":"s",
                               "caution":"c","summaryRefs":[],"sections":[],"links":[],
                               "actions":[],"facets":{"person":[],"project":[],"resource":[],
                               "topic":[]}})");
  workspace["archive"] = parse(R"({"manifest":{"sources":[],"events":[],
                                               "snapshotDate":"2024-05-01","scope":"personal"},
                                   "textBodies":{},"attachmentBodies":{}})");
  for (const char* id : {"e1", "e2"}) {
    workspace["archive"]["manifest"]["events"].push_back(event);
    workspace["archive"]["manifest"]["events"].back()["id"] = id;
  }
  // The digest and length describe the UTF-8 bytes, not the characters: "# " is 2 bytes and the
  // two syllables are 3 each, 8 in all. The body goes under textBodies with the source's id as its
  // key, so "s1" has to match in both places.
  Json source = Json::object();
  source["id"] = "s1";
  source["title"] = "제목";
  source["asset"] = "a.md";
  source["sourceKind"] = "note";
  source["sha256"] = QCryptographicHash::hash(text, QCryptographicHash::Sha256).toHex().toStdString();
  source["byteLength"] = text.size();
  workspace["archive"]["manifest"]["sources"].push_back(source);
  workspace["archive"]["textBodies"]["s1"] = text.toStdString();
  // Without an archive both values would be refused, as the previous test shows. That reading
  // succeeds proves the members are not even checked.
  workspace["attachmentCount"] = "ignored";
  workspace["eventCount"] = -1;
  const SyncWorkspace read = SyncWorkspace::fromJson(workspace);
  EXPECT_EQ(read.documentCount, 1);
  EXPECT_EQ(read.attachmentCount, 0);
  EXPECT_EQ(read.eventCount, 2);
}

// Empty content is a valid document and must be written back as an empty string, not dropped.
TEST(SyncDocumentReader, ReadsAndWritesBack) {
  const SyncDocument document = SyncDocument::fromJson(parse(R"({"path":"a/b.md","content":""})"));
  EXPECT_EQ(document.toJson(), parse(R"({"path":"a/b.md","content":""})"));
}

// Sits at the lower edge of what is valid: an empty prompt, revision 0 and a null updatedAt.
Json validPrompt() {
  return parse(R"({"workspaceId":"0f8fad5b-d9cb-469f-a165-70867728950e","prompt":"",
                   "revision":0,"canEdit":true,"updatedAt":null})");
}

TEST(WorkspaceWritingPromptReader, LimitsThePromptToUtf8Bytes) {
  Json atLimit = validPrompt();
  // 5,461 three-byte syllables and one letter: 16,384 bytes.
  atLimit["prompt"] = (QString(5461, QChar(0xAC00)) + QLatin1Char('a')).toStdString();
  // The size is 5,462 UTF-16 units for 16,384 bytes, so a limit counted in QString units would be
  // far too loose.
  const WorkspaceWritingPrompt prompt = WorkspaceWritingPrompt::fromJson(atLimit);
  EXPECT_EQ(prompt.prompt.size(), 5462);
  EXPECT_TRUE(prompt.canEdit);
  EXPECT_EQ(prompt.revision, 0);
  // One more letter makes 5,461 * 3 + 2 = 16,385 bytes and is refused. updatedAt may be null but
  // its key must be present, and when it has a value it needs a time part. A missing updatedAt and
  // a canEdit that is not a boolean share one message.
  expectViolations(validPrompt(),
                   {{"one byte more",
                     [](Json& v) { v["prompt"] = (QString(5461, QChar(0xAC00)) + QStringLiteral("ab")).toStdString(); },
                     QStringLiteral("writing prompt.prompt must be a string of at most 16384 UTF-8 bytes.")},
                    {"prompt null", [](Json& v) { v["prompt"] = nullptr; },
                     QStringLiteral("writing prompt.prompt must be a string of at most 16384 UTF-8 bytes.")},
                    {"no updatedAt", [](Json& v) { v.erase("updatedAt"); },
                     QStringLiteral("writing prompt must include canEdit and updatedAt.")},
                    {"canEdit text", [](Json& v) { v["canEdit"] = "true"; },
                     QStringLiteral("writing prompt must include canEdit and updatedAt.")},
                    {"upper-case id", [](Json& v) { v["workspaceId"] = "0F8FAD5B-D9CB-469F-A165-70867728950E"; },
                     QStringLiteral("writing prompt.workspaceId must be a lowercase UUID.")},
                    {"revision", [](Json& v) { v["revision"] = nullptr; },
                     QStringLiteral("writing prompt.revision must be a non-negative integer.")},
                    {"updatedAt without T", [](Json& v) { v["updatedAt"] = "2026-01-02"; },
                     QStringLiteral("writing prompt.updatedAt must be an ISO-8601 timestamp.")}},
                   [](const Json& v) { return WorkspaceWritingPrompt::fromJson(v); });
}

Json validConnection() {
  return parse(R"({"id":"grant-1","clientName":"Claude","scopes":["diary.read"],
                   "createdAt":"2026-01-02T03:04:05Z","expiresAt":"2026-02-02T03:04:05Z"})");
}

// The check for secret members runs before any other member is read, so a connection carrying one
// is refused for that reason even if its id is bad too.
TEST(ConnectorConnectionReader, RefusesSecretsBeforeItsId) {
  const ConnectorConnection connection = ConnectorConnection::fromJson(validConnection());
  EXPECT_EQ(connection.scopes, QStringList({QStringLiteral("diary.read")}));
  // Converted to UTC before taking the date, so the result does not depend on the time zone of the
  // machine running the test.
  EXPECT_EQ(connection.createdAt.toUTC().date(), QDate(2026, 1, 2));
  expectViolations(validConnection(),
                   {{"secret before id",
                     [](Json& v) {
                       // Both members are wrong; the message about secrets shows which check comes
                       // first.
                       v["refresh_token"] = "x";
                       v["id"] = "a/b";
                     },
                     QStringLiteral("connector connection metadata must not include a secret or body.")},
                    {"id slash", [](Json& v) { v["id"] = "a/b"; },
                     QStringLiteral("connector connection.id must be a safe opaque identifier.")},
                    {"id dots", [](Json& v) { v["id"] = ".."; },
                     QStringLiteral("connector connection.id must be a safe opaque identifier.")},
                    {"client name", [](Json& v) { v["clientName"] = std::string(257, 'c'); },
                     QStringLiteral("connector connection.clientName is outside the supported bounds.")},
                    {"scopes repeat", [](Json& v) { v["scopes"] = parse(R"(["a","a"])"); },
                     QStringLiteral("connector connection.scopes must not contain duplicate scopes.")},
                    {"createdAt", [](Json& v) { v["createdAt"] = "2026-01-02"; },
                     QStringLiteral("connector connection.createdAt must be an ISO-8601 timestamp.")},
                    {"expiresAt", [](Json& v) { v.erase("expiresAt"); },
                     QStringLiteral("connector connection.expiresAt must be a non-empty string.")}},
                   [](const Json& v) { return ConnectorConnection::fromJson(v); });
}

// The detail object carries the summary's members at its own top level, beside the two lists.
// Errors in them are therefore reported as "organization.", while the object itself is called
// "organization detail".
TEST(OrganizationReaders, SummaryMembersAndInvitations) {
  const Json detailJson = parse(R"({"id":"o1","name":"팀","role":"owner","memberCount":2,
      "members":[{"userId":"u1","role":"editor"},{"userId":"u2","email":null,"displayName":"나","role":"viewer"}],
      "invitations":[{"id":"i1","email":"a@b.c","createdAt":"whenever","organizationName":"팀"}]})");
  const OrganizationDetail detail = OrganizationDetail::fromJson(detailJson);
  EXPECT_EQ(detail.organization.memberCount, 2);
  ASSERT_EQ(detail.members.size(), 2);
  EXPECT_EQ(detail.members[0].email, QString());
  EXPECT_EQ(detail.members[1].displayName, QStringLiteral("나"));
  ASSERT_EQ(detail.invitations.size(), 1);
  // Inside a detail an invitation may lack its organization id. Its createdAt is kept as plain
  // text, so "whenever" is accepted, unlike the timestamps of workspaces and connections.
  EXPECT_EQ(detail.invitations[0].organizationId, std::nullopt);
  EXPECT_EQ(detail.invitations[0].createdAt, QStringLiteral("whenever"));

  // The changes address members by position, so they depend on the order in detailJson: index 0 is
  // "u1" and index 1 is "u2".
  expectViolations(
      detailJson,
      {{"not an object", [](Json& v) { v = nullptr; }, QStringLiteral("organization detail must be an object.")},
       {"role", [](Json& v) { v["role"] = "admin"; },
        QStringLiteral("organization.role must be owner, editor, or viewer.")},
       {"memberCount", [](Json& v) { v["memberCount"] = "2"; },
        QStringLiteral("organization.memberCount must be a non-negative integer.")},
       {"members", [](Json& v) { v.erase("members"); }, QStringLiteral("organization.members must be a list.")},
       {"member role", [](Json& v) { v["members"][1]["role"] = "guest"; },
        QStringLiteral("organization member.role must be owner, editor, or viewer.")},
       {"member email", [](Json& v) { v["members"][0]["email"] = 3; },
        QStringLiteral("organization member.email must be a string.")},
       {"member id", [](Json& v) { v["members"][0].erase("userId"); },
        QStringLiteral("organization member.userId must be a non-empty string.")},
       {"invitations", [](Json& v) { v["invitations"] = nullptr; },
        QStringLiteral("organization.invitations must be a list.")},
       {"invitation createdAt", [](Json& v) { v["invitations"][0]["createdAt"] = ""; },
        QStringLiteral("organization invitation.createdAt must be a non-empty string.")}},
      [](const Json& v) { return OrganizationDetail::fromJson(v); });

  // Passing true makes the organization mandatory. The name alone is not enough: the same members
  // are refused without organizationId and read once it is added.
  const Json received = parse(R"({"id":"i1","email":"a@b.c","createdAt":"x","organizationName":"팀"})");
  EXPECT_EQ(formatErrorOf([&] { return OrganizationInvitation::fromJson(received, true); }),
            QStringLiteral("organization invitation must include its organization."));
  Json complete = received;
  complete["organizationId"] = "o1";
  EXPECT_EQ(OrganizationInvitation::fromJson(complete, true).organizationId, QStringLiteral("o1"));
  // memberCount is absent as well, so this also shows that the name is checked before it.
  EXPECT_EQ(formatErrorOf([] { return OrganizationSummary::fromJson(parse(R"({"id":"o","role":"owner"})")); }),
            QStringLiteral("organization.name must be a non-empty string."));
}

}  // namespace
