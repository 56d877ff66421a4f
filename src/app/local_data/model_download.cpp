/*
 * Streams a model over https into a temporary file, hashing it on the way, and renames it into
 * place once the checks pass. download_model() validates the request, returns early if the target
 * is already there, then claims the name and opens the temporary file. The stream's handlers share
 * status, write_error and state with the checks that follow. Two guard objects clean up on return:
 * the temporary file goes unless committed, and the name is freed. g_mutex covers the set of
 * running names and the CA path.
 */
#include "app/local_data/model_download.hpp"

#include <fcntl.h>
#include <glib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>
#include <system_error>

#include "ai_tools/file_io.hpp"
#include "app/local_data/models.hpp"
#include "base/http_client.hpp"

namespace quenk::local_data {
namespace {

std::mutex g_mutex;
std::set<std::string> g_running;  // file names being fetched
std::string g_ca_file;

std::string ca_file() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_ca_file;
}

// Holds a file name for the length of one download.
class NameClaim {
 public:
  // insert() reports whether the name was new, so test and claim are one step under the mutex. A
  // claim that lost leaves the winner's entry alone in its destructor.
  explicit NameClaim(std::string name) : name_(std::move(name)) {
    std::lock_guard<std::mutex> lock(g_mutex);
    claimed_ = g_running.insert(name_).second;
  }
  ~NameClaim() {
    if (!claimed_) return;
    std::lock_guard<std::mutex> lock(g_mutex);
    g_running.erase(name_);
  }
  NameClaim(const NameClaim&) = delete;
  NameClaim& operator=(const NameClaim&) = delete;
  bool claimed() const { return claimed_; }

 private:
  std::string name_;
  bool claimed_ = false;
};

// The temporary file of one download; removed unless committed.
class TempFile {
 public:
  explicit TempFile(std::filesystem::path path) : path_(std::move(path)) {}
  ~TempFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!committed_) ::unlink(path_.c_str());
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  std::string open() {
    // O_TRUNC drops what a crashed run left under the same name; O_NOFOLLOW refuses a symbolic
    // link there. An empty string means success, here and in write() and commit().
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    return fd_ < 0 ? std::strerror(errno) : std::string();
  }
  std::string write(std::string_view bytes) {
    // The system call may take fewer bytes than asked, so the rest goes round again: of 100 bytes
    // with 60 taken, 40 remain.
    while (!bytes.empty()) {
      const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        return std::strerror(errno);
      }
      bytes.remove_prefix(static_cast<size_t>(n));
    }
    return {};
  }
  // Flushes, closes and renames the file to `dest`.
  std::string commit(const std::filesystem::path& dest) {
    // The flush precedes the rename so that a crash does not leave the final name on data that
    // never reached the disk.
    if (::fsync(fd_) != 0) return std::strerror(errno);
    const int fd = fd_;
    // Cleared before the close so that the destructor cannot close the same number again, even
    // when close reports an error.
    fd_ = -1;
    if (::close(fd) != 0) return std::strerror(errno);
    if (::rename(path_.c_str(), dest.c_str()) != 0) return std::strerror(errno);
    committed_ = true;
    return {};
  }

 private:
  std::filesystem::path path_;
  int fd_ = -1;
  bool committed_ = false;
};

bool is_hex_sha256(const std::string& text) {
  if (text.size() != 64) return false;
  for (char c : text)
    if (!g_ascii_isxdigit(c)) return false;
  return true;
}

}  // namespace

nlohmann::json to_json(const DownloadProgress& p) {
  nlohmann::json j;
  j["percent"] = p.percent;
  j["downloaded"] = p.downloaded;
  j["total"] = p.total;
  j["filename"] = p.filename;
  return j;
}

void set_model_download_ca_for_tests(std::string ca_file) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_ca_file = std::move(ca_file);
}

std::optional<std::string> check_model_file_name(const std::string& filename) {
  // The explicit length 3 makes the NUL part of the search set; without it the string would end
  // just before.
  const bool plain = !filename.empty() && filename.front() != '.' &&
                     filename.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
  if (plain) return std::nullopt;
  return "invalid model file name '" + filename +
         "': give a plain file name (no folder, no path separator, not starting with '.')";
}

