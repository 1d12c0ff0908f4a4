#include "desktop/config/agent_sites.hpp"

#include "core/files/text.hpp"
#include "core/text/trim.hpp"
#include "core/url/url.hpp"

namespace vesk::desktop::config {

bool site_allowed(std::string_view address, const std::vector<std::string>& sites) {
  if (sites.empty() || address.empty() || address == "about:blank") return true;
  const auto url = core::url::parse_url(address);
  if (!url || !url->host || url->host->empty()) return false;
  const std::string host = core::files::ascii_lower(*url->host);
  for (const std::string& entry : sites) {
    std::string_view site = core::text::trim(entry);
    while (site.starts_with("*.")) site.remove_prefix(2);
    if (site.empty()) continue;
    const std::string name = core::files::ascii_lower(site);
    if (host == name) return true;
    if (host.size() > name.size() && host.ends_with(name) &&
        host[host.size() - name.size() - 1] == '.') {
      return true;
    }
  }
  return false;
}

std::string url_host(std::string_view address) {
  const auto url = core::url::parse_url(address);
  if (!url || !url->host || url->host->empty()) return std::string(address);
  return *url->host;
}

}  // namespace vesk::desktop::config
