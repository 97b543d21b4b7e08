#pragma once

#include <optional>
#include <stdexcept>
#include <string>

#include <QByteArray>

#include "engine/encodable_value.h"

namespace engine {

// A message that does not decode: truncated, of an unknown type, with bytes left
// over, or, except in a method call, with a string that is not UTF-8.
class CodecError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct MethodCall {
  std::string method;
  EncodableValue arguments;
};

// The three answers a method call can get.
struct MethodReply {
  enum class Kind { Success, Error, NotImplemented };
  Kind kind = Kind::NotImplemented;
  EncodableValue value;  // Success
  std::string errorCode;
  std::optional<std::string> errorMessage;
  EncodableValue errorDetails;
};

// The standard message codec: one value per message.
namespace standard_codec {

[[nodiscard]] QByteArray encode(const EncodableValue& value);
[[nodiscard]] EncodableValue decode(const QByteArray& message);

// Method calls and their reply envelopes. An empty reply means "not implemented".
[[nodiscard]] QByteArray encodeMethodCall(const MethodCall& call);
// The call's strings come as sent, UTF-8 or not: the receiver checks them.
[[nodiscard]] MethodCall decodeMethodCall(const QByteArray& message);
[[nodiscard]] QByteArray encodeSuccess(const EncodableValue& value);
[[nodiscard]] QByteArray encodeError(const std::string& code, const std::optional<std::string>& message,
                                     const EncodableValue& details);
[[nodiscard]] MethodReply decodeReply(const QByteArray& envelope);

}  // namespace standard_codec

}  // namespace engine
