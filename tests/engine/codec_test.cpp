/*
 * Checks the binary codec that channel messages are written in. Values are encoded and decoded
 * again and must return with the same content and type, hand-written broken messages must be
 * refused with CodecError, and the method-call and reply envelopes built on those values get the
 * same treatment. The two parameterized suites run one test per named table row, and bytes()
 * builds the raw messages. Decoding has to consume the whole message: too few bytes and left-over
 * bytes are both errors.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "engine/standard_codec.h"

namespace {

using engine::CodecError;
using engine::EncodableBytes;
using engine::EncodableList;
using engine::EncodableMap;
using engine::EncodableValue;
namespace codec = engine::standard_codec;

struct RoundTrip {
  // Becomes the last part of the test's name, so within the suite it must be unique and hold only
  // letters, digits and underscores.
  const char* name;
  EncodableValue value;
};

// GoogleTest finds this overload through the namespace of the type and prints the row's name in
// place of a dump of the object's bytes.
void PrintTo(const RoundTrip& c, std::ostream* os) { *os << c.name; }

class CodecRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(CodecRoundTrip, DecodesToTheSameValueAndType) {
  const EncodableValue& value = GetParam().value;
  const EncodableValue decoded = codec::decode(codec::encode(value));
  // index() tells which alternative the value holds, so an int64 of 1 that came back as an int32
  // fails here.
  EXPECT_EQ(decoded.index(), value.index());
  EXPECT_EQ(decoded, value);
}

// Mixes string, integer and list keys, because keys may be any value, and includes null values.
// The test of null values against missing keys relies on the "null value" entry.
EncodableMap sampleMap() {
  EncodableMap map;
  map[EncodableValue("key")] = EncodableValue(std::int32_t{1});
  map[EncodableValue(std::int32_t{7})] = EncodableValue("seven");
  map[EncodableValue(EncodableList{EncodableValue(true)})] = EncodableValue();
  map[EncodableValue("null value")] = EncodableValue();
  return map;
}

// The long strings force wider size fields: 300 does not fit in one byte (at most 255), and 70000
// does not fit in two (at most 65535).
INSTANTIATE_TEST_SUITE_P(
    EveryType, CodecRoundTrip,
    ::testing::Values(RoundTrip{"null", EncodableValue()}, RoundTrip{"true", EncodableValue(true)},
                      RoundTrip{"false", EncodableValue(false)},
                      RoundTrip{"int32Min", EncodableValue(std::numeric_limits<std::int32_t>::min())},
                      RoundTrip{"int32Max", EncodableValue(std::numeric_limits<std::int32_t>::max())},
                      RoundTrip{"int64Small", EncodableValue(std::int64_t{1})},
                      RoundTrip{"int64Min", EncodableValue(std::numeric_limits<std::int64_t>::min())},
                      RoundTrip{"int64Max", EncodableValue(std::numeric_limits<std::int64_t>::max())},
                      RoundTrip{"double", EncodableValue(3.25)}, RoundTrip{"negativeZero", EncodableValue(-0.0)},
                      RoundTrip{"infinity", EncodableValue(std::numeric_limits<double>::infinity())},
                      RoundTrip{"emptyString", EncodableValue("")}, RoundTrip{"korean", EncodableValue("내 보관함")},
                      RoundTrip{"string16BitSize", EncodableValue(std::string(300, 'a'))},
                      RoundTrip{"string32BitSize", EncodableValue(std::string(70000, 'b'))},
                      RoundTrip{"bytes", EncodableValue(EncodableBytes{0, 1, 254, 255})},
                      RoundTrip{"emptyBytes", EncodableValue(EncodableBytes{})},
                      RoundTrip{"list",
                                EncodableValue(EncodableList{EncodableValue(std::int64_t{2}), EncodableValue("x"),
                                                             EncodableValue(EncodableList{})})},
                      RoundTrip{"map", EncodableValue(sampleMap())},
                      RoundTrip{"emptyMap", EncodableValue(EncodableMap{})}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Codec, KeepsIntegerWidthsAndByteListsApart) {
  // The receiver learns the type from the bytes alone, so the same number in two widths must not
  // encode alike.
  EXPECT_NE(codec::encode(EncodableValue(std::int32_t{5})), codec::encode(EncodableValue(std::int64_t{5})));
  EXPECT_NE(codec::encode(EncodableValue(EncodableBytes{1})),
            codec::encode(EncodableValue(EncodableList{EncodableValue(std::int32_t{1})})));
  // getIf gives null when the value holds another type, so this fails if the 5 comes back as an
  // int32.
  EXPECT_NE(codec::decode(codec::encode(EncodableValue(std::int64_t{5}))).getIf<std::int64_t>(), nullptr);
}

// NaN is unequal even to itself, so it cannot be a row of the round-trip table, where the equality
// check would fail.
TEST(Codec, NotANumberSurvives) {
  const auto decoded = codec::decode(codec::encode(EncodableValue(std::nan(""))));
  ASSERT_NE(decoded.getIf<double>(), nullptr);
  EXPECT_TRUE(std::isnan(*decoded.getIf<double>()));
}

TEST(Codec, MapKeepsNullValuesApartFromMissingKeys) {
  const auto decoded = codec::decode(codec::encode(EncodableValue(sampleMap())));
  // Refers into decoded, which has to stay alive as long as the map is used.
  const auto& map = *decoded.getIf<EncodableMap>();
  // An assertion, not an expectation, because at() below throws when the key is missing.
  ASSERT_EQ(map.count(EncodableValue("null value")), 1u);
  EXPECT_TRUE(map.at(EncodableValue("null value")).isNull());
  EXPECT_EQ(map.count(EncodableValue("absent")), 0u);
}

// Takes int so that rows can write values such as 200 or 0xC3 in braces; with a signed char these
// would be narrowing errors. Appending one char at a time also keeps zero bytes.
QByteArray bytes(std::initializer_list<int> values) {
  QByteArray out;
  for (int v : values)
    out.append(static_cast<char>(v));
  return out;
}

struct Malformed {
  const char* name;
  QByteArray message;
};

void PrintTo(const Malformed& c, std::ostream* os) { *os << c.name; }

class CodecMalformed : public ::testing::TestWithParam<Malformed> {};

// Only CodecError passes: another exception type, or a decoded value, fails the row.
TEST_P(CodecMalformed, IsRefusedWithAnError) { EXPECT_THROW((void)codec::decode(GetParam().message), CodecError); }

// Wraps a null in one-element lists: a depth of 2 gives 12 1 12 1 0. The message is well formed at
// any depth, so only a limit on nesting can refuse it.
QByteArray deeplyNested(int depth) {
  QByteArray out;
  for (int i = 0; i < depth; ++i)
    out.append(bytes({12, 1}));
  out.append(bytes({0}));
  return out;
}

// Claimed sizes must be checked against the bytes that are left: one string claims 5 bytes and has
// 2. The UTF-8 rows are 0xC3 without a continuation byte, the surrogate U+D800, and "/" (0x2F)
// written in two bytes. At 100000 levels, a decoder that recursed without a limit would run out of
// stack.
INSTANTIATE_TEST_SUITE_P(
    Messages, CodecMalformed,
    ::testing::Values(Malformed{"empty", QByteArray()}, Malformed{"truncatedInt32", bytes({3, 1, 0})},
                      Malformed{"truncatedInt64", bytes({4, 1, 0, 0, 0})}, Malformed{"truncatedDouble", bytes({6, 0})},
                      Malformed{"truncatedSize", bytes({7, 254, 1})},
                      Malformed{"stringLongerThanMessage", bytes({7, 5, 'a', 'b'})},
                      Malformed{"listCountBeyondMessage", bytes({12, 200, 0})},
                      Malformed{"hugeClaimedSize", bytes({8, 255, 255, 255, 255, 127})},
                      Malformed{"mapMissingValue", bytes({13, 1, 0})}, Malformed{"unknownTag", bytes({5})},
                      Malformed{"unknownHighTag", bytes({200})}, Malformed{"trailingBytes", bytes({0, 0})},
                      Malformed{"invalidUtf8", bytes({7, 2, 0xC3, 0x28})},
                      Malformed{"encodedSurrogate", bytes({7, 3, 0xED, 0xA0, 0x80})},
                      Malformed{"overlongUtf8", bytes({7, 2, 0xC0, 0xAF})},
                      Malformed{"nestedTooDeeply", deeplyNested(100000)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MethodCodec, CallRoundTripsAndRefusesANonStringName) {
  const auto call = codec::decodeMethodCall(
      codec::encodeMethodCall(engine::MethodCall{"toggleMaximize", EncodableValue(std::int32_t{3})}));
  EXPECT_EQ(call.method, "toggleMaximize");
  EXPECT_EQ(call.arguments, EncodableValue(std::int32_t{3}));

  // Refused in turn: a name that is an integer, a name with no arguments after it, and a complete
  // call followed by one extra byte.
  EXPECT_THROW((void)codec::decodeMethodCall(bytes({3, 1, 0, 0, 0, 0})), CodecError);
  EXPECT_THROW((void)codec::decodeMethodCall(bytes({7, 1, 'm'})), CodecError);
  EXPECT_THROW((void)codec::decodeMethodCall(bytes({7, 1, 'm', 0, 0})), CodecError);
}

// A call's strings, its name included, reach the receiver as sent, so that each
// channel answers text that is not UTF-8 by its own rules; a value or a reply
// holding such text is still refused.
TEST(MethodCodec, ACallCarriesItsStringsAsSent) {
  // The samples are bytes that never occur in UTF-8, an overlong form, a surrogate, and a
  // three-byte character cut short after two valid letters.
  for (const std::string text : {"\xff\xfe", "\xc0\xaf", "\xed\xa0\x80", "ab\xe2\x82"}) {
    engine::EncodableMap arguments;
    // The text is used as a map key and again inside a nested list, so the leniency has to reach
    // every level of the arguments, not just the method name.
    arguments.emplace(EncodableValue(text), EncodableValue(engine::EncodableList{EncodableValue(text)}));
    const auto call =
        codec::decodeMethodCall(codec::encodeMethodCall(engine::MethodCall{"read" + text, EncodableValue(arguments)}));
    EXPECT_EQ(call.method, "read" + text);
    EXPECT_EQ(call.arguments, EncodableValue(arguments));
    // The same text that passes inside a call is refused as a plain value, so the call decoder
    // must not share its leniency with decode or decodeReply.
    EXPECT_THROW((void)codec::decode(codec::encode(EncodableValue(text))), CodecError);
    EXPECT_THROW((void)codec::decodeReply(codec::encodeSuccess(EncodableValue(text))), CodecError);
  }
}

TEST(MethodCodec, ReplyEnvelopesOfEveryKind) {
  using Kind = engine::MethodReply::Kind;
  const auto success = codec::decodeReply(codec::encodeSuccess(EncodableValue(true)));
  EXPECT_EQ(success.kind, Kind::Success);
  EXPECT_EQ(success.value, EncodableValue(true));

  const auto error =
      codec::decodeReply(codec::encodeError("storage", std::string("실패"), EncodableValue(std::int32_t{5})));
  EXPECT_EQ(error.kind, Kind::Error);
  EXPECT_EQ(error.errorCode, "storage");
  EXPECT_EQ(error.errorMessage, std::optional<std::string>("실패"));
  EXPECT_EQ(error.errorDetails, EncodableValue(std::int32_t{5}));

  // A missing message must stay missing and not turn into an empty string.
  const auto bare = codec::decodeReply(codec::encodeError("x", std::nullopt, EncodableValue()));
  EXPECT_FALSE(bare.errorMessage.has_value());

  // Zero bytes are a valid reply meaning "not implemented", unlike decode, which refuses an empty
  // message.
  EXPECT_EQ(codec::decodeReply(QByteArray()).kind, Kind::NotImplemented);
}

TEST(MethodCodec, MalformedEnvelopesAreRefused) {
  // Envelopes start with 0 for success or 1 for an error, so 2 is unknown.
  EXPECT_THROW((void)codec::decodeReply(bytes({2, 0})), CodecError);
  // A success needs exactly one value: here there is none, and in the next check a byte follows
  // it.
  EXPECT_THROW((void)codec::decodeReply(bytes({0})), CodecError);
  EXPECT_THROW((void)codec::decodeReply(bytes({0, 0, 0})), CodecError);
  // The error code has to be a string, and here it is an integer. In the check below the code is
  // fine, but the message is neither a string nor null.
  EXPECT_THROW((void)codec::decodeReply(bytes({1, 3, 1, 0, 0, 0, 0, 0})), CodecError);
  EXPECT_THROW((void)codec::decodeReply(bytes({1, 7, 1, 'c', 1, 0})), CodecError);
}

}  // namespace
