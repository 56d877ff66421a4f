// The embedded asset store: every file of public/ round-trips, lookups by
// exact path, MIME types, and the packing step itself.
#include "shell/asset_store.hpp"

#include <brotli/decode.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
namespace assets = quenk::shell::assets;

namespace {

// Checks the embedded store against the public/ folder it was packed from, then runs the packing
// script on small trees of its own. The store tests call find, normalize_path and mime_for_path
// directly. In the PackingStep tests, pack() runs the script in a temporary folder, index() reads
// back the generated index, and its offsets are used to cut each stream out of the blob and
// decompress it. The index and blob must come from the same run, because offsets can move when a
// file changes.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void write_file(const fs::path& p, const std::string& data) {
  // ofstream does not create folders, so the parents must exist before the file is opened.
  fs::create_directories(p.parent_path());
  // The temporary stream closes at the end of this statement, so the data is written out before
  // the caller goes on.
  std::ofstream(p, std::ios::binary) << data;
}

// Every regular file of `root` by URL path.
std::map<std::string, fs::path> tree(const fs::path& root) {
  std::map<std::string, fs::path> out;
  // A missing root gives an empty map; the iterator below would throw on it.
  if (!fs::is_directory(root)) return out;
  // Linked folders are followed too. The key is the path relative to root with a leading slash, so
  // public/fonts/a.ttf is listed as /fonts/a.ttf.
  for (const auto& e :
       fs::recursive_directory_iterator(root, fs::directory_options::follow_directory_symlink))
    if (e.is_regular_file()) out["/" + fs::relative(e.path(), root).generic_string()] = e.path();
  return out;
}

TEST(AssetStore, EveryFileOfPublicRoundTrips) {
  auto files = tree(fs::path(QUENK_SOURCE_DIR) / "public");
  auto all = assets::all();
  // Equal counts, together with the lookup of every file below, rule out extra assets left in the
  // store.
  ASSERT_EQ(all.size(), files.size()) << "public/ changed since the last build";
  EXPECT_TRUE(std::is_sorted(all.begin(), all.end(),
                             [](const assets::Asset& a, const assets::Asset& b) { return a.path < b.path; }));
  for (const auto& [url, path] : files) {
    SCOPED_TRACE(url);
    const assets::Asset* a = assets::find(url);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->path, url);
    EXPECT_EQ(a->compressed().size(), a->compressed_size);
    std::string want = read_file(path);
    EXPECT_EQ(a->size, want.size());
    // Compared inside EXPECT_TRUE so that a mismatch does not print two whole files.
    EXPECT_TRUE(a->bytes() == want) << "decoded bytes differ";
    EXPECT_EQ(a->mime(), assets::mime_for_path(url));
  }
  if (files.count("/index.html")) {
    // These compare pointers: each spelling must lead to the same entry, not just to equal
    // content. %69 is the letter i.
    EXPECT_EQ(assets::find("/"), assets::find("/index.html"));
    EXPECT_EQ(assets::find("/index.html?v=2#top"), assets::find("/index.html"));
    EXPECT_EQ(assets::find("/%69ndex.html"), assets::find("/index.html"));
  }
}

TEST(AssetStore, UnknownOrMalformedPathsFindNothing) {
  // Matching is exact: another case, a trailing slash, a missing leading slash or a ".." part
  // makes a different path. Bad escapes and an encoded NUL are refused.
  for (const char* p : {"/no/such/file.js", "/index.htm", "index.html", "", "/../public/index.html",
                        "/INDEX.HTML", "/index.html/", "/%zz", "/index.html%00.js"})
    EXPECT_EQ(assets::find(p), nullptr) << p;
}