DownloadResult download_model(const DownloadRequest& request,
                              const std::function<void(const DownloadProgress&)>& progress) {
  using base::ErrorCode;
  auto fail = [](ErrorCode code, std::string text) { return DownloadResult::fail(code, std::move(text)); };
  if (auto bad = check_model_file_name(request.filename)) return fail(ErrorCode::invalid_argument, *bad);
  if (request.sha256 && !is_hex_sha256(*request.sha256))
    return fail(ErrorCode::invalid_argument,
                "invalid sha256 '" + *request.sha256 + "': give 64 hexadecimal digits");
  if (!g_str_has_prefix(request.url.c_str(), "https://"))
    return fail(ErrorCode::invalid_argument,
                "only https addresses can be downloaded: " + request.url.substr(0, 200));

  auto folder = models_folder();
  if (!folder) return folder.error;
  const auto dest = *folder / request.filename;
  if (ai_tools::status_readable(dest)) return lossy_path_text(dest);

  NameClaim claim(request.filename);
  if (!claim.claimed())
    return fail(ErrorCode::unavailable, "a download of " + request.filename + " is already running");
  // Declared after the claim, so it is destroyed first: the temporary file is gone before another
  // download can claim the name. For m.gguf it is .m.gguf.part, in the same folder as the target
  // so that the rename needs no copy.
  TempFile temp(*folder / ("." + request.filename + ".part"));
  if (auto failed = temp.open(); !failed.empty()) return fail(ErrorCode::io, failed);

  http::ClientOptions options;
  options.default_timeout = std::chrono::milliseconds(0);  // a model may take hours
  const http::Client client(options);
  http::Request get = http::Request::get(request.url);
  get.https_only = true;
  get.ca_file = ca_file();

  DownloadProgress state;
  state.filename = request.filename;
  long status = 0;
  std::string write_error;
  g_autoptr(GChecksum) sum = g_checksum_new(G_CHECKSUM_SHA256);
  http::StreamHandlers handlers;
  handlers.on_head = [&](long code, const std::multimap<std::string, std::string>& headers) {
    status = code;
    if (code < 200 || code > 299) return false;
    auto length = headers.find("content-length");
    // Without this header total stays 0, which turns off both the percentage and the length check
    // below.
    if (length != headers.end()) state.total = g_ascii_strtoull(length->second.c_str(), nullptr, 10);
    return true;
  };
  handlers.on_chunk = [&](std::string_view chunk) {
    write_error = temp.write(chunk);
    if (!write_error.empty()) return false;
    g_checksum_update(sum, reinterpret_cast<const guchar*>(chunk.data()), static_cast<gssize>(chunk.size()));
    state.downloaded += chunk.size();
    // Whole percents, rounded down: 50 of 200 bytes give 25, 199 of 200 give 99.
    state.percent = state.total ? static_cast<std::uint32_t>(state.downloaded * 100 / state.total) : 0;
    progress(state);
    return true;
  };
  const http::Result result = client.stream(get, handlers);
  // The order of these checks matters: a handler that returned false knows a more exact reason
  // than result does, so write_error and status come first. Status 0 means on_head never ran,
  // which is left to result.
  if (!write_error.empty()) return fail(ErrorCode::io, write_error);
  if (status != 0 && (status < 200 || status > 299))
    return fail(status == 404 ? ErrorCode::not_found : ErrorCode::upstream,
                "download failed: HTTP " + http::status_text(status));
  if (!result.ok()) return fail(result.timed_out ? ErrorCode::timeout : ErrorCode::network, result.error);
  if (state.total != 0 && state.downloaded != state.total)
    return fail(ErrorCode::network, "download cut short: " + std::to_string(state.downloaded) + " of " +
                                        std::to_string(state.total) + " bytes arrived");
  // Case is ignored because the caller's digits may be upper case, while GLib gives lower case.
  if (request.sha256 && g_ascii_strcasecmp(g_checksum_get_string(sum), request.sha256->c_str()) != 0)
    return fail(ErrorCode::invalid_data,
                std::string("checksum mismatch: the file's SHA-256 is ") + g_checksum_get_string(sum));
  if (auto failed = temp.commit(dest); !failed.empty()) return fail(ErrorCode::io, failed);
  return lossy_path_text(dest);
}

}  // namespace quenk::local_data
