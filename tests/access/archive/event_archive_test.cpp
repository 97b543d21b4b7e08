/*
 * Exercises the archive's types directly, without JSON: how documents split their text into lines,
 * which arguments they refuse, how an archive checks events against sources, and how links are
 * resolved to documents. The helpers build the smallest objects that serve a test, and
 * EventArchive does its checking in the constructor, so for the failure cases building one is the
 * whole test. Violations of the content arrive as FormatError, read through formatErrorOf, while
 * wrong arguments arrive as ArgumentError with the name of the argument.
 */
#include <functional>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "app/access/archive/event_archive.h"
#include "app/common/errors.h"

namespace {

using namespace event_archive::detail;

// The default text has two lines, so a citation 1-2 fits and 1-3 does not. Without a title the id
// serves as one, which means that links can find such a document by its id as a title.
SourceDocument doc(const QString& id, const QString& path, const QString& title = QString(), QStringList aliases = {},
                   const QString& text = QStringLiteral("a\nb\n")) {
  SourceDocumentOptions options;
  options.path = path;
  options.aliases = std::move(aliases);
  // The text comes first, then id, digest and title. All are strings, so the compiler would not
  // notice if two were swapped.
  return SourceDocument(text, id, QStringLiteral("ABC"), title.isEmpty() ? id : title, options);
}

Citation cite(const QString& source, qint64 start, qint64 end, std::optional<QString> sha = std::nullopt) {
  return Citation{source, start, end, std::move(sha)};
}

// Sets only what the archive's constructor checks. The date, title and facets stay at their
// defaults, which is accepted here; requiring them is the business of the JSON reader.
ArchiveEvent eventCiting(const QString& id, std::vector<Citation> refs, QStringList links = {}) {
  ArchiveEvent event;
  event.id = id;
  event.summaryRefs = std::move(refs);
  event.links = std::move(links);
  return event;
}

// Catches only FormatError, so another exception leaves the function and fails the test. A build
// that succeeds gives a text that matches none of the expected messages.
QString formatErrorOf(const std::function<void()>& build) {
  try {
    build();
  } catch (const FormatError& error) {
    return error.message();
  }
  return QStringLiteral("(no error)");
}

// A carriage return followed by a line feed is one break, so "a\r\r\n" has two breaks and gives
// "a" and an empty line. A break at the end opens no further line: the empty text has no lines,
// and a lone line feed has one empty line.
TEST(SourceDocument, LinesSplitAtEveryBreakForm) {
  const std::vector<std::pair<QString, QStringList>> cases = {
      {"a\nb\n", {"a", "b"}},
      {"a\n\nb", {"a", "", "b"}},
      {"a\r\nb\rc", {"a", "b", "c"}},
      {"a\r\r\n", {"a", ""}},
      {"", {}},
      {"\n", {""}},
  };
  for (const auto& [text, lines] : cases) {
    EXPECT_EQ(SourceDocument(text, "s", "", "t").lines(), lines) << text.toStdString();
  }
}

// Lines share one copy of the text: each must still behave as a string of its
// own, outliving the text and the other lines, ending in a null, and changing
// alone.
TEST(SourceDocument, SplitLinesAreIndependentStrings) {
  // The first text mixes all three forms of break and ends without one; the second uses only line
  // feeds and ends with one. Both must give the same four lines.
  for (const QString text : {"ab\ncd\r\nef\rgh", "ab\ncd\nef\ngh\n"}) {
    QStringList lines;
    {
      // The string that was split is overwritten and destroyed at the end of this block, before
      // the lines are looked at.
      QString source = text;
      lines = event_archive::detail::splitLines(source);
      source.fill(u'x');
    }
    ASSERT_EQ(lines, (QStringList{"ab", "cd", "ef", "gh"})) << text.toStdString();
    for (const QString& line : lines)
      EXPECT_EQ(line.utf16()[line.size()], 0);

    QString first = lines[0];
    // The longer text no longer fits in the place of "ab". Written into the shared copy it would
    // run over the line after it, so the append must move this line to storage of its own, and the
    // copy in "first" must stay "ab".
    lines[0].append(u"12345");
    lines[1][0] = u'C';
    EXPECT_EQ(first, "ab");
    EXPECT_EQ(lines, (QStringList{"ab12345", "Cd", "ef", "gh"}));
    // Removes the two changed lines, leaving "ef" and "gh", which still share the text. Appending
    // to "ef" must not touch "gh".
    lines.removeFirst();
    lines.removeFirst();
    lines[0].append(u"!");
    EXPECT_EQ(lines, (QStringList{"ef!", "gh"}));
  }
}

// The media type decides what a document keeps. An image drops the text passed with it and has no
// lines, so no citation can fit it; a Markdown document drops the image bytes.
TEST(SourceDocument, ImagesKeepBytesAndNoText) {
  SourceDocumentOptions image;
  image.mediaType = "image/png";
  image.imageBytes = QByteArray("\x89PNG", 4);
  const SourceDocument png("ignored", "p", "", "P", image);
  EXPECT_EQ(png.text(), "");
  EXPECT_EQ(png.imageBytes(), QByteArray("\x89PNG", 4));
  EXPECT_TRUE(png.lines().isEmpty());

  // Apart from the bytes these options are untouched, so the last three checks show their
  // defaults.
  SourceDocumentOptions markdown;
  markdown.imageBytes = QByteArray("x");
  const SourceDocument text("body", "m", "", "M", markdown);
  EXPECT_EQ(text.text(), "body");
  EXPECT_FALSE(text.imageBytes().has_value());
  EXPECT_EQ(text.mediaType(), "text/markdown");
  EXPECT_EQ(text.bodyStartLine(), 1);
  EXPECT_EQ(text.extractionStatus(), "indexed");
}

// Each change breaks the default options in one way, except the last, which breaks two to show
// which check comes first. The exception names the option at fault, so callers can rely on the
// name as well as on the message.
TEST(SourceDocument, ArgumentChecksInOrder) {
  struct Case {
    std::function<void(SourceDocumentOptions&)> change;
    QString name;
    QString message;
  };
  const std::vector<Case> cases = {
      {[](auto& o) { o.facets["place"] = {}; }, "facets", "Unsupported facet kind."},
      {[](auto& o) { o.byteLength = -1; }, "byteLength", "Source byteLength must be non-negative."},
      {[](auto& o) { o.bodyStartLine = 0; }, "bodyStartLine", "Source bodyStartLine must be positive."},
      {[](auto& o) { o.extractionStatus = "pending"; }, "extractionStatus", "Source extraction status is unsupported."},
      // The facet kinds are checked first.
      {[](auto& o) {
         o.byteLength = -1;
         o.facets["x"] = {};
       },
       "facets", "Unsupported facet kind."},
  };
  for (const Case& c : cases) {
    SourceDocumentOptions options;
    c.change(options);
    try {
      (void)SourceDocument("", "s", "", "t", options);
      // Reached only if the constructor accepted the options, which is a failure in every row.
      ADD_FAILURE() << c.name.toStdString();
    } catch (const ArgumentError& error) {
      EXPECT_EQ(error.name(), c.name);
      EXPECT_EQ(error.message(), c.message);
    }
  }
  SourceDocumentOptions facets;
  // A known kind may have an empty list; only the name of the kind is checked here.
  facets.facets = {{"person", {Facet{"p"}}}, {"topic", {}}};
  EXPECT_NO_THROW((void)SourceDocument("", "s", "", "t", facets));
}

// Without a digest the member is left out and not written as null. The texts are compared
// literally, so the order of the members is part of what is tested.
TEST(Citation, JsonAddsTheDigestLastWhenPresent) {
  EXPECT_EQ(json::compact(cite("s", 1, 2).toJson()), R"({"sourceId":"s","start":1,"end":2})");
  EXPECT_EQ(json::compact(cite("s", 1, 2, QString(64, u'a')).toJson()),
            R"({"sourceId":"s","start":1,"end":2,"sourceSha256":")" + std::string(64, 'a') + "\"}");
}

