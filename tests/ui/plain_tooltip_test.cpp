// Tooltips holding outside text show it as it stands.
#include <QAction>
#include <QLabel>
#include <QTextDocument>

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

}  // namespace
