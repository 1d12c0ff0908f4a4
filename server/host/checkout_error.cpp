#include "server/host/checkout_error.hpp"

#include <system_error>

namespace vesk::server::host {

CheckoutError CheckoutError::refusal(std::string_view sentence) {
  return {Kind::Refusal, std::string(sentence)};
}

CheckoutError CheckoutError::git(const core::git::GitError& error) {
  return {Kind::Git, error.message()};
}

CheckoutError CheckoutError::io(int error_number) {
  return io_text(std::generic_category().message(error_number));
}

CheckoutError CheckoutError::io_text(std::string_view text) {
  return {Kind::Io, "remote checkout I/O: " + std::string(text)};
}

CheckoutError CheckoutError::record(std::string_view json_error) {
  return {Kind::Record, "remote checkout record: " + std::string(json_error)};
}

std::optional<rpc::RpcFailure> host_failure_of(const std::exception& error) {
  if (const auto* checkout = dynamic_cast<const CheckoutError*>(&error)) {
    return rpc::RpcFailure{rpc::RpcFailureKind::ChangeRefused, checkout->message()};
  }
  if (const auto* answered = dynamic_cast<const rpc::RpcFailureError*>(&error)) {
    return answered->failure();
  }
  return std::nullopt;
}

void refuse(rpc::RpcFailureKind kind, std::string message) {
  throw rpc::RpcFailureError(rpc::RpcFailure{kind, std::move(message)});
}

}  // namespace vesk::server::host
