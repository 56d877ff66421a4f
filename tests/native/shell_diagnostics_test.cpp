// The diagnostics page: fields, escaping in HTML and in the script, the log
// tail, the candidate rows and the data URL.
#include <glib.h>
#include <gtest/gtest.h>

#include <string>

#include "shell/diagnostics_page.hpp"

using namespace quenk::shell;

namespace {

// Builds the diagnostics page from a set of inputs and looks for exact fragments in the result.
// One helper supplies a complete failure case, which the tests use as it is or change field by
// field before rendering. The page is read either as plain HTML or through its base64 data URL,
// which is decoded back first. Escaping, candidate rows, the log tail and script literals are also
// called directly, so a failure there points at the piece and not only at the whole page.
DiagnosticsInputs sample() {
  DiagnosticsInputs in;
  in.version = "1.2.2";
  in.exe_path = "/opt/quenk/quenkdesk";
  in.server_js = "/opt/quenk/server.js";
  in.node_binary = "/usr/bin/node";
  in.node_major = 22;
  in.startup_error = "sidecar did not become ready on :3030 within 5s";
  in.log_path = "/home/u/.quenk/sidecar.log";
  in.log_text = "booting\nlistening\n";
  // One candidate for each mark: new enough, present but old, and missing, which has no version.
  in.candidates = {{"/usr/bin/node", true, 22}, {"/usr/local/bin/node", true, 18}, {"/gone/node", false, {}}};
  return in;
}

std::string decode_data_url(const std::string& url) {
  const std::string prefix = "data:text/html;base64,";
  // A search from the end that starts at position 0 can match only there, so this is a prefix
  // test.
  EXPECT_EQ(url.rfind(prefix, 0), 0u);
  gsize len = 0;
  // GLib hands back a new buffer that the caller owns. Its bytes are copied by length before
  // g_free releases it.
  guchar* raw = g_base64_decode(url.c_str() + prefix.size(), &len);
  std::string out(reinterpret_cast<char*>(raw), len);
  g_free(raw);
  return out;
}

// Text of the copyDiag script block.
std::string script_of(const std::string& html) {
  auto a = html.find("<script>");
  // The search starts at the opening tag, so the slice ends at the first closing tag after it. A
  // value that closed the block early would cut off the literals that follow.
  auto b = html.find("</script>", a);
  EXPECT_NE(a, std::string::npos);
  EXPECT_NE(b, std::string::npos);
  return html.substr(a, b - a);
}

}  // namespace

TEST(Diagnostics, HtmlEscapeReplacesAmpersandFirst) {
  // Replaced last, the ampersand would also change the entities just made for the angle brackets.
  // An entity already in the input is escaped once more, so the reader sees the text as it was
  // given.
  EXPECT_EQ(html_escape("a & <b> &amp;"), "a &amp; &lt;b&gt; &amp;amp;");
  EXPECT_EQ(escape_angles("a & <b>"), "a & &lt;b&gt;");
}

TEST(Diagnostics, PageShowsTheSevenRowsAndTheData) {
  const std::string html = decode_data_url(diagnostics_data_url(sample()));
  // Labels and values are matched together with their tags, so a value in the wrong row fails.
  // Several fragments hold multi-byte characters, which must survive the base64 round trip.
  for (const char* part : {
           "<title>Quenkdesk 1.2.2</title>",
           "<div class=\"ver\">v1.2.2</div>",
           "<div class=\"err\">Local services failed to start.</div>",
           "<b>Version</b><span>1.2.2</span>",
           "<b>Platform</b><span>linux (x86_64)</span>",
           "<b>App exe</b><span>/opt/quenk/quenkdesk</span>",
           "<b>server.bundle.js</b><span>/opt/quenk/server.js</span>",
           "<b>Node picked</b><span>v22 — /usr/bin/node</span>",
           "<span>sidecar did not become ready on :3030 within 5s</span>",
           "<b>Log file</b><span>/home/u/.quenk/sidecar.log</span>",
           "Node candidates checked (✓ = ≥22, ✗ = present but old, · = missing)",
           "<div class=\"row\"><b>✓ v22</b><span>/usr/bin/node</span></div>\n",
           "<div class=\"row\"><b>✗ v18</b><span>/usr/local/bin/node</span></div>\n",
           "<div class=\"row\"><b>· —</b><span>/gone/node</span></div>\n",
           ">Copy diagnostics</button>",
           "Re-download from quenkdesk.app",
           "href=\"https://nodejs.org/en/download\" target=\"_blank\"",
           "<pre class=\"log\" id=\"log\">booting\nlistening\n</pre>",
       })
    EXPECT_NE(html.find(part), std::string::npos) << part;
}

TEST(Diagnostics, FallbackTexts) {
  DiagnosticsInputs in;
  in.version = "1.2.2";
  in.log_path = "/tmp/quenk-sidecar.log";
  const std::string html = diagnostics_html(in);
  for (const char* part :
       {"<b>App exe</b><span>(unknown)</span>", "<b>server.bundle.js</b><span>(none found)</span>",
        "<b>Node picked</b><span>— — (none found)</span>", "<b>Spawn error</b><span>unknown</span>",
        "id=\"log\">(no log file yet)</pre>"})
    EXPECT_NE(html.find(part), std::string::npos) << part;
  // A binary without a major version was found but could not be asked for its version, which reads
  // differently from no binary at all.
  in.node_binary = "node";
  EXPECT_NE(diagnostics_html(in).find("<span>version probe failed — node</span>"), std::string::npos);
}

