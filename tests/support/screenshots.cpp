#include "test_support.h"

#include <QDir>
#include <QPixmap>
#include <QTextDocument>
#include <QWidget>

namespace test_support {

QString saveScreenshot(QWidget* widget, const QString& name) {
  const QString folder = QStringLiteral(KORVID_SCREENS_DIR);
  QDir().mkpath(folder);
  const QString path = QDir(folder).filePath(name + QStringLiteral(".png"));
  if (!widget->grab().save(path, "PNG")) {
    throw std::runtime_error("cannot save the screenshot");
  }
  return path;
}

QString shownToolTip(const QWidget* widget) {
  const QString tooltip = widget->toolTip();
  if (!Qt::mightBeRichText(tooltip)) {
    return tooltip;
  }
  QTextDocument document;
  document.setHtml(tooltip);
  return document.toPlainText();
}

}  // namespace test_support
