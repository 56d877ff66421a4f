// Pictures on the system clipboard and the interactive screenshot.
#include "app/commands/error_outcome.hpp"
#include "app/desktop/clipboard_image.hpp"
#include "app/desktop/screenshot.hpp"
#include "base/commands/command_table.hpp"

namespace quenk::commands {

// Registers the clipboard and screenshot commands, which turn the results of the desktop functions
// into Outcomes on the main thread. The clipboard commands answer before their handlers return.
// The screenshot handler returns Outcome::later() instead, and its callback gives the real answer
// once the capture is over.
void register_desktop_commands(CommandTable& table) {
  table.add({"clipboard_write_image_file", RunOn::main, [](CommandContext&, const Args& a) {
               return from_error(desktop::clipboard_write_image_file(a.text("path")));
             }});
  table.add({"clipboard_write_image_base64", RunOn::main, [](CommandContext&, const Args& a) {
               return from_error(desktop::clipboard_write_image_base64(a.text("base64Data")));
             }});
  table.add({"clipboard_read_image_png_base64", RunOn::main, [](CommandContext&, const Args&) {
               auto read = desktop::clipboard_read_image_png_base64();
               if (read.error) return Outcome::error(*read.error);
               // An empty clipboard is no error: base64 is then unset and the answer is null.
               return read.base64 ? Outcome::value(nlohmann::json(*read.base64)) : Outcome::null();
             }});
  table.add({"take_interactive_screenshot", RunOn::main, [](CommandContext& cc, const Args&) {
               // The callback owns the settle function, taken from cc before the capture starts,
               // because it runs after this handler has returned and must not touch cc.
               desktop::take_interactive_screenshot(
                   [settle = cc.answer_later()](desktop::ScreenshotResult shot) {
                     if (shot.error) return settle(Outcome::error(*shot.error));
                     settle(shot.file ? Outcome::value(local_data::to_json(*shot.file)) : Outcome::null());
                   });
               return Outcome::later();
             }});
}

}  // namespace quenk::commands