// The limit is 22: 22 passes and 21 is old. A present binary with an unknown version counts as old
// and shows a question mark, while a missing one is marked missing even if a version is set.
TEST(Diagnostics, CandidateMarks) {
  struct Case {
    DiagnosticsInputs::Candidate c;
    const char* head;
  } cases[] = {
      {{"/a", true, 22}, "✓ v22"}, {{"/a", true, 23}, "✓ v23"}, {{"/a", true, 21}, "✗ v21"},
      {{"/a", true, 8}, "✗ v8"},   {{"/a", true, {}}, "✗ ?"},   {{"/a", false, 22}, "· —"},
  };
  for (const auto& c : cases)
    EXPECT_NE(diagnostics_candidate_row(c.c).find(std::string("<b>") + c.head + "</b>"), std::string::npos)
        << c.head;
  EXPECT_EQ(diagnostics_candidate_row({"/x<y>&z", false, {}}),
            "<div class=\"row\"><b>· —</b><span>/x&lt;y&gt;&z</span></div>\n");
}

TEST(Diagnostics, LogTailKeepsTheLast1500BytesOnACharacterBoundary) {
  // 10,000 bytes whose cut point falls inside a two-byte character.
  std::string log(8499, 'a');
  while (log.size() < 9999) log += "é";
  log += "z";
  ASSERT_EQ(log.size(), 10000u);
  // The last 1500 of 10,000 bytes start at offset 8500. The first "é" takes bytes 8499 and 8500,
  // so the tail has to start at 8501, which leaves 1499 bytes.
  const std::string tail = diagnostics_log_tail(log);
  EXPECT_EQ(tail.size(), 1499u);  // the cut point fell inside "é"
  EXPECT_TRUE(g_utf8_validate(tail.data(), static_cast<gssize>(tail.size()), nullptr));
  EXPECT_EQ(log.substr(log.size() - tail.size()), tail);

  EXPECT_EQ(diagnostics_log_tail(std::nullopt), "(no log file yet)");
  // The byte 0xFF can't occur in UTF-8, and such a log gets the same text as a missing one.
  EXPECT_EQ(diagnostics_log_tail(std::string("bad \xff utf8")), "(no log file yet)");
  EXPECT_EQ(diagnostics_log_tail(std::string("<x> & y")), "&lt;x&gt; & y");
}

TEST(Diagnostics, ScriptValuesCannotBreakOutOfTheScript) {
  DiagnosticsInputs in = sample();
  in.startup_error =
      "node spawn failed (node=</script><img src=x onerror=alert(1)>)\nline two, o'brien \\ end";
  in.log_path = "/home/o'brien/.quenk/sidecar.log";
  in.node_binary = "/home/o'brien/bin/node\\x";
  const std::string html = diagnostics_html(in);
  const std::string script = script_of(html);
  EXPECT_EQ(script.find("</script"), std::string::npos);
  EXPECT_EQ(script.find("<img"), std::string::npos);
  // The values appear as JSON string literals: the script form of the error
  // has its line break turned into a space and keeps the apostrophe.
  EXPECT_NE(
      script.find(
          R"("node spawn failed (node=\u003c/script>\u003cimg src=x onerror=alert(1)>) line two, o'brien \\ end")"),
      std::string::npos);
  EXPECT_NE(script.find(R"("/home/o'brien/.quenk/sidecar.log")"), std::string::npos);
  // The path holds one backslash, which the literal doubles.
  EXPECT_NE(script.find(R"("/home/o'brien/bin/node\\x")"), std::string::npos);
  // The HTML rows carry the escaped text.
  EXPECT_NE(
      html.find("<span>node spawn failed (node=&lt;/script&gt;&lt;img src=x onerror=alert(1)&gt;)\nline two"),
      std::string::npos);
}

TEST(Diagnostics, FieldTextIsInsertedOnce) {
  DiagnosticsInputs in = sample();
  // Text shaped like numbered placeholders has to come out unchanged. If inserted values were
  // scanned again, another field could land inside this one.
  in.startup_error = "{0} {10} {S0}";
  const std::string html = diagnostics_html(in);
  EXPECT_NE(html.find("<span>{0} {10} {S0}</span>"), std::string::npos);
}

TEST(Diagnostics, ScriptStringLiteral) {
  // Writing the opening angle bracket as a unicode escape keeps a closing tag out of the literal,
  // yet the string reads back the same.
  EXPECT_EQ(script_string_literal("a'b\"c\\d\n</script>"), R"("a'b\"c\\d\n\u003c/script>")");
  // These bytes are U+2028, a line separator that older JavaScript engines don't accept raw inside
  // a string literal.
  EXPECT_EQ(script_string_literal("\xE2\x80\xA8"), R"("\u2028")");
}
