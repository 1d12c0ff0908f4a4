#include "server/host/checkout_membership.hpp"

#include "server/host/checkout_error.hpp"
#include "server/host/checkout_inspection.hpp"
#include "server/host/host_paths.hpp"

namespace vesk::server::host {

std::filesystem::path checkout_belongs(const rpc::RemoteCheckout& checkout) {
  check_absolute_host_path(checkout.path);
  const std::filesystem::path path(checkout.path);
  const std::filesystem::path canonical = canonical_host_path(path);
  if (!equal_paths(canonical, path)) throw CheckoutError::refusal(texts::kNotRegistered);
  const CheckoutRoot root = resolve_checkout_root(canonical);
  check_absolute_host_path(checkout.git_common_dir);
  if (!equal_paths(root.git_common_dir, checkout.git_common_dir) ||
      root.git_identity != checkout.git_identity) {
    throw CheckoutError::refusal(texts::kNotRegistered);
  }
  return path;
}

}  // namespace vesk::server::host
