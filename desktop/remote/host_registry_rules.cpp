#include "desktop/remote/host_registry_rules.hpp"

#include "core/files/text.hpp"
#include "core/text/trim.hpp"
#include "core/text/utf8.hpp"
#include "desktop/remote/host_registry_error.hpp"

namespace vesk::desktop::remote {

namespace files = core::files;

bool is_valid_host_label(std::string_view label) {
  return !core::text::trim(label).empty() && files::scalar_count(label) <= kMaxHostLabel &&
         !core::text::has_hidden_name_character(label);
}

bool is_valid_server_directory(std::string_view directory) {
  if (!directory.starts_with('/') || directory.starts_with("//")) return false;
  if (directory.size() > 4096 || files::has_control_character(directory)) return false;
  size_t start = 0;
  while (start <= directory.size()) {
    size_t end = directory.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = directory.size();
    if (directory.substr(start, end - start) == "..") return false;
    start = end + 1;
  }
  return true;
}

}  // namespace vesk::desktop::remote
