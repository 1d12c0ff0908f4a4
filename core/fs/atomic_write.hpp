// Saving a file so that readers see either the old or the new content whole.
//
// The bytes go to a new temporary file beside the target (a unique name, created exclusively,
// so two concurrent saves never share one), are flushed to the device, and the temporary file
// is renamed over the target. On failure the temporary file is removed and the old target
// stays as it was. Missing parent folders are created first. A file that replaces another keeps
// the mode of the one it replaces, so a save never opens up (or locks away) a file whose mode its
// owner chose.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace vesk::core::fs {

// Throws std::system_error with the file system's error. `mode` is the permission bits of a file
// that did not exist (0600 for private files); the temporary file is 0600 until it is complete.
void write_file_atomically(const std::filesystem::path& path, std::string_view bytes,
                           mode_t mode = 0644);
// The same, with the temporary file named `temporary_stem` followed by six random characters
// (".tmp" gives ".tmpXXXXXX"), for a file whose temporary name is given.
void write_file_atomically(const std::filesystem::path& path, std::string_view bytes, mode_t mode,
                           std::string_view temporary_stem);

// True for the names of this writer's temporary files (".<name>.tmp-XXXXXX"): those left behind
// by a process that was killed mid-save may be removed by the folder's owner at its next start.
bool is_atomic_write_temporary(const std::string& file_name);

}  // namespace vesk::core::fs
