// The hash of a script in the form a content security policy's script-src takes.
#pragma once

#include <string>
#include <string_view>

namespace vesk::desktop::shell {

// "'sha256-" + standard padded Base64 of the SHA-256 of `bytes` + "'".
std::string script_hash(std::string_view bytes);

}  // namespace vesk::desktop::shell
