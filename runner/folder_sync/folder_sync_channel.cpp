/*
 * Runs the app's folder operations on one worker thread and answers each call on the window's
 * thread. A call is parsed and queued by handleMethodCall, run by runWorker, and its result is
 * parked in a process-wide registry under a number. That number is posted to the window, whose
 * event handler passes it to deliverFolderSyncResponse to send the answer. Queued, running and
 * undelivered requests together are capped, so a slow window cannot let results pile up. stop()
 * must run on the window's thread, because it destroys the results nobody will receive.
 */
#include "runner/folder_sync/folder_sync_channel.h"

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <system_error>

#include <QCoreApplication>
#include <QRandomGenerator>

#include "runner/folder_sync/folder_sync_writes.h"
#include "engine/window_events.h"

namespace runner::folder_sync {

namespace {

// How often the worker posts again a delivery that could not be posted.
constexpr auto kRepostInterval = std::chrono::milliseconds(50);
constexpr std::int64_t kMaxIdentityBytes = 256;
// Ids run from 1 to this value; 0 is never given out, and delivery rejects it.
constexpr std::int64_t kMaxDeliveryId = INT64_MAX;
// Random ids tried before falling back to counting.
constexpr int kRandomIdAttempts = 64;

// A finished call on its way from the worker to the window's thread. Whoever answers it must first
// take the result out, or the destructor abandons it.
struct FolderSyncResponse {
  FolderSyncResponse() = default;
  FolderSyncResponse(const FolderSyncResponse&) = delete;
  FolderSyncResponse& operator=(const FolderSyncResponse&) = delete;
  // A response destroyed undelivered drops its call without an answer.
  ~FolderSyncResponse() {
    if (result) {
      result->abandon();
    }
  }

  std::optional<engine::MethodResult> result;
  FolderSyncStatus status = FolderSyncStatus::IoError;
  std::optional<engine::EncodableValue> value;
  std::optional<std::string> detail;
};

// An accepted call waiting for the worker. Destroyed with its result still inside, as when the
// service stops, it abandons the call.
struct QueuedRequest {
  FolderSyncRequest request;
  std::optional<engine::MethodResult> result;
  ~QueuedRequest() {
    if (result) {
      result->abandon();
    }
  }
  QueuedRequest(FolderSyncRequest r, engine::MethodResult m) : request(std::move(r)), result(std::move(m)) {}
  QueuedRequest(QueuedRequest&&) = default;
};

// The delivery side of one channel, guarded by its own mutex. undeliveredIds holds results that
// still await their answer and counts toward the cap; idsToPost is the part of them whose event
// could not be posted yet.
struct DeliveryState {
  std::mutex mutex;
  bool open = true;
  std::set<std::uint64_t> undeliveredIds;
  std::deque<std::uint64_t> idsToPost;
  // Results completed after the stop began: the stopping UI thread destroys them,
  // since a call's result is never destroyed off that thread.
  std::vector<std::unique_ptr<FolderSyncResponse>> dropped;

  void remember(std::uint64_t id) {
    std::lock_guard lock(mutex);
    // The result may have been delivered or dropped since the failed post, so only an id still
    // awaited is kept, and only once.
    if (open && undeliveredIds.count(id) != 0 && std::find(idsToPost.begin(), idsToPost.end(), id) == idsToPost.end()) {
      idsToPost.push_back(id);
    }
  }
  void forget(std::uint64_t id) {
    std::lock_guard lock(mutex);
    undeliveredIds.erase(id);
    idsToPost.erase(std::remove(idsToPost.begin(), idsToPost.end(), id), idsToPost.end());
  }
};

// Events carry just a number, looked up here, so one that arrives after its result has gone finds
// nothing instead of a dangling pointer. It is shared by the channels of the process.
class DeliveryRegistry {
 public:
  static DeliveryRegistry& instance() {
    static DeliveryRegistry registry;
    return registry;
  }

  // The owner is held weakly, so a parked result does not keep a stopped channel's state alive.
  std::uint64_t add(std::unique_ptr<FolderSyncResponse> response, std::weak_ptr<DeliveryState> owner) {
    std::lock_guard lock(mutex_);
    const std::uint64_t id = newId();
    entries_.emplace(id, Entry{std::move(response), std::move(owner)});
    return id;
  }

