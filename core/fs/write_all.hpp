// Writing a whole buffer to a file descriptor.
#pragma once

#include <string_view>

namespace vesk::core::fs {

// Writes all of `bytes` to `fd`, going on after short writes and interruptions. Returns 0, or the
// errno of the write that failed, for the caller to report in its own terms.
int write_all(int fd, std::string_view bytes);

}  // namespace vesk::core::fs
