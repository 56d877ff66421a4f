// UTC timestamp text from seconds since the epoch.
#include <gtest/gtest.h>

#include <regex>

#include "ai_tools/utc_timestamp.hpp"

namespace {

using quenk::ai_tools::utc_timestamp;

TEST(UtcTimestamp, Table) {
  const struct {
    std::int64_t seconds;
    const char* text;
  } cases[] = {
      {0, "1970-01-01T00:00:00Z"},
      {-1, "1970-01-01T00:00:00Z"},  // before the epoch
      {-86400LL * 365 * 30, "1970-01-01T00:00:00Z"},
      {59, "1970-01-01T00:00:59Z"},
      {86399, "1970-01-01T23:59:59Z"},
      {86400, "1970-01-02T00:00:00Z"},
      {951782400, "2000-02-29T00:00:00Z"},  // leap day of a year divisible by 400
      {951868800, "2000-03-01T00:00:00Z"},
      {1709251199, "2024-02-29T23:59:59Z"},
      {1709251200, "2024-03-01T00:00:00Z"},
      {1769850307, "2026-01-31T09:05:07Z"},
      {4107542399, "2100-02-28T23:59:59Z"},  // 2100 is not a leap year
      {4107542400, "2100-03-01T00:00:00Z"},
      {253402300799, "9999-12-31T23:59:59Z"},
      {253402300800, "10000-01-01T00:00:00Z"},  // five-digit year
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utc_timestamp(c.seconds), c.text) << c.seconds;
  }
}

TEST(UtcTimestamp, NowHasTheFixedShape) {
  const std::string now = utc_timestamp();
  EXPECT_TRUE(std::regex_match(now, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)"))) << now;
  EXPECT_GE(now, "2024-01-01");
}

}  // namespace