  bool contains(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    return entries_.count(id) != 0;
  }

  // Removes the entry as it hands it over, so of two events with the same id only the first gets
  // the response. owner comes back null when the channel's state has gone.
  std::unique_ptr<FolderSyncResponse> take(std::uint64_t id, std::shared_ptr<DeliveryState>& owner) {
    std::lock_guard lock(mutex_);
    const auto found = entries_.find(id);
    if (found == entries_.end()) {
      return nullptr;
    }
    owner = found->second.owner.lock();
    auto response = std::move(found->second.response);
    entries_.erase(found);
    return response;
  }

  // The responses leave the lock before they are destroyed.
  std::vector<std::unique_ptr<FolderSyncResponse>> removeAll(const std::vector<std::uint64_t>& ids) {
    std::vector<std::unique_ptr<FolderSyncResponse>> removed;
    std::lock_guard lock(mutex_);
    for (const std::uint64_t id : ids) {
      if (const auto found = entries_.find(id); found != entries_.end()) {
        removed.push_back(std::move(found->second.response));
        entries_.erase(found);
      }
    }
    return removed;
  }

 private:
  struct Entry {
    std::unique_ptr<FolderSyncResponse> response;
    std::weak_ptr<DeliveryState> owner;
  };

  // Called with the lock held. Random ids keep a stale event of one window from
  // matching a later result of another.
  std::uint64_t newId() {
    for (int attempt = 0; attempt < kRandomIdAttempts; ++attempt) {
      // Clearing the top bit keeps the id within kMaxDeliveryId.
      const std::uint64_t id = QRandomGenerator::system()->generate64() & ~(1ULL << 63);
      if (id != 0 && entries_.count(id) == 0) {
        return id;
      }
    }
    for (;;) {
      const std::uint64_t value = counter_;
      // After INT64_MAX the counter wraps to 1, skipping 0; ids still in use are passed over.
      counter_ = value >= static_cast<std::uint64_t>(kMaxDeliveryId) ? 1 : value + 1;
      if (value >= 1 && value <= static_cast<std::uint64_t>(kMaxDeliveryId) && entries_.count(value) == 0) {
        return value;
      }
    }
  }

  std::mutex mutex_;
  std::map<std::uint64_t, Entry> entries_;
  std::uint64_t counter_ = 1;
};

// The returned pointer leads into the map and is good only as long as the map is.
const engine::EncodableValue* lookup(const engine::EncodableMap& map, const char* key) {
  const auto found = map.find(engine::EncodableValue(key));
  return found == map.end() ? nullptr : &found->second;
}

// Uppercase digits are refused, so a hash has one spelling and can be compared as text.
bool isLowercaseSha256Hex(const std::string& text) {
  if (text.size() != 64) {
    return false;
  }
  for (const char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
      return false;
    }
  }
  return true;
}

// A missing value, a value of another type and a malformed hash all give nothing; a caller for
// whom absence is fine must test for it first.
std::optional<std::string> readHash(const engine::EncodableValue* value) {
  const auto* text = value != nullptr ? value->getIf<std::string>() : nullptr;
  if (text == nullptr || !isLowercaseSha256Hex(*text)) {
    return std::nullopt;
  }
  return *text;
}

}  // namespace

// Shared by the channel and its thread, so it lives until both let go. Where both locks are
// needed, mutex is taken before delivery->mutex; the registry's lock is taken with neither held.
// Keeping to this order prevents a deadlock.
struct FolderSyncChannel::WorkerState {
  std::function<FolderSyncOutcome(const FolderSyncRequest&)> operations;
  std::function<bool(std::uint64_t)> poster;
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<QueuedRequest> queue;
  int activeCount = 0;
  bool stop = false;
  std::shared_ptr<DeliveryState> delivery = std::make_shared<DeliveryState>();

