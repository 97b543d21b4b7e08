/*
 * Checks that runner::commandLineArguments returns what follows argv[0], in order, and checks it
 * as UTF-8.
 */
#include <gtest/gtest.h>

#include "runner/utils.h"

namespace {

TEST(CommandLineArguments, KeepsOrderAndDropsTheProgramName) {
  const char* argv[] = {"korvid", "first", "둘째", nullptr};
  EXPECT_EQ(runner::commandLineArguments(3, argv), (std::vector<std::string>{"first", "둘째"}));
  EXPECT_TRUE(runner::commandLineArguments(1, argv).empty());
}

TEST(CommandLineArguments, AnArgumentThatIsNotUtf8BecomesEmpty) {
  const char* argv[] = {"korvid", "a", "\xC3\x28", "\xED\xA0\x80", "c"};
  // Bad arguments keep their places, so "c" is still the fourth entry.
  EXPECT_EQ(runner::commandLineArguments(5, argv), (std::vector<std::string>{"a", "", "", "c"}));
}

}  // namespace
