/*
 * Finds the folder of model files and lists the models in it by extension alone. Listing does not
 * go through models_folder(), since that would create the folder.
 */
#include "app/local_data/models.hpp"

#include <system_error>

#include "ai_tools/file_io.hpp"
#include "base/runtime_paths.hpp"

namespace quenk::local_data {

namespace {
constexpr std::string_view kNoHome = "Cannot find home dir";
}

PathOrError models_folder() { return ensure_user_folder("models", kNoHome); }

// a.gguf matches; a.GGUF, a file named just .gguf and a running download's .a.gguf.part do not.
bool is_gguf_file(const std::filesystem::path& path) { return path.extension() == ".gguf"; }

ModelList list_models() {
  auto base = paths::user_data_dir();
  if (!base) return base::Error{base::ErrorCode::unavailable, std::string(kNoHome)};
  const auto folder = *base / "models";
  std::vector<std::string> out;
  if (!ai_tools::status_readable(folder)) return out;
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  if (ec) return base::errno_error(ec.value(), ec.message());
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    // An error midway ends the listing and keeps the paths found so far.
    if (ec) break;
    if (is_gguf_file(it->path())) out.push_back(lossy_path_text(it->path()));
  }
  return out;
}

}  // namespace quenk::local_data
