// The kit's wrapping label with texts that a careless layout cuts: one word
// wider than the line, words joined by no-break spaces, CR LF, line
// separators, emoji, "&", "%1" and a leading U+FEFF.
#include <algorithm>
#include <cmath>
#include <vector>

#include <QApplication>
#include <QClipboard>
#include <QFontMetricsF>
#include <QImage>
#include <QRegularExpression>
#include <QKeySequence>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "app/ui/app_design.h"
#include "app/ui/text_label.h"
#include "qt_printers.h"
#include "test_support.h"

namespace {

const QString kWord(300, u'a');

struct Case {
  const char* name;
  QString text;
};

const std::vector<Case>& hostile() {
  static const std::vector<Case> all = {
      {"one 300-character word", kWord},
      {"a long word among short ones", QStringLiteral("제목 ") + kWord + QStringLiteral(" 끝")},
      {"words joined by no-break spaces",
       QStringList(40, QStringLiteral("보관함")).join(QChar(0x00A0)) + QStringLiteral(" 이름")},
      {"CR LF", QStringLiteral("첫 줄\r\n") + kWord + QStringLiteral("\r\n셋째 줄")},
      {"a line separator", kWord + QStringLiteral("\u2028둘째 줄")},
      {"emoji inside a long word", QString(100, u'b') + QStringLiteral("\U0001F600\U0001F600") + QString(100, u'c')},
      {"an ampersand and a placeholder", QStringLiteral("R&D %1 ") + kWord},
      {"a leading U+FEFF", QStringLiteral("\uFEFF") + kWord},
  };
  return all;
}

// The width of the text's widest run that no space or line end breaks.
qreal widestWord(const QString& text, const QFontMetricsF& metrics) {
  qreal widest = 0;
  for (const QString& word : text.split(QRegularExpression(QStringLiteral("[ \r\n\u2028]")))) {
    widest = std::max(widest, metrics.horizontalAdvance(word));
  }
  return widest;
}

// Without its spaces and line ends: what every painted line together must hold.
QString ink(QString text) {
  text.removeIf([](QChar c) { return c.isSpace(); });
  return text;
}

// The lowest row a pixel of the label's text is painted in, or -1.
int lowestInk(const QImage& image) {
  for (int y = image.height() - 1; y >= 0; --y) {
    for (int x = 0; x < image.width(); ++x) {
      if (qAlpha(image.pixel(x, y)) > 0) {
        return y;
      }
    }
  }
  return -1;
}

// The colour of the label's most solid text pixel.
QRgb inkColour(const QImage& image) {
  QRgb best = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (qAlpha(image.pixel(x, y)) > qAlpha(best)) {
        best = image.pixel(x, y);
      }
    }
  }
  return best;
}

class TextLabelTest : public ::testing::TestWithParam<Brightness> {
 protected:
  void SetUp() override {
    AppDesign::install(&root, AppDesign::theme(GetParam()));
    root.resize(800, 600);
    root.show();
    QCoreApplication::processEvents();
  }
  void TearDown() override { AppDesign::install(nullptr, AppDesign::theme()); }

  // The label as its parent shows it, `width` wide and as tall as `height`.
  static QImage shown(QLabel* label, int width, int height) {
    label->setGeometry(0, 0, width, height);
    label->show();
    return label->grab().toImage().convertToFormat(QImage::Format_ARGB32);
  }

  QWidget root;
};

TEST_P(TextLabelTest, BreaksAWordWiderThanItsLineAndShowsEveryPartOfItAtItsHeight) {
  for (const bool selectable : {false, true}) {
    for (const Case& c : hostile()) {
      auto* label = new TextLabel(c.text, &root);
      label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
      if (selectable) {
        label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
      }
      const std::string what = std::string(c.name) + (selectable ? ", selectable" : "");
      EXPECT_EQ(label->text(), c.text) << what;
      // A long word does not make the label ask for its width: it asks for
      // QLabel's own line of about 80 characters of its type (1,120 px in the
      // theme's Korean face), narrower than the word.
      const QFontMetricsF metrics(label->font());
      EXPECT_LE(label->minimumSizeHint().width(), 200) << what;
      EXPECT_LE(label->sizeHint().width(), 80 * label->fontMetrics().averageCharWidth()) << what;
      EXPECT_LT(label->sizeHint().width(), widestWord(c.text, metrics)) << what;
      for (const int width : {120, 333, 700}) {
        const QStringList lines = label->shownLines(width);
        for (const QString& line : lines) {
          EXPECT_LE(metrics.horizontalAdvance(line), width + 1)
              << what << " at " << width << ": " << line.toStdString();
        }
        EXPECT_EQ(ink(lines.join(QString())), ink(c.text)) << what << " at " << width;
        // Laid out at its height for the width, the label shows its last
        // line and nothing below it: taller, the text paints no lower.
        const int height = label->heightForWidth(width);
        EXPECT_GE(height, static_cast<int>(std::floor(metrics.height() * static_cast<qreal>(lines.size()))))
            << what << " at " << width;
        const int lowest = lowestInk(shown(label, width, height + 4 * metrics.lineSpacing()));
        EXPECT_LT(lowest, height) << what << " at " << width;
        EXPECT_GT(lowest, height - 2 * metrics.lineSpacing()) << what << " at " << width;
      }
      delete label;
    }
  }
}

