/*
 * Turns values, method calls and replies into a compact little-endian byte form and back, and
 * defines equality and order for values. Writer puts a type tag before each payload and recurses
 * through lists and maps; Reader follows the same tags, checks lengths against the bytes left and
 * throws CodecError on input that does not fit. The free functions frame these: a call is two
 * values in a row, and a reply is an envelope byte with its values, or no bytes at all. Each
 * decoder expects one whole message and refuses leftover bytes.
 */
#include "engine/standard_codec.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "platform/utf8.h"

namespace engine::standard_codec {

namespace {

// These numbers are the wire format, shared by Writer::write and Reader::value, so changing one
// breaks exchange with a peer that keeps the old one. A number without a name here, such as 5, is
// refused by the reader.
enum Tag : std::uint8_t {
  kNull = 0,
  kTrue = 1,
  kFalse = 2,
  kInt32 = 3,
  kInt64 = 4,
  kDouble = 6,
  kString = 7,
  kBytes = 8,
  kList = 12,
  kMap = 13,
};

// The first byte of a non-empty reply. It is read on its own before any value, so it does not
// clash with kNull and kTrue, which use the same numbers.
enum EnvelopeTag : std::uint8_t { kEnvelopeSuccess = 0, kEnvelopeError = 1 };

// Sizes below this fit the tag byte; the two values above it announce a 16- or
// 32-bit size that follows.
constexpr std::uint8_t kSize16 = 254;
constexpr std::uint8_t kSize32 = 255;

// Nesting deeper than this is refused, so decoding never exhausts the stack.
constexpr int kMaxDepth = 256;

// Both raw() functions copy a number's bytes as they lie in memory; a big-endian host would put
// them on the wire reversed.
static_assert(std::endian::native == std::endian::little, "the codec writes little-endian numbers in host order");

class Writer {
 public:
  void byte(std::uint8_t b) { out_.append(static_cast<char>(b)); }

  template <typename T>
  void raw(T v) {
    out_.append(reinterpret_cast<const char*>(&v), sizeof v);
  }

  // Picks the shortest form: 253 is the single byte FD, 300 becomes FE 2C 01, and 65536 becomes FF
  // 00 00 01 00.
  void size(std::size_t n) {
    if (n < kSize16) {
      byte(static_cast<std::uint8_t>(n));
    } else if (n <= 0xFFFF) {
      byte(kSize16);
      raw(static_cast<std::uint16_t>(n));
    } else {
      // Checked before the cast below, which would silently keep only the low 32 bits.
      if (n > 0xFFFFFFFFu) {
        throw CodecError("value is too large to encode");
      }
      byte(kSize32);
      raw(static_cast<std::uint32_t>(n));
    }
  }

  void bytes(const void* data, std::size_t n) {
    size(n);
    out_.append(static_cast<const char*>(data), static_cast<qsizetype>(n));
  }

  // The alternative held picks the write overload, and lists and maps call back here for their
  // items. A new alternative needs an overload, a tag and a case in Reader::value.
  void value(const EncodableValue& v) {
    std::visit([this](const auto& x) { write(x); }, v.variant());
  }

  // Moves the buffer out, so it must be the last call on a Writer.
  QByteArray take() { return std::move(out_); }

 private:
  void write(std::monostate) { byte(kNull); }
  void write(bool b) { byte(b ? kTrue : kFalse); }
  // The width is part of the type: a 32-bit 5 and a 64-bit 5 get different tags and come back as
  // different alternatives.
  void write(std::int32_t i) {
    byte(kInt32);
    raw(i);
  }
  void write(std::int64_t i) {
    byte(kInt64);
    raw(i);
  }
  void write(double d) {
    byte(kDouble);
    raw(d);
  }
  void write(const std::string& s) {
    byte(kString);
    bytes(s.data(), s.size());
  }
  void write(const EncodableBytes& b) {
    byte(kBytes);
    bytes(b.data(), b.size());
  }
  // A list of true and the 32-bit 5 becomes 0C 02 01 03 05 00 00 00: tag, count, then each item
  // with its own tag.
  void write(const EncodableList& list) {
    byte(kList);
    size(list.size());
    for (const auto& item : list) {
      value(item);
    }
  }
  void write(const EncodableMap& map) {
    byte(kMap);
    // Counts entries, not values: a map from "a" to null is 0D 01 07 01 61 00.
    size(map.size());
    for (const auto& [key, item] : map) {
      value(key);
      value(item);
    }
  }