TEST(ArchiveEvent, ReferencesInOrder) {
  ArchiveEvent event;
  // The source ids are used as labels for the place of each citation, so the result can be read as
  // a plain list of names.
  event.summaryRefs = {cite("summary", 1, 1)};
  event.dateRefs = {cite("date", 1, 1)};
  // Sections, actions and arrivals are filled by position here, so the list of citations must stay
  // their first member.
  event.sections = {CaseSection{{cite("section1", 1, 1)}}, CaseSection{{cite("section2", 1, 1)}}};
  event.actions = {FollowUp{{cite("action", 1, 1)}}};
  event.arrival = Arrival{{cite("arrival", 1, 1)}};
  QStringList order;
  for (const Citation& c : event.references())
    order.append(c.sourceId);
  EXPECT_EQ(order, (QStringList{"summary", "date", "section1", "section2", "action", "arrival"}));
}

// Backslashes become slashes, "." and empty segments vanish, and ".." removes the segment before
// it: docs\a\..\b.md becomes docs/b.md. A path that climbs above the root, as a/../../x does, has
// no normal form. Neither has one that starts with a scheme, and a drive letter looks like one,
// but 1a:b passes because a scheme begins with a letter. "./" gives an empty path, not a failure.
TEST(CorpusPaths, Normalisation) {
  const std::vector<std::pair<QString, std::optional<QString>>> cases = {
      {"docs\\a\\..\\b.md", "docs/b.md"},
      {"a//b/./c.md", "a/b/c.md"},
      {"./", ""},
      {"../x.md", std::nullopt},
      {"/x.md", std::nullopt},
      {"C:\\x.md", std::nullopt},
      {"a/../../x", std::nullopt},
      {QString::fromUtf8("a\0b", 3), std::nullopt},
      {"mailto:x", std::nullopt},
      {"1a:b", "1a:b"},
  };
  for (const auto& [path, normal] : cases)
    EXPECT_EQ(normalizeCorpusPath(path), normal) << path.toStdString();

  // An extension needs text on both sides of the last dot, and the dot must be in the last
  // segment. So .md and "a/b." have none, and neither has a.b/c.
  for (const QString yes : {"a/b.md", "a/b.c.md", "b.md"})
    EXPECT_TRUE(hasFileExtension(yes)) << yes.toStdString();
  for (const QString no : {"a/.md", "a/b.", ".md", "a.b/c", ""})
    EXPECT_FALSE(hasFileExtension(no)) << no.toStdString();
  EXPECT_TRUE(hasUriScheme("https://x"));
  EXPECT_TRUE(hasUriScheme("a+b.c-d:"));
  EXPECT_FALSE(hasUriScheme("a_b:"));
  EXPECT_FALSE(hasUriScheme("notes/a:b"));
}

