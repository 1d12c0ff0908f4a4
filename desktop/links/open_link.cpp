#include "desktop/links/open_link.hpp"

#include "desktop/ipc/ipc_error.hpp"
#include "desktop/links/openable_link.hpp"
#include "desktop/links/system_opener.hpp"

namespace vesk::desktop::links {

void open_link(const std::string& url) {
  switch (link_fault(url)) {
    case LinkFault::NotHttps:
      throw ipc::AppError::invalid_link();
    case LinkFault::Bidirectional:
      throw ipc::AppError::link_with_bidirectional_control();
    case LinkFault::None:
      break;
  }
  try {
    open_with_system(url);
  } catch (const std::system_error& e) {
    throw ipc::AppError::link_not_opened(e.code().message());
  }
}

void register_commands(ipc::CommandTable& table) {
  table.add("open_link", {"url"}, " Opens an https link in the default browser.",
            [](const std::string& url) { open_link(url); });
}

}  // namespace vesk::desktop::links