  QByteArray out_;
};

// Whether a reader refuses strings that are not UTF-8, or hands them on as sent
// for their receiver to judge.
enum class Text { mustBeUtf8, asSent };

class Reader {
 public:
  // Keeps a pointer into the array and copies nothing, so the array must outlive the reader and
  // stay unchanged.
  explicit Reader(const QByteArray& in, Text text = Text::mustBeUtf8)
      : data_(reinterpret_cast<const std::uint8_t*>(in.constData())),
        size_(static_cast<std::size_t>(in.size())),
        text_(text) {}

  [[nodiscard]] bool atEnd() const { return pos_ == size_; }

  void expectEnd() const {
    if (!atEnd()) {
      throw CodecError("message has trailing bytes");
    }
  }

  std::uint8_t byte() {
    need(1);
    return data_[pos_++];
  }

  template <typename T>
  T raw() {
    need(sizeof(T));
    T v;
    // Numbers follow their tags without padding and may start at any offset, so they are copied
    // out instead of read through a cast pointer.
    std::memcpy(&v, data_ + pos_, sizeof v);
    pos_ += sizeof v;
    return v;
  }

  // Reverses Writer::size, but also accepts a longer form than needed: FE 05 00 reads as 5. The
  // result is not yet compared with the bytes left; callers do that with need().
  std::size_t size() {
    const std::uint8_t first = byte();
    if (first < kSize16) {
      return first;
    }
    if (first == kSize16) {
      return raw<std::uint16_t>();
    }
    return raw<std::uint32_t>();
  }

  std::string utf8() {
    const std::size_t n = size();
    need(n);
    const char* text = reinterpret_cast<const char*>(data_ + pos_);
    if (text_ == Text::mustBeUtf8 && !platform::isValidUtf8(QByteArrayView(text, static_cast<qsizetype>(n)))) {
      throw CodecError("string is not UTF-8");
    }
    pos_ += n;
    return std::string(text, n);
  }

  // The outermost value has depth 0, and list items, map keys and map values are one deeper than
  // their container. Depth 256 is still read; 257 throws.
  EncodableValue value(int depth = 0) {
    if (depth > kMaxDepth) {
      throw CodecError("message nests too deeply");
    }
    const std::uint8_t tag = byte();
    switch (tag) {
      case kNull:
        return EncodableValue();
      case kTrue:
        return EncodableValue(true);
      case kFalse:
        return EncodableValue(false);
      case kInt32:
        return EncodableValue(raw<std::int32_t>());
      case kInt64:
        return EncodableValue(raw<std::int64_t>());
      case kDouble:
        return EncodableValue(raw<double>());
      case kString:
        return EncodableValue(utf8());
      case kBytes: {
        const std::size_t n = size();
        need(n);
        EncodableBytes bytes(data_ + pos_, data_ + pos_ + n);
        pos_ += n;
        return EncodableValue(std::move(bytes));
      }
      case kList: {
        // Every element takes at least one byte: a count beyond what is left is a
        // lie, refused before anything is allocated for it.
        const std::size_t n = size();
        need(n);
        EncodableList list;
        list.reserve(n);
        for (std::size_t i = 0; i < n; ++i) {
          list.push_back(value(depth + 1));
        }
        return EncodableValue(std::move(list));
      }
      case kMap: {
        const std::size_t n = size();
        // An entry takes at least two bytes, so this only catches the grossest counts; a smaller
        // shortfall throws while the entries are read.
        need(n);
        EncodableMap map;
        for (std::size_t i = 0; i < n; ++i) {
          // The key is read in its own statement because the order in which function arguments are
          // evaluated is not fixed, and the key comes first on the wire.
          EncodableValue key = value(depth + 1);
          // When a key repeats, the last value wins.
          map.insert_or_assign(std::move(key), value(depth + 1));
        }
        return EncodableValue(std::move(map));
      }
      default:
        throw CodecError("unknown type tag " + std::to_string(tag));
    }
  }

 private:
  void need(std::size_t n) const {
    // pos_ never passes size_, so the subtraction cannot wrap, whereas pos_ + n could overflow for
    // a huge n.
    if (n > size_ - pos_) {
      throw CodecError("message is truncated");
    }
  }

