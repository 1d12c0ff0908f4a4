// The base address of an outside service as a setting names it: an https address, or a plain http
// one to this computer (127.0.0.1, ::1, localhost), without credentials, query, fragment, blanks
// or control characters.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vesk::core::http {

// The address without its trailing "/"s when it is usable as above, else none.
std::optional<std::string> service_base_address(std::string_view address);

}  // namespace vesk::core::http
