#include "desktop/remote/project_origin.hpp"

#include <arpa/inet.h>

#include <chrono>
#include <optional>
#include <string>

#include "core/fs/lossy_utf8.hpp"
#include "core/git/run_git.hpp"
#include "core/text/utf8.hpp"

namespace vesk::desktop::remote {

namespace {

constexpr auto kGitLimit = std::chrono::seconds(10);

bool is_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool is_name_char(char c) {
  return is_alnum(c) || c == '.' || c == '_' || c == '-';
}

bool user_rule(std::string_view user) {
  if (user.empty() || user.front() == '-') return false;
  for (char c : user) {
    if (!is_name_char(c)) return false;
  }
  return true;
}

bool host_rule(std::string_view host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    const std::string address(host.substr(1, host.size() - 2));
    in6_addr parsed{};
    return ::inet_pton(AF_INET6, address.c_str(), &parsed) == 1;
  }
  if (host.empty() || host.front() == '-') return false;
  bool alnum = false;
  for (char c : host) {
    if (!is_name_char(c)) return false;
    alnum = alnum || is_alnum(c);
  }
  return alnum;
}

bool path_rule(std::string_view path) {
  for (char c : path) {
    if (!is_alnum(c) && c != '+' && c != '-' && c != '.' && c != '/' && c != '_' && c != '~') {
      return false;
    }
  }
  bool named = false;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view segment = path.substr(start, end - start);
    if (segment == "." || segment == "..") return false;
    named = named || !segment.empty();
    start = end + 1;
  }
  return named;
}

// host[:port] or [v6][:port], with a port of 1 to 65535 when one is given.
bool host_and_port_rule(std::string_view hostport) {
  if (hostport.empty() || hostport.front() == '-' || hostport.back() == ':') return false;
  std::string_view host = hostport;
  std::optional<std::string_view> port;
  if (hostport.front() == '[') {
    const size_t close = hostport.find(']');
    if (close == std::string_view::npos) return false;
    host = hostport.substr(0, close + 1);
    std::string_view rest = hostport.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return false;
      port = rest.substr(1);
    }
  } else if (const size_t colon = hostport.find(':'); colon != std::string_view::npos) {
    host = hostport.substr(0, colon);
    port = hostport.substr(colon + 1);
  }
  if (!host_rule(host)) return false;
  if (port) {
    if (port->empty() || port->size() > 5) return false;
    unsigned value = 0;
    for (char c : *port) {
      if (c < '0' || c > '9') return false;
      value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value == 0 || value > 65535) return false;
  }
  return true;
}

bool url_form(std::string_view rest, bool ssh) {
  const size_t slash = rest.find('/');
  if (slash == std::string_view::npos) return false;  // a path must follow the authority
  std::string_view authority = rest.substr(0, slash);
  if (const size_t at = authority.rfind('@'); at != std::string_view::npos) {
    if (!ssh || !user_rule(authority.substr(0, at))) return false;
    authority = authority.substr(at + 1);
  }
  return host_and_port_rule(authority) && path_rule(rest.substr(slash + 1));
}

bool short_form(std::string_view origin) {
  const size_t colon = origin.find(':');
  if (colon == std::string_view::npos) return false;
  const std::string_view user_host = origin.substr(0, colon);
  const size_t at = user_host.find('@');
  if (at == std::string_view::npos) return false;
  return user_rule(user_host.substr(0, at)) && host_rule(user_host.substr(at + 1)) &&
         path_rule(origin.substr(colon + 1));
}

bool is_hex_commit(std::string_view text) {
  if (text.size() != 40 && text.size() != 64) return false;
  for (char c : text) {
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex) return false;
  }
  return true;
}

core::git::GitCommand git_in(const std::filesystem::path& repo, std::vector<std::string> args) {
  core::git::GitCommand command(repo);
  command.add(args);
  command.time_limit = kGitLimit;
  return command;
}

// The one origin URL configured for the repository.
std::string single_origin(const std::filesystem::path& repo) {
  std::string urls;
  try {
    urls = core::git::run_git_bytes(
        git_in(repo, {"config", "--local", "--null", "--get-all", "remote.origin.url"}));
  } catch (const std::exception&) {
    throw ProjectOriginError(
        "This project needs a Git remote named origin before it can be prepared on another "
        "machine.");
  }
  if (urls.empty() || urls.back() != '\0' || urls.find('\0') != urls.size() - 1 ||
      !core::fs::is_valid_utf8(std::string_view(urls).substr(0, urls.size() - 1))) {
    throw ProjectOriginError("The project must have exactly one Git origin URL.");
  }
  urls.pop_back();
  return urls;
}

}  // namespace

bool is_direct_git_origin(std::string_view origin) {
  if (origin.empty() || origin.size() > 2048) return false;
  for (char c : origin) {
    if (c < '!' || c > '~' || c == '#' || c == '%' || c == '?' || c == '\\') return false;
  }
  if (origin.starts_with("https://")) return url_form(origin.substr(8), false);
  if (origin.starts_with("ssh://")) return url_form(origin.substr(6), true);
  return short_form(origin);
}

std::string check_git_origin(std::string_view origin) {
  if (!is_direct_git_origin(origin)) throw ProjectOriginError(std::string(kOriginRefusal));
  return std::string(origin);
}

void validate_branch_name(const std::filesystem::path& repo, std::string_view name) {
  // A control character would cut the name or hide part of it, a bidirectional control would
  // make it read otherwise than git stores it.
  bool usable = !name.empty() && name.size() <= 256 && name.front() != '-' &&
                !core::text::has_hidden_name_character(name);
  if (usable) {
    try {
      core::git::run_git(git_in(repo, {"check-ref-format", "refs/heads/" + std::string(name)}));
    } catch (const std::exception&) {
      usable = false;
    }
  }
  if (!usable) throw ProjectOriginError("Choose a valid Git branch name.");
}

rpc::request::Bootstrap project_bootstrap(const std::filesystem::path& repo, std::string_view base,
                                          std::string_view branch) {
  rpc::request::Bootstrap request;
  request.origin = check_git_origin(single_origin(repo));
  bool local = true;
  std::string_view name = base;
  for (std::string_view prefix : {"refs/remotes/origin/", "origin/"}) {
    if (name.starts_with(prefix)) {
      name.remove_prefix(prefix.size());
      local = false;
      break;
    }
  }
  if (local && name.starts_with("refs/heads/")) name.remove_prefix(11);
  if (name == "HEAD" || name.starts_with("refs/")) {
    throw ProjectOriginError("Choose a named branch published on origin.");
  }
  validate_branch_name(repo, name);
  request.published_base = std::string(name);
  if (local) {
    std::string commit;
    try {
      commit = core::git::run_git(git_in(repo, {"rev-parse", "--verify", "--quiet",
                                                "refs/heads/" + std::string(name) + "^{commit}"}));
    } catch (const std::exception&) {
      throw ProjectOriginError(
          "Choose a local branch published on origin, or select an origin branch directly.");
    }
    if (!is_hex_commit(commit)) {
      throw ProjectOriginError("The local branch did not resolve to a Git commit.");
    }
    request.expected_base = commit;
  }
  validate_branch_name(repo, branch);
  request.branch = std::string(branch);
  return request;
}

}  // namespace vesk::desktop::remote
