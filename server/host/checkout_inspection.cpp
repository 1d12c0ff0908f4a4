#include "server/host/checkout_inspection.hpp"

#include <sys/stat.h>

#include <cerrno>

#include "server/host/checkout_error.hpp"
#include "server/host/host_git.hpp"
#include "server/host/host_paths.hpp"

namespace vesk::server::host {

CheckoutRoot resolve_checkout_root(const std::filesystem::path& canonical_dir) {
  // One git run answers both questions when the folder is the root (the check before every
  // worktree operation); any other outcome asks them one at a time, for their own failures.
  std::string common;
  try {
    const std::string both = run_checkout_git_path(
        local_git_command(canonical_dir).add({"rev-parse", "--show-toplevel", "--git-common-dir"}));
    const std::string& root = canonical_dir.native();
    if (both.size() > root.size() + 1 && both.compare(0, root.size(), root) == 0 &&
        both[root.size()] == '\n' && both.find('\n', root.size() + 1) == std::string::npos) {
      common = both.substr(root.size() + 1);
    }
  } catch (const CheckoutError&) {
  }
  if (common.empty()) {
    const std::string top = run_checkout_git_path(
        local_git_command(canonical_dir).add({"rev-parse", "--show-toplevel"}));
    remote_path_utf8(canonical_dir);
    if (top != canonical_dir.native()) throw CheckoutError::refusal(texts::kNotRoot);
    common = run_checkout_git_path(
        local_git_command(canonical_dir).add({"rev-parse", "--git-common-dir"}));
  } else {
    remote_path_utf8(canonical_dir);
  }
  std::filesystem::path common_dir = canonical_host_path(canonical_dir / common);
  struct stat st {};
  if (::stat(common_dir.c_str(), &st) != 0) throw CheckoutError::io(errno);
  if (!S_ISDIR(st.st_mode)) throw CheckoutError::refusal(texts::kCommonDirGone);
  return CheckoutRoot{std::move(common_dir), std::to_string(static_cast<uint64_t>(st.st_dev)) +
                                                 ":" +
                                                 std::to_string(static_cast<uint64_t>(st.st_ino))};
}

rpc::RemoteCheckout inspect_checkout(std::string_view path) {
  check_absolute_host_path(path);
  const std::filesystem::path root = canonical_host_path(std::filesystem::path(std::string(path)));
  CheckoutRoot resolved = resolve_checkout_root(root);
  rpc::RemoteCheckout checkout;
  checkout.branch = probe_git(root, {"symbolic-ref", "--quiet", "--short", "HEAD"});
  checkout.head = probe_git(root, {"rev-parse", "--verify", "--quiet", "HEAD"}).value_or("");
  checkout.path = remote_path_utf8(root);
  checkout.git_common_dir = remote_path_utf8(resolved.git_common_dir);
  checkout.git_identity = std::move(resolved.git_identity);
  return checkout;
}

}  // namespace vesk::server::host
