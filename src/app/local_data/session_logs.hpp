#pragma once
// Saved terminal session logs in ~/.quenkdesk/sessions: "session-<ms>.log"
// and, when raw content is given, "session-<ms>.raw.log" beside it (the same
// milliseconds). Logs may hold what a terminal showed, secrets included, so
// they are readable by their owner only (mode 0600). Each file is written
// through a temporary file and a rename: it appears whole or not at all.
// Main thread.
#include <optional>
#include <string>

#include "app/local_data/user_data.hpp"

namespace quenk::local_data {

using SavedOrError = base::Result<SavedFile>;

// Writes the ".log" (its failure fails the call: "no home dir", or the
// system's error) and then the ".raw.log" (its failure is ignored). `size`
// is the ".log" file's size as read back, 0 when that fails.
SavedOrError save_session_log(const std::string& content, const std::optional<std::string>& raw_content);

}  // namespace quenk::local_data
