/*
 * Checks the lenient readers, which answer a value of the wrong type with a fallback, an empty
 * container or no value. Some inputs are built as Json and others are parsed from text, because
 * differences such as 10 against 10.0 come from the written form. The number readers differ in
 * strictness: intValue and positiveInt accept a whole double, while integer refuses it.
 */
#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "app/common/json.h"
#include "app/common/lenient_json.h"
#include "model_test_support.h"

namespace {

using model_tests::parse;

TEST(LenientJson, IntValueTakesWholeNumbersOnly) {
  struct Case {
    Json value;
    std::int64_t expected;
  };
  // Zero is the answer for anything unusable, so a caller cannot tell it from a real 0. The double
  // 9223372036854775808.0 is 2^63, one past the largest signed value, and has to be refused before
  // conversion, while 2^63 - 1 written as an integer still passes.
  const Case cases[] = {
      {Json(7), 7},
      {Json(7.0), 7},
      {Json(7.5), 0},
      {Json("7"), 0},
      {Json(true), 0},
      {Json(nullptr), 0},
      {Json(-3), -3},
      {Json(-3.0), -3},
      {Json::array({7}), 0},
      {Json(std::numeric_limits<double>::infinity()), 0},
      {Json(std::nan("")), 0},
      // Beyond the signed 64-bit range: no integer, and no undefined conversion.
      {parse("18446744073709551615"), 0},
      {Json(1e300), 0},
      {Json(9223372036854775808.0), 0},
      {parse("9223372036854775807"), 9223372036854775807LL},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lenient::intValue(c.value), c.expected) << c.value.dump();
  }
}

TEST(LenientJson, IntegerRefusesFractionsExponentsAndHugeNumbers) {
  EXPECT_EQ(lenient::integer(parse("10")), 10);
  EXPECT_EQ(lenient::integer(parse("-1")), -1);
  // 10.0 and 1e3 parse as doubles and are refused although whole. 18446744073709551615 is 2^64 -
  // 1, which fits only an unsigned integer.
  EXPECT_EQ(lenient::integer(parse("10.0")), std::nullopt);
  EXPECT_EQ(lenient::integer(parse("1e3")), std::nullopt);
  EXPECT_EQ(lenient::integer(parse("18446744073709551615")), std::nullopt);
  EXPECT_EQ(lenient::integer(parse("\"10\"")), std::nullopt);
}

TEST(LenientJson, PositiveIntIsNoneBelowOne) {
  EXPECT_EQ(lenient::positiveInt(Json(0)), std::nullopt);
  EXPECT_EQ(lenient::positiveInt(Json(-3)), std::nullopt);
  EXPECT_EQ(lenient::positiveInt(Json(2.0)), 2);
  EXPECT_EQ(lenient::positiveInt(Json("2")), std::nullopt);
}

TEST(LenientJson, StringKeepsEmptyTextAndFallsBackOnOtherTypes) {
  const Json object = parse(R"({"empty":"","number":5,"text":"보관함","nul":"a\u0000b"})");
  EXPECT_EQ(lenient::string(object, "empty", QStringLiteral("fallback")), QString());
  EXPECT_EQ(lenient::string(object, "number", QStringLiteral("fallback")), QStringLiteral("fallback"));
  EXPECT_EQ(lenient::string(object, "missing"), QString());
  EXPECT_EQ(lenient::string(object, "text"), QStringLiteral("보관함"));
  // The escaped NUL counts as a character; a conversion that went through a C string would stop
  // after the a and give size 1.
  EXPECT_EQ(lenient::string(object, "nul").size(), 3);
  // A key is not taken as an array index: "0" on an array gives the fallback, not the first
  // element.
  EXPECT_EQ(lenient::string(Json::array({"x"}), "0", QStringLiteral("f")), QStringLiteral("f"));
  EXPECT_EQ(lenient::nonEmptyString(object, "empty"), std::nullopt);
  EXPECT_EQ(lenient::nonEmptyString(object, "text"), QStringLiteral("보관함"));
}

