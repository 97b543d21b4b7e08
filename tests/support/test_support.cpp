#include "test_support.h"

#include <QElapsedTimer>
#include <QSet>
#include <QStringList>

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

std::string numbered(std::string_view prefix, long long number) {
  std::string text(prefix);
  text += std::to_string(number);
  return text;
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

namespace {

// A large generated vault serves many texts; the first ones are plenty.
constexpr qsizetype kMostServed = 5000;

struct Served {
  QStringList texts;
  QSet<QString> known;
};

Served& served() {
  static Served all;
  return all;
}

}  // namespace

void noteServedText(const QString& text) {
  Served& all = served();
  if (text.size() < 2 || all.texts.size() >= kMostServed || all.known.contains(text)) {
    return;
  }
  all.known.insert(text);
  all.texts.append(text);
}

QStringList servedTexts() { return served().texts; }

void prepareTestEnvironment() {
  if (qEnvironmentVariableIsEmpty("KORVID_RUNTIME_READY_MS")) {
    qputenv("KORVID_RUNTIME_READY_MS", "60000");
  }
}

void processEventsFor(std::chrono::milliseconds duration) {
  QElapsedTimer clock;
  clock.start();
  (void)waitUntil([&] { return clock.elapsed() >= duration.count(); }, duration + 1s);
}

}  // namespace test_support
