#include "core/http/service_address.hpp"

#include <cstdlib>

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

ServiceAddressChoice service_address_from_environment(const char* variable,
                                                      std::string_view built_in,
                                                      bool origin_only) {
  const char* value = std::getenv(variable);
  if (value == nullptr || *value == '\0') return {std::string(built_in), false};
  std::optional<std::string> address = service_base_address(value);
  if (address && origin_only && origin_of(*address) != *address) address.reset();
  if (!address) return {std::string(built_in), true};
  return {std::move(*address), false};
}

}  // namespace vesk::core::http
