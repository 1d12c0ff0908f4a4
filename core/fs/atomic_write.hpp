// Saving a file so that readers see either the old or the new content whole.
//
// The bytes go to a new temporary file beside the target (a unique name, created exclusively,
// so two concurrent saves never share one), are flushed to the device, and the temporary file
// is renamed over the target. On failure the temporary file is removed and the old target
// stays as it was. Missing parent folders are created first.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string_view>

namespace vesk::core::fs {

// Throws std::system_error with the file system's error. `mode` is the new file's permission
// bits (0600 for private files: the temporary file never has wider ones).
void write_file_atomically(const std::filesystem::path& path, std::string_view bytes,
                           mode_t mode = 0644);

}  // namespace vesk::core::fs
