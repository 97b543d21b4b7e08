#include "app/access/state/diary_state_store.h"

#include <coroutine>
#include <functional>
#include <utility>

#include <QCoreApplication>
#include <QMetaObject>

#include "platform/utf8.h"
#include "app/common/errors.h"
#include "app/common/json_checks.h"
#include "app/access/local/diary_api.h"

namespace {

const char* const kFormat = "quillon-diary-state-v1";
const QString kUnreadable = QStringLiteral("저장된 탐색·초안 상태를 읽을 수 없습니다.");

// The latest load or save queued for one file key, and the work queued right
// after it, which waits for it to end.
struct PendingWork {
  bool finished = false;
  std::coroutine_handle<> next;
};

// Per file key, the latest pending work of the whole process, shared by all
// stores. An entry leaves when its work ends and nothing newer replaced it.
std::map<QString, std::shared_ptr<PendingWork>>& writes() {
  static std::map<QString, std::shared_ptr<PendingWork>> chain;
  return chain;
}

// Suspends until the earlier work has ended, however it ended.
struct AfterEarlierWork {
  std::shared_ptr<PendingWork> earlier;

  bool await_ready() const noexcept { return !earlier || earlier->finished; }
  void await_suspend(std::coroutine_handle<> waiter) noexcept { earlier->next = waiter; }
  void await_resume() const noexcept {}
};

// Ends a queued work on every path and lets the next one run from the event
// loop, not from inside this one's unwinding.
struct WorkEnd {
  QString key;
  std::shared_ptr<PendingWork> work;

  WorkEnd(QString k, std::shared_ptr<PendingWork> w) : key(std::move(k)), work(std::move(w)) {}
  WorkEnd(const WorkEnd&) = delete;
  WorkEnd& operator=(const WorkEnd&) = delete;
  ~WorkEnd() {
    work->finished = true;
    auto& chain = writes();
    if (const auto it = chain.find(key); it != chain.end() && it->second == work) {
      chain.erase(it);
    }
    if (const auto next = std::exchange(work->next, {})) {
      QMetaObject::invokeMethod(
          QCoreApplication::instance(), [next] { next.resume(); }, Qt::QueuedConnection);
    }
  }
};

// Queues work behind the key's pending work. Registers at the call (tasks start
// at once), so work runs in call order.
template <typename T>
QCoro::Task<T> queued(QString key, std::function<QCoro::Task<T>()> work) {
  auto& chain = writes();
  std::shared_ptr<PendingWork> earlier;
  if (const auto it = chain.find(key); it != chain.end()) {
    earlier = it->second;
  }
  auto mine = std::make_shared<PendingWork>();
  chain[key] = mine;
  const WorkEnd end(key, mine);
  // Named: g++ 12 may destroy an aggregate temporary of a co_await expression
  // twice.
  AfterEarlierWork turn{std::move(earlier)};
  co_await turn;
  co_return co_await work();
}

}  // namespace

DiaryStateStore::DiaryStateStore() : DiaryStateStore(DiaryStateTools::ofRunningProgram()) {}

DiaryStateStore::DiaryStateStore(DiaryStateTools tools)
    : memory_(std::make_shared<Memory>(Memory{std::move(tools), {}})) {}

QCoro::Task<std::optional<Json>> DiaryStateStore::load(QString scope) {
  const QString key = diary_state_store::detail::key(scope);
  std::function<QCoro::Task<std::optional<Json>>()> work = [memory = memory_, key, scope] {
    return loadNow(memory, key, scope);
  };
  co_return co_await queued<std::optional<Json>>(key, std::move(work));
}

QCoro::Task<void> DiaryStateStore::save(QString scope, Json state) {
  if (!state.is_object()) {
    throw ArgumentError(QStringLiteral("state"), QStringLiteral("Must be a JSON object."),
                        json::toQString(state.dump()));
  }
  const QString key = diary_state_store::detail::key(scope);
  // The text is made now, so that later changes to the caller's data never
  // reach the file.
  Json envelope = Json::object();
  envelope["format"] = kFormat;
  envelope["scope"] = scope.toStdString();
  envelope["state"] = std::move(state);
  // The writer would store NaN and infinities as null, a value nobody gave,
  // and a load would refuse a file nested deeper than the reader reads: the
  // envelope holds the state one level down.
  if (!json::isWritable(envelope)) {
    throw DiaryApiException(QStringLiteral("invalid_input"), QStringLiteral("잘못된 일기 요청입니다."));
  }
  const QByteArray text = json::compactUtf8(envelope);
  std::function<QCoro::Task<void>()> work = [memory = memory_, key, text] { return saveNow(memory, key, text); };
  co_await queued<void>(key, std::move(work));
}

QCoro::Task<std::optional<Json>> DiaryStateStore::loadNow(std::shared_ptr<Memory> memory, QString key, QString scope) {
  const std::optional<QByteArray> text = diary_state_io::readDiaryState(key);
  // Remembered before the content is checked: a refused file is still the base
  // that the next save replaces.
  memory->digests[key] = text ? std::optional<QByteArray>(diary_state_io::digestOf(*text)) : std::nullopt;
  if (!text) {
    co_return std::nullopt;
  }
  // Bytes that are not text at all: the store's own words, never the
  // reader's account of a byte the user never wrote.
  if (!platform::isValidUtf8(*text)) {
    throw FormatError(kUnreadable);
  }
  const Json value = json::parse(QByteArrayView(*text));
  if (!value.is_object()) {
    throw FormatError(kUnreadable);
  }
  const auto format = value.find("format");
  const auto storedScope = value.find("scope");
  const auto state = value.find("state");
  const bool matches = format != value.end() && format->is_string() &&
                       format->get_ref<const std::string&>() == kFormat && storedScope != value.end() &&
                       storedScope->is_string() && storedScope->get_ref<const std::string&>() == scope.toStdString() &&
                       state != value.end() && state->is_object();
  if (!matches) {
    throw FormatError(kUnreadable);
  }
  co_return *state;
}

QCoro::Task<void> DiaryStateStore::saveNow(std::shared_ptr<Memory> memory, QString key, QByteArray text) {
  // The base is what this store knows when the save runs, after the loads and
  // saves queued before it.
  std::optional<QByteArray> expected;
  if (const auto it = memory->digests.find(key); it != memory->digests.end()) {
    expected = it->second;
  }
  co_await diary_state_io::writeDiaryState(key, text, expected, memory->tools);
  memory->digests[key] = diary_state_io::digestOf(text);
}

namespace diary_state_store::detail {

QString key(const QString& scope) {
  Json parts = Json::array();
  parts.push_back(kFormat);
  parts.push_back(scope.toStdString());
  return QString::fromLatin1(diary_state_io::digestOf(json::compactUtf8(parts)));
}

bool anyWorkPending() { return !writes().empty(); }

}  // namespace diary_state_store::detail