TEST_P(TextLabelTest, PaintsAndMeasuresAsQLabelWhenEveryWordFits) {
  const QString texts[] = {
      QStringLiteral("두\u00A0칸 사이에 놓인 짧은 말들이 한 줄을 넘겨 이어집니다"),
      QStringLiteral("첫 줄\r\n둘째 줄\u2028셋째 줄"),
      QStringLiteral("\uFEFFR&D 계획 %1 완료 \U0001F600 앞뒤 \U0001F600"),
  };
  for (const bool selectable : {false, true}) {
    for (const bool enabled : {true, false}) {
      for (const QString& text : texts) {
        QLabel own(text, &root);
        own.setTextFormat(Qt::PlainText);
        own.setWordWrap(true);
        TextLabel kit(text, &root);
        for (QLabel* label : {&own, static_cast<QLabel*>(&kit)}) {
          label->setEnabled(enabled);
          label->setMargin(3);
          label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
          if (selectable) {
            label->setTextInteractionFlags(Qt::TextSelectableByMouse);
          }
        }
        EXPECT_EQ(kit.sizeHint(), own.sizeHint()) << text.toStdString();
        EXPECT_EQ(kit.minimumSizeHint(), own.minimumSizeHint()) << text.toStdString();
        for (const int width : {150, 260, 520}) {
          EXPECT_EQ(kit.heightForWidth(width), own.heightForWidth(width)) << text.toStdString() << " at " << width;
          const int height = own.heightForWidth(width) + 10;
          EXPECT_EQ(shown(&kit, width, height), shown(&own, width, height)) << text.toStdString() << " at " << width;
        }
      }
    }
  }
}

TEST_P(TextLabelTest, ABrokenWordPaintsInTheColoursOfQLabelsText) {
  for (const bool enabled : {true, false}) {
    QLabel own(QStringLiteral("aaaa"), &root);
    own.setTextFormat(Qt::PlainText);
    TextLabel kit(kWord, &root);
    own.setEnabled(enabled);
    kit.setEnabled(enabled);
    EXPECT_EQ(inkColour(shown(&kit, 200, kit.heightForWidth(200))), inkColour(shown(&own, 200, 40)))
        << (enabled ? "enabled" : "disabled");
  }
}

TEST_P(TextLabelTest, InALayoutAt700PxAsksForNoMoreAndShowsEveryLine) {
  QWidget window;
  AppDesign::install(&window, AppDesign::theme(GetParam()));
  auto* layout = new QVBoxLayout(&window);
  std::vector<QLabel*> labels;
  for (const Case& c : hostile()) {
    labels.push_back(plainLabel(c.text, &window));
    layout->addWidget(labels.back());
  }
  window.resize(700, 1200);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  QCoreApplication::processEvents();
  EXPECT_LE(layout->totalMinimumSize().width(), 700);
  EXPECT_EQ(window.width(), 700);
  for (QLabel* label : labels) {
    ASSERT_NE(qobject_cast<TextLabel*>(label), nullptr);
    EXPECT_LE(label->geometry().right(), window.width()) << label->text().toStdString();
    EXPECT_GE(label->height(), label->heightForWidth(label->width())) << label->text().toStdString();
  }
}

TEST_P(TextLabelTest, ASelectableBrokenWordIsSelectedAndCopiedWhole) {
  auto* label = new TextLabel(QStringLiteral("제목 ") + kWord, &root);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  label->setFocusPolicy(Qt::StrongFocus);
  label->setGeometry(0, 0, 240, label->heightForWidth(240));
  label->show();
  root.activateWindow();
  label->setFocus();
  ASSERT_TRUE(test_support::waitUntil([&] { return QApplication::focusWidget() == label; }));
  QTest::keySequence(QApplication::focusWidget(), QKeySequence::SelectAll);
  EXPECT_EQ(label->selectedText(), label->text());
  QApplication::clipboard()->clear();
  QTest::keySequence(QApplication::focusWidget(), QKeySequence::Copy);
  EXPECT_EQ(QApplication::clipboard()->text(), label->text());
  // A drag from the first line's start to the last line's end picks out the
  // broken word's end too.
  label->setSelection(0, 0);
  const QPoint end(label->width() - 2, label->height() - 2);
  QTest::mousePress(label, Qt::LeftButton, Qt::NoModifier, QPoint(1, 1));
  QTest::mouseMove(label, end);
  QTest::mouseRelease(label, Qt::LeftButton, Qt::NoModifier, end);
  EXPECT_TRUE(label->selectedText().endsWith(QStringLiteral("aaaa"))) << label->selectedText().toStdString();
  EXPECT_GT(label->selectedText().size(), 280);
}

INSTANTIATE_TEST_SUITE_P(BothThemes, TextLabelTest, ::testing::Values(Brightness::Light, Brightness::Dark),
                         [](const ::testing::TestParamInfo<Brightness>& info) {
                           return info.param == Brightness::Light ? std::string("Light") : std::string("Dark");
                         });

}  // namespace
