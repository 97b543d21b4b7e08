#include <optional>
#include <vector>

#include <gtest/gtest.h>
#include <yaml-cpp/yaml.h>

#include "app/access/archive/event_archive.h"
#include "app/common/errors.h"
#include "app/reader/imported_workspace.h"
#include "app/reader/markdown_blocks.h"
#include "app/reader/markdown_document.h"
#include "app/reader/markdown_inline.h"
#include "qt_printers.h"

namespace {

using imported_workspace::parseMarkdownFrontmatter;

const QString kTooComplex = QStringLiteral("YAML 구조가 너무 복잡합니다. 중첩이나 별칭을 줄여 주세요.");

QString unreadable(const QString& message) {
  return QStringLiteral("YAML 앞부분을 읽지 못했습니다: ") + message + QStringLiteral(" 원문을 그대로 표시합니다.");
}

QStringList split(const QString& text) { return text.split(u'\n'); }

// Mappings nested `depth` deep with a scalar at the bottom, in block style.
QString nestedBlock(int depth) {
  QStringList lines{"---"};
  for (int i = 0; i < depth; ++i)
    lines.append(QString(i, u' ') + "k:");
  lines.last() += " v";
  lines.append("---");
  return lines.join(u'\n');
}

TEST(Frontmatter, ReadsMetadataInWrittenOrder) {
  const auto result =
      parseMarkdownFrontmatter(split("---\ntitle: A\nz: 1\na: [true, 2.5, ~, 'x', 0x1F]\nnested: {b: c}\n---\n# A"));
  EXPECT_EQ(json::compact(result.metadata), R"({"title":"A","z":1,"a":[true,2.5,null,"x",31],"nested":{"b":"c"}})");
  EXPECT_EQ(result.bodyStartLine, 7);
  EXPECT_FALSE(result.warning.has_value());
}

TEST(Frontmatter, EdgesAndWarnings) {
  struct Case {
    QString text;
    QString metadata;
    int bodyStartLine;
    std::optional<QString> warning;
  };
  const QString noCloser = QStringLiteral("YAML 앞부분의 닫는 ---를 찾지 못했습니다. 원문을 그대로 표시합니다.");
  const std::vector<Case> cases = {
      {"---\ntitle: A\n---\n# A", R"({"title":"A"})", 4, std::nullopt},
      {"---\n---", "{}", 3, std::nullopt},
      {"---\n# only a comment\n...\nbody", "{}", 4, std::nullopt},
      {" --- \na: b\n ... ", R"({"a":"b"})", 4, std::nullopt},
      {"----\na: b\n---", "{}", 1, std::nullopt},
      {"# no front matter", "{}", 1, std::nullopt},
      {"", "{}", 1, std::nullopt},
      {"---\na: b", "{}", 1, noCloser},
      {"---\n- a\n---", "{}", 1, unreadable("YAML 앞부분은 속성 이름과 값으로 된 객체여야 합니다.")},
      {"---\nplain\n---", "{}", 1, unreadable("YAML 앞부분은 속성 이름과 값으로 된 객체여야 합니다.")},
      {"---\n1: x\n---", "{}", 1, unreadable("YAML 속성 이름은 문자열이어야 합니다.")},
      {"---\n~: x\n---", "{}", 1, unreadable("YAML 속성 이름은 문자열이어야 합니다.")},
      {"---\n[a]: x\n---", "{}", 1, unreadable("YAML 속성 이름은 문자열이어야 합니다.")},
      {"---\n'1': x\n---", R"({"1":"x"})", 4, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto result = parseMarkdownFrontmatter(c.text.isEmpty() ? QStringList{} : split(c.text));
    EXPECT_EQ(json::compact(result.metadata), c.metadata.toStdString()) << c.text.toStdString();
    EXPECT_EQ(result.bodyStartLine, c.bodyStartLine) << c.text.toStdString();
    EXPECT_EQ(result.warning, c.warning) << c.text.toStdString();
  }
}

TEST(Frontmatter, SyntaxErrorsBecomeTheWarning) {
  const auto result = parseMarkdownFrontmatter(split("---\na: [b\n---"));
  EXPECT_EQ(result.bodyStartLine, 1);
  ASSERT_TRUE(result.warning.has_value());
  EXPECT_TRUE(result.warning->startsWith(QStringLiteral("YAML 앞부분을 읽지 못했습니다: ")));
  EXPECT_TRUE(result.warning->endsWith(QStringLiteral(" 원문을 그대로 표시합니다.")));
}

TEST(Frontmatter, TheWholeBlockIsOneDocument) {
  // A line that starts another document must not end the reading early: what
  // follows it is read too, and a second document is refused.
  const QString blocks[] = {
      "---\ntitle: A\n--- {\n---",
      "---\ntitle: A\n--- [b\n---",
      "---\ntitle: A\n--- b: 1\n---",
      "---\ntitle: A\n--- \"x\"\n---",
  };
  for (const QString& text : blocks) {
    const auto result = parseMarkdownFrontmatter(split(text));
    EXPECT_TRUE(result.metadata.empty()) << text.toStdString();
    EXPECT_EQ(result.bodyStartLine, 1) << text.toStdString();
    ASSERT_TRUE(result.warning.has_value()) << text.toStdString();
    EXPECT_TRUE(result.warning->startsWith(QStringLiteral("YAML 앞부분을 읽지 못했습니다: "))) << text.toStdString();
  }
  // One document with its own start marker still reads.
  const auto marked = parseMarkdownFrontmatter(split("---\n--- {title: A}\n---"));
  EXPECT_FALSE(marked.warning.has_value()) << marked.warning->toStdString();
  EXPECT_EQ(json::compact(marked.metadata), R"({"title":"A"})");
}

TEST(Frontmatter, BlocksTheYamlReaderNeverFinishesAreRefusedAtOnce) {
  // On these the YAML reader reports empty documents without end and never
  // reaches the end of the text; a reader that collected every document
  // would never return and would use memory until there was none.
  const QString blocks[] = {
      ", ok", "- a\n, b", "!!str , x", "!!str a\n? b", "&x a\n? b", "[a]\n, b", "\"x\"\n, y",
  };
  for (const QString& block : blocks) {
    const auto result = parseMarkdownFrontmatter(split("---\n" + block + "\n---\n# A"));
    EXPECT_TRUE(result.metadata.empty()) << block.toStdString();
    EXPECT_EQ(result.bodyStartLine, 1) << block.toStdString();
    EXPECT_EQ(result.warning, unreadable(QStringLiteral("YAML 앞부분은 문서 하나여야 합니다."))) << block.toStdString();
  }
}

TEST(Frontmatter, DashesAndQuestionMarksInsideValuesAreText) {
  // Shallow blocks whose plain values hold many "- " and "? ": they are text,
  // not nesting, and read as written.
  const QString dashes = QStringLiteral("a - ").repeated(300) + QStringLiteral("end");
  const QString asks = QStringLiteral("why? ").repeated(300) + QStringLiteral("so");
  const QString mixed = QStringLiteral("R&D - %1 ? x - \u00a0 - ").repeated(100) + QStringLiteral("z");
  for (const QString& value : {dashes, asks, mixed}) {
    const auto result = parseMarkdownFrontmatter(split("---\nsummary: " + value + "\nlist:\n  - " + value + "\n---"));
    EXPECT_FALSE(result.warning.has_value()) << result.warning->toStdString();
    EXPECT_EQ(result.metadata["summary"], value.toStdString());
    EXPECT_EQ(result.metadata["list"][0], value.toStdString());
    EXPECT_EQ(result.bodyStartLine, 6);
  }
}

// Front matter blocks only one level deep whose text holds what a count of
// brackets, indentation or indicators would take for deep nesting.
struct ShallowBlock {
  const char* name;
  QString block;
  // The property that holds the telling text, and its value.
  const char* key;
  QString value;
  qsizetype properties;
};

std::vector<ShallowBlock> shallowBlocks() {
  std::vector<ShallowBlock> blocks;
  {
    QString text;
    for (int i = 0; i < 158; ++i)
      text += QStringLiteral("k%1: see [note\n").arg(i);
    blocks.push_back({"keys whose values open a bracket", text, "k157", QStringLiteral("see [note"), 158});
  }
  {
    const QString note = QStringLiteral("see ") + QString(187, u'[') + QStringLiteral(" and so on");
    blocks.push_back({"a plain value of brackets",
                      QStringLiteral("title: A\nnote: ") + note + QStringLiteral("\ntags: b"), "note", note, 3});
  }
  {
    QString text = QStringLiteral("title: A\npoem: |\n");
    QString poem;
    for (int i = 0; i < 120; ++i) {
      text += QString(2 + i, u' ') + QStringLiteral("줄 %1\n").arg(i);
      poem += QString(i, u' ') + QStringLiteral("줄 %1\n").arg(i);
    }
    text += QStringLiteral("tags: b");
    blocks.push_back({"a literal block growing in indentation", text, "poem", poem, 3});
  }
  {
    const QString line = QStringLiteral("a: ").repeated(200) + QStringLiteral("b");
    blocks.push_back({"a literal block of keys", QStringLiteral("title: A\npoem: |\n  ") + line, "poem", line, 2});
  }
  {
    const QString line = QStringLiteral("- ? { [ ").repeated(100);
    blocks.push_back({"a folded block of indicators",
                      QStringLiteral("title: A\nnote: >-\n  ") + line + QStringLiteral("\n  x"), "note",
                      line + QStringLiteral(" x"), 2});
  }
  {
    const QString quoted = QString(300, u'{') + QStringLiteral(" \"[' ") + QString(300, u'[');
    blocks.push_back({"a quoted value of brackets",
                      QStringLiteral("title: A\nnote: '") + QString(quoted).replace(u'\'', QStringLiteral("''")) +
                          QStringLiteral("'\n# ") + QString(300, u'[') + QStringLiteral("\ntags: b"),
                      "note", quoted, 3});
  }
  {
    QString text = QStringLiteral("title: A\nsummary: one");
    QString summary = QStringLiteral("one");
    for (int i = 0; i < 120; ++i) {
      text += u'\n' + QString(2 + i, u' ') + QStringLiteral("[%1").arg(i);
      summary += QStringLiteral(" [%1").arg(i);
    }
    blocks.push_back({"a plain value over lines growing in indentation", text, "summary", summary, 2});
  }
  return blocks;
}

TEST(Frontmatter, ShallowBlocksAreReadWhateverTheirTextHolds) {
  for (const ShallowBlock& c : shallowBlocks()) {
    const QStringList lines = split("---\n" + c.block + "\n---\n# A");
    const auto result = parseMarkdownFrontmatter(lines);
    EXPECT_FALSE(result.warning.has_value()) << c.name << ": " << result.warning->toStdString();
    EXPECT_EQ(result.bodyStartLine, lines.size()) << c.name;
    EXPECT_EQ(result.metadata.size(), std::size_t(c.properties)) << c.name;
    EXPECT_EQ(QString::fromStdString(result.metadata.value(c.key, std::string())), c.value) << c.name;
  }
}

TEST(Frontmatter, NestingUpToFortyReadsAndDeeperIsTooComplex) {
  const auto forty = parseMarkdownFrontmatter(split(nestedBlock(40)));
  EXPECT_FALSE(forty.warning.has_value()) << forty.warning->toStdString();
  EXPECT_EQ(forty.bodyStartLine, 43);

  const auto fortyOne = parseMarkdownFrontmatter(split(nestedBlock(41)));
  EXPECT_EQ(fortyOne.warning, unreadable(kTooComplex));
  EXPECT_EQ(fortyOne.bodyStartLine, 1);

  // Flow style nests the same way.
  const QString flow = "---\nk: " + QString(40, u'[') + "x" + QString(40, u']') + "\n---";
  EXPECT_EQ(parseMarkdownFrontmatter(split(flow)).warning, unreadable(kTooComplex));
  const QString flowOk = "---\nk: " + QString(39, u'[') + "x" + QString(39, u']') + "\n---";
  EXPECT_FALSE(parseMarkdownFrontmatter(split(flowOk)).warning.has_value());

  // Compact sequences on one line, and sequences indented one level a line.
  const auto compact = [](int depth) { return "---\nk:\n  " + QStringLiteral("- ").repeated(depth) + "x\n---"; };
  EXPECT_FALSE(parseMarkdownFrontmatter(split(compact(39))).warning.has_value());
  EXPECT_EQ(parseMarkdownFrontmatter(split(compact(40))).warning, unreadable(kTooComplex));
  const auto indented = [](int depth) {
    QString text = "---\nk:\n";
    for (int i = 0; i < depth; ++i)
      text += QString(2 * i, u' ') + "-\n";
    return text + QString(2 * depth, u' ') + "x\n---";
  };
  EXPECT_FALSE(parseMarkdownFrontmatter(split(indented(39))).warning.has_value());
  EXPECT_EQ(parseMarkdownFrontmatter(split(indented(40))).warning, unreadable(kTooComplex));
}

TEST(Frontmatter, HugeOrDeeplyNestedBlocksAreRefusedBeforeTheYamlReaderBuildsThem) {
  const std::vector<QString> hostile = {
      "k: " + QString(200'000, u'['),
      "k: " + QString(100'000, u'{'),
      [] {
        QString text;
        for (int i = 0; i < 600; ++i)
          text += QString(i, u' ') + "- \n";
        return text;
      }(),
      "k:\n" + QString(20'000, u'-').replace(QStringLiteral("-"), QStringLiteral("- ")),
      "k: '" + QString(300'000, u'x') + "'",
  };
  for (const QString& block : hostile) {
    const auto result = parseMarkdownFrontmatter(split("---\n" + block + "\n---"));
    EXPECT_EQ(result.warning, unreadable(kTooComplex));
    EXPECT_EQ(result.bodyStartLine, 1);
  }
}

TEST(Frontmatter, AliasesCountAgainstTheNodeBudget) {
  // Each level doubles the nodes reached through aliases.
  QString laughs = "a: &a [x, x, x, x, x, x, x, x, x, x]\n";
  QString previous = "a";
  for (int level = 0; level < 8; ++level) {
    const QString name = QStringLiteral("l%1").arg(level);
    laughs += name + ": &" + name + " [*" + previous + ", *" + previous + ", *" + previous + ", *" + previous + "]\n";
    previous = name;
  }
  const auto result = parseMarkdownFrontmatter(split("---\n" + laughs + "---"));
  EXPECT_EQ(result.warning, unreadable(kTooComplex));

  // A node that refers to itself ends at the depth limit.
  EXPECT_EQ(parseMarkdownFrontmatter(split("---\na: &a [*a]\n---")).warning, unreadable(kTooComplex));
}

TEST(MetadataDecoder, BudgetCountsEveryNodeIncludingTheTop) {
  QString items;
  for (int i = 0; i < 9'998; ++i)
    items += "1,";
  // The top mapping, the list and 9,998 items: exactly the budget.
  imported_workspace::detail::MetadataDecoder exact;
  EXPECT_NO_THROW((void)exact.convert(YAML::Load(("k: [" + items + "]").toStdString())));
  EXPECT_EQ(exact.remainingNodes(), 0);
  imported_workspace::detail::MetadataDecoder over;
  EXPECT_THROW((void)over.convert(YAML::Load(("k: [" + items + "1]").toStdString())), FormatError);
}

// A flow list of `count` items, each `item`.
QString flowList(int count, const QString& item = QStringLiteral("1")) {
  QStringList items;
  items.reserve(count);
  for (int i = 0; i < count; ++i)
    items.append(item);
  return u'[' + items.join(u',') + u']';
}

// Nested one-entry mappings in flow style, `depth` collections deep.
QString flowNesting(int depth) { return QStringLiteral("{k: ").repeated(depth) + "x" + QString(depth, u'}'); }

TEST(Frontmatter, TheNodeBudgetDecidesAsTheConverterDoes) {
  // Each case is what the converter makes of the block's tree: the reader
  // looks at the block first and builds it only when the converter will take
  // it, and must answer as the converter would.
  struct Case {
    const char* name;
    QString block;
    std::optional<QString> warning;
  };
  const QString keyNotString = QStringLiteral("YAML 속성 이름은 문자열이어야 합니다.");
  const QString notMapping = QStringLiteral("YAML 앞부분은 속성 이름과 값으로 된 객체여야 합니다.");
  const std::vector<Case> cases = {
      // The top mapping, the list and its items.
      {"exactly the budget", "k: " + flowList(9'998), std::nullopt},
      {"one node past it", "k: " + flowList(9'999), unreadable(kTooComplex)},
      {"names of entries are not counted", "a: 1\nb: 2\nk: " + flowList(9'996), std::nullopt},
      {"an alias counts all it names", "a: &a [1, 2, 3]\nb: 1\nc: 1\nk: " + flowList(2'498, "*a"), std::nullopt},
      {"an alias one node past it", "a: &a [1, 2, 3]\nb: 1\nc: 1\nd: 1\nk: " + flowList(2'498, "*a"),
       unreadable(kTooComplex)},
      {"duplicate names count each value", "k: " + flowList(4'998) + "\nk: " + flowList(4'999), std::nullopt},
      {"duplicate names one past it", "k: " + flowList(4'999) + "\nk: " + flowList(4'999), unreadable(kTooComplex)},
      {"a bad name before the budget passes", "1: x\nk: " + flowList(20'000), unreadable(keyNotString)},
      {"a bad name after the budget passes", "k: " + flowList(20'000) + "\n1: x", unreadable(kTooComplex)},
      {"a bad name through an alias", "a: &a [x]\n*a : y", unreadable(keyNotString)},
      {"a text name through an alias", "a: &n name\n*n : y", std::nullopt},
      {"too deep before the budget passes", "d: " + flowNesting(40) + "\nk: " + flowList(20'000),
       unreadable(kTooComplex)},
      {"an alias reaching too deep", "a: &a " + flowNesting(30) + "\nb: " + flowNesting(10).replace("x", "*a"),
       unreadable(kTooComplex)},
      {"an alias within the depth", "a: &a " + flowNesting(30) + "\nb: " + flowNesting(9).replace("x", "*a"),
       std::nullopt},
      {"a node that holds itself", "a: &a {b: *a}\nk: " + flowList(20'000), unreadable(kTooComplex)},
      {"a bad name before a node that holds itself", "1: x\na: &a [*a]", unreadable(keyNotString)},
      {"a long list at the top", flowList(20'000), unreadable(notMapping)},
      {"a null at the top", "~", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto result = parseMarkdownFrontmatter(split("---\n" + c.block + "\n---\n# A"));
    EXPECT_EQ(result.warning, c.warning) << c.name;
    EXPECT_EQ(result.bodyStartLine, c.warning ? 1 : int(split(c.block).size()) + 3) << c.name;
    if (c.warning) {
      EXPECT_TRUE(result.metadata.empty()) << c.name;
    }
  }
  // The budget's own edge as the converter reads the loaded tree.
  const auto exact = parseMarkdownFrontmatter(split("---\nk: " + flowList(9'998) + "\n---"));
  EXPECT_EQ(exact.metadata["k"].size(), 9'998u);
  const auto aliased =
      parseMarkdownFrontmatter(split("---\na: &a [1, 2, 3]\nb: 1\nc: 1\nk: " + flowList(2'498, "*a") + "\n---"));
  EXPECT_EQ(aliased.metadata["k"].size(), 2'498u);
  EXPECT_EQ(aliased.metadata["k"][2'497], Json::array({1, 2, 3}));
}

TEST(Frontmatter, ABlockPastTheBudgetIsRefusedBeforeTheRestIsRead) {
  // Once the nodes pass the budget the converter's answer is known: the
  // reader stops there, so what follows, a syntax error or a second
  // document, is never reached, and a block costs no more than its first
  // nodes whatever its length.
  const QString over = "k: " + flowList(127'000);
  for (const QString& block : {over, over + "\nbad: [", over + "\n--- second", "k: " + flowList(10'000) + "\n: ]"}) {
    const auto result = parseMarkdownFrontmatter(split("---\n" + block + "\n---\n# A"));
    EXPECT_EQ(result.warning, unreadable(kTooComplex)) << block.right(20).toStdString();
    EXPECT_EQ(result.bodyStartLine, 1);
    EXPECT_TRUE(result.metadata.empty());
  }
  // Within the budget the whole block is still read, its errors included.
  EXPECT_EQ(parseMarkdownFrontmatter(split("---\nk: " + flowList(9'000) + "\n--- second\n---")).warning,
            unreadable(QStringLiteral("YAML 앞부분은 문서 하나여야 합니다.")));
}

SourceDocument document(const QString& text, qint64 bodyStartLine = 1) {
  SourceDocumentOptions options;
  options.bodyStartLine = bodyStartLine;
  return SourceDocument(text, "d", "", "D", options);
}

TEST(HeadingOutline, StartsAfterFrontMatterAndSkipsFences) {
  EXPECT_EQ(markdown_document::markdownHeadings(document("---\ntitle: A\n---\n# A")),
            (std::vector<MarkdownHeading>{{"A", 4, 1}}));
  EXPECT_EQ(markdown_document::markdownHeadings(
                document("# **Bold** title\n```\n# not\n```\n## [[x/Link]] `c`\n~~~~\n# open fence")),
            (std::vector<MarkdownHeading>{{"Bold title", 1, 1}, {"Link c", 5, 2}}));

  // Unreadable YAML still ends at its closing line; an unclosed block hides nothing.
  EXPECT_EQ(markdown_document::detail::headingStartLine(document("---\n: [\n...\n# H")), 3);
  EXPECT_EQ(markdown_document::detail::headingStartLine(document("---\na: b\n# H")), 0);
  EXPECT_EQ(markdown_document::markdownHeadings(document("---\na: b\n# H")),
            (std::vector<MarkdownHeading>{{"H", 3, 1}}));
  // The document's own body line wins, clamped to its lines.
  EXPECT_EQ(markdown_document::detail::headingStartLine(document("a\nb\n# c", 3)), 2);
  EXPECT_EQ(markdown_document::detail::headingStartLine(document("a\n# b", 99)), 2);
  EXPECT_TRUE(markdown_document::markdownHeadings(document("")).empty());
}

TEST(HeadingOutline, ListsTheHeadingsTheViewShowsAfterFrontMatter) {
  // The view reads every line, front matter included, so a fence opened by a
  // YAML value runs on into the body there; the outline reads the body with
  // the same fence open, and lists exactly the headings the view shows after
  // the front matter.
  const QString documents[] = {
      "---\nsnippet: |\n  ```\n  code\n---\n# Heading\nbody",
      "---\na: |\n  ```\n---\n# Shown as code\n```\n# After the fence",
      "---\na: |\n  ~~~~\n...\n## x\n~~~\n# still code\n~~~~\n# Out",
      "---\ntitle: A\n---\n```\n# in code\n```\n# B",
      "\uFEFF---\r\nsnippet: |\r\n  ```js\r\n---\r\n# R&D %1 \u00a0\r\n```\r\n# 🙂 \u2028 end",
  };
  for (const QString& text : documents) {
    const SourceDocument source = document(text);
    const int start = markdown_document::detail::headingStartLine(source);
    std::vector<MarkdownHeading> shown;
    for (const auto& block : markdown_blocks::detail::parseMarkdownBlocks(source.lineIndex().toList())) {
      if (block.kind == markdown_blocks::MarkdownBlockKind::heading && block.start >= start)
        shown.push_back({markdown_inline::markdownVisibleText(*block.text), block.start + 1, block.level});
    }
    EXPECT_EQ(markdown_document::markdownHeadings(source), shown) << text.toStdString();
  }
  EXPECT_EQ(markdown_document::markdownHeadings(document("---\na: |\n  ```\n---\n# Shown as code\n```\n# After")),
            (std::vector<MarkdownHeading>{{"After", 7, 1}}));
}

}  // namespace
