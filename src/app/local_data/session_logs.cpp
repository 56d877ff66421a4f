#include "app/local_data/session_logs.hpp"

#include <system_error>

#include "ai_tools/atomic_replace.hpp"

namespace quenk::local_data {

SavedOrError save_session_log(const std::string& content, const std::optional<std::string>& raw_content) {
  auto folder = ensure_user_folder("sessions");
  if (!folder) return folder.error;
  const std::string stamp = std::to_string(millis_since_epoch());
  const auto log = *folder / ("session-" + stamp + ".log");
  // Each file appears whole or not at all: a full disk leaves neither a
  // cut-off log nor a temporary file.
  if (auto failed = ai_tools::replace_file_atomically(log, content, 0600)) return *failed;
  if (raw_content)
    (void)ai_tools::replace_file_atomically(*folder / ("session-" + stamp + ".raw.log"), *raw_content, 0600);
  std::error_code ec;
  const auto size = std::filesystem::file_size(log, ec);
  return saved_file(log, ec ? 0 : static_cast<std::uint64_t>(size));
}

}  // namespace quenk::local_data
