/*
 * Shared helpers for files under the user's data folder: a millisecond stamp, paths as valid UTF-8
 * text, folder creation and the record of a saved file.
 */
#include "app/local_data/user_data.hpp"

#include <glib.h>

#include <chrono>
#include <system_error>

#include "base/runtime_paths.hpp"

namespace quenk::local_data {

std::uint64_t millis_since_epoch() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  // A clock set before 1970 gives a negative count, which the cast would turn into a huge number.
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

std::string lossy_path_text(const std::filesystem::path& path) {
  const std::string& raw = path.native();
  // Invalid bytes become U+FFFD, so the text suits display and JSON but may no longer name the
  // file.
  g_autofree gchar* valid = g_utf8_make_valid(raw.data(), static_cast<gssize>(raw.size()));
  return valid ? std::string(valid) : std::string();
}

PathOrError ensure_user_folder(std::string_view sub, std::string_view no_home_text) {
  auto base = paths::user_data_dir();
  if (!base) return base::Error{base::ErrorCode::unavailable, std::string(no_home_text)};
  // Appending an empty sub would leave a trailing separator, hence the separate case. sub must be
  // relative: an absolute path would replace the base.
  std::filesystem::path folder = sub.empty() ? *base : *base / std::string(sub);
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return base::errno_error(ec.value(), ec.message());
  return folder;
}

nlohmann::ordered_json to_json(const SavedFile& file) {
  nlohmann::ordered_json j;
  j["filename"] = file.filename;
  j["filepath"] = file.filepath;
  j["size"] = file.size;
  return j;
}

SavedFile saved_file(const std::filesystem::path& path, std::uint64_t size) {
  return SavedFile{lossy_path_text(path.filename()), lossy_path_text(path), size};
}

}  // namespace quenk::local_data
