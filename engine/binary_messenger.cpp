/*
 * Carries messages between two in-process sides by posting closures as Qt events to the pair that
 * owns both sides. A send queues a delivery that looks up the peer's handler and hands it a
 * one-shot reply; answering that reply queues a second event, which runs the sender's callback.
 * Exceptions thrown by a delivery are caught where the event is dispatched and passed to one
 * process-wide failure handler.
 */
#include "engine/binary_messenger.h"

#include <QCoreApplication>
#include <QEvent>
#include <QtGlobal>

namespace engine {

// The reply being overwritten is answered with empty bytes first, so its caller is not left
// waiting.
BinaryReply& BinaryReply::operator=(BinaryReply&& other) noexcept {
  if (this != &other) {
    if (sink_) {
      sink_(QByteArray());
    }
    sink_ = std::move(other.sink_);
    other.sink_ = nullptr;
  }
  return *this;
}

BinaryReply::~BinaryReply() {
  if (sink_) {
    sink_(QByteArray());
  }
}

void BinaryReply::abandon() { sink_ = nullptr; }

void BinaryReply::send(QByteArray reply) {
  if (!sink_) {
    return;
  }
  // The sink is emptied before it runs, so a send from inside it, or the destructor later, finds
  // nothing to answer.
  Sink sink = std::move(sink_);
  sink_ = nullptr;
  sink(std::move(reply));
}

namespace {

FailureHandler& failureHandler() {
  static FailureHandler instance;
  return instance;
}

void reportFailure(std::exception_ptr failure) {
  // A failure handler that throws in turn ends on standard error as well:
  // nothing may leave the event handler.
  try {
    if (failureHandler()) {
      failureHandler()(failure);
      return;
    }
    // Rethrowing is how the text is reached: an exception_ptr has no what() of its own.
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    qCritical("A channel delivery failed: %s", e.what());
  } catch (...) {
    qCritical("A channel delivery failed.");
  }
}

class DeliveryEvent final : public QEvent {
 public:
  static QEvent::Type type() {
    static const auto kType = static_cast<QEvent::Type>(QEvent::registerEventType());
    return kType;
  }

  explicit DeliveryEvent(std::function<void()> run) : QEvent(type()), run_(std::move(run)) {}

  void run() { run_(); }

 private:
  std::function<void()> run_;
};

}  // namespace

void setFailureHandler(FailureHandler handler) { failureHandler() = std::move(handler); }

class MessengerPair::Side final : public BinaryMessenger {
 public:
  explicit Side(MessengerPair* pair) : pair_(pair) {}

  void connect(Side* peer) { peer_ = peer; }

  void send(const std::string& channel, QByteArray message, BinaryReplyCallback onReply) override {
    Side* peer = peer_;
    MessengerPair* pair = pair_;
    pair_->post([peer, pair, channel, message = std::move(message), onReply = std::move(onReply)]() mutable {
      // The lookup happens at delivery, so a handler installed after the send but before this
      // event still gets the message.
      const auto found = peer->handlers_.find(channel);
      if (found == peer->handlers_.end()) {
        if (onReply) {
          pair->post([onReply = std::move(onReply)] { onReply(std::nullopt); });
        }
        return;
      }
      // Copy: the handler may remove itself while it runs.
      BinaryMessageHandler handler = found->second;
      // A handler may keep the reply longer than the pair lives, so the sink checks this token
      // before it touches the raw pair pointer.
      std::weak_ptr<bool> alive = pair->alive_;
      BinaryReply reply([pair, alive, onReply = std::move(onReply)](QByteArray bytes) mutable {
        if (!onReply || alive.expired()) {
          return;
        }
        pair->post([onReply = std::move(onReply), bytes = std::move(bytes)]() mutable { onReply(std::move(bytes)); });
      });
      handler(message, std::move(reply));
    });
  }

  void setMessageHandler(const std::string& channel, BinaryMessageHandler handler) override {
    if (handler) {
      handlers_[channel] = std::move(handler);
    } else {
      handlers_.erase(channel);
    }
  }

 private:
  MessengerPair* pair_;
  Side* peer_ = nullptr;
  std::unordered_map<std::string, BinaryMessageHandler> handlers_;
};

MessengerPair::MessengerPair()
    : host_(std::make_unique<Side>(this)), app_(std::make_unique<Side>(this)), alive_(std::make_shared<bool>(true)) {
  host_->connect(app_.get());
  app_->connect(host_.get());
}

MessengerPair::~MessengerPair() {
  // Qt drops this object's pending posted events with it.
  alive_.reset();
}

BinaryMessenger& MessengerPair::host() { return *host_; }

BinaryMessenger& MessengerPair::app() { return *app_; }

void MessengerPair::post(std::function<void()> delivery) {
  // Qt takes ownership of a posted event and deletes it, so it has to be on the heap.
  QCoreApplication::postEvent(this, new DeliveryEvent(std::move(delivery)));
}

bool MessengerPair::event(QEvent* event) {
  if (event->type() == DeliveryEvent::type()) {
    try {
      static_cast<DeliveryEvent*>(event)->run();
    } catch (...) {
      reportFailure(std::current_exception());
    }
    return true;
  }
  return QObject::event(event);
}

}  // namespace engine
