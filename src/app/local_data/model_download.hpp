#pragma once
// Downloading a local model into ~/.quenkdesk/models.
//
// Only https addresses are fetched (redirects included). The body goes to a
// hidden temporary file in the models folder and becomes the model only
// when it is whole: a successful status, as many bytes as the reply
// announced, and the SHA-256 the caller gave (when given). Then it is
// flushed and renamed to the caller's file name. A cut connection, an error
// status or a wrong checksum removes the temporary file, so a half file
// never looks like a model. The file name must be a plain name: not empty,
// no path separator, no NUL, no leading dot.
//
// Progress goes to `progress` after every chunk written. Runs on a worker
// thread (blocking); downloads of different names run side by side, a second
// download of a name already being fetched is refused.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "base/result.hpp"

namespace quenk::local_data {

struct DownloadProgress {
  std::uint32_t percent = 0;     // downloaded * 100 / total, 0 when total is 0
  std::uint64_t downloaded = 0;  // bytes so far
  std::uint64_t total = 0;       // announced length, 0 when unknown
  std::string filename;          // as the caller gave it
};
// The "ai-download-progress" payload (keys sorted: downloaded, filename,
// percent, total).
nlohmann::json to_json(const DownloadProgress& p);

struct DownloadRequest {
  std::string url;
  std::string filename;
  std::optional<std::string> sha256;  // hex, any case
};

// The model's full path, or why there is none.
using DownloadResult = base::Result<std::string>;

DownloadResult download_model(const DownloadRequest& request,
                              const std::function<void(const DownloadProgress&)>& progress);

// The text when `filename` is not a plain file name, else nullopt.
std::optional<std::string> check_model_file_name(const std::string& filename);

// For test harnesses only (a test build's composition root): trust this CA
// bundle for model downloads instead of the system's. The shipped program
// never calls it, and nothing it reads leads here.
void set_model_download_ca_for_tests(std::string ca_file);

}  // namespace quenk::local_data
