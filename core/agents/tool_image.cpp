// Saving the image items of a tool result: standard Base64 (padding required) decoded into a new
// private file named by a random UUID in the images folder.
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "core/agents/tool_transport.hpp"
#include "core/fs/private_file_folder.hpp"

namespace vesk::core::agents {
namespace {

int base64_digit(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Standard Base64 with canonical padding; none (with `failure`) for anything else.
std::optional<std::string> decode_base64(std::string_view text, std::string& failure) {
  if (text.size() % 4 != 0) {
    failure = "Invalid input length.";
    return std::nullopt;
  }
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (size_t at = 0; at < text.size(); at += 4) {
    const bool last = at + 4 == text.size();
    int padding = 0;
    if (last && text[at + 3] == '=') padding = text[at + 2] == '=' ? 2 : 1;
    int digits[4] = {0, 0, 0, 0};
    for (size_t i = 0; i < 4 - static_cast<size_t>(padding); ++i) {
      const unsigned char c = static_cast<unsigned char>(text[at + i]);
      digits[i] = base64_digit(c);
      if (digits[i] < 0) {
        failure =
            "Invalid symbol " + std::to_string(c) + ", offset " + std::to_string(at + i) + ".";
        return std::nullopt;
      }
    }
    const uint32_t group =
        (static_cast<uint32_t>(digits[0]) << 18) | (static_cast<uint32_t>(digits[1]) << 12) |
        (static_cast<uint32_t>(digits[2]) << 6) | static_cast<uint32_t>(digits[3]);
    // The bits that padding leaves over must be zero, as the canonical encoding writes them.
    if ((padding == 1 && (group & 0xFF) != 0) || (padding == 2 && (group & 0xFFFF) != 0)) {
      failure = "Invalid last symbol " +
                std::to_string(static_cast<unsigned char>(text[at + 3 - padding])) + ", offset " +
                std::to_string(at + 3 - padding) + ".";
      return std::nullopt;
    }
    out.push_back(static_cast<char>(group >> 16));
    if (padding < 2) out.push_back(static_cast<char>((group >> 8) & 0xFF));
    if (padding < 1) out.push_back(static_cast<char>(group & 0xFF));
  }
  return out;
}

std::string extension_for(const json::Value* mime) {
  if (mime != nullptr && mime->is_string()) {
    if (mime->as_string() == "image/jpeg") return "jpg";
    if (mime->as_string() == "image/webp") return "webp";
  }
  return "png";
}

}  // namespace

std::filesystem::path tool_images_folder() {
  const char* temporary = std::getenv("TMPDIR");
  if (temporary != nullptr && *temporary != '\0') {
    return std::filesystem::path(temporary) / "vesk-images";
  }
  return std::filesystem::path("/tmp") / ("vesk-images-" + std::to_string(::getuid()));
}

std::variant<std::filesystem::path, std::string> save_tool_image(const json::Value& item,
                                                                 std::filesystem::path& folder) {
  const json::Value* data = item.get("data");
  if (data == nullptr || !data->is_string()) return std::string("an image came without its data");
  std::string failure;
  const auto bytes = decode_base64(data->as_string(), failure);
  if (!bytes) return "could not decode an image: " + failure;
  auto opened = core::fs::PrivateFileFolder::open(folder);
  const auto* problem = std::get_if<std::string>(&opened);
  if (problem != nullptr && *problem == core::fs::PrivateFileFolder::kNotThisUsers) {
    // Someone else holds the name: a folder made new cannot be anyone else's.
    std::string fresh = folder.string() + "-XXXXXX";
    if (::mkdtemp(fresh.data()) == nullptr) {
      return "could not create " + fresh + ": " + std::strerror(errno);
    }
    folder = fresh;
    opened = core::fs::PrivateFileFolder::open(folder);
    problem = std::get_if<std::string>(&opened);
  }
  if (problem != nullptr) return "could not create " + folder.string() + ": " + *problem;
  const std::string name = json::Uuid::v4().to_string() + "." + extension_for(item.get("mimeType"));
  if (auto problem = std::get<core::fs::PrivateFileFolder>(opened).write_new_file(name, *bytes)) {
    return "could not save the image: " + *problem;
  }
  return folder / name;
}

}  // namespace vesk::core::agents
