#pragma once
// An advisory lock (flock) on a lock file, for writers that share another
// program's file: whoever takes the same lock waits for the holder.
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

namespace quenk::ai_tools {

class FileLock {
 public:
  // Opens (creating it 0600 when missing) `path` and waits up to `limit`
  // for an exclusive lock on it. Empty on failure, with the reason in
  // `error` (the system's text, or "timed out").
  static std::unique_ptr<FileLock> take(const std::filesystem::path& path, std::chrono::milliseconds limit,
                                        std::string* error = nullptr);
  ~FileLock();  // releases the lock
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  explicit FileLock(int fd) : fd_(fd) {}
  int fd_;
};

}  // namespace quenk::ai_tools
