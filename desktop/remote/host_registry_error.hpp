// The registry's failures. Each carries the sentence the user sees as its what(); the host
// input texts have no final period, the checkout-list and file-bound texts end with one.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace vesk::desktop::remote {

enum class RemoteHostError {
  InvalidLabel,
  InvalidAlias,
  InvalidServerDirectory,
  AliasChanged,
  AliasTaken,
  NotFound,
  TooManyHosts,
};

class RemoteRegistryError : public std::runtime_error {
 public:
  enum class Kind { Database, Json, Io, Host, InvalidCheckouts };

  Kind kind() const { return kind_; }

  static RemoteRegistryError database(std::string_view detail);
  static RemoteRegistryError json(std::string_view detail);
  static RemoteRegistryError io(std::string_view detail);
  static RemoteRegistryError host(RemoteHostError error);
  // The old host file breaks a rule; `reason` is one of "unknown format version", "too many
  // hosts", "invalid host entry", "duplicate host entry".
  static RemoteRegistryError invalid_registry(std::string_view reason);
  static RemoteRegistryError invalid_checkouts();

 private:
  RemoteRegistryError(Kind kind, const std::string& text) : std::runtime_error(text), kind_(kind) {}
  Kind kind_;
};

// Most hosts, longest label.
inline constexpr size_t kMaxRemoteHosts = 256;
inline constexpr size_t kMaxHostLabel = 80;
// Most checkouts saved at once, and the refusal of one more.
inline constexpr size_t kMaxRemoteCheckouts = 128;
inline constexpr std::string_view kTooManyCheckouts =
    "Remove a saved checkout before adding another";

}  // namespace vesk::desktop::remote
