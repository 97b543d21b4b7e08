/*
 * Checks how diary records and bare references are gathered into one archive of documents, and how
 * links written in a body resolve there to one document or to none. Helpers build records as JSON,
 * wrap them as projection sources and pass them to DiaryMarkdownProjection::build; the tests then
 * inspect the archive's documents, paths and link results. Documents are identified by the string
 * that diaryReaderSourceId makes from a target, so the first test fixes its form and the later
 * ones compute expected ids with the same function. The closing tests run readProjectedRecord
 * against a fake API and check which answers it accepts and which calls it makes.
 */
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/common/json.h"
#include "app/workspace/model/diary_reader_projection.h"
#include "app/workspace/model/diary_record.h"
#include "tests/support/fake_diary_api.h"
#include "tests/support/test_support.h"
#include "model_test_support.h"

using namespace diary_workspace;
using test_support::FakeDiaryApi;

namespace {

using model_tests::parse;

const QString kEntry = QStringLiteral("entry");
// Separates the parts of a source id. It is appended as a QChar because a NUL inside a plain
// string literal would end the text there.
const QChar kNul(u'\0');

// Without a revision the target stands for the current record, which is a different document from
// the same record at a stated revision.
DiaryNavigationTarget entryTarget(const char* id, std::optional<std::int64_t> revision = std::nullopt) {
  return DiaryNavigationTarget(kEntry, QString::fromUtf8(id), {.revision = revision});
}

// An entry at revision 1 with the given body and, when given, the folder path
// that its import carried.
DiaryProjectionSource entry(const char* id, const QString& path = QString(), const QString& body = QString()) {
  // The title differs from the id ("T e1" for e1), so the link tests can show that a title is not
  // a link name.
  Json object = {{"id", id}, {"revision", 1}, {"title", std::string("T ") + id}, {"body", body.toStdString()}};
  // A null path leaves provenance out altogether, while an empty but non-null path would still be
  // written.
  if (!path.isNull())
    object["provenance"] = {{"legacyPath", path.toStdString()}};
  // Record and target agree on revision 1, the default of sourceId(), so sourceId("e1") names the
  // document made from entry("e1").
  return DiaryProjectionSource::linked(DiaryRecord::fromJson(kEntry, object), entryTarget(id, 1));
}

// Pass std::nullopt for a reference that states no revision; leaving the argument out means
// revision 1.
QString sourceId(const char* id, std::optional<std::int64_t> revision = 1) {
  return diaryReaderSourceId(entryTarget(id, revision));
}

// The id of the document a link resolves to from `from`, or "-" for none.
QString resolved(const DiaryMarkdownProjection& projection, const QString& link, const QString& from) {
  const auto document = projection.archive().resolveLink(link, from);
  return document ? document->id() : QStringLiteral("-");
}

// Two different strings are checked here: the source id, which identifies a document, and the
// source revision, which tells one content of a record from another.
TEST(ReaderProjection, SourceIdRevisionAndTexts) {
  // The fourth part is the revision number, or the word "null" when the target has none, so a
  // pinned and a current target get different ids.
  EXPECT_EQ(diaryReaderSourceId(entryTarget("e1", 3)),
            QStringLiteral("diary-reader") + kNul + "entry" + kNul + "e1" + kNul + "3");
  EXPECT_EQ(diaryReaderSourceId(entryTarget("e1")),
            QStringLiteral("diary-reader") + kNul + "entry" + kNul + "e1" + kNul + "null");

  EXPECT_EQ(diaryReaderSourceRevision(DiaryRecord::fromJson(kEntry, parse(R"({"id":"e1","revision":3})"))),
            QStringLiteral("diary-reader:entry:e1:v3"));
  // An empty digest counts as no digest and falls back to the text built from unit, id and
  // revision. A non-empty one is used as it is.
  EXPECT_EQ(diaryReaderSourceRevision(DiaryRecord::fromJson(kEntry, parse(R"({"id":"e1","revision":3,"digest":""})"))),
            QStringLiteral("diary-reader:entry:e1:v3"));
  EXPECT_EQ(
      diaryReaderSourceRevision(DiaryRecord::fromJson(kEntry, parse(R"({"id":"e1","revision":3,"digest":"abc"})"))),
      QStringLiteral("abc"));
  // Ids that hold markers stay as written: "n%3" at v7 is not "n7" at v7.
  const auto revisionOf = [](const char* id) {
    Json object = {{"id", id}, {"revision", 7}};
    return diaryReaderSourceRevision(DiaryRecord::fromJson(kEntry, object));
  };
  // Chained QString::arg calls would break this: once "n%3" had been inserted, its %3 would be
  // filled by the revision, giving "n7" at v7, the same text as for the id "n7".
  EXPECT_EQ(revisionOf("n%3"), QStringLiteral("diary-reader:entry:n%3:v7"));
  EXPECT_NE(revisionOf("n%3"), revisionOf("n7"));
  EXPECT_EQ(revisionOf("%1%2"), QStringLiteral("diary-reader:entry:%1%2:v7"));

  // The expected side is media type and text joined by a bar. An entry gives its body as Markdown,
  // an event its summary as plain text, an asset its extracted text under its own media type. A
  // value of the wrong JSON type yields an empty string instead of an error, as with the body
  // ["b"].
  const std::vector<std::pair<const char*, const char*>> linked{
      {R"({"unit":"entry","record":{"id":"x","body":"# b","summary":"s"}})", "text/markdown|# b"},
      {R"({"unit":"event","record":{"id":"x","body":"b","summary":"요약"}})", "text/plain|요약"},
      {R"({"unit":"asset","record":{"id":"x","mediaType":"application/pdf","extraction":{"text":"추출"}}})",
       "application/pdf|추출"},
      {R"({"unit":"asset","record":{"id":"x","mediaType":3,"extraction":"text"}})", "|"},
      {R"({"unit":"other","record":{"id":"x","body":"b"}})", "text/plain|"},
      {R"({"unit":"entry","record":{"id":"x","body":["b"]}})", "text/markdown|"},
  };
  for (const auto& [input, expected] : linked) {
    const Json c = parse(input);
    const QString unit = QString::fromStdString(c["unit"].get<std::string>());
    // The target is entry x in every row, so the differing media types must come from the record's
    // own unit.
    const auto source = DiaryProjectionSource::linked(DiaryRecord::fromJson(unit, c["record"]),
                                                      DiaryNavigationTarget(QStringLiteral("entry"), "x"));
    EXPECT_EQ(source.mediaType + u'|' + source.text, QString::fromUtf8(expected)) << input;
  }
}

TEST(ReaderProjection, PathNormalisationAndStems) {
  // Backslashes become slashes, and empty and "." segments vanish. A ".." removes the segment
  // before it, and with nothing left to remove the whole path is refused: "notes/../../a.md" drops
  // notes, then tries to leave the root and gives "". Absolute paths are refused as well. A colon
  // counts only in the first segment that remains, so "./c:x" is refused and "a/c:x" is kept.
  const std::vector<std::pair<const char*, const char*>> paths{
      {"", ""},
      {"notes\\a.md", "notes/a.md"},
      {"./notes//./a.md", "notes/a.md"},
      {"notes/x/../a.md", "notes/a.md"},
      {"../a.md", ""},
      {"notes/../../a.md", ""},
      {"/notes/a.md", ""},
      {"\\notes\\a.md", ""},
      {"c:/a.md", ""},
      {"https://x/a.md", ""},
      {"./c:x", ""},
      {"a/c:x", "a/c:x"},
      {"notes/..", ""},
  };
  for (const auto& [input, expected] : paths) {
    EXPECT_EQ(diaryReaderNormalizedPath(QString::fromUtf8(input)), QString::fromUtf8(expected)) << input;
  }
  // A NUL, the separator of source ids, makes a path unusable.
  EXPECT_EQ(diaryReaderNormalizedPath(QStringLiteral("a") + kNul + "b"), QString());

  // The extension goes from the last dot of the file name, provided that there is text on both
  // sides of it. The dot in "v1.2/a" belongs to a folder and is left alone.
  const std::vector<std::pair<const char*, const char*>> stems{
      {"notes/a.md", "notes/a"}, {"notes/a.b.md", "notes/a.b"}, {"notes/.md", "notes/.md"},
      {"notes/a.", "notes/a."},  {"v1.2/a", "v1.2/a"},          {"a", "a"},
  };
  for (const auto& [input, expected] : stems) {
    EXPECT_EQ(diaryReaderPathStem(QString::fromUtf8(input)), QString::fromUtf8(expected)) << input;
  }

  // A legacyPath that is a string decides, even when it is empty; the metadata path is consulted
  // when legacyPath is missing or not a string. The result is normalised too, so "/x.md" ends up
  // empty.
  const std::vector<std::pair<const char*, const char*>> readerPaths{
      {R"({"provenance":{"legacyPath":"n\\a.md","legacySourceMetadata":{"path":"x.md"}}})", "n/a.md"},
      {R"({"provenance":{"legacyPath":"","legacySourceMetadata":{"path":"x.md"}}})", ""},
      {R"({"provenance":{"legacyPath":5,"legacySourceMetadata":{"path":"x.md"}}})", "x.md"},
      {R"({"provenance":{"legacySourceMetadata":{"path":"/x.md"}}})", ""},
      {R"({"provenance":{"legacySourceMetadata":"x.md"}})", ""},
      {R"({"provenance":"x.md"})", ""},
  };
  for (const auto& [input, expected] : readerPaths) {
    EXPECT_EQ(diaryReaderPath(DiaryRecord::fromJson(kEntry, parse(input))), QString::fromUtf8(expected)) << input;
  }
}

TEST(ReaderProjection, DocumentsOfSourcesAndReferences) {
  // The raw string needs its own delimiter j, because the image text contains a closing
  // parenthesis followed by a quote, which would end a plain raw string.
  Json asset = parse(R"j({"id":"a1","revision":2,"title":"파일","byteLength":-5,"mediaType":"text/markdown",
                         "extraction":{"text":"![x](y.png)"}})j");
  const auto assetSource = DiaryProjectionSource::linked(DiaryRecord::fromJson(QStringLiteral("asset"), asset),
                                                         DiaryNavigationTarget(QStringLiteral("asset"), "a1"));
  const SourceDocument assetDocument = assetSource.toSourceDocument(QStringLiteral("f/a.md"));
  // A negative byteLength is raised to zero.
  EXPECT_EQ(assetDocument.byteLength(), 0);
  // In Markdown, an image is replaced by its alt text and a notice, so its file is not asked for.
  // The plain-text event below keeps the same characters untouched.
  EXPECT_EQ(assetDocument.text(), QStringLiteral("x · 파일 기능 일시 중지"));
  EXPECT_EQ(assetDocument.path(), QStringLiteral("f/a.md"));
  EXPECT_EQ(assetDocument.title(), QStringLiteral("파일"));
  // The bare record id is kept as an alias beside the longer source id.
  EXPECT_EQ(assetDocument.aliases(), QStringList{QStringLiteral("a1")});

  const auto plain = DiaryProjectionSource::linked(
      DiaryRecord::fromJson(QStringLiteral("event"), parse(R"j({"id":"v1","revision":1,"summary":"![x](y.png)"})j")),
      DiaryNavigationTarget(QStringLiteral("event"), "v1", {.revision = 1}));
  EXPECT_EQ(plain.toSourceDocument(QString()).text(), QStringLiteral("![x](y.png)"));

  const DiaryNavigationTarget e2 = entryTarget("e2");
  // The same reference given twice yields one document, so with the shown entry there are two. The
  // ASSERT on the size protects the index 1 that follows.
  const auto projection = DiaryMarkdownProjection::build(entry("e1", QString(), "[[e2]]"), {}, {e2, e2});
  ASSERT_EQ(projection.archive().sources().size(), 2u);
  const SourceDocument& reference = projection.archive().sources()[1];
  EXPECT_EQ(reference.id(), diaryReaderSourceId(e2));
  // A bare reference has no content to hash, so this field holds a text made from the target,
  // ending in "current" or in the revision number.
  EXPECT_EQ(reference.sha256(), QStringLiteral("canonical-reference:entry:e2:current"));
  EXPECT_EQ(reference.title(), QStringLiteral("e2"));
  EXPECT_TRUE(reference.text().isEmpty());
  // A link to a mere reference resolves although its document has no text, and targetFor leads
  // from the document back to the target.
  EXPECT_EQ(resolved(projection, "[[e2]]", projection.source().id()), reference.id());
  EXPECT_EQ(projection.targetFor(reference.id()), e2);
  EXPECT_EQ(DiaryMarkdownProjection::build(entry("e1"), {}, {entryTarget("e2", 4)}).archive().sources()[1].sha256(),
            QStringLiteral("canonical-reference:entry:e2:4"));
}

// Sources with the same source id count once and the first one wins. A path claimed by two
// different records is given to neither.
TEST(ReaderProjection, SourcesAreDeduplicatedAndPathsGivenOnce) {
  // The second e1 and the second e2 repeat earlier source ids, and so does the reference to e2 at
  // revision 1. What remains is e1 to e5 in order of first appearance, then the reference e6,
  // which has no revision.
  const auto projection =
      DiaryMarkdownProjection::build(entry("e1", "notes/b.md"),
                                     {entry("e1", "other.md"), entry("e2", "notes/a.md"), entry("e3", "notes/a.md"),
                                      entry("e2", "x.md"), entry("e4", "notes/c.md"), entry("e5", "notes/c.txt")},
                                     {entryTarget("e2", 1), entryTarget("e6")});
  std::vector<QString> ids;
  std::vector<QString> docPaths;
  for (const SourceDocument& document : projection.archive().sources()) {
    ids.push_back(document.id());
    docPaths.push_back(document.path());
  }
  EXPECT_EQ(ids, (std::vector<QString>{sourceId("e1"), sourceId("e2"), sourceId("e3"), sourceId("e4"), sourceId("e5"),
                                       sourceId("e6", std::nullopt)}));
  // Both e2 and e3 claim notes/a.md, so both are left without a path. Their repeats do not bring
  // one in either: other.md and x.md appear nowhere.
  EXPECT_EQ(docPaths, (std::vector<QString>{"notes/b.md", "", "", "notes/c.md", "notes/c.txt", ""}));
  EXPECT_EQ(projection.archive().ambiguousPaths(), QSet<QString>{QStringLiteral("notes/a.md")});
  // A stem is ambiguous when two records share it, whether through the same path (notes/a) or
  // through different extensions (notes/c.md and notes/c.txt).
  EXPECT_EQ(projection.archive().ambiguousStems(),
            (QSet<QString>{QStringLiteral("notes/a"), QStringLiteral("notes/c")}));
  // Holds just the paths that a document really received, so the contested notes/a.md is missing.
  EXPECT_EQ(projection.archive().knownPaths(),
            (QSet<QString>{QStringLiteral("notes/b.md"), QStringLiteral("notes/c.md"), QStringLiteral("notes/c.txt")}));
  std::vector<QString> targetIds;
  // Within this loop the name entry is the pair of source id and target and hides the helper
  // function.
  for (const auto& entry : projection.targets())
    targetIds.push_back(entry.first);
  EXPECT_EQ(targetIds, (std::vector<QString>{sourceId("e1"), sourceId("e2"), sourceId("e3"), sourceId("e4"),
                                             sourceId("e5"), sourceId("e6", std::nullopt)}));
  EXPECT_EQ(projection.source().id(), sourceId("e1"));
}

struct LinkCase {
  const char* link;
  const char* from;      // the containing document's record id
  const char* expected;  // a record id, or "-" for none
};

// Turns the bare ids of a case into source ids at revision 1, so a case can name just documents
// built by entry(). For another revision, call resolved() directly.
void expectLinks(const DiaryMarkdownProjection& projection, const std::vector<LinkCase>& cases) {
  for (const LinkCase& c : cases) {
    const QString expected = QString::fromUtf8(c.expected) == u"-" ? QStringLiteral("-") : sourceId(c.expected);
    EXPECT_EQ(resolved(projection, QString::fromUtf8(c.link), sourceId(c.from)), expected)
        << c.link << " from " << c.from;
  }
}

// Covers the names a link may use: record id, path from the root, path from the containing
// document's folder, and either path without its extension. A name that fits more than one record
// resolves to nothing instead of to a guess.
TEST(ReaderLinkResolution, IdsPathsAndStems) {
  // e1 at notes/b.md shows; e2 and e3 share notes/a.md; e4 and e5 share the
  // stem notes/c; e6 is alone at notes/sub/d.md and titled "T e6"; e7 has no path.
  const auto projection = DiaryMarkdownProjection::build(
      entry("e1", "notes/b.md"), {entry("e2", "notes/a.md"), entry("e3", "notes/a.md"), entry("e4", "notes/c.md"),
                                  entry("e5", "notes/c.txt"), entry("e6", "notes/sub/d.md"), entry("e7")});
  // From notes/b.md, "sub/d" is tried against the folder and becomes notes/sub/d, the stem of e6.
  // From notes/sub/d.md, "../b.md" climbs to notes/b.md, which is e1. "notes/c" fits two files and
  // is refused, while "notes/c.md" fits one and gives e4. A link with nothing before its "#" stays
  // in the containing document, but an entirely empty link is no link. Titles, absolute paths and
  // links with a scheme give none.
  expectLinks(projection, {
                              {"e7", "e1", "e7"},
                              {"  e7  ", "e1", "e7"},
                              {"[[e7|라벨]]", "e1", "e7"},
                              {"[[ e7 #top]]", "e1", "e7"},
                              {"e7#sec", "e1", "e7"},
                              {"#sec", "e1", "e1"},
                              {"#", "e6", "e6"},
                              {"", "e1", "-"},
                              {"notes/a.md", "e1", "-"},
                              {"a.md", "e1", "-"},
                              {"notes/c", "e1", "-"},
                              {"c", "e1", "-"},
                              {"notes/c.md", "e1", "e4"},
                              {"c.txt", "e1", "e5"},
                              {"notes/sub/d.md", "e1", "e6"},
                              {"sub/d.md", "e1", "e6"},
                              {"sub/d", "e1", "e6"},
                              {"[[sub/d#x|보기]]", "e1", "e6"},
                              {"notes/sub/d", "e7", "e6"},
                              {"d", "e1", "-"},
                              {"../b.md", "e6", "e1"},
                              {"T e6", "e1", "-"},
                              {"T e7", "e1", "-"},
                              {"/notes/sub/d.md", "e1", "-"},
                              {"file:notes/sub/d.md", "e1", "-"},
                              {"https://x.org/notes/b.md", "e1", "-"},
                          });
}

TEST(ReaderLinkResolution, TrimsAByteOrderMarkAndUnicodeSpaces) {
  const auto projection =
      DiaryMarkdownProjection::build(entry("e1", "notes/b.md"), {entry("e6", "notes/sub/d.md"), entry("e7")});
  // QString::trimmed does not count U+FEFF as a space, so this character needs separate handling.
  const QChar bom(0xFEFF);
  // Trimming applies to the link as a whole, inside the double brackets, and to the part before
  // "|" or "#". A mark in the middle of a name is left there, so the last case is a different name
  // from e7 and finds nothing.
  const struct {
    QString link;
    const char* expected;
  } cases[] = {
      {bom + QStringLiteral("e7"), "e7"},
      {QStringLiteral("e7") + bom, "e7"},
      {QChar(0x00A0) + QStringLiteral("e7") + QChar(0x2028), "e7"},
      {QStringLiteral("[[") + bom + QStringLiteral("e7") + QChar(0x3000) + QStringLiteral("|라벨]]"), "e7"},
      {QStringLiteral("e7") + bom + QStringLiteral("#top"), "e7"},
      {bom + QStringLiteral("sub/d.md") + bom, "e6"},
      {bom + QStringLiteral("#top"), "e1"},
      {QStringLiteral("e") + bom + QStringLiteral("7"), "-"},
  };
  for (const auto& c : cases) {
    const QString expected = QByteArrayView(c.expected) == "-" ? QStringLiteral("-") : sourceId(c.expected);
    EXPECT_EQ(resolved(projection, c.link, sourceId("e1")), expected) << c.link.toStdString();
  }
}

TEST(ReaderLinkResolution, FolderStemMustMatchTheRootPath) {
  // Seen from notes/x.md, "c" names the shared stem notes/c. The two records
  // at notes/c.md lose their paths, so the base resolution finds notes/c.txt
  // as if it were the only one: refused. A top-level c.md is what "c" means.
  const auto shared = DiaryMarkdownProjection::build(
      entry("e1", "notes/x.md"), {entry("e2", "notes/c.md"), entry("e3", "notes/c.md"), entry("e4", "notes/c.txt")});
  // The full name "c.txt" still works from the folder, since a single record claims notes/c.txt.
  expectLinks(shared, {{"c", "e1", "-"}, {"notes/c", "e1", "-"}, {"c.txt", "e1", "e4"}});

  // The root path is preferred to the folder path: "c.md" from notes/x.md gives the top-level e4
  // although notes/c.md exists as well. "notes/c" can just mean the shared stem and stays refused.
  const auto topLevel = DiaryMarkdownProjection::build(
      entry("e1", "notes/x.md"), {entry("e2", "notes/c.md"), entry("e3", "notes/c.txt"), entry("e4", "c.md")});
  expectLinks(topLevel, {{"c", "e1", "e4"}, {"c.md", "e1", "e4"}, {"notes/c", "e1", "-"}});
}

// References claim names as records do. Once two different targets claim a name, a bare link with
// that name resolves to nothing, even if a single readable record bears it.
TEST(ReaderLinkResolution, KeysFromReferences) {
  // Shares its id with the entry e9. It gets no document of its own, yet its claim makes "e9"
  // ambiguous.
  const DiaryNavigationTarget asset(QStringLiteral("asset"), QStringLiteral("e9"));
  // An unavailable target gets no document either, but it claims both its legacy id and its source
  // id. That blocks "src-1" although a record with this id is in the archive.
  const DiaryNavigationTarget imported(QStringLiteral("entry"), QStringLiteral("old-1"),
                                       {.unavailableReason = QStringLiteral("legacy_navigation_revision_deleted"),
                                        .legacyId = QStringLiteral("old-1"),
                                        .sourceId = QStringLiteral("src-1")});
  const auto projection =
      DiaryMarkdownProjection::build(entry("e1"), {entry("e8"), entry("e9"), entry("src-1")},
                                     {entryTarget("e2", 1), entryTarget("e2", 2), asset, imported, entryTarget("e8")});

  EXPECT_EQ(projection.archive().sources().size(), 7u);  // 4 records, e2 twice, e8 current
  expectLinks(projection, {
                              {"e2", "e1", "-"},
                              {"[[e2]]", "e1", "-"},
                              {"e9", "e1", "-"},
                              {"old-1", "e1", "-"},
                              {"src-1", "e1", "-"},
                              {"e8", "e1", "-"},  // read at revision 1 and referenced without one
                              {"e1", "e1", "e1"},
                          });
  EXPECT_FALSE(projection.targetFor(diaryReaderSourceId(asset)));
  EXPECT_FALSE(projection.targetFor(diaryReaderSourceId(imported)));
  // An ambiguous name does not hide the documents behind it; they can still be found by their full
  // source id.
  EXPECT_EQ(projection.targetFor(sourceId("e2", 2)), entryTarget("e2", 2));
  EXPECT_FALSE(projection.targetFor(QStringLiteral("elsewhere")));
}

// An imported link whose id, legacy id or source id came empty names no key:
// an empty key would catch every in-page link, whose path is empty too.
TEST(ReaderLinkResolution, EmptyNamesOfImportedLinksBlockNoInPageLink) {
  struct Case {
    const char* name;
    DiaryNavigationTargetOptions options;
    const char* blocked;  // the name that still resolves to nothing
  };
  const QString reason = QStringLiteral("legacy_navigation_source_unavailable");
  // Each row leaves one name of the imported link empty and states another that is filled in and
  // must still be blocked.
  const Case cases[] = {
      {"empty id", {.unavailableReason = reason, .legacyId = QStringLiteral("old-1")}, "old-1"},
      {"empty legacy id", {.unavailableReason = reason, .legacyId = QString()}, "x1"},
      {"empty source id", {.unavailableReason = reason, .sourceId = QString()}, "x1"},
  };
  for (const Case& c : cases) {
    // Gives the target an empty id when a filled legacyId is there to name it, as in the first
    // row; the other two rows get "x1".
    const QString id = c.options.legacyId && !c.options.legacyId->isEmpty() ? QString() : QStringLiteral("x1");
    const DiaryNavigationTarget imported(kEntry, id, c.options);
    // Assets take the same input, so that an empty name is ignored for them too.
    for (const DiaryNavigationTarget& reference :
         {imported, DiaryNavigationTarget(QStringLiteral("asset"), id, c.options)}) {
      const auto projection = DiaryMarkdownProjection::build(entry("e1", "notes/b.md"), {entry("e7")}, {reference});
      // Both "#sec" and " #" have an empty path once trimmed, so an empty key would show up here
      // as an unresolved link.
      expectLinks(projection, {{"#sec", "e1", "e1"}, {" #", "e1", "e1"}, {"e7", "e1", "e7"}, {"", "e1", "-"}});
      EXPECT_EQ(resolved(projection, QString::fromUtf8(c.blocked), sourceId("e1")), QStringLiteral("-")) << c.name;
    }
  }
}

TEST(ReaderLinkResolution, ShownRecordReferencedAtAnotherRevision) {
  // The body cites its own record's revision 4: the bare id means that
  // revision, not the one on screen.
  const auto elsewhere = DiaryMarkdownProjection::build(entry("e1"), {}, {entryTarget("e1", 4)});
  // Checked without expectLinks, because the expected document is at revision 4 and that helper
  // assumes revision 1.
  EXPECT_EQ(resolved(elsewhere, "e1", sourceId("e1")), sourceId("e1", 4));

  // A reference to the shown revision has the same source id as the shown record and merges with
  // it, so the name keeps a single meaning.
  const auto itself = DiaryMarkdownProjection::build(entry("e1"), {}, {entryTarget("e1", 1)});
  expectLinks(itself, {{"e1", "e1", "e1"}});
}

// The containing document is looked up before the link is considered. Even "e2", a bare id that
// depends on no folder, gives nothing when that document is not in the archive.
TEST(ReaderLinkResolution, UnknownContainingDocumentResolvesToNothing) {
  const auto projection = DiaryMarkdownProjection::build(entry("e1", "b.md"), {entry("e2", "a.md")});
  for (const char* link : {"e2", "a.md", "#x", "a"}) {
    EXPECT_FALSE(projection.archive().resolveLink(QString::fromUtf8(link), QStringLiteral("nowhere"))) << link;
  }
}

// An answer counts when it is an object with the id asked for, a positive revision and no delete
// operation. A target that states a revision also requires that very one, while a target without
// one takes whichever comes.
TEST(ReadProjectedRecord, AcceptsOnlyTheRecordAsked) {
  struct Case {
    const char* name;
    DiaryNavigationTarget target;
    Json answer;
    bool accepted;
  };
  const DiaryNavigationTarget atTwo = entryTarget("e1", 2);
  const std::vector<Case> cases{
      {"current", entryTarget("e1"), parse(R"({"id":"e1","revision":5})"), true},
      {"pinned", atTwo, parse(R"({"id":"e1","revision":2})"), true},
      {"other revision", atTwo, parse(R"({"id":"e1","revision":3})"), false},
      {"other id", entryTarget("e1"), parse(R"({"id":"e2","revision":1})"), false},
      {"revision 0", entryTarget("e1"), parse(R"({"id":"e1","revision":0})"), false},
      {"deleted", entryTarget("e1"), parse(R"({"id":"e1","revision":2,"operation":"delete"})"), false},
      {"null", entryTarget("e1"), nullptr, false},
      {"not an object", entryTarget("e1"), parse(R"(["e1"])"), false},
  };
  for (const Case& c : cases) {
    // A new fake for each case keeps answers and recorded calls from carrying over to the next.
    auto api = std::make_shared<FakeDiaryApi>();
    api->answerAlways(QStringLiteral("getEntry"), c.answer);
    const auto read = test_support::runTask(readProjectedRecord(api, c.target));
    EXPECT_EQ(read.has_value(), c.accepted) << c.name;
    if (read) {
      // The target comes back as it was asked: the "current" case stays without a revision
      // although the answer is at revision 5.
      EXPECT_EQ(read->target, c.target) << c.name;
    }
  }

  // The unit selects the API method, and the arguments depend on the revision: a stated one is
  // sent in an options object after the id, and without one that argument is left out instead of
  // being sent as null.
  auto api = std::make_shared<FakeDiaryApi>();
  api->answerAlways(QStringLiteral("getEvent"), parse(R"({"id":"v1","revision":2})"));
  api->answerAlways(QStringLiteral("getSchedule"), parse(R"({"id":"s1","revision":1})"));
  ASSERT_TRUE(test_support::runTask(
      readProjectedRecord(api, DiaryNavigationTarget(QStringLiteral("event"), "v1", {.revision = 2}))));
  ASSERT_TRUE(test_support::runTask(readProjectedRecord(api, DiaryNavigationTarget(QStringLiteral("schedule"), "s1"))));
  ASSERT_EQ(api->calls().size(), 2u);
  EXPECT_EQ(api->calls()[0].args, parse(R"(["v1",{"revision":2}])"));
  EXPECT_EQ(api->calls()[1].args, parse(R"(["s1"])"));
}

// A failed read is reported as an empty optional, so callers need not handle exceptions from it.
TEST(ReadProjectedRecord, NeverFailsAndNeverAsksForAssets) {
  auto api = std::make_shared<FakeDiaryApi>();
  api->failAlways(QStringLiteral("getEntry"), QStringLiteral("not_found"), QStringLiteral("없음"));
  // Two kinds of failure are covered, an error answer from the API and a C++ exception thrown
  // during the call. The lambda has to state its return type, since a body that merely throws
  // would be deduced as void.
  api->answerWith(QStringLiteral("getEvent"), [](const Json&) -> Json { throw std::runtime_error("broken"); });
  EXPECT_FALSE(test_support::runTask(readProjectedRecord(api, entryTarget("e1"))));
  EXPECT_FALSE(test_support::runTask(readProjectedRecord(api, DiaryNavigationTarget(QStringLiteral("event"), "v1"))));
  EXPECT_FALSE(test_support::runTask(readProjectedRecord(api, DiaryNavigationTarget(QStringLiteral("asset"), "a1"))));
  // The entry and the event account for the two calls. The asset gives an empty result without
  // reaching the API at all.
  EXPECT_EQ(api->calls().size(), 2u);
  EXPECT_EQ(api->callCount(QStringLiteral("getAsset")), 0);
}

}  // namespace