TEST(AssetStore, NormalizePath) {
  struct Case {
    const char* in;
    // Empty means the request path is refused, which differs from a valid path that has no asset.
    std::optional<std::string> out;
  };
  // Query and fragment are cut off and escapes become bytes, while ".." stays as plain text:
  // /%2e%2e/etc/passwd turns into /../etc/passwd and is not resolved. Refused are cut-off or
  // non-hex escapes, a NUL byte, and anything that does not start with a slash.
  const Case cases[] = {
      {"/", "/index.html"},
      {"/?x=1", "/index.html"},
      {"/#frag", "/index.html"},
      {"/chunks/a-1.js?v=3#x", "/chunks/a-1.js"},
      {"/fonts/Meslo%20Bold.ttf", "/fonts/Meslo Bold.ttf"},
      {"/a%2Fb", "/a/b"},
      {"/%e2%80%94.txt", "/\xe2\x80\x94.txt"},
      {"/%2e%2e/etc/passwd", "/../etc/passwd"},
      {"/x%", std::nullopt},
      {"/x%4", std::nullopt},
      {"/x%g0", std::nullopt},
      {"/x%00", std::nullopt},
      {"relative", std::nullopt},
      {"", std::nullopt},
      {"?q", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(assets::normalize_path(c.in), c.out) << c.in;
}

TEST(AssetStore, MimeTypes) {
  // The extension is matched without regard to case and taken from the last path part only, so the
  // dot in /dir.v2/file does not count. An unknown, empty or absent extension falls back to
  // application/octet-stream.
  const std::pair<const char*, const char*> cases[] = {
      {"/index.html", "text/html"},
      {"/bundle.js", "text/javascript"},
      {"/chunks/x.mjs", "text/javascript"},
      {"/xterm.css", "text/css"},
      {"/locales/en.json", "application/json"},
      {"/splash.json", "application/json"},
      {"/favicon.png", "image/png"},
      {"/assets/a.JPG", "image/jpeg"},
      {"/icons/cloud/aws.svg", "image/svg+xml"},
      {"/assets/x.webp", "image/webp"},
      {"/assets/x.gif", "image/gif"},
      {"/fonts/a.woff2", "font/woff2"},
      {"/fonts/a.woff", "font/woff"},
      {"/fonts/a.ttf", "font/ttf"},
      {"/fonts/a.eot", "application/vnd.ms-fontobject"},
      {"/x/vision.wasm", "application/wasm"},
      {"/readme.txt", "text/plain"},
      {"/x/model.tflite", "application/octet-stream"},
      {"/LICENSE", "application/octet-stream"},
      {"/dir.v2/file", "application/octet-stream"},
      {"/trailing.", "application/octet-stream"},
  };
  for (const auto& [path, mime] : cases) EXPECT_EQ(assets::mime_for_path(path), mime) << path;
}

// The packing step: run the generator on a small tree and check what it
// writes, that an unchanged tree leaves the outputs untouched, and that a
// page that is not built stops the build.
class PackingStep : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char tmpl[] = "/tmp/quenk-assets-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { fs::remove_all(dir_); }

  int pack(const fs::path& pub) {
    std::string python = fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
    std::string cmd = python + " '" + std::string(QUENK_SOURCE_DIR) + "/cmake/embed_assets.py' --public '" +
                      pub.string() + "' --out '" + (dir_ / "out").string() + "' --cache '" +
                      (dir_ / "cache").string() + "' --jobs 2 >/dev/null 2>'" + (dir_ / "stderr").string() +
                      "'";
    // This is a wait status, not a plain exit code, so callers only compare it with 0. The
    // script's messages stay in the stderr file until the next run replaces them.
    return std::system(cmd.c_str());
  }

  // Parses the generated index lines {"path"sv, offset, csize, size}.
  std::vector<std::tuple<std::string, size_t, size_t, size_t>> index() {
    std::vector<std::tuple<std::string, size_t, size_t, size_t>> out;
    std::istringstream in(read_file(dir_ / "out" / "asset_index.cpp"));
    std::string line;
    while (std::getline(in, line)) {
      // Lines without an opening brace and quote are not entries and are skipped.
      auto q = line.find("{\"");
      if (q == std::string::npos) continue;
      auto e = line.find("\"sv,", q);
      std::string path = line.substr(q + 2, e - q - 2);
      size_t off = 0, cs = 0, sz = 0;
      // Reading resumes after the four characters "sv, and each number must be followed by the
      // letter u. The line {"/a.js"sv, 0u, 12u, 20u} gives offset 0, compressed size 12 and size
      // 20.
      std::sscanf(line.c_str() + e + 4, " %zuu, %zuu, %zuu", &off, &cs, &sz);
      out.emplace_back(path, off, cs, sz);
    }
    return out;
  }

  fs::path dir_;
};

TEST_F(PackingStep, PacksCachesAndKeepsUnchangedOutputs) {
  fs::path pub = dir_ / "public";
  std::string big;
  // Only 17 different lines repeat over about 97,000 bytes, so the text compresses very well; the
  // size check further down relies on that.
  for (int i = 0; i < 5000; ++i) big += "line " + std::to_string(i % 17) + " of the page\n";
  const std::map<std::string, std::string> files = {
      {"/index.html", "<!doctype html><title>x</title>"},
      {"/chunks/a b.js", "export const a = 1;\n"},
      {"/big.txt", big},
      {"/empty.json", ""},
      {"/z/deep/\xc3\xa9t\xc3\xa9.css", "body{}"},
  };
  // The leading slash has to go, because joining a folder with an absolute path would discard the
  // folder.
  for (const auto& [url, data] : files) write_file(pub / url.substr(1), data);

  ASSERT_EQ(pack(pub), 0);
  auto idx = index();
  ASSERT_EQ(idx.size(), files.size());
  std::string blob = read_file(dir_ / "out" / "asset_blob.bin");
  std::vector<std::string> paths;
  for (const auto& [path, off, cs, sz] : idx) {
    paths.push_back(path);
    std::string url = path;
    // The index writes non-ASCII bytes as octal escapes.
    if (url.find('\\') != std::string::npos) url = "/z/deep/\xc3\xa9t\xc3\xa9.css";
    ASSERT_TRUE(files.count(url)) << path;
    const std::string& want = files.at(url);
    // Checked before decoding, so that the decoder is not pointed past the end of the blob.
    ASSERT_LE(off + cs, blob.size());
    std::string got(sz, '\0');
    // Goes in as the room available and comes back as the number of bytes decoded.
    size_t got_size = sz;
    char dummy;
    // An empty file has no buffer to offer, so the decoder gets the address of a spare byte with a
    // capacity of 0.
    auto* dst = reinterpret_cast<uint8_t*>(sz ? got.data() : &dummy);
    ASSERT_EQ(
        BrotliDecoderDecompress(cs, reinterpret_cast<const uint8_t*>(blob.data() + off), &got_size, dst),
        BROTLI_DECODER_RESULT_SUCCESS)
        << url;
    EXPECT_EQ(got_size, want.size());
    EXPECT_TRUE(got == want) << url;
  }
  EXPECT_LT(blob.size(), big.size() / 10);  // actually compressed
  EXPECT_TRUE(std::is_sorted(paths.begin(), paths.end()));
  EXPECT_NE(read_file(dir_ / "out" / "asset_blob.S").find(".incbin"), std::string::npos);

  // Unchanged tree: outputs are not rewritten (same inode and time).
  struct stat before {
  }, after{};
  ASSERT_EQ(stat((dir_ / "out" / "asset_index.cpp").c_str(), &before), 0);
  ASSERT_EQ(stat((dir_ / "out" / "asset_blob.bin").c_str(), &after), 0);
  // Set aside here because the same struct is filled again after the second run.
  ino_t blob_ino = after.st_ino;
  ASSERT_EQ(pack(pub), 0);
  ASSERT_EQ(stat((dir_ / "out" / "asset_index.cpp").c_str(), &after), 0);
  // A new inode would show that the file was replaced, and a new time that it was written in
  // place.
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  ASSERT_EQ(stat((dir_ / "out" / "asset_blob.bin").c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, blob_ino);

  // A changed file is packed again; the cache keeps one stream per input.
  write_file(pub / "index.html", "<!doctype html><title>changed</title>");
  ASSERT_EQ(pack(pub), 0);
  auto idx2 = index();
  ASSERT_EQ(idx2.size(), files.size());
  size_t cached = 0;
  // Adds 1 for each .br file. The total stays at five after the edit, so the stream of the old
  // index.html must have been removed.
  for (const auto& e : fs::directory_iterator(dir_ / "cache")) cached += e.path().extension() == ".br";
  EXPECT_EQ(cached, files.size());
  std::string blob2 = read_file(dir_ / "out" / "asset_blob.bin");
  EXPECT_NE(blob2, blob);
}

TEST_F(PackingStep, APageThatIsNotBuiltStopsTheBuild) {
  // Covers both a folder that does not exist and one without index.html; each must give the same
  // message.
  for (bool exists : {false, true}) {
    fs::path pub = dir_ / (exists ? "empty-public" : "no-public");
    if (exists) fs::create_directories(pub);
    EXPECT_NE(pack(pub), 0) << pub;
    const std::string err = read_file(dir_ / "stderr");
    EXPECT_NE(err.find((pub / "index.html").string() + " is missing"), std::string::npos) << err;
    EXPECT_NE(err.find("node web/build.mjs"), std::string::npos) << err;
    // The temporary folder is new for this test, so an index found here could only come from a
    // failed run.
    EXPECT_FALSE(fs::exists(dir_ / "out" / "asset_index.cpp"));
  }
}

}  // namespace
