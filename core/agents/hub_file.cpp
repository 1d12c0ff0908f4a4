#include "core/agents/hub_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <system_error>

#include "core/fs/atomic_write.hpp"
#include "core/fs/private_folder.hpp"
#include "core/json/text.hpp"

namespace vesk::core::agents {
namespace {

std::optional<std::string> env_text(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || !json::text::valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

// A port written as decimal digits with an optional leading "+", from 0 to 65535.
std::optional<uint16_t> parse_port(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  uint32_t port = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    port = port * 10 + static_cast<uint32_t>(c - '0');
    if (port > 65535) return std::nullopt;  // leading zeros add nothing, so it stays out of range
  }
  return static_cast<uint16_t>(port);
}

}  // namespace

void write_hub_file(const std::filesystem::path& path, uint16_t port, const std::string& token) {
  try {
    if (path.has_parent_path()) core::fs::create_private_folders(path.parent_path());
    core::fs::write_file_atomically(path, json::to_string(Published{port, token}), 0600);
  } catch (const std::system_error& e) {
    throw HubFileError("could not write " + path.string() + ": " + e.what());
  }
}

// Read with plain system calls: every hook event reads this file, and a file stream's first use
// sets up the locale machinery, a tenth of a millisecond of the relay's run.
Published read_hub_file(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw HubFileError("could not read " + path.string());
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      throw HubFileError("could not read " + path.string());
    }
    if (n == 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return json::from_str<Published>(text);
}

void publish_hub_file(Hub& hub, const std::filesystem::path& path) {
  if (!hub.listening || !hub.shared) return;
  write_hub_file(path, hub.port, hub.shared->token());
  hub.shared->set_hub_file(path);
}

std::optional<Published> resolve_hub_address() {
  if (const char* file = std::getenv("VESK_HUB_FILE")) {
    try {
      return read_hub_file(file);
    } catch (const std::exception&) {
      // A missing or broken file: the variables may still name the hub.
    }
  }
  const auto port_text = env_text("VESK_HOOK_PORT");
  const auto token = env_text("VESK_HOOK_TOKEN");
  if (!port_text || !token) return std::nullopt;
  const auto port = parse_port(*port_text);
  if (!port) return std::nullopt;
  return Published{*port, *token};
}

}  // namespace vesk::core::agents