// Each row breaks a rule of the constructor and expects the message of the first check that fails,
// so the rows also fix the order of the checks.
TEST(EventArchive, ConstructionErrorsInOrder) {
  struct Case {
    std::function<void()> build;
    QString message;
  };
  // The default body has two lines, so 1-3, 0-1 and 2-1 are all outside it. The range 2-1 is
  // refused even with a digest that differs from the source's, because that exempts a citation
  // only from the number of lines. "./" is refused though it normalises, because nothing is left
  // of it.
  const std::vector<Case> cases = {
      {[] {
         EventArchive({}, {doc("a", ""), doc("a", "")});
       },
       "Duplicate source id: a."},
      {[] {
         EventArchive({eventCiting("e", {}), eventCiting("e", {})}, {});
       },
       "Duplicate event id: e."},
      {[] {
         // The two paths differ as written but are the same once normalised, and the message shows
         // the normalised form.
         EventArchive({}, {doc("a", "a/b.md"), doc("b", "a/./b.md")});
       },
       "Duplicate source path: a/b.md."},
      {[] { EventArchive({}, {doc("x", "../x.md")}); }, "Source x has a path outside the corpus."},
      {[] { EventArchive({}, {doc("x", "./")}); }, "Source x has a path outside the corpus."},
      {[] { EventArchive({eventCiting("e", {cite("nope", 1, 1)})}, {doc("a", "")}); },
       "Event e cites unknown source nope."},
      {[] { EventArchive({eventCiting("e", {cite("a", 1, 3)})}, {doc("a", "")}); },
       "Citation a:1-3 is outside the source body."},
      {[] { EventArchive({eventCiting("e", {cite("a", 0, 1)})}, {doc("a", "")}); },
       "Citation a:0-1 is outside the source body."},
      {[] { EventArchive({eventCiting("e", {cite("a", 2, 1, QString(64, u'f'))})}, {doc("a", "")}); },
       "Citation a:2-1 is outside the source body."},
      {[] {
         // The text has one line, so 1-1 would fit by its numbers. The media type alone makes the
         // citation fail.
         SourceDocumentOptions plain;
         plain.mediaType = "text/plain";
         EventArchive({eventCiting("e", {cite("t", 1, 1)})}, {SourceDocument("a", "t", "", "T", plain)});
       },
       "Citation t:1-1 is outside the source body."},
      // Ids holding markers are shown as they are, never renumbered.
      {[] { EventArchive({eventCiting("e", {cite("%1%2", 0, 1)})}, {doc("%1%2", "")}); },
       "Citation %1%2:0-1 is outside the source body."},
      {[] { EventArchive({eventCiting("e", {cite("a%3&", 2, 1)})}, {doc("a%3&", "")}); },
       "Citation a%3&:2-1 is outside the source body."},
      {[] { EventArchive({eventCiting("e", {}, {"f"})}, {}); }, "Event e links to unknown event f."},
      // Ids are checked before paths, citations before links.
      {[] {
         EventArchive({}, {doc("a", "../x"), doc("a", "")});
       },
       "Duplicate source id: a."},
      {[] { EventArchive({eventCiting("e", {cite("z", 1, 1)}, {"f"})}, {}); }, "Event e cites unknown source z."},
  };
  for (const Case& c : cases)
    EXPECT_EQ(formatErrorOf(c.build), c.message);
}

