#pragma once
// Replacing another program's file without ever leaving it cut short.
//
// The new bytes go to a temporary file beside the file's resolved target
// (symbolic links followed, so a link keeps pointing at its target), with
// the target's permission bits, are flushed to disk, and the temporary file
// is renamed over the target. A crash, a kill or a full disk at any moment
// leaves the old or the new contents, never a mix.
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace quenk::ai_tools {

// The path that a chain of symbolic links ends at (the path itself when it
// is no link); a dangling link resolves to where its target would be.
std::filesystem::path resolve_link_chain(const std::filesystem::path& path);

// Replaces (or creates) the file at `path`. A new file gets `new_file_mode`
// less the process's umask. Returns the system's error on failure, when the
// old file is untouched and no temporary file is left behind.
std::optional<base::Error> replace_file_atomically(const std::filesystem::path& path, std::string_view bytes,
                                                   mode_t new_file_mode = 0666);

// Where replace_through_temp failed.
struct TempReplaceError {
  bool at_rename = false;  // false: writing the temporary file
  base::Error error;       // the system's error
};

// Replaces `path` itself (a link there is replaced, not followed) through
// the temporary file `temp` in the same folder: created or truncated (a link
// at its name is refused), given exactly `mode` before any byte is written,
// written, synced, then renamed over `path`. A failure before the rename
// leaves `path` untouched and removes the temporary file; a failed rename
// leaves it behind.
std::optional<TempReplaceError> replace_through_temp(const std::filesystem::path& path,
                                                     const std::filesystem::path& temp,
                                                     std::string_view bytes, mode_t mode);

// Writes a new file that must not exist yet (O_EXCL) through a temporary
// file and a rename, with exactly the permission bits `mode`. Returns the
// system's error on failure.
std::optional<base::Error> write_new_file_atomically(const std::filesystem::path& path,
                                                     std::string_view bytes, mode_t mode);

}  // namespace quenk::ai_tools
