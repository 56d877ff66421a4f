#pragma once
// UTC timestamp text, YYYY-MM-DDTHH:MM:SSZ: truncated to whole seconds, in
// the proleptic Gregorian calendar, the year zero-padded to at least four
// digits. A clock before the Unix epoch gives 1970-01-01T00:00:00Z. The first
// ten characters are the UTC date (used in dated backup names).
#include <cstdint>
#include <string>

namespace quenk::ai_tools {

// The current system time.
std::string utc_timestamp();
// The given number of seconds since the Unix epoch (negative counts as 0).
std::string utc_timestamp(std::int64_t unix_seconds);

}  // namespace quenk::ai_tools