  // Moves from result only when it returns true. After a refusal the caller still holds it and
  // must answer the call.
  bool enqueue(FolderSyncRequest request, engine::MethodResult& result) {
    {
      std::lock_guard lock(mutex);
      if (stop) {
        return false;
      }
      std::size_t undelivered = 0;
      {
        std::lock_guard deliveryLock(delivery->mutex);
        undelivered = delivery->undeliveredIds.size();
      }
      // With 2 queued, 1 running and 3 undelivered the count is 6; a new request gets in only
      // while the count is below the cap.
      if (queue.size() + static_cast<std::size_t>(activeCount) + undelivered >= kMaxPipelineRequests) {
        return false;
      }
      queue.emplace_back(std::move(request), std::move(result));
    }
    wake.notify_one();
    return true;
  }

  // True means the id needs no more posting: its event is out, or its result has already been
  // taken. False asks the caller to try again later.
  bool postDelivery(std::uint64_t id) {
    if (!DeliveryRegistry::instance().contains(id)) {
      delivery->forget(id);
      return true;
    }
    {
      std::lock_guard lock(delivery->mutex);
      if (delivery->undeliveredIds.count(id) == 0) {
        return false;
      }
    }
    // Called with no lock held, since the poster is supplied from outside and may take its time or
    // call back.
    if (!poster(id)) {
      return false;
    }
    std::lock_guard lock(delivery->mutex);
    auto& ids = delivery->idsToPost;
    // The id stays in undeliveredIds until the window has handled the event, and keeps its place
    // in the count till then.
    ids.erase(std::remove(ids.begin(), ids.end(), id), ids.end());
    return true;
  }

  // Registers the result and ends the request's run in one step under both locks,
  // so that the pipeline count never sees it twice (running and undelivered) and a
  // caller that has just been answered always finds room again.
  void completeRequest(std::unique_ptr<FolderSyncResponse> response) {
    // Registered before the locks are taken, to keep the registry's lock out of the nesting.
    const std::uint64_t id = DeliveryRegistry::instance().add(std::move(response), delivery);
    bool open = false;
    {
      std::lock_guard lock(mutex);
      std::lock_guard deliveryLock(delivery->mutex);
      open = delivery->open;
      if (open) {
        delivery->undeliveredIds.insert(id);
      }
      --activeCount;
    }
    wake.notify_all();
    if (!open) {
      std::shared_ptr<DeliveryState> owner;
      auto removed = DeliveryRegistry::instance().take(id, owner);
      std::lock_guard lock(delivery->mutex);
      if (removed != nullptr) {
        // Handed to the stopping thread rather than destroyed here on the worker.
        delivery->dropped.push_back(std::move(removed));
      }
      return;
    }
    if (!postDelivery(id)) {
      // The next round of runWorker tries again.
      delivery->remember(id);
    }
  }

  // Each round first retries failed posts, then waits for work and runs at most one request. It
  // ends when stop is set, after finishing the request in hand.
  void runWorker() {
    for (;;) {
      std::vector<std::uint64_t> toPost;
      {
        std::lock_guard lock(delivery->mutex);
        // A copy, because postDelivery locks the same mutex and removes ids from the list.
        toPost.assign(delivery->idsToPost.begin(), delivery->idsToPost.end());
      }
      for (const std::uint64_t id : toPost) {
        (void)postDelivery(id);
      }
      std::unique_lock lock(mutex);
      if (!stop && queue.empty()) {
        bool repost = false;
        {
          std::lock_guard deliveryLock(delivery->mutex);
          repost = !delivery->idsToPost.empty();
        }
        // Checked under the lock before sleeping and after each wake-up, so neither an early
        // notify nor a spurious wake-up does harm.
        const auto ready = [this] { return stop || !queue.empty(); };
        if (repost) {
          // With posts outstanding the sleep is limited, as no one would wake the worker for them.
          wake.wait_for(lock, kRepostInterval, ready);
        } else {
          wake.wait(lock, ready);
        }
      }
      // Comes before the queue, so a stop does not wait for queued requests; stop() takes those
      // away itself.
      if (stop) {
        return;
      }
      if (queue.empty()) {
        // The wait timed out with nothing queued: go round to retry the posts.
        continue;
      }
      QueuedRequest next = std::move(queue.front());
      queue.pop_front();
      ++activeCount;
      // The operation runs unlocked, so the window's thread can go on queuing calls during slow
      // file work.
      lock.unlock();

      auto response = std::make_unique<FolderSyncResponse>();
      response->result = std::move(next.result);
      // A moved-from optional still counts as holding a value; without the reset, the destructor
      // of next would call abandon() on it.
      next.result.reset();
      // The record belongs to the thread and outlasts a request, so an old failure could otherwise
      // show up in this one's details.
      clearFailureRecord();
      FolderSyncOutcome outcome;
      try {
        outcome = operations(next.request);
      } catch (...) {
        // Out of memory or the like: the call still gets its one answer.
        outcome = makeErrorResponse(FolderSyncStatus::IoError);
      }
      response->status = outcome.status;
      response->value = std::move(outcome.value);
      response->detail = std::move(outcome.detail);
      completeRequest(std::move(response));
    }
  }
};

