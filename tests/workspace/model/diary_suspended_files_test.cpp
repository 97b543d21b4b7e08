/*
 * Checks the rewrite that replaces file references in a record's markdown with a fixed mark while
 * leaving other text untouched. The rewrite depends on three parts tested here as well: which
 * addresses name a file by their own form, which targets the record links to, and where link
 * tokens stand in the text. Link targets matter because a relative name counts as a file when it
 * names a linked asset. The token scanner is compared with a regular expression on chosen, random
 * and repetitive strings. Most tests run a table of cases and print the case name or input when
 * one fails.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QRandomGenerator>
#include <QRegularExpression>

#include "app/common/json.h"
#include "app/workspace/model/diary_record.h"
#include "app/workspace/model/diary_suspended_files.h"
#include "tests/support/qt_printers.h"
#include "model_test_support.h"

using diary_workspace::diaryExplicitFileTarget;
using diary_workspace::diaryLinkNavigationTarget;
using diary_workspace::diaryReaderLinkedTargets;
using diary_workspace::diarySuspendedFileMarkdown;

namespace {

using model_tests::parse;

// The mark that replaces a file reference. A label that survives stands before it, joined by " ·
// ", so "![photo](x.png)" becomes "photo · " and this text.
const QString kOff = QStringLiteral("파일 기능 일시 중지");

// Entry e1 linking asset a1, an imported asset link with a legacy and a
// source id, and entry e2.
DiaryRecord linkingRecord() {
  // Gives the rewrite three names for files beyond the plain asset ids: a1 by id, and the imported
  // link by "old-a1" and "src-a1". The entry ids e1 and e2 are there to show that names of entries
  // stay links.
  return DiaryRecord::fromJson(QStringLiteral("entry"), parse(R"({"id":"e1","revision":1,"links":[
      {"unit":"asset","id":"a1"},
      {"unit":"asset","id":"a9","unavailableReason":"legacy_navigation_source_unavailable",
       "legacyId":"old-a1","sourceId":"src-a1"},
      {"unit":"entry","id":"e2"}]})"));
}

// One row of a rewrite table. The name appears in the failure output; a row whose input equals its
// expected text checks that nothing is changed.
struct RewriteCase {
  const char* name;
  QString input;
  QString expected;
};

TEST(SuspendedFileMarkdown, RewritesFileReferencesAndKeepsTheRest) {
  // Images are replaced whatever their target, links only if the target names a file. A media
  // opening tag becomes one mark and a closing tag vanishes, so a video holding a source gives two
  // marks. The target "a1#p2" matches asset a1 once its fragment is cut, while "files/report.pdf"
  // is kept because a listed extension counts only on a web address. Code spans and fenced blocks
  // stay as written; a fence opened with four backticks is not closed by three.
  const std::vector<RewriteCase> cases{
      {"image with label", "![photo](x.png)", "photo · " + kOff},
      {"image without label", "![](x.png)", kOff},
      {"image not alone on its line keeps its label", "see ![map](m.png) here", "see map · " + kOff + " here"},
      {"video with source and closing tag", R"(<video controls><source src="v.mp4" type="video/mp4"></video>)",
       kOff + kOff},
      {"closing audio tag alone", "before</audio>after", "beforeafter"},
      {"image tag in capitals", R"(<IMG SRC="a.png">)", kOff},
      {"tag name must end at a word boundary", "<imgx>", "<imgx>"},
      {"https link to an upper-case pdf", "[report](https://x.org/files/R.PDF)", "report · " + kOff},
      {"https link with query after the extension", "[r](https://x.org/r.pdf?dl=1#p)", "r · " + kOff},
      {"https link without a listed extension", "[page](https://x.org/docs/page)", "[page](https://x.org/docs/page)"},
      {"relative pdf link that is no asset", "[note](files/report.pdf)", "[note](files/report.pdf)"},
      {"data link", "[raw](data:text/plain,hi)", "raw · " + kOff},
      {"file link", "[local](file:///tmp/a.txt)", "local · " + kOff},
      {"mailto link", "[mail](mailto:a@b.c)", "[mail](mailto:a@b.c)"},
      {"link to asset with fragment", "[doc](a1#p2)", "doc · " + kOff},
      {"link to the asset's legacy id", "[old](old-a1)", "old · " + kOff},
      {"link to the asset's source id", "[[src-a1|원본]]", "원본 · " + kOff},
      {"wiki link to a linked entry", "[[e2]]", "[[e2]]"},
      {"record key wins over file form", "[self](e1)", "[self](e1)"},
      {"empty label link holds no inline link", "[](data:x)", "[](data:x)"},
      {"token in a code span", "`![a](x.png)` and ![b](y.png)", "`![a](x.png)` and b · " + kOff},
      {"media tag in a code span", "`<img src=x>`", "`<img src=x>`"},
      {"fenced block kept, text after it rewritten", "```\n![a](x.png)\n<img>\n```\n![b](y.png)",
       "```\n![a](x.png)\n<img>\n```\nb · " + kOff},
      {"a shorter marker does not close the fence", "````\n```\n![a](x.png)\n````\n![b](y.png)",
       "````\n```\n![a](x.png)\n````\nb · " + kOff},
      {"CR LF lines keep their CR", "![a](x.png)\r\nplain\r\n", "a · " + kOff + "\r\nplain\r\n"},
      {"no token: unchanged, line breaks included", "a\r\n\nb\n", "a\r\n\nb\n"},
  };
  const DiaryRecord record = linkingRecord();
  for (const RewriteCase& c : cases) {
    EXPECT_EQ(diarySuspendedFileMarkdown(record, c.input), c.expected) << c.name;
  }
}

// An imported asset link whose legacy id or source id came empty, or that
// has no id at all, turns no in-page link into a file mark.
TEST(SuspendedFileMarkdown, EmptyNamesOfImportedAssetLinksMarkNoInPageLink) {
  // The in-page target "#top" is empty once its fragment is cut. If an empty legacy id, source id
  // or id were taken as a file name, it would match that empty rest and the link would be marked.
  const char* imported[] = {
      R"({"unit":"asset","id":"a9","unavailableReason":"legacy_navigation_source_unavailable","legacyId":""})",
      R"({"unit":"asset","id":"a9","unavailableReason":"legacy_navigation_source_unavailable","sourceId":""})",
      R"({"unit":"asset","unavailableReason":"legacy_navigation_source_unavailable"})",
  };
  for (const char* link : imported) {
    // The record is put together in two steps so that each link shape becomes its single link,
    // with the rest of the record unchanged.
    Json members = parse(R"({"id":"e1","revision":1})");
    members["links"] = Json::array({parse(link)});
    const DiaryRecord record = DiaryRecord::fromJson(QStringLiteral("entry"), members);
    // Both link forms are tried, since the markdown link and the wiki link carry the target in
    // different places.
    for (const char* body : {"[위로](#top)", "[[#top|위로]]"}) {
      const QString text = QString::fromUtf8(body);
      EXPECT_EQ(diarySuspendedFileMarkdown(record, text), text) << link << " " << body;
    }
  }
}

// Targets are read the way a link is followed: a character an address may
// not hold as it stands (a space, a lone "%", a backslash, |{}^"`, Korean) is
// taken as the character it is, so a file address written by hand still names
// its file. What no reading can take (a space in the host, a port that is no
// number) names nothing.
TEST(SuspendedFileMarkdown, ExplicitFileTargets) {
  // The schemes blob, filesystem, content, file and data name a file by themselves, in either
  // letter case. For http and https the path must end in a listed extension: "a?f=b.png" has it
  // only in the query and fails, while "a.pdf?x=a b" passes. A slash, an encoded space or the line
  // separator U+2028 after the extension means the path ends elsewhere. Relative names, ftp and
  // mailto are no files by form.
  const std::vector<std::pair<const char*, bool>> cases{
      {"https://x.org/a.PNG", true},
      {"HTTP://x.org/a.mp4", true},
      {"HTTPS://EXAMPLE.COM/A.PDF", true},
      {"https://x.org/a.png/", false},
      {"https://x.org/a", false},
      {"https://x.org/a?f=b.png", false},
      {"blob:https://x.org/1", true},
      {"filesystem:x", true},
      {"content://media/1", true},
      {"FILE:///c/a", true},
      {"ftp://x.org/a.zip", false},
      {"a.png", false},
      {"notes/a.pdf", false},
      // Characters a strict reading refuses.
      {"https://example.com/a b.pdf", true},
      {"https://example.com/연간 보고서.pdf", true},
      {"https://example.com/보고서.pdf", true},
      {"https://예시.한국/a.pdf", true},
      {"https://example.com/100%.pdf", true},
      {"https://example.com/%1.pdf", true},
      {"https://example.com/a%20b.pdf", true},
      {"https://example.com/a|b.pdf", true},
      {"https://example.com/{x}.pdf", true},
      {"https://example.com/a^b.pdf", true},
      {"https://example.com/a\"b.pdf", true},
      {"https://example.com/a`b.pdf", true},
      {"https://example.com/a.pdf?x=a b", true},
      {"https://example.com/a.pdf#a b", true},
      {"file:///C:/My Documents/a.png", true},
      {"file:///C:/사진/a.png", true},
      {"file:///C:\\Users\\a.png", true},
      {"data:text/plain,a b", true},
      {"data:image/png;base64,AAAA", true},
      // Still no file: the path ends elsewhere, or the address does not read.
      {"https://example.com/a.pdf%20", false},
      {"https://example.com/a b", false},
      {"https://example.com/a.pdf/ b", false},
      {"https://example.com/a.pdf\xe2\x80\xa8", false},
      {"https://exa mple.com/a.pdf", false},
      {"https://example.com:8x/a.pdf", false},
      {"https://[::1/a.pdf", false},
      {"ftp://x.org/a b.zip", false},
      {"mailto:a b@c.d", false},
  };
  for (const auto& [target, expected] : cases) {
    // The cases hold UTF-8 bytes, so they are decoded explicitly before the Korean addresses are
    // read.
    EXPECT_EQ(diaryExplicitFileTarget(QString::fromUtf8(target)), expected) << target;
  }
}

// Eight links give four targets. The string, the empty id and e3 with its null revision are
// dropped, while e4 may have a null revision because it is a context link. The second e2 with
// revision 2 is a repeat, since the relation is not part of a target; e2 without a revision is a
// target of its own.
TEST(SuspendedFileMarkdown, LinkedTargetsSkipUnusableAndRepeatedLinks) {
  const DiaryRecord record = DiaryRecord::fromJson(QStringLiteral("entry"), parse(R"({"id":"e1","links":[
      {"unit":"entry","id":"e2","revision":2},
      "not an object",
      {"unit":"entry","id":""},
      {"unit":"entry","id":"e3","revision":null},
      {"unit":"entry","id":"e4","revision":null,"relation":"context"},
      {"unit":"entry","id":"e2","revision":2,"relation":"other"},
      {"unit":"entry","id":"e2"},
      {"unit":"event","id":"v1","unavailableReason":"legacy_navigation_target_unavailable"}]})"));
  const auto targets = diaryReaderLinkedTargets(record);
  // Stops here on a wrong count, because the checks below index up to the fourth target.
  ASSERT_EQ(targets.size(), 4u);
  EXPECT_EQ(targets[0], DiaryNavigationTarget(QStringLiteral("entry"), QStringLiteral("e2"), {.revision = 2}));
  EXPECT_EQ(targets[1], DiaryNavigationTarget(QStringLiteral("entry"), QStringLiteral("e4")));
  EXPECT_EQ(targets[2], DiaryNavigationTarget(QStringLiteral("entry"), QStringLiteral("e2")));
  EXPECT_TRUE(targets[3].isImported());

  // A links member that is no array gives no targets and no error.
  EXPECT_TRUE(
      diaryReaderLinkedTargets(DiaryRecord::fromJson(QStringLiteral("entry"), parse(R"({"links":7})"))).empty());
  // Only a context link loses an explicit null revision.
  EXPECT_FALSE(diaryLinkNavigationTarget(parse(R"({"unit":"entry","id":"e9","revision":null,"relation":"cites"})")));
}

// A record that links to thousands of records: every target is kept once, at
// the place of its first link, and targets that differ in any one field are
// different targets.
TEST(SuspendedFileMarkdown, ManyLinkedTargetsWithRepeatsKeepTheirFirstOrder) {
  Json links = Json::array();
  std::vector<DiaryNavigationTarget> expected;
  // Each round adds the same 1502 links, so the record has 4506 in all and the last two rounds are
  // pure repeats.
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 1500; ++i) {
      // 7 and 1500 share no factor, so a round visits each id once but out of numeric order: e0,
      // e7, e14 and, at step 215, e5. A result sorted by id would therefore fail the comparison.
      const QString id = QStringLiteral("e%1").arg((i * 7) % 1500);
      Json link{{"unit", "entry"}, {"id", id.toStdString()}};
      // Every fifth link carries a revision between 1 and 3; step 5, for example, links e35 with
      // revision 3. The rest have none, so both kinds of target are mixed in one list.
      if (i % 5 == 0)
        link["revision"] = 1 + i % 3;
      links.push_back(link);
      // The expected list is filled in the first round alone, because the later rounds must add
      // nothing to it.
      if (round == 0) {
        expected.push_back(i % 5 == 0 ? DiaryNavigationTarget(QStringLiteral("entry"), id, {.revision = 1 + i % 3})
                                      : DiaryNavigationTarget(QStringLiteral("entry"), id));
      }
    }
    // The same ids as assets, and a link with a line, once per round.
    links.push_back(Json{{"unit", "asset"}, {"id", "e0"}});
    // Differs from the first link of the record, e0 with revision 1, by its line alone, and must
    // still be kept as a separate target.
    links.push_back(Json{{"unit", "entry"}, {"id", "e0"}, {"revision", 1}, {"line", 3}});
    if (round == 0) {
      expected.emplace_back(QStringLiteral("asset"), QStringLiteral("e0"));
      expected.emplace_back(QStringLiteral("entry"), QStringLiteral("e0"),
                            DiaryNavigationTarget::Options{.revision = 1, .line = 3});
    }
  }
  const DiaryRecord record = DiaryRecord::fromJson(QStringLiteral("entry"), Json{{"id", "r"}, {"links", links}});
  // Comparing whole vectors checks count, order and fields at once.
  EXPECT_EQ(diaryReaderLinkedTargets(record), expected);
  // The rewrite reads the same targets: the linked asset e0 is a file.
  EXPECT_EQ(diarySuspendedFileMarkdown(record, QStringLiteral("[a](e0) [[e1]]")),
            QStringLiteral("a · ") + kOff + QStringLiteral(" [[e1]]"));
}

// Text that is not valid UTF-16 (a surrogate without its partner, anywhere in
// the body) still has its media tags replaced, and everything around them,
// the lone surrogate included, stays exactly as it was.
TEST(SuspendedFileMarkdown, HostileTextAroundFileReferences) {
  // The two halves of a surrogate pair, each used without its partner. The long word makes runs of
  // 300 characters around a tag or inside a file name.
  const QString high(QChar(0xD800));
  const QString low(QChar(0xDC00));
  const QString word(300, u'가');
  // A surrogate is lost only where it stands inside a replaced tag or address; elsewhere it must
  // come through. U+2028 does not end a line here, so the closing video tag behind it is still
  // removed. No-break spaces around a target are trimmed before it is read. The "%1" rows would
  // come out changed if the result were built with QString::arg, which takes such text in the body
  // for a place marker.
  const RewriteCase cases[] = {
      {"lone surrogate before a tag", high + " <img src=x.png>", high + " " + kOff},
      {"lone surrogate on another line", "글" + high + "\n<img src=x.png>", "글" + high + "\n" + kOff},
      {"lone surrogate after the tag", "<img src=x.png>\n" + high, kOff + "\n" + high},
      {"lone low surrogate inside the tag", "<embed src=" + low + ">", kOff},
      {"tag and image", high + " <img src=x.png> ![a](b.png)", high + " " + kOff + " a · " + kOff},
      {"code span on the line", "`c` " + high + " <video src=x.mp4></video>", "`c` " + high + " " + kOff},
      {"tag inside the code span kept", "`" + high + "<img>` <img src=x>", "`" + high + "<img>` " + kOff},
      {"closing tag alone", high + "before</audio>after", high + "beforeafter"},
      {"CR LF lines", high + "<img src=x.png>\r\n[사진](file:///C:/My Documents/a.png)\r\n",
       high + kOff + "\r\n사진 · " + kOff + "\r\n"},
      {"line separator is no line break", "<video src=x.mp4>\u2028" + high + "</video>", kOff + "\u2028" + high},
      {"no-break spaces around the target", "[표](\u00A0https://example.com/100%.pdf\u00A0) " + high,
       "표 · " + kOff + " " + high},
      {"leading byte order mark", "\uFEFF<IMG SRC=a.png>" + high, "\uFEFF" + kOff + high},
      {"%1 in label, target and text", "[%1](https://example.com/%1 보고서.pdf) %1 <img> %1" + high,
       "%1 · " + kOff + " %1 " + kOff + " %1" + high},
      {"emoji keep their pairs", "😀" + high + "<source src=x.mp4>😀", "😀" + high + kOff + "😀"},
      {"300-character words", word + high + "<img src=x>" + word, word + high + kOff + word},
      {"300-character file name with a space", "[w](https://example.com/" + word + " b.pdf)" + high,
       "w · " + kOff + high},
      {"lone surrogate in a file address", "[a](https://example.com/" + high + ".pdf)", "a · " + kOff},
      {"lone surrogate in a page address", "[a](https://example.com/" + high + ")",
       "[a](https://example.com/" + high + ")"},
      {"lone surrogate in a label", "[" + high + "](https://example.com/a.pdf)", high + " · " + kOff},
      {"no tag: unchanged", high + " <imgx> [a](https://example.com/a)\r\n",
       high + " <imgx> [a](https://example.com/a)\r\n"},
  };
  const DiaryRecord record = DiaryRecord::fromJson(QStringLiteral("entry"), parse(R"({"id":"e5"})"));
  // Each row runs twice, with a record that has no links and with one that links assets. No row
  // names a linked asset, so both runs must give the same text.
  for (const RewriteCase& c : cases) {
    EXPECT_EQ(diarySuspendedFileMarkdown(record, c.input), c.expected) << c.name;
    EXPECT_EQ(diarySuspendedFileMarkdown(linkingRecord(), c.input), c.expected) << c.name << " (with linked assets)";
  }
}

TEST(SuspendedFileMarkdown, AssetLinksOfAnotherRecordAreNotKeys) {
  // Without the asset among its links, the record reads a1 as an ordinary
  // relative target: no file form, kept.
  const DiaryRecord record = DiaryRecord::fromJson(QStringLiteral("entry"), parse(R"({"id":"e5"})"));
  // The image in the same text is still replaced, which shows that the rewrite ran and kept the
  // link on purpose. With a1 among the links, the same "a1#p2" is replaced.
  EXPECT_EQ(diarySuspendedFileMarkdown(record, QStringLiteral("[doc](a1#p2) ![x](y)")),
            QStringLiteral("[doc](a1#p2) x · ") + kOff);
}

// Without linked assets only a schemed target can name a file: every other
// link stays, wherever a colon stands in its token.
TEST(SuspendedFileMarkdown, WithoutLinkedAssetsOnlySchemedFileTargetsChange) {
  // A colon counts only at the scheme of the target, so one in a label such as "10:00" or in a
  // quoted title changes nothing. Spaces around the data address are trimmed before its scheme is
  // read. A wiki link to a file address without a label of its own shows the last part of the
  // path, here "a.txt".
  const RewriteCase cases[] = {
      {"relative link", "[doc](a1#p2)", "[doc](a1#p2)"},
      {"wiki link", "[[notes/plan|계획]]", "[[notes/plan|계획]]"},
      {"colon in the label only", "[시간: 10:00](files/x.pdf)", "[시간: 10:00](files/x.pdf)"},
      {"colon in the title only", "[t](files/x.pdf \"a:b\")", "[t](files/x.pdf \"a:b\")"},
      {"https link to a pdf", "[r](https://x.org/r.pdf)", "r · " + kOff},
      {"padded data link", "[raw](  data:text/plain,hi )", "raw · " + kOff},
      {"wiki link to a file address", "[[file:///tmp/a.txt]]", "a.txt · " + kOff},
      {"https page", "[p](https://x.org/page)", "[p](https://x.org/page)"},
      {"the record itself", "[self](e5)", "[self](e5)"},
  };
  const DiaryRecord record = DiaryRecord::fromJson(QStringLiteral("entry"), parse(R"({"id":"e5"})"));
  for (const RewriteCase& c : cases) {
    EXPECT_EQ(diarySuspendedFileMarkdown(record, c.input), c.expected) << c.name;
    // Repeats the row with text on both sides and a line break at the end. A wrong start or end of
    // the token would cut into the neighbouring words, which the bare row cannot show.
    EXPECT_EQ(diarySuspendedFileMarkdown(record, QStringLiteral("앞 ") + c.input + QStringLiteral(" 뒤\n")),
              QStringLiteral("앞 ") + c.expected + QStringLiteral(" 뒤\n"))
        << c.name << " (inside a line)";
  }
}

// The scanner stands in for this expression and must find exactly its matches.
std::vector<std::pair<qsizetype, qsizetype>> patternSpans(const QString& text) {
  // Two forms, each with an optional "!": a wiki link with non-empty text, tried first, and a
  // label with a target, where the label may be empty but the target may not. Neither form crosses
  // a line break. The text may itself contain "[", so "[[a](b)" fails as a wiki link but matches
  // whole as a link with the label "[a".
  static const QRegularExpression pattern(QStringLiteral(R"(!?\[\[[^\]\r\n]+\]\]|!?\[[^\]\r\n]*\]\([^\)\r\n]+\))"));
  std::vector<std::pair<qsizetype, qsizetype>> spans;
  // Matches do not overlap: the search goes on after the end of the last one. Each span holds the
  // start and the position just past the end.
  auto matches = pattern.globalMatch(text);
  while (matches.hasNext()) {
    const auto match = matches.next();
    spans.emplace_back(match.capturedStart(), match.capturedEnd());
  }
  return spans;
}

TEST(SuspendedFileMarkdown, TheTokenScannerFindsWhatThePatternFinds) {
  // Some results are easy to get wrong. "[[[a]]]" gives the span 0 to 6 and leaves the last
  // bracket out, "!![[a]]" starts at the second "!", "[a][b](c)" matches from the second bracket
  // pair, and "[[a]b](c)" has no match at all.
  const char* const cases[] = {
      "",
      "[",
      "[[",
      "[[]]",
      "[[a]]",
      "![[a]]",
      "!![[a]]",
      "[[a]b](c)",
      "[[a](b)",
      "[a](b)",
      "![a](b)",
      "[](x)",
      "[a]()",
      "[a](b",
      "[a]\n(b)",
      "[[a\n]]",
      "[[a]]]]",
      "[a]](b)",
      "!x[a](b)",
      "[a](b))",
      "[a](b\r)",
      "[[a|b]] and [c](d) ![e](f.png)",
      "[[[a]]]",
      "[a][b](c)",
      "![",
      "!",
      "]]((",
      "[[a]] [[b]]",
      "[x](y)[[z]]",
  };
  for (const char* text : cases) {
    const QString input = QString::fromUtf8(text);
    EXPECT_EQ(diary_workspace::detail::fileTokenSpans(input), patternSpans(input)) << text;
  }
  // Random strings over the characters the pattern cares about.
  const QString alphabet = QStringLiteral("![]()a\r\n#:");
  // The fixed seed makes each run produce the same strings, so a failure can be repeated.
  QRandomGenerator random(14);
  for (int round = 0; round < 20000; ++round) {
    QString input;
    // The bound is exclusive: lengths run from 0 to 15, and the empty string is among them.
    const int length = int(random.bounded(16));
    for (int i = 0; i < length; ++i)
      input += alphabet[int(random.bounded(alphabet.size()))];
    // Asserts instead of expecting, so the first mismatch ends the test and thousands of similar
    // failures do not follow.
    ASSERT_EQ(diary_workspace::detail::fileTokenSpans(input), patternSpans(input)) << input.toStdString();
  }
  // With 1 as the second argument, a text holding two tokens gives one span.
  EXPECT_EQ(diary_workspace::detail::fileTokenSpans(QStringLiteral("[a](b) [c](d)"), 1).size(), 1u);
}

// Shapes where every start of a token reads far ahead before it fails: the
// scanner must still find exactly the pattern's matches in them.
TEST(SuspendedFileMarkdown, TheTokenScannerAgreesOnShapesThatFailLate) {
  // A shape becomes an input by repeating its unit and adding the tail once.
  struct Shape {
    const char* name;
    QString unit;
    QString tail;
  };
  // The tail decides whether the long run matches. Three "[" with the tail "](x)" form one token,
  // whose label is "[[", but without a tail they give none. "[[a" repeated and closed by one
  // bracket finds no match from any start, because a wiki link needs two closing brackets.
  const std::vector<Shape> shapes{
      {"opening brackets", "[", ""},
      {"opening brackets closed at the end", "[", "](x)"},
      {"link openers", "[a](", ""},
      {"link openers closed at the end", "[a](", ")"},
      {"image openers", "![", ""},
      {"wiki openers", "[[", ""},
      {"wiki openers closed at the end", "[[", "a]]"},
      {"half wiki links", "[[a]", ""},
      {"unclosed wiki texts closed by one bracket", "[[a", "]"},
      {"labels without a target", "[a]", "("},
      {"empty labels", "[]", ""},
      {"targets broken by a carriage return", "[a](b", "\r)"},
      {"bracket lines", "[[[[[[[\n", "[a](b)"},
      {"link openers across lines", "[a](\n", ")"},
      {"bang brackets", "!![", "](y)"},
  };
  for (const Shape& shape : shapes) {
    // Small counts matter as well as large ones, since the result can change with them: "[a]("
    // with the tail ")" has an empty target and no match when used once, but used twice it matches
    // whole, with "[a](" as the target.
    for (int count : {1, 2, 3, 7, 40}) {
      const QString input = shape.unit.repeated(count) + shape.tail;
      EXPECT_EQ(diary_workspace::detail::fileTokenSpans(input), patternSpans(input)) << shape.name << " x" << count;
    }
  }
}

TEST(SuspendedFileMarkdown, ALongBodyWithoutFileReferencesIsReturnedUnchanged) {
  // Each line holds two tokens, a wiki link to an entry and an image inside a code span, so the
  // rewrite has to look at 4000 tokens and reject them all.
  QString body;
  for (int i = 0; i < 2000; ++i)
    body += QStringLiteral("줄 %1 [[e2]] text `[x](y.png)`\n").arg(i);
  // QString shares its buffer between copies until one is written to. The same data pointer in
  // both strings therefore shows that the input itself was returned; a rewrite that builds an
  // equal string would pass the first check and fail the second.
  const QString rewritten = diarySuspendedFileMarkdown(linkingRecord(), body);
  EXPECT_EQ(rewritten, body);
  // Not even copied.
  EXPECT_EQ(rewritten.constData(), body.constData());
  // One image after all those lines is enough to force a rewrite, and the whole text before it
  // must still come through unchanged.
  const QString withOne = body + QStringLiteral("![a](x.png)");
  EXPECT_EQ(diarySuspendedFileMarkdown(linkingRecord(), withOne), body + QStringLiteral("a · ") + kOff);
}

}  // namespace
