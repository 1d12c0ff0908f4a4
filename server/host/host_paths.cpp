#include "server/host/host_paths.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>

#include "core/fs/lossy_utf8.hpp"
#include "server/host/checkout_error.hpp"

namespace vesk::server::host {

void check_absolute_host_path(std::string_view path) {
  if (path.empty() || path.front() != '/' || path.size() > kHostPathLimit ||
      path.starts_with("//") || path.find('\0') != std::string_view::npos) {
    throw CheckoutError::refusal(texts::kAbsolutePath);
  }
}

std::string remote_path_utf8(const std::filesystem::path& path) {
  if (!core::fs::is_valid_utf8(path.native())) throw CheckoutError::refusal(texts::kNotUtf8);
  return path.native();
}

std::filesystem::path canonical_host_path(const std::filesystem::path& path) {
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                       &std::free);
  if (!resolved) throw CheckoutError::io(errno);
  return std::filesystem::path(resolved.get());
}

std::vector<std::string> path_components(const std::filesystem::path& path) {
  std::vector<std::string> parts;
  const std::string& text = path.native();
  size_t start = 0;
  while (start <= text.size()) {
    size_t slash = text.find('/', start);
    if (slash == std::string::npos) slash = text.size();
    std::string part = text.substr(start, slash - start);
    if (!part.empty() && part != ".") parts.push_back(std::move(part));
    start = slash + 1;
  }
  return parts;
}

bool equal_paths(const std::filesystem::path& a, const std::filesystem::path& b) {
  // A relative path never equals an absolute one.
  if (a.native().starts_with('/') != b.native().starts_with('/')) return false;
  return path_components(a) == path_components(b);
}

bool path_at_or_under(const std::filesystem::path& inner, const std::filesystem::path& outer) {
  if (inner.native().starts_with('/') != outer.native().starts_with('/')) return false;
  auto in = path_components(inner);
  auto out = path_components(outer);
  if (in.size() < out.size()) return false;
  for (size_t i = 0; i < out.size(); ++i) {
    if (in[i] != out[i]) return false;
  }
  return true;
}

bool something_at(const std::filesystem::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace vesk::server::host
