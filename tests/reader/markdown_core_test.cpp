// The reader's core over a line index (block records, inline marks, page
// states, search over the one text) against the list of line strings with
// owning blocks, on generated documents, the fuzz corpus and hostile input.
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include "markdown_core_agreement.h"
#include "markdown_mix.h"

namespace {

using markdown_core_agreement::compareDocument;

const QStringList kQueries{QStringLiteral("검토 의견"), QStringLiteral("item"), QStringLiteral("[["),
                           QStringLiteral("code"),      QStringLiteral("İ"),    QStringLiteral("|")};

QString mixOf(int lines) {
  return bench_support::markdownMix([lines](const QString&, int so) { return so < lines; });
}

TEST(SourceLines, BreaksLinesAsTheSplitDoes) {
  const QString cases[] = {
      QString(),
      QStringLiteral("no line feed"),
      QStringLiteral("\n"),
      QStringLiteral("\n\n\n"),
      QStringLiteral("a\r\nb\r\n"),
      QStringLiteral("a\rb\r\rc"),
      QStringLiteral("a\r\n\rb\n\r\nc\r"),
      QStringLiteral("\r\n"),
      QStringLiteral("trailing\n"),
      QStringLiteral("유니코드\u2028는 줄바꿈이 아님\n끝"),
  };
  for (const QString& text : cases) {
    // Eight-byte positions, as a text too long for four-byte ones keeps.
    for (const SourceLines& index : {SourceLines(text), SourceLines(text, 0)}) {
      EXPECT_EQ(index.toList(), event_archive::detail::splitLines(text)) << text.toStdString();
      for (int i = 0; i < index.size(); ++i)
        EXPECT_EQ(QStringView(text).sliced(index.offset(i), index[i].size()), index[i]);
    }
  }
  const SourceLines index(QStringLiteral("a\nb\nc\nd"));
  EXPECT_EQ(index.mid(1, 2), QStringList({"b", "c"}));
  EXPECT_EQ(index.mid(3, 10), QStringList({"d"}));
  EXPECT_EQ(index.mid(9, 1), QStringList());
}

// The index reads several code units at a time: breaks on either side of
// every such boundary, and a CR LF split across one, break as the split does.
TEST(SourceLines, BreaksAtEveryPositionAsTheSplitDoes) {
  const QString breaks[] = {QStringLiteral("\n"), QStringLiteral("\r"), QStringLiteral("\r\n"), QStringLiteral("\n\r"),
                            QStringLiteral("\r\r\n")};
  std::vector<QString> texts;
  for (int lead = 0; lead < 20; ++lead) {
    for (const QString& first : breaks) {
      for (const QString& second : breaks)
        texts.push_back(QString(lead, u'x') + first + QString(lead % 9, u'줄') + second + QStringLiteral("끝"));
    }
  }
  // Seeded, so a failure repeats.
  QRandomGenerator random(32);
  const char16_t units[] = {u'a', u'\n', u'\r', u'가'};
  QString mixed;
  for (int i = 0; i < 4'000; ++i)
    mixed += QChar(units[random.bounded(4)]);
  texts.push_back(mixed);
  for (const QString& text : texts) {
    for (const SourceLines& index : {SourceLines(text), SourceLines(text, 0)}) {
      ASSERT_EQ(index.toList(), event_archive::detail::splitLines(text))
          << QString(text).replace(u'\r', u'R').replace(u'\n', u'N').toStdString();
      for (int i = 0; i < index.size(); ++i)
        ASSERT_EQ(QStringView(text).sliced(index.offset(i), index[i].size()), index[i]);
    }
  }
}

TEST(MarkdownCore, AgreesOnGeneratedDocuments) {
  EXPECT_EQ(compareDocument(mixOf(2'000), 37, kQueries), "");
  // A page size of one checks the state at every line.
  EXPECT_EQ(compareDocument(mixOf(300), 1, kQueries), "");
  // The same with CR LF and with lone CR line breaks.
  QString crlf = mixOf(400);
  crlf.replace(u'\n', QStringLiteral("\r\n"));
  EXPECT_EQ(compareDocument(crlf, 11, kQueries), "");
  QString cr = mixOf(400);
  cr.replace(u'\n', u'\r');
  EXPECT_EQ(compareDocument(cr, 11, kQueries), "");
}

TEST(MarkdownCore, AgreesOnTheFuzzCorpus) {
  const QDir corpus(QStringLiteral(KORVID_FUZZ_CORPUS));
  const QStringList files = corpus.entryList(QDir::Files, QDir::Name);
  ASSERT_FALSE(files.isEmpty());
  for (const QString& name : files) {
    QFile file(corpus.filePath(name));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    QStringList queries = kQueries;
    if (!text.isEmpty())
      queries.append(text.left(6));
    EXPECT_EQ(compareDocument(text, 3, queries), "") << name.toStdString();
  }
}

// Lines built to trip a scanner that is not linear: the whole test would not
// finish if one were quadratic.
TEST(MarkdownCore, AgreesOnHostileLines) {
  constexpr int kMillion = 1'000'000;
  const QString longLine = QStringLiteral("ab [[c]] `d` **e** ").repeated(10 * 1024 * 1024 / 2 / 19);
  const QString documents[] = {
      longLine,
      QString(kMillion, u'['),
      QString(kMillion, u'`'),
      QStringLiteral("- ") + QString(kMillion, u'[') + u'\n' + QString(kMillion, u'`'),
      QStringLiteral("| ") + QString(kMillion, u'[') + QStringLiteral(" |\n|---|\n"),
  };
  for (const QString& text : documents)
    EXPECT_EQ(compareDocument(text, 1, {QStringLiteral("[["), QStringLiteral("`d`")}), "") << text.size();
}

// Documents that keep something open across many pages: a fence, a table
// or list items. Every page's state must be what the walks from line 1 find.
TEST(MarkdownCore, PageStatesAgreeOnShapesThatStayOpen) {
  struct Shape {
    const char* name;
    std::function<QString(int)> make;
  };
  const std::vector<Shape> shapes{
      {"long fence, then line feeds", [](int n) { return QString(n, u'`') + QString(n, u'\n'); }},
      {"long tilde fence, then text", [](int n) { return QString(n, u'~') + QStringLiteral("\nx").repeated(n); }},
      {"long list item, then continuations",
       [](int n) { return QStringLiteral("- ") + QString(n, u'a') + QStringLiteral("\n  b").repeated(n); }},
      {"long list item, then blank lines",
       [](int n) { return QStringLiteral("1. [x] ") + QString(n, u'a') + QString(n, u'\n'); }},
      {"wide table header, then rows",
       [](int n) {
         return QStringLiteral("|") + QStringLiteral(" h |").repeated(n) + QStringLiteral("\n|---|\n") +
                QStringLiteral("| r |\n").repeated(n);
       }},
      {"long separator, then rows",
       [](int n) {
         return QStringLiteral("| h |\n|") + QString(n, u'-') + QStringLiteral("|\n") +
                QStringLiteral("| r |\n").repeated(n);
       }},
      {"deep quotes", [](int n) { return QString(n, u'>') + QStringLiteral(" q\n").repeated(n); }},
      {"deep list",
       [](int n) {
         QString text;
         for (int depth = 0; depth < n; ++depth)
           text += QString(2 * depth, u' ') + QStringLiteral("- d\n");
         return text + QString(n, u'\n');
       }},
      {"deep list with tabs",
       [](int n) {
         QString text;
         for (int depth = 0; depth < n; ++depth)
           text += QString(depth, u'\t') + QStringLiteral("* t\n");
         return text + QStringLiteral("\tx\n").repeated(n);
       }},
      {"list items that close and open at every page",
       [](int n) {
         QString text = QStringLiteral("- a\n  - b\n");
         for (int i = 0; i < n; ++i)
           text += i % 2 == 0 ? QStringLiteral("    - c\n") : QStringLiteral("  d\n");
         return text;
       }},
      {"many angle brackets and backslashes",
       [](int n) { return QString(n, u'<') + u'\n' + QString(n, u'\\') + QStringLiteral("\n<\\").repeated(n); }},
      {"fence inside a list, then a table",
       [](int n) {
         return QStringLiteral("- a\n  ```\n") + QStringLiteral("  x\n").repeated(n) +
                QStringLiteral("  ```\n| a |\n|:-:|\n") + QStringLiteral("| b |\n").repeated(n);
       }},
  };
  for (const Shape& shape : shapes) {
    for (int n : {1, 2, 5, 17, 60}) {
      for (int pageSize : {1, 3, 7})
        EXPECT_EQ(compareDocument(shape.make(n), pageSize, {}), "") << shape.name << " n=" << n << " page " << pageSize;
    }
  }
}

TEST(MarkdownCore, PageStatesShareWhatStaysOpen) {
  // A fence and a list item open over every page: each page carries them.
  const QString fence = QString(50, u'`');
  const SourceLines fenced(fence + QString(20, u'\n'));
  const auto fenceStates = markdown_blocks::markdownPageStates(fenced, 4);
  ASSERT_EQ(fenceStates.size(), 5u);
  EXPECT_EQ(fenceStates[0].initialFence, std::nullopt);
  for (size_t page = 1; page < fenceStates.size(); ++page)
    EXPECT_EQ(fenceStates[page].initialFence, fence) << page;

  const SourceLines listed(QStringLiteral("- [ ] item\n    2) inner") + QStringLiteral("\n        more").repeated(18));
  const auto listStates = markdown_blocks::markdownPageStates(listed, 5);
  ASSERT_EQ(listStates.size(), 4u);
  markdown_blocks::MarkdownListItem outer{0, 2, QStringLiteral("-"), QStringLiteral("item"), false};
  markdown_blocks::MarkdownListItem inner{4, 7, QStringLiteral("2)"), QStringLiteral("inner"), std::nullopt};
  const std::vector<markdown_blocks::MarkdownListItem> open{outer, inner};
  for (size_t page = 1; page < listStates.size(); ++page)
    EXPECT_EQ(listStates[page].initialListItems, open) << page;
}

TEST(MarkdownCore, PageStatesCarryWhatIsOpen) {
  const QString text = QStringLiteral("- a\n  - b\n```\ncode\n| x |\n|---|\n| 1 |\n| 2 |\n");
  const SourceLines index(text);
  const auto states = markdown_blocks::markdownPageStates(index, 2);
  ASSERT_EQ(states.size(), 4u);
  EXPECT_EQ(states[0].initialListItems.size(), 0u);
  EXPECT_EQ(states[1].initialListItems.size(), 2u);
  EXPECT_EQ(states[1].initialFence, std::nullopt);
  EXPECT_EQ(states[2].initialFence, QStringLiteral("```"));
  // The fence never closes, so the table rows below it are code.
  EXPECT_EQ(states[3].initialFence, QStringLiteral("```"));
  EXPECT_EQ(states[3].initialTableHeader, QStringLiteral("| x |"));
}

}  // namespace