TEST(EventArchive, CitationsWithADifferentDigestAreNotHeldAgainstTheLines) {
  const SourceDocument a = doc("a", "");  // sha256 "ABC"
  EXPECT_NO_THROW(EventArchive({eventCiting("e", {cite("a", 1, 2)})}, {a}));
  EXPECT_NO_THROW(EventArchive({eventCiting("e", {cite("a", 1, 3, QString(64, u'0'))})}, {a}));
  // The same digest in lower case does not differ: the lines count again.
  EXPECT_EQ(formatErrorOf([&] { EventArchive({eventCiting("e", {cite("a", 1, 3, "abc")})}, {a}); }),
            "Citation a:1-3 is outside the source body.");
}

// An unknown id passed to the lookup is a mistake of the caller, so it raises ArgumentError with
// the id as its value, not the FormatError used for bad content.
TEST(EventArchive, SourceLookup) {
  const EventArchive archive({}, {doc("a", "")});
  EXPECT_EQ(archive.source("a").id(), "a");
  try {
    (void)archive.source("b");
    ADD_FAILURE();
  } catch (const ArgumentError& error) {
    EXPECT_EQ(error.name(), "id");
    EXPECT_EQ(error.message(), "Unknown source id");
    EXPECT_EQ(error.value(), "b");
  }
}

// Reduces a lookup to the id of the document found. No match and several matches both give an
// empty result, so the cases below cannot tell the two apart.
std::optional<QString> resolved(const EventArchive& archive, const QString& link, const QString& from) {
  const auto document = archive.resolveLink(link, from);
  if (!document)
    return std::nullopt;
  return document->id();
}

// White space, the double brackets, a label after "|" and a fragment after "#" are taken off, so "
// [[ a/b | label ]] " leaves a/b. A fragment alone leaves an empty path, which stands for the
// linking document itself, while a target that cannot be a path in the archive gives no result.
TEST(EventArchiveLinks, ParseTargets) {
  const std::vector<std::pair<QString, std::optional<QString>>> cases = {
      {" [[ a/b | label ]] ", "a/b"},
      {"[[Plan#goals]]", "Plan"},
      {"#intro", ""},
      {"a\\b.md", "a/b.md"},
      {"/x.md", std::nullopt},
      {"\\x.md", std::nullopt},
      {"mailto:me@x", std::nullopt},
      {QString::fromUtf8("a\0", 2), std::nullopt},
  };
  for (const auto& [link, path] : cases) {
    const auto target = parseLinkTarget(link);
    EXPECT_EQ(target ? std::optional<QString>(target->path) : std::nullopt, path) << link.toStdString();
  }
  // The ".." leaves notes/sub for notes, and other/x.md is added to that. A document at the root
  // or without a path gives no relative path, as the next two checks show.
  EXPECT_EQ(sourceRelativePath(doc("a", "notes/sub/a.md"), "../other/x.md"), "notes/other/x.md");
  EXPECT_EQ(sourceRelativePath(doc("a", "top.md"), "x.md"), std::nullopt);
  EXPECT_EQ(sourceRelativePath(doc("a", ""), "x.md"), std::nullopt);
}

