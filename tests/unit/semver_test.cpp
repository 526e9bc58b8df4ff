/*
 * Checks that parse_semver keeps the text it read, orders versions by semantic-version precedence
 * and rejects malformed text.
 */
#include <gtest/gtest.h>

#include "platform/updater/semver.hpp"

TEST(Semver, ReadsAndOrders) {
  ASSERT_TRUE(parse_semver("0.8.0"));
  EXPECT_EQ(parse_semver("0.8.0")->text(), "0.8.0");
  // Numeric identifiers compare as numbers (beta.2 < beta.11, 0.9 < 0.10), and a pre-release sorts
  // below its release.
  const char* ascending[] = {"0.8.0-alpha", "0.8.0-alpha.1", "0.8.0-alpha.beta", "0.8.0-beta.2",
                             "0.8.0-beta.11", "0.8.0-rc.1",  "0.8.0",            "0.8.1",
                             "0.9.0",         "0.10.0",      "1.0.0+build.5"};
  for (std::size_t i = 1; i < std::size(ascending); ++i)
    EXPECT_LT(*parse_semver(ascending[i - 1]), *parse_semver(ascending[i])) << ascending[i];
  EXPECT_EQ(*parse_semver("1.0.0+a"), *parse_semver("1.0.0"));
}

TEST(Semver, RejectsMalformedText) {
  for (auto text : {"", "0.8", "0.8.0.1", "v0.8.0", "01.2.3", "0.8.x", "0.8.0-", "0.8.0-01", "0.8.0+", " 0.8.0"})
    EXPECT_FALSE(parse_semver(text)) << text;
}
