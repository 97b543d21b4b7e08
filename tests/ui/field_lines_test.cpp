#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include "app/ui/app_design.h"
#include "app/ui/exact_text.h"
#include "app/ui/field_lines.h"
#include "qt_printers.h"
#include "test_support.h"
#include "user_input.h"

namespace {

// The lines the field lays its text out in, wrapped at its width.
int laidOutLines(const QPlainTextEdit* field) {
  int lines = 0;
  for (QTextBlock block = field->document()->firstBlock(); block.isValid(); block = block.next()) {
    lines += block.layout() != nullptr ? block.layout()->lineCount() : 0;
  }
  return lines;
}

// The block the field shows at its top.
int topBlock(const QPlainTextEdit* field) { return field->cursorForPosition(QPoint(4, 4)).blockNumber(); }

// A fitted field shows every line of a text that has no more than its most
// lines, so it has nothing to scroll and the wheel leaves its first line in
// place; a text of more lines scrolls. In the theme's padding and border, in
// either brightness.
TEST(FieldLines, AFieldScrollsOnlyWhenItsTextHasMoreLinesThanItShows) {
  const struct {
    const char* name;
    QString text;
    bool scrolls;
  } cases[] = {
      {"one line", QStringLiteral("a"), false},
      {"three lines", QStringLiteral("a\nb\nc"), false},
      {"line separator and CR LF", QStringLiteral("a\u2028b\r\nc"), false},
      {"CR LF lines", QStringLiteral("a\r\nb\r\nc"), false},
      {"seven lines, emoji and a no-break space", QStringLiteral("1\n\U0001F600\n3\u00A03\n4\n5\n6\n7"), false},
      {"eight lines", QStringLiteral("1\n2\n3\n4\n5\n6\n7\n8"), false},
      {"nine lines", QStringLiteral("1\n2\n3\n4\n5\n6\n7\n8\n9"), true},
      {"a 300-character word", QString(300, u'가'), true},
  };
  for (const Brightness brightness : {Brightness::Light, Brightness::Dark}) {
    QWidget host;
    AppDesign::install(&host, AppDesign::theme(brightness));
    auto* layout = new QVBoxLayout(&host);
    auto* field = new QPlainTextEdit(&host);
    field_lines::fit(field, 3, 8);
    layout->addWidget(field);
    layout->addStretch();
    host.resize(320, 700);
    host.show();
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << c.name << (brightness == Brightness::Dark ? ", dark" : ", light"));
      exact_text::fill(field, c.text);
      test_support::processEventsFor(std::chrono::milliseconds(10));
      const int lines = laidOutLines(field);
      ASSERT_EQ(lines > 8, c.scrolls) << lines << " lines laid out";
      QScrollBar* bar = field->verticalScrollBar();
      if (!c.scrolls) {
        EXPECT_EQ(bar->maximum(), 0) << "a field of " << field->height() << " px";
        test_support::rollWheel(field->viewport(), -2);
        test_support::processEventsFor(std::chrono::milliseconds(10));
        EXPECT_EQ(topBlock(field), 0) << "the wheel hid the first line";
      } else {
        EXPECT_GT(bar->maximum(), 0);
      }
    }
    AppDesign::install(nullptr, AppDesign::theme());
  }
}

}  // namespace
