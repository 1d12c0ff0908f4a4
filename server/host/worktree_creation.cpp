#include "server/host/worktree_creation.hpp"

#include "server/host/checkout_error.hpp"
#include "server/host/checkout_guards.hpp"
#include "server/host/checkout_inspection.hpp"
#include "server/host/host_git.hpp"
#include "server/host/host_paths.hpp"

namespace vesk::server::host {

rpc::RemoteCheckout handle_create_worktree(const std::filesystem::path& checkout,
                                           std::string_view new_path, std::string_view branch) {
  check_branch_name(checkout, branch);
  check_absolute_host_path(new_path);
  // The last ordinary component once trailing "/" and "." are dropped; ".." has no file name.
  std::vector<std::string> parts = path_components(std::string(new_path));
  if (parts.empty() || parts.back() == "..") throw CheckoutError::refusal(texts::kNewWorktreeDir);
  const std::string name = parts.back();
  parts.pop_back();
  std::string parent_text = "/";
  for (const auto& part : parts) parent_text += part + "/";
  const std::filesystem::path target = canonical_host_path(parent_text) / name;

  bool refused = path_at_or_under(target, checkout) || something_at(target);
  for (const auto& part : path_components(target)) refused = refused || part == ".git";
  if (refused) throw CheckoutError::refusal(texts::kOutsideWorktree);

  // The target is checked for UTF-8 before git adds anything, so a refused path leaves no
  // worktree behind.
  const std::string target_text = remote_path_utf8(target);
  run_checkout_git(worktree_git_command(checkout).add(
      {"worktree", "add", "-b", std::string(branch), "--", target.native(), "HEAD"}));
  return inspect_checkout(target_text);
}

}  // namespace vesk::server::host
