// Tooltips holding outside text show it as it stands.
#include <QAccessible>
#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <QTextDocument>
#include <QToolButton>

#include <gtest/gtest.h>

#include "app/ui/plain_tooltip.h"
#include "qt_printers.h"

namespace {

// What a reader sees of a tooltip: Qt renders one that looks like HTML.
QString seen(const QString& tooltip) {
  if (!Qt::mightBeRichText(tooltip)) {
    return tooltip;
  }
  QTextDocument document;
  document.setHtml(tooltip);
  return document.toPlainText();
}

TEST(PlainToolTip, ShowsEveryTextAsItStands) {
  for (const char* text :
       {"내 보관함", "<b>보관함</b>을 저장하지 못했습니다.", "a < b & c > d", "<i>기울임</i>", "&amp; 그대로", ""}) {
    QLabel label;
    QAction action(nullptr);
    setPlainToolTip(&label, QString::fromUtf8(text));
    setPlainToolTip(&action, QString::fromUtf8(text));
    EXPECT_EQ(seen(label.toolTip()), QString::fromUtf8(text)) << text;
    EXPECT_EQ(seen(action.toolTip()), QString::fromUtf8(text)) << text;
  }
  // A text that cannot be taken for HTML is kept exactly.
  QLabel label;
  setPlainToolTip(&label, QStringLiteral("기록 색인"));
  EXPECT_EQ(label.toolTip(), QStringLiteral("기록 색인"));
}

QString spokenName(QWidget* widget) {
  QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
  return accessible == nullptr ? QString() : accessible->text(QAccessible::Name);
}

// A button that shows only an icon is named by its tooltip for whoever cannot
// see the icon; a button's own words or a name given to it stay its name.
TEST(PlainToolTip, NamesAnIconButtonThatHasNoWordsOfItsOwn) {
  QWidget window;
  auto* icon = new QToolButton(&window);
  setPlainToolTip(icon, QStringLiteral("초안 버리기"));
  EXPECT_EQ(spokenName(icon), QStringLiteral("초안 버리기"));
  // The name follows a tooltip that changes with the button's state.
  setPlainToolTip(icon, QStringLiteral("<b>다크 모드</b>로 전환"));
  EXPECT_EQ(spokenName(icon), QStringLiteral("<b>다크 모드</b>로 전환"));

  auto* worded = new QPushButton(QStringLiteral("저장"), &window);
  setPlainToolTip(worded, QStringLiteral("기록을 저장합니다"));
  EXPECT_EQ(spokenName(worded), QStringLiteral("저장"));

  auto* named = new QToolButton(&window);
  named->setAccessibleName(QStringLiteral("닫기"));
  setPlainToolTip(named, QStringLiteral("창 닫기"));
  EXPECT_EQ(spokenName(named), QStringLiteral("닫기"));

  auto* label = new QLabel(QStringLiteral("기록"), &window);
  setPlainToolTip(label, QStringLiteral("기록 전체 제목"));
  EXPECT_TRUE(label->accessibleName().isEmpty()) << "a label is no button";
}

}  // namespace
