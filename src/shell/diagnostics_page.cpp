/*
 * Turns the launcher's findings into one HTML page and packs it into a data: URL. diagnostics_html
 * prepares the values, with separate forms for the page body and for its script, then walks the
 * template once and puts a value wherever a known token stands. Braces that form no known token,
 * as in the CSS and the script code, are copied as they are. Nothing is kept between calls, so the
 * result depends on the inputs alone.
 */
#include "shell/diagnostics_page.hpp"

#include <glib.h>

#include <algorithm>

#include <nlohmann/json.hpp>

namespace quenk::shell {
namespace {

constexpr std::size_t kLogTailBytes = 1500;

// {0}..{11} are the fields; every other brace is literal.
constexpr std::string_view kTemplate = R"HTML(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Quenkdesk {0}</title>
<style>
html,body{height:100%;margin:0;background:#0b0d12;color:#c8cad0;font:14px/1.5 system-ui,-apple-system,"Segoe UI",Roboto,Ubuntu,Cantarell,sans-serif}
.wrap{box-sizing:border-box;height:100%;display:flex;flex-direction:column;gap:14px;padding:32px 28px;max-width:760px;margin:0 auto}
.head{display:flex;align-items:center;justify-content:space-between;gap:12px}
.logo{font-weight:700;font-size:22px;color:#e8eaf0;letter-spacing:.01em}
.ver{font:600 11px ui-monospace,SFMono-Regular,Menlo,Consolas,monospace;color:#7a7f8a;background:#1a1d24;padding:4px 10px;border-radius:999px;border:1px solid #2a2d35}
.err{color:#ff9a8a;font-size:14px;font-weight:600;background:#26120f;border:1px solid #4a1f1a;padding:14px 16px;border-radius:10px}
.diag{background:#13151a;border:1px solid #2a2d35;border-radius:10px;padding:14px 16px;font:12.5px/1.55 ui-monospace,SFMono-Regular,Menlo,Consolas,monospace;color:#c8cad0}
.diag .row{display:grid;grid-template-columns:130px 1fr;gap:8px;padding:3px 0}
.diag .row b{color:#7a7f8a;font-weight:500}
.diag .row span{overflow-wrap:anywhere}
#search .row.full{grid-template-columns:1fr}
.actions{display:flex;flex-wrap:wrap;gap:10px}
.btn{font:600 12px system-ui,-apple-system,"Segoe UI",Roboto,Ubuntu,sans-serif;padding:9px 14px;color:#c8cad0;background:#1a1d24;border:1px solid #2a2d35;border-radius:8px;cursor:pointer;transition:border-color .12s,color .12s,filter .12s;text-decoration:none;display:inline-block}
.btn:hover{border-color:#ffa24a;color:#ffd4a8;text-decoration:none}
.btn.primary{background:linear-gradient(135deg,#ffa24a,#ff4a1c);border-color:transparent;color:#fff}
.btn.primary:hover{filter:brightness(1.08);color:#fff;border-color:transparent}
.log{background:#0a0c10;border:1px solid #1f2229;border-radius:10px;padding:12px 14px;font:11.5px/1.45 ui-monospace,SFMono-Regular,Menlo,Consolas,monospace;color:#9097a3;max-height:280px;overflow:auto;white-space:pre-wrap;overflow-wrap:anywhere;margin:0}
a{color:#ffa24a;text-decoration:none}
a:hover{text-decoration:underline}
</style>
</head>
<body>
<div class="wrap">
<div class="head"><div class="logo">⚒ Quenkdesk</div><div class="ver">v{0}</div></div>
<div class="err">Local services failed to start.</div>
<div class="diag" id="diag">
<div class="row"><b>Version</b><span>{0}</span></div>
<div class="row"><b>Platform</b><span>{1} ({2})</span></div>
<div class="row"><b>App exe</b><span>{3}</span></div>
<div class="row"><b>server.bundle.js</b><span>{4}</span></div>
<div class="row"><b>Node picked</b><span>{5} — {6}</span></div>
<div class="row"><b>Spawn error</b><span>{7}</span></div>
<div class="row"><b>Log file</b><span>{8}</span></div>
</div>
<div class="diag" id="search">
<div class="row full"><b>Node candidates checked (✓ = ≥22, ✗ = present but old, · = missing)</b></div>
{9}</div>
<div class="actions">
<button class="btn primary" id="copy" onclick="copyDiag()">Copy diagnostics</button>
<a class="btn" href="{DL_URL}" target="_blank" rel="noopener">Re-download from {DL_HOST}</a>
<a class="btn" href="{NODE_URL}" target="_blank" rel="noopener">Get Node 22</a>
</div>
<pre class="log" id="log">{10}</pre>
</div>
<script>
function copyDiag() {
  var text = [
    'Quenkdesk v' + {S0} + ' — sidecar failed',
    'Platform: ' + {S1} + ' (' + {S2} + ')',
    'Node found: ' + {S5} + ' — ' + {S6},
    'Spawn error: ' + {S11},
    'Log: ' + {S8},
    '',
    document.getElementById('log').innerText
  ].join('\n');
  var btn = document.getElementById('copy');
  function copied() {
    btn.textContent = '✓ Copied';
    setTimeout(function () { btn.textContent = 'Copy diagnostics'; }, 2200);
  }
  function fallback() {
    var ta = document.createElement('textarea');
    ta.value = text;
    ta.setAttribute('readonly', '');
    ta.style.position = 'fixed';
    ta.style.opacity = '0';
    document.body.appendChild(ta);
    ta.select();
    var ok = false;
    try { ok = document.execCommand('copy'); } catch (e) { ok = false; }
    document.body.removeChild(ta);
    if (ok) copied(); else alert('Copy failed — select the diagnostics block manually.');
  }
  if (navigator.clipboard && navigator.clipboard.writeText) {
    navigator.clipboard.writeText(text).then(copied, fallback);
  } else {
    fallback();
  }
}
</script>
</body>
</html>
)HTML";

// Searches only the original text and goes on behind each hit, so a replacement that contains the
// searched text is not replaced again. from must not be empty: an empty one would be found at the
// same position forever.
std::string replace_all(std::string s, std::string_view from, std::string_view to) {
  std::string out;
  std::size_t pos = 0;
  for (;;) {
    auto hit = s.find(from, pos);
    if (hit == std::string::npos) break;
    out.append(s, pos, hit - pos);
    out.append(to);
    pos = hit + from.size();
  }
  out.append(s, pos, std::string::npos);
  return out;
}

// The "?" stands for a path that exists but whose version is not known.
std::string version_text(const std::optional<std::uint32_t>& major) {
  return major ? "v" + std::to_string(*major) : "?";
}

}  // namespace

std::string html_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // Each input character is handled once, so the ampersand of an entity just written is not
  // escaped a second time.
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string escape_angles(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else
      out += c;
  }
  return out;
}

std::string script_string_literal(std::string_view text) {
  // The replace handler turns invalid UTF-8 into U+FFFD, where the default handler would throw.
  // The replacements below have to follow the dump; done earlier, their backslashes would be
  // escaped and show up in the text.
  std::string lit =
      nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  // "</script>" and "<!--" must not appear inside an inline script.
  lit = replace_all(std::move(lit), "<", "\\u003c");
  // These are the UTF-8 bytes of U+2028 and U+2029, which dump leaves raw because ASCII-only
  // output is off. Before ES2019 JavaScript took them as line ends, which broke a string literal.
  // The escaped forms yield the same characters when the script runs.
  lit = replace_all(std::move(lit), "\xE2\x80\xA8", "\\u2028");
  lit = replace_all(std::move(lit), "\xE2\x80\xA9", "\\u2029");
  return lit;
}

std::string diagnostics_log_tail(const std::optional<std::string>& log_text) {
  // The whole log is validated before it is cut, so one bad byte anywhere hides all of it. GLib
  // also rejects a NUL byte here. An empty log is valid and gives an empty tail, not the
  // placeholder.
  if (!log_text || !g_utf8_validate(log_text->data(), static_cast<gssize>(log_text->size()), nullptr))
    return "(no log file yet)";
  std::string_view s = *log_text;
  if (s.size() > kLogTailBytes) {
    // The cut may fall inside a character. With 1,600 bytes it starts at 100; if a three-byte
    // character began at 99, bytes 100 and 101 are continuation bytes (10xxxxxx) and the tail
    // starts at 102. It is therefore up to three bytes short of the limit, never over it.
    std::size_t start = s.size() - kLogTailBytes;
    while (start < s.size() && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) ++start;
    s = s.substr(start);
  }
  return escape_angles(s);
}

std::string diagnostics_candidate_row(const DiagnosticsInputs::Candidate& c) {
  std::string mark, ver;
  if (!c.exists) {
    mark = "·";
    ver = "—";
  } else {
    // An existing path is marked good from major version 22 up: 20 gives "✗ v20", 22 gives "✓
    // v22", and an unknown version gives "✗ ?".
    ver = version_text(c.major);
    const bool good = ver.starts_with("v22") || (c.major && *c.major > 21);
    mark = good ? "✓" : "✗";
  }
  return "<div class=\"row\"><b>" + mark + " " + ver + "</b><span>" + escape_angles(c.path) +
         "</span></div>\n";
}

std::string diagnostics_html(const DiagnosticsInputs& in) {
  const std::string f0 = in.version, f1 = in.os, f2 = in.arch;
  const std::string f3 = html_escape(in.exe_path.value_or("(unknown)"));
  const std::string f4 = html_escape(in.server_js.value_or("(none found)"));
  const std::string node = in.node_binary.value_or("(none found)");
  const std::string f6 = html_escape(node);
  // Three cases: a dash when no Node was found, "version probe failed" when it was found but gave
  // no version, otherwise text such as "v22".
  std::string f5;
  if (!in.node_binary)
    f5 = "—";
  else
    f5 = in.node_major ? "v" + std::to_string(*in.node_major) : "version probe failed";
  f5 = html_escape(f5);
  const std::string f7 = html_escape(in.startup_error.value_or("unknown"));
  const std::string f8 = html_escape(in.log_path);
  // These rows are finished HTML with their paths already escaped, so f9 must not go through
  // html_escape. The same holds for the log tail in f10.
  std::string f9;
  for (const auto& c : in.candidates) f9 += diagnostics_candidate_row(c);
  const std::string f10 = diagnostics_log_tail(in.log_text);
  // The script form of the error: line breaks become spaces.
  std::string f11 = in.startup_error.value_or("unknown");
  for (char& c : f11)
    if (c == '\n') c = ' ';

  // The position in this array is the number in the template's token. A new field needs its entry
  // here and a higher upper bound in the number check below.
  const std::string fields[] = {f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10};
  // The {S...} values are complete literals with their own quotes, so the template uses them as
  // bare expressions: 'Quenkdesk v' + {S0} becomes 'Quenkdesk v' + "1.2.2".
  const std::pair<std::string_view, std::string> named[] = {
      {"{S0}", script_string_literal(f0)},           {"{S1}", script_string_literal(f1)},
      {"{S2}", script_string_literal(f2)},           {"{S5}", script_string_literal(f5)},
      {"{S6}", script_string_literal(f6)},           {"{S8}", script_string_literal(f8)},
      {"{S11}", script_string_literal(f11)},         {"{DL_URL}", html_escape(kDownloadSiteUrl)},
      {"{DL_HOST}", html_escape(kDownloadSiteHost)}, {"{NODE_URL}", html_escape(kNodeDownloadUrl)},
  };

  // One pass over the template, so an inserted text is never scanned again.
  std::string out;
  std::string_view t = kTemplate;
  std::size_t i = 0;
  while (i < t.size()) {
    if (t[i] == '{') {
      auto close = t.find('}', i);
      if (close != std::string_view::npos) {
        std::string_view token = t.substr(i, close - i + 1);
        bool done = false;
        for (auto& [name, value] : named) {
          // The whole token with both braces is compared, so {S1} cannot be taken for the start of
          // {S11} and the order of the table does not matter.
          if (token == name) {
            out += value;
            done = true;
            break;
          }
        }
        // Three or four characters leave room for one or two digits between the braces. The digit
        // test keeps std::stoi from throwing on other short tokens, and the range test keeps the
        // index inside the eleven fields.
        if (!done && token.size() >= 3 && token.size() <= 4) {
          std::string_view num = token.substr(1, token.size() - 2);
          if (std::all_of(num.begin(), num.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            const int n = std::stoi(std::string(num));
            if (n >= 0 && n <= 10) {
              out += fields[n];
              done = true;
            }
          }
        }
        if (done) {
          i = close + 1;
          continue;
        }
      }
    }
    // Only one character is copied when no token matches, not the whole span up to the closing
    // brace. The brace that opens copyDiag, for instance, finds its first closing brace at the end
    // of {S0}; by moving on one step the loop still reaches {S0} itself.
    out += t[i++];
  }
  return out;
}

std::string diagnostics_data_url(const DiagnosticsInputs& in) {
  const std::string html = diagnostics_html(in);
  // Base64 keeps characters such as '#', which the CSS colours contain, from being read as the
  // start of a URL fragment. The URL names no charset, so the page's own meta tag has to declare
  // UTF-8.
  g_autofree gchar* b64 = g_base64_encode(reinterpret_cast<const guchar*>(html.data()), html.size());
  return "data:text/html;base64," + std::string(b64);
}

}  // namespace quenk::shell