// Names must match exactly, case included; an unknown one is answered as not implemented.
std::optional<int> parseFolderSyncMethod(const std::string& method) {
  static const std::pair<const char*, int> kMethods[] = {
      {"inspectRoot", kInspectRoot}, {"scan", kScan},
      {"readFile", kReadFile},       {"replaceFile", kReplaceFile},
      {"deleteFile", kDeleteFile},   {"writeRecovery", kWriteRecovery},
  };
  for (const auto& [name, operation] : kMethods) {
    if (method == name) {
      return operation;
    }
  }
  return std::nullopt;
}

// Reads the arguments in stages and returns as soon as the operation has what it needs:
// inspectRoot takes the root path alone, scan adds the identity, the others add a path and their
// own fields. Anything missing or of the wrong type gives nothing, and no file is touched.
std::optional<FolderSyncRequest> parseFolderSyncRequest(int operation, const engine::EncodableValue& arguments) {
  const auto* map = arguments.getIf<engine::EncodableMap>();
  if (map == nullptr) {
    return std::nullopt;
  }
  FolderSyncRequest request;
  request.operation = operation;
  const auto* rootPath = lookup(*map, "rootPath");
  const auto* rootText = rootPath != nullptr ? rootPath->getIf<std::string>() : nullptr;
  if (rootText == nullptr) {
    return std::nullopt;
  }
  auto wideRoot = utf8ToWide(*rootText);
  if (!wideRoot) {
    return std::nullopt;
  }
  request.rootPath = std::move(*wideRoot);
  if (operation == kInspectRoot) {
    return request;
  }
  const auto* identity = lookup(*map, "rootIdentity");
  const auto* identityText = identity != nullptr ? identity->getIf<std::string>() : nullptr;
  // Length is counted in bytes: 256 is accepted and 257 refused, as are an empty identity and one
  // with a zero byte inside.
  if (identityText == nullptr || identityText->empty() ||
      identityText->size() > static_cast<std::size_t>(kMaxIdentityBytes) ||
      identityText->find('\0') != std::string::npos) {
    return std::nullopt;
  }
  request.rootIdentity = *identityText;
  if (operation == kScan) {
    return request;
  }
  const auto* path = lookup(*map, "path");
  const auto* pathText = path != nullptr ? path->getIf<std::string>() : nullptr;
  if (pathText == nullptr) {
    return std::nullopt;
  }
  request.pathComponents = parseRelativePath(*pathText, true);
  if (!request.pathComponents) {
    return std::nullopt;
  }
  if (operation == kReadFile) {
    std::int64_t maximum = -1;
    const auto* value = lookup(*map, "maximumBytes");
    // The sign is tested before the cast, which would turn -1 into a huge unsigned number. Zero is
    // a valid limit.
    if (value == nullptr || !value->integer(maximum) || maximum < 0 ||
        static_cast<std::uint64_t>(maximum) > kMaxFileBytes) {
      return std::nullopt;
    }
    request.maximumBytes = static_cast<std::uint64_t>(maximum);
    return request;
  }
  if (operation == kReplaceFile || operation == kWriteRecovery) {
    const auto* value = lookup(*map, "bytes");
    const auto* bytes = value != nullptr ? value->getIf<engine::EncodableBytes>() : nullptr;
    // Checked before the copy below, so oversized content is refused without being duplicated.
    if (bytes == nullptr || bytes->size() > kMaxFileBytes) {
      return std::nullopt;
    }
    request.bytes = *bytes;
    if (operation == kReplaceFile) {
      const auto* hash = lookup(*map, "expectedLocalHash");
      // An absent or null hash is allowed and stays unset, but one that is present and malformed
      // refuses the call instead of being taken as absent.
      if (hash != nullptr && !hash->isNull()) {
        request.expectedLocalHash = readHash(hash);
        if (!request.expectedLocalHash) {
          return std::nullopt;
        }
      }
    }
    return request;
  }
  if (operation == kDeleteFile) {
    // Unlike a replacement, a deletion must name the content it expects to remove.
    request.expectedLocalHash = readHash(lookup(*map, "expectedLocalHash"));
    if (!request.expectedLocalHash) {
      return std::nullopt;
    }
    return request;
  }
  return std::nullopt;
}

