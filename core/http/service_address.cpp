#include "core/http/service_address.hpp"

#include "core/files/text.hpp"
#include "core/http/http_client.hpp"

namespace vesk::core::http {

std::optional<std::string> service_base_address(std::string_view address) {
  while (address.ends_with('/')) address.remove_suffix(1);
  const bool plain = !address.empty() &&
                     address.find_first_of("@?# \t\r\n") == std::string_view::npos &&
                     !files::has_control_character(address);
  if (!plain || !https_or_loopback_http(address)) return std::nullopt;
  return std::string(address);
}

}  // namespace vesk::core::http
