#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include <QByteArray>
#include <QObject>

namespace engine {

// The one answer to a binary message. Move-only; answering twice is impossible,
// and one that is dropped unanswered sends an empty reply ("not implemented").
class BinaryReply {
 public:
  using Sink = std::function<void(QByteArray)>;

  BinaryReply() = default;
  explicit BinaryReply(Sink sink) : sink_(std::move(sink)) {}
  BinaryReply(BinaryReply&&) noexcept = default;
  BinaryReply& operator=(BinaryReply&& other) noexcept;
  BinaryReply(const BinaryReply&) = delete;
  BinaryReply& operator=(const BinaryReply&) = delete;
  ~BinaryReply();

  void send(QByteArray reply);
  // Drops the reply without answering: the caller never hears back.
  void abandon();
  [[nodiscard]] bool pending() const { return static_cast<bool>(sink_); }

 private:
  Sink sink_;
};

// A reply callback gets the peer's bytes, or nothing when no handler listens on
// the channel: a failure distinct from every reply a handler can give.
using BinaryReplyCallback = std::function<void(std::optional<QByteArray>)>;
using BinaryMessageHandler = std::function<void(const QByteArray& message, BinaryReply reply)>;

// Receives what a message handler or a reply callback threw. Such an exception
// never leaves the event handler that delivered the message (Qt would end the
// process there): it goes to the installed handler or, without one, its text
// goes to standard error. The app installs one that shows the failure.
using FailureHandler = std::function<void(std::exception_ptr failure)>;
void setFailureHandler(FailureHandler handler);

// One side of the connection between the runner and the app.
class BinaryMessenger {
 public:
  virtual ~BinaryMessenger() = default;

  // Delivers the message to the peer's handler for the channel, later, from the
  // event loop. The callback, if any, runs once, also from the event loop.
  virtual void send(const std::string& channel, QByteArray message, BinaryReplyCallback onReply = {}) = 0;

  // Installs or, with an empty handler, removes this side's handler for a channel.
  virtual void setMessageHandler(const std::string& channel, BinaryMessageHandler handler) = 0;
};

// Both sides of one connection. Every call and reply is a posted event of one
// dispatcher object, so they are delivered in first-in first-out order on the Qt
// event loop, in the same queue as the window's own posted events, and never
// inside the caller's stack. Deliveries still queued when the pair is destroyed
// are dropped.
class MessengerPair final : public QObject {
  Q_OBJECT

 public:
  MessengerPair();
  ~MessengerPair() override;

  [[nodiscard]] BinaryMessenger& host();
  [[nodiscard]] BinaryMessenger& app();

  bool event(QEvent* event) override;

 private:
  class Side;
  friend class Side;

  void post(std::function<void()> delivery);

  std::unique_ptr<Side> host_;
  std::unique_ptr<Side> app_;
  // Guards deliveries that run after the pair is gone.
  std::shared_ptr<bool> alive_;
};

}  // namespace engine
