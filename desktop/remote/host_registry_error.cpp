#include "desktop/remote/host_registry_error.hpp"

namespace vesk::desktop::remote {

namespace {

std::string host_text(RemoteHostError error) {
  switch (error) {
    case RemoteHostError::InvalidLabel:
      return "Enter a host name of 1\u2013" + std::to_string(kMaxHostLabel) +
             " characters without control characters";
    case RemoteHostError::InvalidAlias:
      return "Enter a plain SSH host alias (letters, digits, dots, underscores or hyphens)";
    case RemoteHostError::InvalidServerDirectory:
      return "Enter an absolute Linux path for Server directory";
    case RemoteHostError::AliasChanged:
      return "An existing host's SSH alias cannot be changed. Add a new host instead";
    case RemoteHostError::AliasTaken:
      return "That SSH alias is already saved";
    case RemoteHostError::NotFound:
      return "No remote host has that ID";
    case RemoteHostError::TooManyHosts:
      return "At most " + std::to_string(kMaxRemoteHosts) + " remote hosts can be saved";
  }
  return {};
}

}  // namespace

RemoteRegistryError RemoteRegistryError::database(std::string_view detail) {
  return {Kind::Database, "Remote registry: " + std::string(detail)};
}

RemoteRegistryError RemoteRegistryError::json(std::string_view detail) {
  return {Kind::Json, "Could not import remote registry: " + std::string(detail)};
}

RemoteRegistryError RemoteRegistryError::io(std::string_view detail) {
  return {Kind::Io, "Could not import remote registry: " + std::string(detail)};
}

RemoteRegistryError RemoteRegistryError::host(RemoteHostError error) {
  return {Kind::Host, host_text(error)};
}

RemoteRegistryError RemoteRegistryError::invalid_registry(std::string_view reason) {
  return {Kind::Host,
          "Remote host registry is invalid: " + std::string(reason) + ". It was not changed"};
}

RemoteRegistryError RemoteRegistryError::invalid_checkouts() {
  return {Kind::InvalidCheckouts, "The remote checkout list is invalid. It was not changed."};
}

}  // namespace vesk::desktop::remote