  const std::uint8_t* data_;
  std::size_t size_;
  Text text_;
  std::size_t pos_ = 0;
};

}  // namespace

QByteArray encode(const EncodableValue& value) {
  Writer w;
  w.value(value);
  return w.take();
}

EncodableValue decode(const QByteArray& message) {
  Reader r(message);
  EncodableValue v = r.value();
  r.expectEnd();
  return v;
}

// No envelope byte here: the name, written as an ordinary string value, is followed directly by
// the arguments.
QByteArray encodeMethodCall(const MethodCall& call) {
  Writer w;
  w.value(EncodableValue(call.method));
  w.value(call.arguments);
  return w.take();
}

MethodCall decodeMethodCall(const QByteArray& message) {
  // A call's strings reach its handler as sent: each channel holds them to its
  // own rules, and a name that is no method's is answered as unknown.
  Reader r(message, Text::asSent);
  EncodableValue name = r.value();
  const auto* method = name.getIf<std::string>();
  if (method == nullptr) {
    throw CodecError("method name is not a string");
  }
  MethodCall call{*method, r.value()};
  r.expectEnd();
  return call;
}

// Even a null result takes two bytes, 00 00, which keeps it apart from the empty "not implemented"
// reply.
QByteArray encodeSuccess(const EncodableValue& value) {
  Writer w;
  w.byte(kEnvelopeSuccess);
  w.value(value);
  return w.take();
}

QByteArray encodeError(const std::string& code, const std::optional<std::string>& message,
                       const EncodableValue& details) {
  Writer w;
  w.byte(kEnvelopeError);
  w.value(EncodableValue(code));
  // An absent message is written as null, so the details are always the third value. Code "x"
  // alone gives 01 07 01 78 00 00.
  w.value(message ? EncodableValue(*message) : EncodableValue());
  w.value(details);
  return w.take();
}

MethodReply decodeReply(const QByteArray& envelope) {
  MethodReply reply;
  // Must come before the reader, whose first byte() would throw "message is truncated" on an empty
  // reply.
  if (envelope.isEmpty()) {
    reply.kind = MethodReply::Kind::NotImplemented;
    return reply;
  }
  Reader r(envelope);
  switch (r.byte()) {
    case kEnvelopeSuccess:
      reply.kind = MethodReply::Kind::Success;
      reply.value = r.value();
      break;
    case kEnvelopeError: {
      reply.kind = MethodReply::Kind::Error;
      // Values are read in the order encodeError writes them: code, message, details.
      EncodableValue code = r.value();
      EncodableValue message = r.value();
      const auto* codeText = code.getIf<std::string>();
      if (codeText == nullptr) {
        throw CodecError("error code is not a string");
      }
      reply.errorCode = *codeText;
      if (const auto* text = message.getIf<std::string>()) {
        // A null message leaves errorMessage unset, while an empty string sets it to an empty
        // string.
        reply.errorMessage = *text;
      } else if (!message.isNull()) {
        throw CodecError("error message is not a string");
      }
      reply.errorDetails = r.value();
      break;
    }
    default:
      throw CodecError("unknown reply envelope");
  }
  r.expectEnd();
  return reply;
}

}  // namespace engine::standard_codec

namespace engine {

bool operator==(const EncodableValue& a, const EncodableValue& b) {
  if (a.index() != b.index()) {
    return false;
  }
  return std::visit(
      [&b](const auto& left) {
        using T = std::decay_t<decltype(left)>;
        // The indexes are equal, so b holds a T as well and the pointer is not null.
        const T& right = *b.getIf<T>();
        if constexpr (std::is_same_v<T, std::monostate>) {
          return true;
        } else if constexpr (std::is_same_v<T, double>) {
          // Bit equality: a round trip keeps NaN and -0.0 as they were.
          return std::memcmp(&left, &right, sizeof left) == 0;
        } else {
          // Lists and maps compare their items with this same operator, so the bitwise rule for
          // doubles holds at any depth.
          return left == right;
        }
      },
      a.variant());
}

bool operator<(const EncodableValue& a, const EncodableValue& b) {
  if (a.index() != b.index()) {
    // Values of different types are ordered by type alone, whatever they hold.
    return a.index() < b.index();
  }
  return std::visit(
      [&b](const auto& left) {
        using T = std::decay_t<decltype(left)>;
        const T& right = *b.getIf<T>();
        if constexpr (std::is_same_v<T, std::monostate>) {
          return false;
        } else if constexpr (std::is_same_v<T, EncodableList> || std::is_same_v<T, EncodableMap>) {
          return std::lexicographical_compare(left.begin(), left.end(), right.begin(), right.end());
        } else if constexpr (std::is_same_v<T, double>) {
          // A total order, so that NaN keys cannot break a map.
          std::int64_t l = 0;
          std::int64_t r = 0;
          std::memcpy(&l, &left, sizeof l);
          std::memcpy(&r, &right, sizeof r);
          // Numbers compare as usual, and the bits, read as signed integers, decide only when
          // neither is less. So -0.0, whose bits are the lowest integer, sorts before 0.0, and a
          // NaN with a clear sign bit sorts after infinity.
          return left < right || (!(right < left) && l < r);
        } else {
          return left < right;
        }
      },
      a.variant());
}

}  // namespace engine
