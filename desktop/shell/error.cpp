#include "desktop/shell/error.hpp"

#include <cerrno>
#include <cstring>

namespace vesk::desktop::shell {

void throw_errno(const std::string& what) {
  throw ShellError(ShellErrorKind::Io, what + ": " + std::strerror(errno));
}

}  // namespace vesk::desktop::shell
