#include "test_support.h"

#include <QElapsedTimer>
#include <QPixmap>
#include <QTextDocument>
#include <QWidget>

namespace test_support {

TempFolder::TempFolder() {
  if (!dir_.isValid()) {
    throw std::runtime_error("cannot create a temporary folder");
  }
}

QString TempFolder::makeFolder(const QString& relative) const {
  const QString path = dir_.filePath(relative);
  if (!QDir().mkpath(path)) {
    throw std::runtime_error("cannot create a folder in the temporary folder");
  }
  return path;
}

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  QElapsedTimer clock;
  clock.start();
  while (!condition()) {
    const auto left = limit.count() - clock.elapsed();
    if (left <= 0) {
      return false;
    }
    // Wakes for any event, and at least every few milliseconds to look again.
    QEventLoop loop;
    QTimer::singleShot(std::min<qint64>(left, 5), &loop, &QEventLoop::quit);
    loop.exec();
  }
  return true;
}

void processEventsFor(std::chrono::milliseconds duration) {
  QElapsedTimer clock;
  clock.start();
  (void)waitUntil([&] { return clock.elapsed() >= duration.count(); }, duration + 1s);
}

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
