#pragma once

#include <chrono>
#include <exception>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>

#include <QCoreApplication>
#include <QMargins>
#include <QDir>
#include <QEventLoop>
#include <QString>
#include <QTemporaryDir>
#include <QTimer>

#include <qcoro/qcorotask.h>

class QWidget;

class QScrollArea;

namespace test_support {

using namespace std::chrono_literals;

// Sets what every test program's environment holds before its tests run: the
// local runtimes the tests start get a minute, not five seconds, to announce
// themselves, as many start at once on a machine busy with the whole suite.
void prepareTestEnvironment();

// A folder that exists for the life of the object and is removed with it.
class TempFolder {
 public:
  TempFolder();
  [[nodiscard]] QString path() const { return dir_.path(); }
  [[nodiscard]] QString file(const QString& relative) const { return dir_.filePath(relative); }
  // Creates the subfolder (and its parents) and returns its path.
  QString makeFolder(const QString& relative) const;

 private:
  QTemporaryDir dir_;
};

// The prefix followed by the number: numbered("r", 12) is "r12". Written as
// `"r" + std::to_string(12)` in a loop, g++ 12 warns at -O3 of a memcpy that
// may overlap (-Wrestrict), which a Release build with warnings as errors stops at.
std::string numbered(std::string_view prefix, long long number);

// Runs the event loop until the condition holds or the time runs out; returns
// whether it holds. The default time is long: it is spent only when something
// fails, and the suite runs in parallel on machines busy with other work.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = 30s);

// Runs the event loop for a while, and for at least as many turns as an idle
// machine makes in that time, delivering whatever is queued.
void processEventsFor(std::chrono::milliseconds duration);

namespace detail {

template <typename T>
struct TaskOutcome {
  bool done = false;
  std::exception_ptr error;
  std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
};

template <typename T>
QCoro::Task<void> awaitInto(QCoro::Task<T> task, std::shared_ptr<TaskOutcome<T>> outcome) {
  try {
    if constexpr (std::is_void_v<T>) {
      co_await std::move(task);
      outcome->value = true;
    } else {
      outcome->value.emplace(co_await std::move(task));
    }
  } catch (...) {
    outcome->error = std::current_exception();
  }
  outcome->done = true;
}

}  // namespace detail

// Runs a task to completion on the event loop and returns its value or rethrows
// its exception. A task that is still running when the time runs out fails the
// call with std::runtime_error (the default time, as waitUntil's, is long).
template <typename T>
T runTask(QCoro::Task<T> task, std::chrono::milliseconds limit = 60s) {
  auto outcome = std::make_shared<detail::TaskOutcome<T>>();
  auto wrapper = detail::awaitInto<T>(std::move(task), outcome);
  if (!waitUntil([&] { return outcome->done; }, limit)) {
    throw std::runtime_error("the task did not finish in time");
  }
  if (outcome->error) {
    std::rethrow_exception(outcome->error);
  }
  if constexpr (!std::is_void_v<T>) {
    return std::move(*outcome->value);
  }
}

// Texts a fake vault or service handed to the app: the screen audit finds them
// on screen and puts hostile text in their place.
void noteServedText(const QString& text);
[[nodiscard]] QStringList servedTexts();

// A fake vault or service that holds calls until its test answers them says
// here how to fail them all at once, for as long as it lives: an audit that
// presses a control lets the screen settle as it would when no answer comes.
class HeldCalls {
 public:
  // `failAll` fails them and says how many it failed.
  explicit HeldCalls(std::function<int()> failAll);
  ~HeldCalls();
  HeldCalls(const HeldCalls&) = delete;
  HeldCalls& operator=(const HeldCalls&) = delete;

 private:
  friend int failHeldCalls();
  std::function<int()> failAll_;
};
// Fails every call a living fake holds, and says how many there were.
int failHeldCalls();

// Saves what the widget shows as screens/NAME.png in the build tree. Widget
// tests only: it lives in their support library, not in the core tests'.
QString saveScreenshot(QWidget* widget, const QString& name);

// Puts `content` in a column of `window` that scrolls up and down and follows
// the window's width, as the app's pages show their panels, `margins` from the
// window's edges. Widget tests only.
QScrollArea* inScrollingColumn(QWidget* window, QWidget* content, const QMargins& margins = {});

// The text a person sees in the widget's tooltip: Qt renders a tooltip that
// looks like HTML as rich text, anything else as it stands. Widget tests only.
[[nodiscard]] QString shownToolTip(const QWidget* widget);
// The same for a tooltip's text given elsewhere (an item's tooltip role).
[[nodiscard]] QString shownToolTip(const QString& tooltip);

}  // namespace test_support