TEST(LenientJson, TextKeepsALeadingByteOrderMark) {
  const QString bom(QChar(0xFEFF));
  // Written as an escape and as raw bytes; text and lists of text alike.
  const Json object = parse(
      "{\"escaped\":\"\\ufeffe2\",\"raw\":\"\xEF\xBB\xBF"
      "e2\",\"two\":\"\xEF\xBB\xBF\xEF\xBB\xBF\",\"plain\":\"e2\"}");
  EXPECT_EQ(lenient::string(object, "escaped"), bom + QStringLiteral("e2"));
  EXPECT_EQ(lenient::string(object, "raw"), bom + QStringLiteral("e2"));
  EXPECT_EQ(lenient::string(object, "two"), bom + bom);
  // Dropping the mark would make these two different texts equal.
  EXPECT_NE(lenient::string(object, "raw"), lenient::string(object, "plain"));
  EXPECT_EQ(lenient::strings(parse("[\"\\ufeff\",\"\\ufeff\\u00a0%1&\"]")),
            (QStringList{bom, bom + QChar(0x00A0) + QStringLiteral("%1&")}));
  EXPECT_EQ(json::toQString("\xEF\xBB\xBF"), bom);
}

TEST(LenientJson, MapsAndListsOfTheWrongTypeReadEmpty) {
  const Json object = parse(R"({"a":{"k":1},"b":[1,2],"c":null})");
  EXPECT_EQ(lenient::jsonMap(lenient::member(object, "a")).size(), 1u);
  // The wrong type gives an empty object and not null, so the result can be used as a map without
  // a check.
  EXPECT_TRUE(lenient::jsonMap(lenient::member(object, "b")).is_object());
  EXPECT_TRUE(lenient::jsonMap(lenient::member(object, "b")).empty());
  EXPECT_EQ(lenient::jsonList(lenient::member(object, "b")).size(), 2u);
  EXPECT_TRUE(lenient::jsonList(lenient::member(object, "a")).is_array());
  EXPECT_TRUE(lenient::jsonList(lenient::member(object, "a")).empty());
  EXPECT_TRUE(lenient::member(object, "missing").is_null());
  const Json number = 3;
  EXPECT_TRUE(lenient::member(number, "a").is_null());
  // The member c is present but null, which member() alone cannot tell from a missing key.
  EXPECT_TRUE(lenient::has(object, "c"));
  EXPECT_FALSE(lenient::has(object, "d"));
  EXPECT_FALSE(lenient::has(Json::array({"c"}), "c"));
}

TEST(LenientJson, StringsKeepsTextElementsInOrder) {
  // The empty string is text and stays in the list; QString() in the expected list compares equal
  // to it.
  EXPECT_EQ(lenient::strings(parse(R"(["a",1,null,"b",["c"],""])")),
            (QStringList{QStringLiteral("a"), QStringLiteral("b"), QString()}));
  EXPECT_TRUE(lenient::strings(parse(R"({"a":"b"})")).isEmpty());
}

TEST(LenientJson, FiniteNumberAndBoolean) {
  EXPECT_EQ(lenient::finiteNumber(Json(1)), 1.0);
  EXPECT_EQ(lenient::finiteNumber(Json(1.5)), 1.5);
  EXPECT_EQ(lenient::finiteNumber(Json("1.5")), std::nullopt);
  EXPECT_EQ(lenient::finiteNumber(Json(std::numeric_limits<double>::infinity())), std::nullopt);
  // The result is an optional, so this holds only for a contained false; no value would not
  // compare equal to it.
  EXPECT_EQ(lenient::boolean(Json(false)), false);
  EXPECT_EQ(lenient::boolean(Json(0)), std::nullopt);
}

TEST(LenientJson, CopyJsonValueCopiesPlainJsonAndDropsTheRest) {
  const Json value = parse(R"({"b":[1,2.5,"x",null,true],"a":{"z":1,"y":2}})");
  const Json copy = lenient::copyJsonValue(value);
  EXPECT_EQ(json::compact(copy), json::compact(value));

  EXPECT_TRUE(lenient::copyJsonValue(Json::binary({1, 2, 3})).is_null());
  // A binary value inside a list turns into null instead of vanishing, so the elements after it
  // would keep their positions.
  Json withBinary = Json::array({1, Json::binary({1})});
  EXPECT_EQ(json::compact(lenient::copyJsonValue(withBinary)), "[1,null]");

  Json deep = Json::array();
  // One empty array wrapped kMaxDepth + 10 times is kMaxDepth + 11 levels deep, past what the
  // reader accepts. The copy must still come back with an array at the top; the test leaves open
  // where the inner levels end.
  for (int i = 0; i < json::kMaxDepth + 10; ++i) {
    deep = Json::array({std::move(deep)});
  }
  const Json cut = lenient::copyJsonValue(deep);
  EXPECT_TRUE(cut.is_array());
}

}  // namespace
