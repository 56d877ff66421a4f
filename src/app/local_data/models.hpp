#pragma once
// The folder of downloaded local AI models, ~/.quenkdesk/models: a model is
// any entry whose extension is exactly "gguf" (lower case).
#include <filesystem>
#include <string>
#include <vector>

#include "app/local_data/user_data.hpp"

namespace quenk::local_data {

// The folder, created with its parents ("Cannot find home dir", or the
// system's text).
PathOrError models_folder();

// Full paths, in the folder's listing order.
using ModelList = base::Result<std::vector<std::string>>;
// Without a models folder: an empty list (the folder is not created).
ModelList list_models();

bool is_gguf_file(const std::filesystem::path& path);

}  // namespace quenk::local_data
