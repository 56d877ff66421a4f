#pragma once
// The diagnostics page the main window shows when the sidecar did not start:
// a self-contained HTML page (as a data: URL) with what the launcher found,
// the Node.js candidates, the tail of the sidecar log and a button that
// copies a short report. Every inserted text is escaped for where it goes:
// HTML text, or a JSON string literal inside the page's script.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quenk::shell {

// The product's download site (the re-download button).
inline constexpr std::string_view kDownloadSiteUrl = "https://quenkdesk.app/";
inline constexpr std::string_view kDownloadSiteHost = "quenkdesk.app";
inline constexpr std::string_view kNodeDownloadUrl = "https://nodejs.org/en/download";

struct DiagnosticsInputs {
  struct Candidate {
    std::string path;
    bool exists = false;
    std::optional<std::uint32_t> major;  // of an existing path
  };
  std::string version;  // "1.2.2"
  std::string os = "linux";
  std::string arch = "x86_64";
  std::optional<std::string> exe_path;       // none: "(unknown)"
  std::optional<std::string> server_js;      // none: "(none found)"
  std::optional<std::string> node_binary;    // none: "(none found)"
  std::optional<std::uint32_t> node_major;   // of node_binary; none: "version probe failed"
  std::optional<std::string> startup_error;  // none: "unknown"
  std::string log_path;
  std::optional<std::string> log_text;  // whole log; none: unreadable
  std::vector<Candidate> candidates;
};

// Gathers the inputs when the page is built (the application supplies it:
// the searches and probes are its own).
using DiagnosticsSource = std::function<DiagnosticsInputs()>;

// "&" -> "&amp;", then "<" -> "&lt;", then ">" -> "&gt;".
std::string html_escape(std::string_view text);
// "<" and ">" only.
std::string escape_angles(std::string_view text);
// The log as shown: "(no log file yet)" when unreadable or not UTF-8; the
// last 1,500 bytes (from the next character boundary) when longer; then
// angle brackets escaped.
std::string diagnostics_log_tail(const std::optional<std::string>& log_text);
// One candidate row, with its trailing line break.
std::string diagnostics_candidate_row(const DiagnosticsInputs::Candidate& c);
// A JSON string literal that is also safe inside an inline <script>.
std::string script_string_literal(std::string_view text);

std::string diagnostics_html(const DiagnosticsInputs& in);
// "data:text/html;base64," + the page in standard Base64.
std::string diagnostics_data_url(const DiagnosticsInputs& in);

}  // namespace quenk::shell
