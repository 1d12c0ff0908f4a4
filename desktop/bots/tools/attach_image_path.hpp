// The file checks of a bot attaching a project's PNG: the relative path and every name in it, the
// worktree it is in, and the walk that reaches it without any link, as one plain file of one hard
// link, read through the handle that was checked.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vesk::desktop::bots {

// Whether a path component or worktree name is refused: empty or ".", ending in a space or ".",
// holding a control or `"*:<>?\|` character, a Windows device stem, or a name that usually holds
// secrets. Comparisons ignore ASCII case.
bool is_protected_path_name(std::string_view name);

struct AttachableFile {
  std::string name;
  std::string bytes;
};
struct AttachRefusal {
  std::string text;
};

// The PNG at `path` (relative, forward slashes) in exactly one of the worktree folders, or in
// the one whose folder name is `worktree`; at most `max_bytes` long. Refusals are the bot's
// Portuguese sentences.
std::variant<AttachableFile, AttachRefusal> check_attach_image_path(
    const std::vector<std::string>& worktree_folders, std::string_view path,
    const std::optional<std::string>& worktree, size_t max_bytes);

}  // namespace vesk::desktop::bots
