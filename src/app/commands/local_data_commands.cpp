// The commands of the user-data folder: configuration flags, session logs,
// the desktop launcher, and the local models.
#include "app/commands/error_outcome.hpp"
#include "app/desktop/desktop_launcher.hpp"
#include "app/local_data/config_flags.hpp"
#include "app/local_data/model_download.hpp"
#include "app/local_data/models.hpp"
#include "app/local_data/session_logs.hpp"
#include "base/app_context.hpp"
#include "base/commands/command_table.hpp"

namespace quenk::commands {

// Registers the commands for configuration, session logs, opening files and local models. Each
// handler reads its arguments by name, makes one call into local_data or desktop, and passes the
// result through from_error or from_result, which picks the error or the JSON value. The model
// download runs on the pool and also sends progress events while it works; the others run on the
// main thread and give just their answer.
void register_local_data_commands(CommandTable& table) {
  table.add({"quenk_read_config", RunOn::main, [](CommandContext&, const Args&) {
               return from_result(local_data::read_config(), [](const nlohmann::json& v) { return v; });
             }});
  table.add({"quenk_set_config_bool", RunOn::main, [](CommandContext&, const Args& a) {
               // Read into locals so that key is looked up before value; inside one call's
               // argument list C++ leaves that order open.
               const std::string key = a.text("key");
               const bool value = a.boolean("value");
               return from_error(local_data::set_config_bool(key, value));
             }});
  table.add({"save_session_log", RunOn::main, [](CommandContext&, const Args& a) {
               const std::string content = a.text("content");
               // Stays unset when the page sends no rawContent, so the log can be saved from
               // content alone.
               const auto raw = a.optional_text("rawContent");
               return from_result(local_data::save_session_log(content, raw),
                                  [](const local_data::SavedFile& f) { return local_data::to_json(f); });
             }});
  table.add({"reveal_in_finder", RunOn::main, [](CommandContext&, const Args& a) {
               return from_error(desktop::reveal_in_file_manager(a.text("path")));
             }});
  table.add({"open_with_default", RunOn::main, [](CommandContext&, const Args& a) {
               return from_error(desktop::open_with_default_app(a.text("path")));
             }});
  table.add({"ai_get_models_dir", RunOn::main, [](CommandContext&, const Args&) {
               return from_result(local_data::models_folder(), [](const std::filesystem::path& p) {
                 // A Linux path may hold bytes that are not UTF-8, and nlohmann::json throws when
                 // it serialises such a string, so the path is turned into text first.
                 return nlohmann::json(local_data::lossy_path_text(p));
               });
             }});
  table.add({"ai_list_models", RunOn::main, [](CommandContext&, const Args&) {
               return from_result(local_data::list_models(), [](const std::vector<std::string>& paths) {
                 return nlohmann::json(paths);
               });
             }});
  // On the pool because download_model returns only with the final path or error, and would hold
  // up the main thread until then.
  table.add({"ai_download_model", RunOn::pool, [](CommandContext& cc, const Args& a) {
               local_data::DownloadRequest request;
               request.url = a.text("url");
               request.filename = a.text("filename");
               request.sha256 = a.optional_text("sha256");
               const EventSink emit = cc.app.emit;
               // The lambda captures emit by reference, so it may be called only while this
               // handler is still running. With no event sink the download goes on without
               // progress events.
               auto done = local_data::download_model(request, [&](const local_data::DownloadProgress& p) {
                 if (emit) emit("ai-download-progress", local_data::to_json(p));
               });
               return from_result(done, [](const std::string& path) { return nlohmann::json(path); });
             }});
}

}  // namespace quenk::commands
