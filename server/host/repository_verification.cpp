#include "server/host/repository_verification.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <set>
#include <string>

#include "server/host/checkout_error.hpp"
#include "server/host/host_git.hpp"

namespace vesk::server::host {
namespace {

void require_type(const std::filesystem::path& path, mode_t type) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) throw CheckoutError::io(errno);
  if ((st.st_mode & S_IFMT) != type) throw CheckoutError::refusal(texts::kMetadataChanged);
}

bool setting_allowed(const std::string& key, const std::string& value, std::string_view origin) {
  if (key == "core.bare") return value == "true";
  if (key == "core.repositoryformatversion") return value == "0" || value == "1";
  if (key == "core.filemode" || key == "core.logallrefupdates") {
    return value == "true" || value == "false";
  }
  if (key == "extensions.objectformat") return value == "sha256";
  if (key == "remote.origin.url") return value == origin;
  if (key == "remote.origin.fetch") return value == "+refs/heads/*:refs/remotes/origin/*";
  if (key.starts_with("branch.")) {
    size_t last_dot = key.rfind('.');
    if (last_dot <= 6) return false;
    std::string branch = key.substr(7, last_dot - 7);
    std::string variable = key.substr(last_dot + 1);
    if (variable == "remote") return value == "origin";
    if (variable == "merge") return value == "refs/heads/" + branch;
    return false;
  }
  return false;
}

}  // namespace

void verify_managed_repository(const std::filesystem::path& repository, std::string_view origin) {
  require_type(repository, S_IFDIR);
  require_type(repository / "config", S_IFREG);
  require_type(repository / "HEAD", S_IFREG);
  require_type(repository / "objects", S_IFDIR);
  require_type(repository / "objects" / "info", S_IFDIR);
  for (const char* name : {"alternates", "http-alternates"}) {
    struct stat st {};
    if (::lstat((repository / "objects" / "info" / name).c_str(), &st) == 0) {
      throw CheckoutError::refusal(texts::kMetadataChanged);
    }
  }

  const std::string url = run_checkout_git(local_git_command(repository).add(
      {"config", "--no-includes", "--local", "--get", "remote.origin.url"}));
  if (url != origin) throw CheckoutError::refusal(texts::kOriginChanged);

  std::string listing;
  try {
    listing = core::git::run_git_bytes(local_git_command(repository).add(
        {"config", "--no-includes", "--null", "--file", (repository / "config").native(),
         "--list"}));
  } catch (const core::git::GitError& error) {
    throw CheckoutError::git(error);
  }
  std::set<std::string> seen;
  size_t start = 0;
  while (start < listing.size()) {
    size_t end = listing.find('\0', start);
    if (end == std::string::npos) end = listing.size();
    std::string piece = listing.substr(start, end - start);
    start = end + 1;
    size_t newline = piece.find('\n');
    if (newline == std::string::npos) throw CheckoutError::refusal(texts::kConfigChanged);
    std::string key = piece.substr(0, newline);
    std::string value = piece.substr(newline + 1);
    if (!seen.insert(key).second || !setting_allowed(key, value, origin)) {
      throw CheckoutError::refusal(texts::kConfigChanged);
    }
  }
  for (const char* required : {"core.bare", "remote.origin.url", "remote.origin.fetch"}) {
    if (!seen.contains(required)) throw CheckoutError::refusal(texts::kOriginChanged);
  }
}

}  // namespace vesk::server::host
