/*
 * Checks readers that take a JSON value and the path of its field and either return a typed value
 * or fail with a format error that names the path. Accepted input is compared by value. For
 * refused input, formatErrorOf runs the reader in a lambda and gives back the error text, which is
 * compared whole, so rewording a message means changing it here too.
 */
#include <limits>

#include <gtest/gtest.h>

#include "app/common/iso_date.h"
#include "app/common/lenient_json.h"
#include "app/common/strict_json.h"
#include "model_test_support.h"

namespace {

using model_tests::formatErrorOf;
using model_tests::parse;
using namespace strict_json;

// These paths only label errors. The expected messages spell them out again, so a change here has
// to be repeated in those literals.
const QString kPath = QStringLiteral("x.y");
const QString kBase64 = QStringLiteral("file.contentBase64");

TEST(StrictJson, StringsAndIntegers) {
  EXPECT_EQ(requiredString(Json(" "), kPath), QStringLiteral(" "));
  // The single space accepted above shows that only the empty string is refused, not a blank one.
  // A wrong type gets the same message as an empty string.
  for (const Json& bad : {Json(""), Json(1), Json(nullptr)}) {
    EXPECT_EQ(formatErrorOf([&] { return requiredString(bad, kPath); }),
              QStringLiteral("x.y must be a non-empty string."));
  }
  // Null and an absent member both read as no value, while an empty string counts as present and
  // comes back as an empty QString.
  EXPECT_EQ(optionalString(Json(nullptr), kPath), std::nullopt);
  const Json empty = Json::object();
  EXPECT_EQ(optionalString(lenient::member(empty, "absent"), kPath), std::nullopt);
  EXPECT_EQ(optionalString(Json(""), kPath), QString());
  EXPECT_EQ(formatErrorOf([] { return optionalString(Json(false), kPath); }), QStringLiteral("x.y must be a string."));
  EXPECT_EQ(formatErrorOf([] { return requiredText(Json(nullptr), QStringLiteral("file.text")); }),
            QStringLiteral("file.text must be a string."));

  EXPECT_EQ(requiredInt(parse("0"), kPath), 0);
  EXPECT_EQ(requiredInt(parse("9223372036854775807"), kPath), std::numeric_limits<qint64>::max());
  // 1.0 and 1e3 are whole numbers in value but are refused for the way they are written.
  // 9223372036854775808 is one above the largest qint64, accepted just above, and must fail
  // instead of wrapping or being rounded.
  for (const char* bad : {"-1", "1.5", "1.0", "1e3", "\"12\"", "9223372036854775808", "null"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(formatErrorOf([&] { return requiredInt(parse(bad), kPath); }),
              QStringLiteral("x.y must be a non-negative integer."));
  }
  EXPECT_EQ(formatErrorOf([] { return object(parse("[]"), kPath); }), QStringLiteral("x.y must be an object."));
  EXPECT_EQ(formatErrorOf([] { return list(parse("{}"), kPath); }), QStringLiteral("x.y must be a list."));
}

TEST(StrictJson, TimestampsNeedTheLetterTWhereTheReaderSaysSo) {
  const QString message = QStringLiteral("x.y must be an ISO-8601 timestamp.");
  for (const char* good :
       {"2026-03-01T09:30:00Z", "2026-03-01T09:30", "2026-03-01T09:30:00.123456+09:00", "2026-03-01T09:30:00-0130"}) {
    SCOPED_TRACE(good);
    EXPECT_TRUE(requiredIsoTimestamp(Json(good), kPath).isValid());
  }
  // The rows fail for different reasons: no time, a space in place of the T, a day February lacks,
  // hour 25, no date at all, and text after a complete timestamp.
  for (const char* bad : {"2026-03-01", "2026-03-01 09:30:00", "2026-02-30T09:30:00Z", "2026-03-01T25:00:00Z",
                          "yesterday", "2026-03-01T09:30:00Zjunk"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(formatErrorOf([&] { return requiredIsoTimestamp(Json(bad), kPath); }), message);
  }
  // 09:30 at +09:00 is 00:30 UTC, and the fraction .25 means 250 ms, not 25.
  EXPECT_EQ(requiredIsoTimestamp(Json("2026-03-01T09:30:00.25+09:00"), kPath).toUTC(),
            QDateTime(QDate(2026, 3, 1), QTime(0, 30, 0, 250), Qt::UTC));
  // With false as the second argument, the parser accepts two of the forms refused above.
  EXPECT_TRUE(iso_date::parseIsoDateTime(QStringLiteral("2026-03-01"), false).has_value());
  EXPECT_TRUE(iso_date::parseIsoDateTime(QStringLiteral("2026-03-01 09:30:00"), false).has_value());
}

TEST(StrictJson, StringLists) {
  const QString path = QStringLiteral("file.warnings");
  EXPECT_EQ(requiredStrings(parse(R"(["", "b"])"), path).size(), 2);
  EXPECT_EQ(formatErrorOf([&] { return requiredStrings(parse(R"(["a", 1])"), path); }),
            QStringLiteral("file.warnings must contain strings."));
  EXPECT_EQ(formatErrorOf([&] { return requiredStrings(parse("null"), path); }),
            QStringLiteral("file.warnings must be a list."));
}

TEST(StrictJson, CanonicalBase64) {
  EXPECT_EQ(decodeCanonicalBase64(QStringLiteral("QQ=="), kBase64), QByteArray("A"));
  EXPECT_EQ(decodeCanonicalBase64(QString(), kBase64), QByteArray());
  // Canonical means one spelling per byte sequence. QR== would give the same byte as QQ==, but
  // with leftover bits 0001 instead of zeros, so it is refused, as are missing or extra padding,
  // white space and the URL alphabet.
  for (const char* bad : {"QQ", "QR==", "QQ==\n", "Q Q==", "-_8=", "+/8",
                          "QQ=="
                          "="}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(formatErrorOf([&] { return decodeCanonicalBase64(QString::fromLatin1(bad), kBase64); }),
              QStringLiteral("file.contentBase64 must be canonical base64."));
  }
  EXPECT_EQ(decodeCanonicalBase64(QStringLiteral("+/8="), kBase64), QByteArray("\xfb\xff"));
}

}  // namespace