// Turns a parsed request into the matching file operation. Fields that parsing left unset are
// passed as empty values; the static ones let the references bind without a copy.
FolderSyncOutcome runFolderSyncOperation(const FolderSyncRequest& request) {
  static const std::vector<WideString> kNoPath;
  static const std::string kNoIdentity;
  const auto& identity = request.rootIdentity ? *request.rootIdentity : kNoIdentity;
  const auto& path = request.pathComponents ? *request.pathComponents : kNoPath;
  switch (request.operation) {
    case kInspectRoot:
      return inspectRoot(request.rootPath);
    case kScan:
      return scanRoot(request.rootPath, identity);
    case kReadFile:
      return readSyncedFile(request.rootPath, identity, path, request.maximumBytes);
    case kReplaceFile:
      return replaceSyncedFile(request.rootPath, identity, path, request.bytes, request.expectedLocalHash);
    case kDeleteFile:
      return deleteSyncedFile(request.rootPath, identity, path, request.expectedLocalHash.value_or(std::string()));
    case kWriteRecovery:
      return writeRecoveryFile(request.rootPath, identity, path, request.bytes);
    default:
      return makeErrorResponse(FolderSyncStatus::IoError);
  }
}

// The codes the app sees. A missing file is reported as a local race, since to the caller both
// mean that the folder is not as expected.
const char* statusCodeName(FolderSyncStatus status) {
  switch (status) {
    case FolderSyncStatus::Missing:
    case FolderSyncStatus::LocalRace:
      return "local-race";
    case FolderSyncStatus::UnsafePath:
      return "unsafe-path";
    case FolderSyncStatus::RootChanged:
      return "root-changed";
    default:
      return "io-error";
  }
}

// Must group the statuses as statusCodeName does, so that code and text agree.
const char* statusMessage(FolderSyncStatus status) {
  switch (status) {
    case FolderSyncStatus::Missing:
    case FolderSyncStatus::LocalRace:
      return "The local file changed or is locked.";
    case FolderSyncStatus::UnsafePath:
      return "The requested folder path is unsafe.";
    case FolderSyncStatus::RootChanged:
      return "The synchronized folder changed.";
    default:
      return "The Windows file operation did not complete.";
  }
}

FolderSyncChannel::FolderSyncChannel(engine::BinaryMessenger& messenger, QObject* window)
    : FolderSyncChannel(messenger, window, FolderSyncOptions()) {}

FolderSyncChannel::FolderSyncChannel(engine::BinaryMessenger& messenger, QObject* window, FolderSyncOptions options)
    : state_(std::make_shared<WorkerState>()), window_(window) {
  // The state is filled in completely before the thread starts, so the worker reads these
  // functions without a lock.
  state_->operations = std::move(options.operations);
  state_->poster = std::move(options.poster);
  if (!state_->poster) {
    state_->poster = [window](std::uint64_t id) {
      if (window == nullptr) {
        // With no window the post counts as failed, and the result stays parked until the channel
        // stops.
        return false;
      }
      QCoreApplication::postEvent(window, new WindowEvent(kFolderSyncDeliveryEvent, id));
      return true;
    };
  }
  channel_ = std::make_unique<engine::MethodChannel>(messenger, kFolderSyncChannelName);
  // The handler captures this, so stop() has to remove it before the channel object goes.
  channel_->setMethodCallHandler([this](const engine::MethodCall& call, engine::MethodResult result) {
    handleMethodCall(call, std::move(result));
  });
  // Holds its own reference to the state and none to the channel object.
  auto run = [state = state_] { state->runWorker(); };
  try {
    worker_ = options.startThread ? options.startThread(std::move(run)) : std::thread(std::move(run));
  } catch (const std::system_error&) {
    // Without a worker the service stays stopped: every accepted call is refused
    // with "io-error" rather than queued for nobody.
    std::lock_guard lock(state_->mutex);
    state_->stop = true;
  }
}

