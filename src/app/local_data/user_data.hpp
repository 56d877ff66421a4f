#pragma once
// The product's user-data folder ~/.quenkdesk and what its commands share:
// the clock reading used in file names, path texts for the page, and the
// record of a file just written.
//
// Nothing is cached: every call looks at the file system afresh.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.hpp"

namespace quenk::local_data {

// Whole milliseconds of the system clock since the Unix epoch; 0 when the
// clock reads earlier.
std::uint64_t millis_since_epoch();

// The path as UTF-8 text; bytes that are not UTF-8 become U+FFFD.
std::string lossy_path_text(const std::filesystem::path& path);

// A path or the error a command fails with.
using PathOrError = base::Result<std::filesystem::path>;

// ~/.quenkdesk/<sub> (or ~/.quenkdesk for an empty `sub`), created with its
// parents. Without a home folder: `no_home_text` (unavailable); a folder
// that cannot be made: the system's error, unprefixed.
PathOrError ensure_user_folder(std::string_view sub, std::string_view no_home_text = "no home dir");

// The record of a file just written: keys filename, filepath, size, in
// that order.
struct SavedFile {
  std::string filename;
  std::string filepath;
  std::uint64_t size = 0;
};
nlohmann::ordered_json to_json(const SavedFile& file);
SavedFile saved_file(const std::filesystem::path& path, std::uint64_t size);

}  // namespace quenk::local_data
