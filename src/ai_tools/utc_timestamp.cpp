/*
 * Formats Unix seconds as UTC text with integer arithmetic alone, so neither the locale nor the
 * time zone plays a part.
 */
#include "ai_tools/utc_timestamp.hpp"

#include <chrono>
#include <cinttypes>
#include <cstdio>

namespace quenk::ai_tools {

namespace {

struct CivilDate {
  std::int64_t year;
  unsigned month, day;
};

// Days since 1970-01-01 (not negative) to a proleptic Gregorian date.
CivilDate civil_from_days(std::int64_t days) {
  days += 719468;  // shift the epoch to 0000-03-01
  const std::int64_t era = days / 146097;
  const auto day_of_era = static_cast<std::uint64_t>(days - era * 146097);
  // Leap days are taken out before dividing by 365. For 2024-02-29, day_of_era is 8765 and (8765 -
  // 6) / 365 gives 23, where a plain division would give 24.
  const std::uint64_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const std::uint64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  // Counted from March, every five months span 153 days. Day_of_year 365 gives mp 11, then day 365
  // - 337 + 1 = 29 and month 2.
  const std::uint64_t mp = (5 * day_of_year + 2) / 153;  // March = 0
  const auto day = static_cast<unsigned>(day_of_year - (153 * mp + 2) / 5 + 1);
  const auto month = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
  // January and February close a year that began in March, hence the extra one: 23 + 5 * 400 + 1 =
  // 2024.
  const std::int64_t year = static_cast<std::int64_t>(year_of_era) + era * 400 + (month <= 2 ? 1 : 0);
  return {year, month, day};
}

}  // namespace

std::string utc_timestamp(std::int64_t unix_seconds) {
  if (unix_seconds < 0) unix_seconds = 0;
  const std::int64_t days = unix_seconds / 86400;
  const std::int64_t in_day = unix_seconds % 86400;
  const CivilDate date = civil_from_days(days);
  char text[64];
  std::snprintf(text, sizeof text, "%04" PRId64 "-%02u-%02uT%02u:%02u:%02uZ", date.year, date.month, date.day,
                static_cast<unsigned>(in_day / 3600), static_cast<unsigned>(in_day / 60 % 60),
                static_cast<unsigned>(in_day % 60));
  return text;
}

std::string utc_timestamp() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  // floor, so a time just before the epoch does not round up to it
  return utc_timestamp(std::chrono::floor<std::chrono::seconds>(now).count());
}

}  // namespace quenk::ai_tools
