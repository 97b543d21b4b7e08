/*
 * Pins down the text each error type shows and the split between expected failures and misuse
 * errors. Failure and ArgumentRefusal show their message unchanged, while the other types tested
 * put fixed wording before it.
 */
#include <gtest/gtest.h>

#include "app/common/argument_refusal.h"
#include "app/common/errors.h"

namespace {

TEST(Errors, TextFormsOfEachFamily) {
  EXPECT_EQ(Failure(QStringLiteral("서버에 연결하지 못했습니다.")).text(),
            QStringLiteral("서버에 연결하지 못했습니다."));
  EXPECT_EQ(FormatError(QStringLiteral("user.id must be a non-empty string.")).text(),
            QStringLiteral("FormatException: user.id must be a non-empty string."));
  EXPECT_EQ(StateError(QStringLiteral("closed")).text(), QStringLiteral("Bad state: closed"));
  EXPECT_EQ(UnsupportedError(QStringLiteral("no folder")).text(), QStringLiteral("Unsupported operation: no folder"));
  // The text joins name, message and value in that order, so swapped arguments would show up in
  // the expected string.
  const ArgumentError argument(QStringLiteral("limit"), QStringLiteral("must be positive"), QStringLiteral("0"));
  EXPECT_EQ(argument.text(), QStringLiteral("Invalid argument(s) (limit): must be positive: 0"));
  EXPECT_EQ(argument.name(), QStringLiteral("limit"));
  // A refusal written for the user is told as it was written, wherever a
  // screen shows a failure's text.
  const ArgumentRefusal refusal(QStringLiteral("provider"), QStringLiteral("지원하는 로그인 제공자여야 합니다."),
                                QStringLiteral("github"));
  EXPECT_EQ(refusal.text(), QStringLiteral("지원하는 로그인 제공자여야 합니다."));
  EXPECT_EQ(refusal.name(), QStringLiteral("provider"));
  EXPECT_EQ(refusal.value(), QStringLiteral("github"));
}

TEST(Errors, MisuseIsNotAFailure) {
  // Code that catches expected failures must never swallow a misuse error.
  bool caughtAsFailure = false;
  // The inner handler would set the flag if StateError derived from Failure. The outer one ends
  // the throw as a MisuseError; an exception of neither type would escape and fail the test.
  try {
    try {
      throw StateError(QStringLiteral("x"));
    } catch (const Failure&) {
      caughtAsFailure = true;
    }
  } catch (const MisuseError&) {
  }
  EXPECT_FALSE(caughtAsFailure);
  // what() must give the message as UTF-8 bytes, also for letters outside ASCII.
  EXPECT_STREQ(Failure(QStringLiteral("é")).what(), "é");
}

}  // namespace
