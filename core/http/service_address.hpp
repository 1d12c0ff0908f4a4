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

// The address a service's environment variable puts in place of its built-in one. Unset or empty
// gives the built-in address; a value that is not usable as above (or, with `origin_only`, is more
// than an origin) gives it too, with `refused` set so that the caller can say so in its log.
struct ServiceAddressChoice {
  std::string address;
  bool refused = false;
};
ServiceAddressChoice service_address_from_environment(const char* variable,
                                                      std::string_view built_in,
                                                      bool origin_only = false);

}  // namespace vesk::core::http
