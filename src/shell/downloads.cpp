/*
 * Saves the web view's downloads in the user's download folder without asking, and tells the page
 * how each one ended. For each download WebKit starts, handlers are attached that first choose a
 * destination and later report the end. The suggested name is reduced to a plain file name and
 * then numbered until it is free. The failure handler leaves a mark on the download object, which
 * the finish handler reads to decide what to report.
 */
#include "shell/downloads.hpp"

#include <string>

#include <nlohmann/json.hpp>

namespace quenk::shell {

std::string safe_download_name(const std::string& suggested) {
  std::string s = suggested;
  const auto slash = s.find_last_of("/\\");
  if (slash != std::string::npos) s = s.substr(slash + 1);
  std::string out;
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    // The unsigned value matters: where char is signed, UTF-8 bytes from 0x80 up would be negative
    // and be dropped as control characters.
    if (c < 0x20 || c == 0x7f) continue;
    out.push_back(ch);
  }
  // Runs after the control characters are gone, so one in front of a dot cannot shield it.
  // "../.profile" has become ".profile" and ends as "profile"; a name of dots alone becomes empty
  // and falls back to "download".
  const auto first = out.find_first_not_of(". ");
  out = first == std::string::npos ? std::string() : out.substr(first);
  while (!out.empty() && (out.back() == ' ' || out.back() == '.')) out.pop_back();
  if (out.size() > 200) {
    // out[cut] is the first byte dropped. If a three-byte character fills bytes 199 to 201, byte
    // 200 is a continuation byte, so cut moves back to 199 and the whole character goes.
    std::size_t cut = 200;
    while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
    out.resize(cut);
  }
  return out.empty() ? std::string("download") : out;
}

std::string free_download_path(const std::string& dir, const std::string& name,
                               const std::function<bool(const std::string&)>& taken) {
  const std::string first = dir + "/" + name;
  if (!taken(first)) return first;
  const auto dot = name.find_last_of('.');
  // A dot in first place starts no extension. "report.pdf" is numbered as "report (2).pdf", and
  // "a.tar.gz" as "a.tar (2).gz".
  const bool has_ext = dot != std::string::npos && dot > 0;
  const std::string stem = has_ext ? name.substr(0, dot) : name;
  const std::string ext = has_ext ? name.substr(dot) : std::string();
  std::string candidate = first;
  // If every number is taken, the last candidate is returned although it exists, so callers must
  // still guard against overwriting.
  for (int n = 2; n <= 9999; ++n) {
    candidate = dir + "/" + stem + " (" + std::to_string(n) + ")" + ext;
    if (!taken(candidate)) break;
  }
  return candidate;
}

std::string downloads_folder() {
  if (const char* d = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD); d && *d) return d;
  // Used when no download directory is configured. The return copies the path into a std::string
  // before g_autofree releases it.
  g_autofree gchar* p = g_build_filename(g_get_home_dir(), "Downloads", nullptr);
  return p;
}

namespace {

gboolean on_decide_destination(WebKitDownload* download, const gchar* suggested, gpointer) {
  const std::string dir = downloads_folder();
  g_mkdir_with_parents(dir.c_str(), 0755);
  const std::string path =
      free_download_path(dir, safe_download_name(suggested ? suggested : ""),
                         [](const std::string& p) { return g_file_test(p.c_str(), G_FILE_TEST_EXISTS); });
  g_autofree gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  if (!uri) {
    // WebKit reports this as a cancellation by the user, so the page is not told.
    webkit_download_cancel(download);
    return TRUE;
  }
  // Makes WebKit fail the download instead of replacing a file that appeared after the check for a
  // free name.
  webkit_download_set_allow_overwrite(download, FALSE);
  webkit_download_set_destination(download, uri);
  return TRUE;
}

// Tells the page that saved the file where it went (its toast).
void tell_page(WebKitDownload* download, bool ok) {
  WebKitWebView* view = webkit_download_get_web_view(download);
  if (!view) return;
  const char* dest = webkit_download_get_destination(download);
  std::string name;
  // A download that failed before a destination was set has none, and the page then gets an empty
  // name.
  if (dest) {
    g_autofree gchar* path = g_filename_from_uri(dest, nullptr, nullptr);
    g_autofree gchar* base = path ? g_path_get_basename(path) : nullptr;
    if (base) name = base;
  }
  const nlohmann::json detail = {{"name", name}, {"ok", ok}};
  // ASCII-only output with bad bytes replaced keeps the script valid for file names that are not
  // UTF-8.
  const std::string script = "window.dispatchEvent(new CustomEvent('quenk:download-saved', { detail: " +
                             detail.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace) + " }));";
  webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                      nullptr, nullptr, nullptr, nullptr);
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
  // "failed" comes before "finished"; a download the user cancelled is not told.
  g_signal_connect(download, "failed", G_CALLBACK(+[](WebKitDownload* d, GError* error, gpointer) {
                     const bool cancelled = g_error_matches(error, WEBKIT_DOWNLOAD_ERROR,
                                                            WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER);
                     // 1 marks a failure and 2 a cancellation; a download that succeeds has no
                     // mark, which reads back as 0.
                     g_object_set_data(G_OBJECT(d), "quenk-download-end", GINT_TO_POINTER(cancelled ? 2 : 1));
                   }),
                   nullptr);
  g_signal_connect(download, "finished", G_CALLBACK(+[](WebKitDownload* d, gpointer) {
                     // WebKit emits "finished" after a failure too, so reporting here alone tells
                     // the page once per download.
                     const int end = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(d), "quenk-download-end"));
                     if (end != 2) tell_page(d, end == 0);
                   }),
                   nullptr);
}

}  // namespace

// Call it once per context, before downloads start; a second call would attach the handlers twice.
void handle_downloads(WebKitWebContext* ctx) {
  g_signal_connect(ctx, "download-started", G_CALLBACK(on_download_started), nullptr);
}

}  // namespace quenk::shell
