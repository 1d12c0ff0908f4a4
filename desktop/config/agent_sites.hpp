// The sites agents may visit (`browser.allowedSites`): whether a page's address passes the list,
// and the host a refusal names. Addresses are read by the one URL parser, as the browser reads
// them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vesk::desktop::config {

// True when the list is empty, the address is empty or "about:blank", or the address's host
// equals a listed site or ends with "." and one. Entries are trimmed, lose every leading "*."
// and compare without case; entries left empty are skipped. An address that is no URL with a
// host fails a non-empty list.
bool site_allowed(std::string_view address, const std::vector<std::string>& sites);

// The address's host; the whole address when it is no URL or has no host.
std::string url_host(std::string_view address);

}  // namespace vesk::desktop::config
