// The rules for host paths that arrive from the desktop or leave as text, and the path
// comparisons of the checkout code. Paths are bytes; they become text only through
// `remote_path_utf8`.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::server::host {

// Longest host path the desktop may name, in bytes.
inline constexpr size_t kHostPathLimit = 4096;

// Not empty, begins with "/" but not "//", at most 4,096 bytes, no NUL. Throws the refusal
// "Choose an absolute path on the remote host.".
void check_absolute_host_path(std::string_view path);

// The path as text, or the refusal "This remote path is not UTF-8.".
std::string remote_path_utf8(const std::filesystem::path& path);

// The canonical form of an existing path (links, "." and ".." resolved); the I/O case on error.
std::filesystem::path canonical_host_path(const std::filesystem::path& path);

// The path's components without empty and "." ones: "/a/./b/" gives {"a", "b"}.
std::vector<std::string> path_components(const std::filesystem::path& path);

// Equal component by component, so a trailing "/" or a "." component makes no difference.
bool equal_paths(const std::filesystem::path& a, const std::filesystem::path& b);

// `inner` is `outer` or lies below it, by components.
bool path_at_or_under(const std::filesystem::path& inner, const std::filesystem::path& outer);

// Whether anything (a dangling link too) stands at `path`; a failed query counts as nothing.
bool something_at(const std::filesystem::path& path);

}  // namespace vesk::server::host