FolderSyncChannel::~FolderSyncChannel() { stop(); }

// Runs no file work itself. An unknown method, bad arguments and a full or stopped queue are
// answered at once; an accepted call is answered later, by deliverFolderSyncResponse.
void FolderSyncChannel::handleMethodCall(const engine::MethodCall& call, engine::MethodResult result) {
  const auto operation = parseFolderSyncMethod(call.method);
  if (!operation) {
    result.notImplemented();
    return;
  }
  auto request = parseFolderSyncRequest(*operation, call.arguments);
  if (!request) {
    result.error(statusCodeName(FolderSyncStatus::UnsafePath), statusMessage(FolderSyncStatus::UnsafePath));
    return;
  }
  if (!state_->enqueue(std::move(*request), result)) {
    result.error(statusCodeName(FolderSyncStatus::IoError), statusMessage(FolderSyncStatus::IoError));
  }
}

// Shuts the service down in a fixed order: no new calls, no queued work, no running worker, and
// only then no results. Later calls do nothing, so the owner may stop it early and still destroy
// it.
void FolderSyncChannel::stop() {
  if (stopped_) {
    return;
  }
  stopped_ = true;
  channel_->setMethodCallHandler({});
  std::deque<QueuedRequest> queued;
  {
    std::lock_guard lock(state_->mutex);
    state_->stop = true;
    // Taken out under the lock but destroyed at the end, outside it, where the destructors abandon
    // the calls.
    queued.swap(state_->queue);
  }
  state_->wake.notify_all();
  if (worker_.joinable()) {
    // Waits for a running operation to finish; after this the worker can no longer add results or
    // post events.
    worker_.join();
  }
  std::vector<std::uint64_t> undelivered;
  std::vector<std::unique_ptr<FolderSyncResponse>> dropped;
  {
    std::lock_guard lock(state_->delivery->mutex);
    state_->delivery->open = false;
    // Includes results whose event is already posted but not yet handled.
    undelivered.assign(state_->delivery->undeliveredIds.begin(), state_->delivery->undeliveredIds.end());
    state_->delivery->undeliveredIds.clear();
    state_->delivery->idsToPost.clear();
    dropped.swap(state_->delivery->dropped);
  }
  auto removed = DeliveryRegistry::instance().removeAll(undelivered);
  // Destroying the responses abandons their calls, on this thread and with no lock held.
  removed.clear();
  dropped.clear();
  if (window_ != nullptr) {
    // Their ids have left the registry, so these events would find nothing if they still ran.
    QCoreApplication::removePostedEvents(window_, kFolderSyncDeliveryEvent);
  }
  channel_.reset();
  queued.clear();
}

// Called on the window's thread for each delivery event. A stale, repeated or out-of-range id is
// ignored.
void deliverFolderSyncResponse(std::uint64_t deliveryId) {
  if (deliveryId == 0 || deliveryId > static_cast<std::uint64_t>(kMaxDeliveryId)) {
    return;
  }
  std::shared_ptr<DeliveryState> owner;
  auto response = DeliveryRegistry::instance().take(deliveryId, owner);
  if (response == nullptr || !response->result) {
    return;
  }
  if (owner != nullptr) {
    // Frees the request's place in the count before the answer goes out, so a caller that reacts
    // with a new call is not refused because of this one.
    owner->forget(deliveryId);
  }
  engine::MethodResult result = std::move(*response->result);
  // Emptied so that the response's destructor does not abandon a call that is about to be
  // answered.
  response->result.reset();
  if (response->status == FolderSyncStatus::Ok) {
    // An operation that succeeded without a value answers with a default one.
    result.success(response->value ? *response->value : engine::EncodableValue());
    return;
  }
  engine::EncodableValue details;
  if (response->detail) {
    details = *response->detail;
  }
  result.error(statusCodeName(response->status), statusMessage(response->status), details);
}

}  // namespace runner::folder_sync
