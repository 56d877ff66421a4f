/*
 * Reads and updates one JSON settings file in the user's folder. Both operations ask
 * config_json_path() first, which also creates the folder. set_config_bool() reads the whole
 * document, changes one member and writes everything back, so a change made by another writer in
 * between would be lost.
 */
#include "app/local_data/config_flags.hpp"

#include "ai_tools/atomic_replace.hpp"
#include "ai_tools/file_io.hpp"

namespace quenk::local_data {

PathOrError config_json_path() {
  auto folder = ensure_user_folder("");
  if (!folder) return folder;
  return *folder / "config.json";
}

ConfigRead read_config() {
  auto file = config_json_path();
  if (!file) return file.error;
  if (!ai_tools::status_readable(*file)) return nlohmann::json(nlohmann::json::object());
  base::Error error;
  auto text = ai_tools::read_text_file(*file, &error);
  if (!text) return error;
  try {
    return nlohmann::json::parse(*text);
  } catch (const nlohmann::json::exception& e) {
    return base::Error{base::ErrorCode::invalid_data, e.what()};
  }
}

std::optional<base::Error> set_config_bool(const std::string& key, bool value) {
  auto file = config_json_path();
  if (!file) return file.error;
  nlohmann::json doc = nlohmann::json::object();
  if (ai_tools::status_readable(*file)) {
    base::Error error;
    auto text = ai_tools::read_text_file(*file, &error);
    if (!text) return error;
    // Without exceptions a parse failure yields a discarded value, which is not an object, so the
    // next line resets it to {}.
    doc = nlohmann::json::parse(*text, nullptr, /*allow_exceptions=*/false);
    if (!doc.is_object()) doc = nlohmann::json::object();
  }
  doc[key] = value;
  // nlohmann::json keeps object keys sorted.
  const std::string out = doc.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
  return ai_tools::replace_file_atomically(*file, out, 0644);
}

}  // namespace quenk::local_data
