#pragma once
// ~/.quenkdesk/config.json: named boolean flags chosen by the callers.
//
// The file is written pretty (two-space indent), with its keys sorted and no
// trailing newline, and replaced atomically (temporary file, flush, rename),
// so a crash never leaves it cut short. Main thread (the configuration
// commands run one at a time, so two quick writes both keep their keys).
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "app/local_data/user_data.hpp"

namespace quenk::local_data {

// ~/.quenkdesk/config.json, with the folder created ("no home dir", or the
// folder's error text).
PathOrError config_json_path();

// Whatever the file holds ({} when it is missing), or the failure to read
// it (the system's error) or parse it (invalid-data).
using ConfigRead = base::Result<nlohmann::json>;
// The file's JSON value (any kind), {} when the file does not exist. An
// unreadable or unparsable file (an empty one included) is an error.
ConfigRead read_config();

// Sets member `key` to `value`. A missing, unparsable or non-object file
// starts from {} (its old content is dropped). Returns the error, if any.
std::optional<base::Error> set_config_bool(const std::string& key, bool value);

}  // namespace quenk::local_data
