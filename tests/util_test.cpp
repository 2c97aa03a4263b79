/*
 * Checks util's error values. Wrap puts an inner error's message into a format. Format inserts its
 * argument's text literally and drops it when the format has no %s. Result and Status hold either
 * a value or an Error.
 */
#include <gtest/gtest.h>

#include "util/result.h"

namespace {

TEST(ErrorValues, WrapNestsInnerMessageIntoOneLine) {
  const util::Error inner{"connection refused"};
  const util::Error outer = util::Wrap("Error performing GetGameSession request: %s", inner);
  EXPECT_EQ(outer.message, "Error performing GetGameSession request: connection refused");
  EXPECT_EQ(util::Wrap("outer: %s", outer).message,
            "outer: Error performing GetGameSession request: connection refused");
}

TEST(ErrorValues, InnerTextIsInsertedVerbatim) {
  // The inserted text's own "%" and "%s" are not treated as format directives.
  EXPECT_EQ(util::Format("a %s b", "100% %s done").c_str(), std::string("a 100% %s done b"));
  EXPECT_EQ(util::Format("No versions found", "ignored"), "No versions found");
}

TEST(ErrorValues, ResultHoldsValueOrError) {
  util::Result<int> good = 7;
  util::Result<int> bad = util::Error{"nope"};
  ASSERT_TRUE(good.ok());
  EXPECT_EQ(good.value(), 7);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message, "nope");
  util::Status fine;
  util::Status failed = util::Error{"broken"};
  EXPECT_TRUE(fine.ok());
  EXPECT_EQ(failed.error().message, "broken");
}

}  // namespace
