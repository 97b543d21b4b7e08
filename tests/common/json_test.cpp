/*
 * Exercises the JSON reader, its two mending variants, the compact writer and strict UTF-8
 * decoding. Many tests send text through json::parse and json::compact and compare the result with
 * an expected string, so reader and writer are checked together. Malformed input must surface as
 * FormatError. The nesting limit json::kMaxDepth runs through several tests, because the reader
 * and isWritable have to draw the line at the same level.
 */
#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/common/errors.h"
#include "app/common/json.h"
#include "app/common/json_checks.h"

namespace {

using namespace std::string_literals;

// The compact text of what the reader reads from `text`, or its error message.
std::string readBack(const std::string& text) {
  // Only FormatError is turned into text, so a table row can expect either a value or a message in
  // the same string. An exception of another type escapes and fails the test.
  try {
    return json::compact(json::parse(std::string_view(text)));
  } catch (const FormatError& e) {
    return e.message().toStdString();
  }
}

TEST(JsonParse, KeepsMemberOrderAndTellsIntegersFromFractions) {
  const Json value = json::parse(std::string_view(R"({"b":1,"a":1.0,"c":1e3,"d":"보관함"})"));
  EXPECT_EQ(json::compact(value), R"({"b":1,"a":1.0,"c":1000.0,"d":"보관함"})");
  // The written form decides the type, not the value: 1 is an integer, while 1.0 and 1e3 are
  // doubles although both are whole. The writer keeps the difference by printing 1.0 and 1000.0.
  EXPECT_TRUE(value["b"].is_number_integer());
  EXPECT_FALSE(value["a"].is_number_integer());
  EXPECT_FALSE(value["c"].is_number_integer());
}

TEST(JsonParse, RefusesMalformedInput) {
  // The rows with a NUL byte need the s suffix. Without it the string would be built from a C
  // string and stop at the first NUL, so "123\0abc" would shrink to the valid text 123. The 100000
  // open brackets must end in a FormatError and not in an exhausted stack.
  const std::string cases[] = {
      "",
      "{",
      R"({"a":1} x)",
      "\xEF\xBB\xBF{}",
      "\"\xC3\x28\"",
      "\"\xED\xA0\x80\"",
      std::string(100000, '['),
      "{'a':1}",
      "[1,]",
      // A value followed by a NUL byte and more: the NUL ends nothing.
      "123\0abc"s,
      "{\"a\":1}\0{\"b\":2}"s,
      "\"x\"\0"s,
      "\0"s,
      "[\"a\0b\"]"s,
  };
  for (const std::string& text : cases) {
    // The shortened text keeps a failure message readable for the row of 100000 brackets.
    EXPECT_THROW((void)json::parse(std::string_view(text)), FormatError) << text.substr(0, 20);
  }
}

TEST(JsonParse, AcceptsNestingUpToTheLimit) {
  // The limit is inclusive: kMaxDepth arrays inside one another are read, and one more pair of
  // brackets around them is refused.
  const std::string deep = std::string(json::kMaxDepth, '[') + std::string(json::kMaxDepth, ']');
  EXPECT_NO_THROW((void)json::parse(std::string_view(deep)));
  const std::string deeper = "[" + deep + "]";
  EXPECT_THROW((void)json::parse(std::string_view(deeper)), FormatError);
}

// What the reader makes of text at and around the nesting limit, and of
// long flat text: the value it reads (compact) or the error it gives.
TEST(JsonParse, ReadsOrRefusesAsBeforeAroundTheLimit) {
  const int limit = json::kMaxDepth;
  // Depth 2 with "[", "1" and "]" gives [[1]]. The inner text can add a level of its own, as "{}"
  // does, and an opening text with two brackets adds two levels per repeat.
  const auto nested = [](int depth, const std::string& open, const std::string& inner, const std::string& close) {
    std::string text;
    for (int i = 0; i < depth; ++i)
      text += open;
    text += inner;
    for (int i = 0; i < depth; ++i)
      text += close;
    return text;
  };
  // Each of the 3000 objects leaves a comma behind it, so an empty object closes the list and
  // keeps it valid.
  std::string manyObjects = "[";
  for (int i = 0; i < 3000; ++i)
    manyObjects += R"({"a":)" + std::to_string(i) + "},";
  manyObjects += "{}]";
  // The inputs scale with kMaxDepth but this message spells out 512, so a change of the limit has
  // to be made here too.
  const std::string deeper = "JSON nests deeper than 512 levels";
  struct Case {
    const char* name;
    std::string text;
    std::string expected;  // the compact value, or the error's message
  };
  // Whichever problem comes first in the text is the one reported: brackets past the limit
  // followed by x give the depth error, while [1,] followed by as many brackets gives the syntax
  // error at column 4. In the mixed row 512 / 2 + 1 = 257 repeats open 514 levels, already too
  // many before the inner array. Column 14 in the "tru" row is the character after ten brackets
  // and three letters.
  const std::vector<Case> cases{
      {"arrays at the limit", nested(limit, "[", "", "]"), nested(limit, "[", "", "]")},
      {"arrays past the limit", nested(limit + 1, "[", "", "]"), deeper},
      {"objects at the limit", nested(limit, R"({"k":)", "1", "}"), nested(limit, R"({"k":)", "1", "}")},
      {"objects and arrays past the limit", nested(limit / 2 + 1, R"([{"k":)", "[]", "}]"), deeper},
      {"an empty object one past the limit", nested(limit, "[", "{}", "]"), deeper},
      {"siblings add no depth", "[" + nested(limit - 1, "[", "", "]") + "," + nested(limit - 1, "[", "", "]") + "]",
       "[" + nested(limit - 1, "[", "", "]") + "," + nested(limit - 1, "[", "", "]") + "]"},
      {"brackets in strings add no depth", R"([")" + std::string(2000, '[') + R"("])",
       R"([")" + std::string(2000, '[') + R"("])"},
      {"past the limit, then malformed", std::string(limit + 10, '[') + "x", deeper},
      {"malformed before the limit", "[1,]" + std::string(limit + 10, '['),
       "parse error at line 1, column 4: syntax error while parsing value - unexpected ']'; expected '[', '{', or a "
       "literal"},
      {"malformed inside, short of the limit", nested(10, "[", "tru", "]"),
       "parse error at line 1, column 14: syntax error while parsing value - invalid literal; last read: "
       "'[[[[[[[[[[tru]'"},
      {"a value after the value", "[] []",
       "parse error at line 1, column 4: syntax error while parsing value - unexpected '['; expected end of input"},
      {"many small objects", manyObjects, manyObjects},
      {"a repeated key keeps its place and takes the last value", R"({"a":1,"b":2,"a":3})", R"({"a":3,"b":2})"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(readBack(c.text), c.expected) << c.name;
  }
}

// Members come back in the order they were written; a key written more than
// once keeps its first place and its last value, in small objects and in ones
// with many members alike, and only within its own object.
TEST(JsonParse, KeepsWrittenOrderAndTheLastValueOfARepeatedKey) {
  // `count` members whose keys are not in sorted order, then `tail`; a
  // key named in `values` has that value in place of its own.
  const auto members = [](int count, const std::map<std::string, std::string>& values = {},
                          const std::string& tail = "") {
    std::string text = "{";
    for (int i = 0; i < count; ++i) {
      std::string key = "m";
      // 7919 shares no factor with the counts used, 40 and 20000, so each key from m0 to m(count -
      // 1) appears once. For 40 the keys begin m0, m39, m38. A count that is a multiple of 7919
      // would produce duplicates, and one above about 271000 would overflow int.
      key += std::to_string((i * 7919) % count);
      const auto given = values.find(key);
      // A member's value is its position unless the map overrides it. The expected text for the
      // repeats row is thus the plain list with m5 as [] and m0 as null in their first places,
      // while the input carries the repeats in its tail.
      text += (i == 0 ? "\"" : ",\"") + key + "\":" + (given == values.end() ? std::to_string(i) : given->second);
    }
    return text + tail + "}";
  };
  std::string repeatedMany = "{";
  // The key k takes 0 to 2999 in turn, so one member with 2999 must remain, still ahead of z.
  for (int i = 0; i < 3000; ++i)
    repeatedMany += std::string(i == 0 ? "" : ",") + "\"k\":" + std::to_string(i);
  repeatedMany += ",\"z\":0}";
  struct Case {
    const char* name;
    std::string text;
    std::string expected;
  };
  const std::vector<Case> cases{
      {"an empty object", "{}", "{}"},
      {"written order, not sorted", R"({"b":1,"a":2,"c":{"z":1,"y":2}})", R"({"b":1,"a":2,"c":{"z":1,"y":2}})"},
      {"a key three times", R"({"a":1,"b":2,"a":3,"c":4,"a":[5]})", R"({"a":[5],"b":2,"c":4})"},
      {"a repeat takes the later value whole", R"({"a":{"x":1,"y":2},"a":{"y":3}})", R"({"a":{"y":3}})"},
      {"the same key in sibling and nested objects", R"({"x":{"x":1,"x":2},"y":[{"x":1},{"x":2}],"x":{"x":{"x":3}}})",
       R"({"x":{"x":{"x":3}},"y":[{"x":1},{"x":2}]})"},
      {"an escape names the same key", R"({"a":1,"\u0061":2})", R"({"a":2})"},
      {"keys that only look alike stay apart", "{\"\\u0000\":1,\"\":2,\"e\u0301\":3,\"\u00e9\":4,\"\u00a0\":5,\" \":6}",
       "{\"\\u0000\":1,\"\":2,\"e\u0301\":3,\"\u00e9\":4,\"\u00a0\":5,\" \":6}"},
      {"many members in written order", members(20'000), members(20'000)},
      {"repeats among many members", members(40, {}, R"(,"m5":"again","m0":null,"m5":[])"),
       members(40, {{"m5", "[]"}, {"m0", "null"}})},
      {"one key written thousands of times", repeatedMany, R"({"k":2999,"z":0})"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(readBack(c.text), c.expected) << c.name;
  }
}

// What isWritable lets through, the reader reads back, and the reverse.
TEST(JsonIsWritable, AgreesWithTheReaderAroundTheDepthLimit) {
  // `levels` containers, one inside the other, with `bottom` in the innermost.
  const auto nested = [](int levels, bool objects, const Json& bottom) {
    // Built from the inside out: the first container holds the bottom value and each pass of the
    // loop wraps one more around it, so the smallest meaningful number of levels is 1.
    Json value = objects ? Json::object({{"k", bottom}}) : Json::array({bottom});
    for (int i = 1; i < levels; ++i)
      value = objects ? Json::object({{"k", std::move(value)}}) : Json::array({std::move(value)});
    return value;
  };
  for (const int levels : {json::kMaxDepth - 1, json::kMaxDepth, json::kMaxDepth + 1}) {
    for (const bool objects : {false, true}) {
      for (const Json& bottom : {Json(1), Json("x"), Json::array(), Json::object()}) {
        const Json value = nested(levels, objects, bottom);
        // A container at the bottom counts as a level even when empty. With a limit of 512, 511
        // arrays over [] make 512 and are read, while 512 over [] make 513 and are refused.
        const int depth = levels + (bottom.is_structured() ? 1 : 0);
        const std::string name = std::to_string(depth) + (objects ? " objects" : " arrays") + " over " + bottom.dump();
        bool readBack = true;
        try {
          (void)json::parse(std::string_view(json::compact(value)));
        } catch (const FormatError&) {
          readBack = false;
        }
        EXPECT_EQ(readBack, depth <= json::kMaxDepth) << name;
        // Compared with what the reader really did, so that whatever isWritable accepts can be
        // loaded again after it is written.
        EXPECT_EQ(json::isWritable(value), readBack) << name;
      }
    }
  }
}

TEST(JsonParse, ErrorTextsCarryNoLibraryPrefix) {
  try {
    (void)json::parse(std::string_view("{x"));
    FAIL();
  } catch (const FormatError& e) {
    // The JSON library opens its own messages with a tag in square brackets, which must be gone
    // from the message. The FormatException prefix comes from text() alone.
    EXPECT_FALSE(e.message().startsWith(QLatin1Char('[')));
    EXPECT_TRUE(e.text().startsWith(QStringLiteral("FormatException: ")));
  }
}

TEST(JsonParseMendingLoneSurrogates, ReplacesHalfPairsAndKeepsEverythingElse) {
  const struct {
    std::string text;
    std::string value;  // UTF-8 of the one string read
  } cases[] = {
      {R"("a\ud83d")", "a\uFFFD"},
      {R"("\ude00b")", "\uFFFDb"},
      {R"("\ud83d\ude00")", "\U0001F600"},
      {R"("\uD83D\uDE00\uD83D")", "\U0001F600\uFFFD"},
      {R"("\ude00\ud83d")", "\uFFFD\uFFFD"},
      {R"("\ud83d\ud83d\ude00")", "\uFFFD\U0001F600"},
      // An escaped backslash before "ud83d" is text, not an escape.
      {R"("\\ud83d")", "\\ud83d"},
      {R"("\\\ud83d")", "\\\uFFFD"},
      {R"("…\ud83d\u00a0\u2028%1&")", "…\uFFFD\u00a0\u2028%1&"},
      {R"("\ufeffx")", "\uFEFFx"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(json::parseMendingLoneSurrogates(c.text).get<std::string>(), c.value);
  }
  // Keys are mended too; everything parse refuses stays refused.
  EXPECT_EQ(json::compact(json::parseMendingLoneSurrogates(R"({"k\udc00":[1,"\ud800"]})")),
            "{\"k\uFFFD\":[1,\"\uFFFD\"]}");
  // Mending covers complete escapes only: an unclosed string, an escape with two digits, a leading
  // byte order mark and a trailing comma are still errors.
  for (const char* broken : {R"("\ud83d)", R"("\ud8")", "\xEF\xBB\xBF\"\\ud83d\"", R"(["\ud83d",])"}) {
    EXPECT_THROW((void)json::parseMendingLoneSurrogates(broken), FormatError) << broken;
  }
}

TEST(JsonParseMendingLoneSurrogatesAndHugeNumbers, ANumberBeyondADoubleIsInfinite) {
  const double infinity = std::numeric_limits<double>::infinity();
  const auto read = [](const char* text) { return json::parseMendingLoneSurrogatesAndHugeNumbers(text); };
  // 1e400 overflows to infinity and 1e-400 underflows to zero. The quoted "1e400" must stay text,
  // and the 23-digit integer, too big for 64 bits, is read as the double 1e22.
  const Json value = read(R"({"a":1e400,"b":[-1E+309,1.5e308,1e-400,"1e400",10000000000000000000000],"c":"\ud800"})");
  EXPECT_EQ(value["a"].get<double>(), infinity);
  EXPECT_EQ(value["b"][0].get<double>(), -infinity);
  EXPECT_EQ(value["b"][1].get<double>(), 1.5e308);
  EXPECT_EQ(value["b"][2].get<double>(), 0.0);
  EXPECT_EQ(value["b"][3], "1e400");
  EXPECT_EQ(value["b"][4].get<double>(), 1e22);
  EXPECT_EQ(value["c"], "\uFFFD");
  // A double's largest value written in full is finite; a little more is not.
  const std::string largest = "17976931348623157" + std::string(292, '0');
  // 17 digits and 292 zeros make a 309-digit integer, 1.7976931348623157e308.
  EXPECT_TRUE(std::isfinite(read(largest.c_str()).get<double>()));
  EXPECT_FALSE(std::isfinite(read("1.8e308").get<double>()));
  // What is not JSON stays refused, a number as a name too.
  for (const char* broken : {"{1e400:1}", "[1e400x]", "[01e400]", "[1e400,]", "[1.e400]", R"(["\u0000+inf",1e400])"}) {
    EXPECT_THROW((void)read(broken), FormatError) << broken;
  }
}

TEST(JsonCompact, WritesWithoutSpacesAndRefusesBrokenStrings) {
  Json value = Json::object();
  value["scope"] = Json::array({"local", "b2721c91"});
  value["n"] = nullptr;
  EXPECT_EQ(json::compact(value), R"({"scope":["local","b2721c91"],"n":null})");
  EXPECT_EQ(json::compactUtf8(Json("é")), QByteArray("\"\xC3\xA9\""));
  // C3 opens a two-byte sequence and 28 cannot continue it, so the writer has to throw instead of
  // emitting broken UTF-8.
  EXPECT_THROW((void)json::compact(Json(std::string("\xC3\x28"))), FormatError);
}

TEST(DecodeUtf8, StrictAndKeepsAByteOrderMark) {
  EXPECT_EQ(json::decodeUtf8("보관함"), QStringLiteral("보관함"));
  // The literal is split because a hex escape takes in every hex digit after it: "\xBFa" would be
  // read as one escape.
  EXPECT_EQ(json::decodeUtf8("\xEF\xBB\xBF"
                             "a"),
            QString(QChar(0xFEFF)) + QLatin1Char('a'));
  // The byte FF occurs nowhere in UTF-8, so strict decoding refuses it and puts no replacement
  // character in its place.
  EXPECT_THROW((void)json::decodeUtf8("\xFF"), FormatError);
}

}  // namespace
