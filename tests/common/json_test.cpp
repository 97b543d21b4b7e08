#include <string>

#include <gtest/gtest.h>

#include "app/common/errors.h"
#include "app/common/json.h"
#include "app/common/json_checks.h"

namespace {

using namespace std::string_literals;

TEST(JsonParse, KeepsMemberOrderAndTellsIntegersFromFractions) {
  const Json value = json::parse(std::string_view(R"({"b":1,"a":1.0,"c":1e3,"d":"보관함"})"));
  EXPECT_EQ(json::compact(value), R"({"b":1,"a":1.0,"c":1000.0,"d":"보관함"})");
  EXPECT_TRUE(value["b"].is_number_integer());
  EXPECT_FALSE(value["a"].is_number_integer());
  EXPECT_FALSE(value["c"].is_number_integer());
}

TEST(JsonParse, RefusesMalformedInput) {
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
    EXPECT_THROW((void)json::parse(std::string_view(text)), FormatError) << text.substr(0, 20);
  }
}

TEST(JsonParse, AcceptsNestingUpToTheLimit) {
  const std::string deep = std::string(json::kMaxDepth, '[') + std::string(json::kMaxDepth, ']');
  EXPECT_NO_THROW((void)json::parse(std::string_view(deep)));
  const std::string deeper = "[" + deep + "]";
  EXPECT_THROW((void)json::parse(std::string_view(deeper)), FormatError);
}

TEST(JsonParse, ErrorTextsCarryNoLibraryPrefix) {
  try {
    (void)json::parse(std::string_view("{x"));
    FAIL();
  } catch (const FormatError& e) {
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
  for (const char* broken : {R"("\ud83d)", R"("\ud8")", "\xEF\xBB\xBF\"\\ud83d\"", R"(["\ud83d",])"}) {
    EXPECT_THROW((void)json::parseMendingLoneSurrogates(broken), FormatError) << broken;
  }
}

TEST(JsonCompact, WritesWithoutSpacesAndRefusesBrokenStrings) {
  Json value = Json::object();
  value["scope"] = Json::array({"local", "b2721c91"});
  value["n"] = nullptr;
  EXPECT_EQ(json::compact(value), R"({"scope":["local","b2721c91"],"n":null})");
  EXPECT_EQ(json::compactUtf8(Json("é")), QByteArray("\"\xC3\xA9\""));
  EXPECT_THROW((void)json::compact(Json(std::string("\xC3\x28"))), FormatError);
}

TEST(DecodeUtf8, StrictAndKeepsAByteOrderMark) {
  EXPECT_EQ(json::decodeUtf8("보관함"), QStringLiteral("보관함"));
  EXPECT_EQ(json::decodeUtf8("\xEF\xBB\xBF"
                             "a"),
            QString(QChar(0xFEFF)) + QLatin1Char('a'));
  EXPECT_THROW((void)json::decodeUtf8("\xFF"), FormatError);
}

}  // namespace
