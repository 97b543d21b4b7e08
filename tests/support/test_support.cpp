#include "test_support.h"

#include <algorithm>
#include <vector>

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

namespace {

std::vector<HeldCalls*>& heldCalls() {
  static std::vector<HeldCalls*> all;
  return all;
}

}  // namespace

HeldCalls::HeldCalls(std::function<int()> failAll) : failAll_(std::move(failAll)) { heldCalls().push_back(this); }

HeldCalls::~HeldCalls() { std::erase(heldCalls(), this); }

int failHeldCalls() {
  // A failure may make a fake or end one: the list is read afresh each time.
  int failed = 0;
  for (std::size_t i = 0; i < heldCalls().size(); ++i) {
    failed += heldCalls()[i]->failAll_();
  }
  return failed;
}

void prepareTestEnvironment() {
  if (qEnvironmentVariableIsEmpty("KORVID_RUNTIME_READY_MS")) {
    qputenv("KORVID_RUNTIME_READY_MS", "60000");
  }
}

void processEventsFor(std::chrono::milliseconds duration) {
  // As many turns of the loop as an idle machine makes in that time, each at
  // most 5 ms long, however long a machine busy with other work takes for them:
  // what the app leaves to later turns (layouts, queued calls, zero timers) is
  // done by the end as it would be on an idle machine.
  const qint64 turns = std::max<qint64>(1, duration.count() / 5);
  QElapsedTimer clock;
  clock.start();
  for (qint64 turn = 0; turn < turns || clock.elapsed() < duration.count(); ++turn) {
    QEventLoop loop;
    QTimer::singleShot(std::clamp<qint64>(duration.count() - clock.elapsed(), 0, 5), &loop, &QEventLoop::quit);
    loop.exec();
  }
}

}  // namespace test_support