TEST(EventArchiveLinks, Resolution) {
  // The two twins share their title and, without extension, their path, so only the full path
  // tells them apart. The documents local.md and notes/local.md are there to show which one a link
  // from the notes folder reaches.
  const EventArchive archive({}, {
                                     doc("plan", "notes/plan.md", "Plan"),
                                     doc("sub", "notes/sub/a.md"),
                                     doc("other", "notes/other/x.md"),
                                     doc("top", "top.md", "Top", {"T", "Top"}),
                                     doc("twinMd", "twins/t.md", "Twin"),
                                     doc("twinTxt", "twins/t.txt", "Twin"),
                                     doc("local", "notes/local.md"),
                                     doc("rootLocal", "local.md"),
                                     doc("nopath", "", "Loose"),
                                 });
  struct Case {
    QString link;
    // The id of the linking document, not its path.
    QString from;
    std::optional<QString> result;
  };
  // Paths are tried before titles, and root paths before relative ones. From notes/local.md the
  // link plan.md has no match at the root and so finds notes/plan.md. The link "local" is also the
  // title of notes/local.md, yet it finds local.md, because the path without its extension matches
  // first.
  const std::vector<Case> cases = {
      {"[[notes/plan]]", "top", "plan"},
      {"[[Plan]]", "top", "plan"},
      {"[[Plan|the plan]]", "top", "plan"},
      {"[[Plan#goals]]", "top", "plan"},
      {"[[T]]", "sub", "top"},
      {"[[Twin]]", "top", std::nullopt},     // two documents bear the title
      {"[[twins/t]]", "top", std::nullopt},  // ambiguous extensionless path
      {"twins/t.txt", "top", "twinTxt"},
      {"#intro", "sub", "sub"},
      {"[[#intro]]", "sub", "sub"},
      {"#intro", "unknown", std::nullopt},
      {"..\\other\\x.md", "sub", "other"},
      {"../x.md", "top", std::nullopt},
      {"/top.md", "sub", std::nullopt},
      {"C:\\top.md", "sub", std::nullopt},
      {"mailto:a@b.c", "sub", std::nullopt},
      // The root path wins over the relative one.
      {"local.md", "plan", "rootLocal"},
      {"plan.md", "local", "plan"},
      {"local", "plan", "rootLocal"},
      // A linking document the archive does not hold still resolves by root path and title.
      {"notes/plan.md", "unknown", "plan"},
      {"Loose", "unknown", "nopath"},
      {"notes/Plan", "top", std::nullopt},  // titles only without "/"
      {"", "top", "top"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(resolved(archive, c.link, c.from), c.result) << c.link.toStdString() << " from " << c.from.toStdString();
  }
}

TEST(EventArchiveLinks, AmbiguousExtensionlessPathStopsBeforeTitles) {
  // The link a/t fits two paths without their extension, so the search ends with no result. The
  // link "a" fits no path, neither at the root nor within the folder of md, and goes on to the
  // titles.
  const EventArchive archive({}, {doc("md", "a/t.md"), doc("txt", "a/t.txt"), doc("titled", "", "a")});
  EXPECT_EQ(resolved(archive, "a/t", "md"), std::nullopt);
  EXPECT_EQ(resolved(archive, "a", "md"), "titled");
}

TEST(EventArchiveLinks, ADocumentWithManyAliasesIsListedOnceUnderEach) {
  // Every alias written twice, and the title among them: each name still
  // lists the document once, so each resolves to it alone.
  constexpr int kAliases = 20'000;
  QStringList aliases{QStringLiteral("Many")};
  for (int i = 0; i < kAliases; ++i) {
    aliases.append(QStringLiteral("alias ") + QString::number(i));
  }
  // Doubles the list, title included, from 20,001 to 40,002 entries.
  aliases.append(aliases);
  const EventArchive archive({}, {doc("many", "many.md", "Many", aliases), doc("other", "", "Other", {"alias 7"})});
  // The document keeps its aliases as given, repeats included. Only the archive's index may list
  // it once under each name.
  EXPECT_EQ(archive.source(QStringLiteral("many")).aliases().size(), 2 * (kAliases + 1));
  EXPECT_EQ(resolved(archive, "Many", "other"), "many");
  // The loop body uses ASSERT, so a fault in the index is reported once and not for thousands of
  // aliases.
  for (int i = 0; i < kAliases; ++i) {
    const QString alias = QStringLiteral("alias ") + QString::number(i);
    // "alias 7" is borne by both documents, so it names neither.
    const std::optional<QString> expected = i == 7 ? std::nullopt : std::optional<QString>(QStringLiteral("many"));
    ASSERT_EQ(resolved(archive, alias, "other"), expected) << alias.toStdString();
  }
}

TEST(EventArchive, AnArchiveOfDistinctDocumentsIsValidAndIndexed) {
  // The paths count as different because they are compared with their extensions. The link notes/a
  // then matches the third document exactly, and that match wins over the two that fit only
  // without their extension.
  const EventArchive archive({}, {doc("a", "notes/a.md"), doc("b", "notes/a.txt"), doc("c", "notes/a")});
  EXPECT_EQ(archive.sources().size(), 3u);
  // notes/a has no extension, so only the first two share the key notes/a.
  EXPECT_EQ(resolved(archive, "notes/a", "a"), "c");
}

}  // namespace
