#include "desktop/bots/home/image.hpp"

#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/files/text.hpp"
#include "core/json/uuid.hpp"
#include "core/text/base64.hpp"
#include "desktop/bots/registry/error.hpp"

namespace vesk::desktop::bots {
namespace {

constexpr std::string_view kImagesFolder = "images";
constexpr std::string_view kSignature = "\x89PNG\r\n\x1a\n";
// The base64 length of 4 MiB.
constexpr size_t kMostUploadCharacters = 5'592'408;
constexpr size_t kMostNameCharacters = 120;

[[noreturn]] void refuse_picture() {
  throw BotError(BotError::Kind::InvalidImage);
}
[[noreturn]] void not_available() {
  throw BotError(BotError::Kind::ImageNotFound);
}

uint32_t big_endian(std::string_view bytes, size_t at) {
  uint32_t value = 0;
  for (size_t i = 0; i < 4; ++i) value = value << 8 | static_cast<uint8_t>(bytes[at + i]);
  return value;
}

// Whether the bit depth is one the colour type allows.
bool valid_depth(uint8_t colour, uint8_t depth) {
  switch (colour) {
    case 0:
      return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
    case 3:
      return depth == 1 || depth == 2 || depth == 4 || depth == 8;
    case 2:
    case 4:
    case 6:
      return depth == 8 || depth == 16;
    default:
      return false;
  }
}

// The width and height of the PNG's header chunk, which must come first, whole, with its checksum.
std::pair<uint32_t, uint32_t> png_size(std::string_view png) {
  constexpr size_t kHeaderEnd = 8 + 4 + 4 + 13 + 4;
  if (png.size() < kHeaderEnd || big_endian(png, 8) != 13 || png.substr(12, 4) != "IHDR") {
    refuse_picture();
  }
  const std::string_view chunk = png.substr(12, 4 + 13);
  const auto crc = static_cast<uint32_t>(
      ::crc32(0, reinterpret_cast<const Bytef*>(chunk.data()), static_cast<uInt>(chunk.size())));
  if (crc != big_endian(png, 12 + 4 + 13)) refuse_picture();
  const uint32_t width = big_endian(png, 16);
  const uint32_t height = big_endian(png, 20);
  const auto depth = static_cast<uint8_t>(png[24]);
  const auto colour = static_cast<uint8_t>(png[25]);
  if (width == 0 || height == 0 || width > kMostImageSide || height > kMostImageSide ||
      !valid_depth(colour, depth) || png[26] != 0 || png[27] != 0 ||
      static_cast<uint8_t>(png[28]) > 1) {
    refuse_picture();
  }
  return {width, height};
}

std::string display_name(std::string_view given) {
  const size_t slash = given.find_last_of("/\\");
  if (slash != std::string_view::npos) given.remove_prefix(slash + 1);
  const std::string_view name =
      core::files::trim(core::files::first_scalars(given, kMostNameCharacters));
  return name.empty() ? std::string("image.png") : std::string(name);
}

std::string image_file(std::string_view id) {
  if (!is_image_id(id)) not_available();
  return std::string(id) + ".png";
}

}  // namespace

AcceptedPicture accept_chat_picture(std::string_view media_type, std::string bytes,
                                    std::string_view name) {
  if (media_type != kImageMediaType || bytes.size() > kMostImageBytes ||
      !std::string_view(bytes).starts_with(kSignature)) {
    refuse_picture();
  }
  const auto [width, height] = png_size(bytes);
  return AcceptedPicture{std::move(bytes), display_name(name), width, height};
}

AcceptedPicture accept_image_upload(const ImageUpload& upload) {
  if (upload.data.size() > kMostUploadCharacters) refuse_picture();
  std::optional<std::string> bytes = core::text::decode_base64_strict(upload.data);
  if (!bytes) refuse_picture();
  return accept_chat_picture(kImageMediaType, std::move(*bytes), upload.name);
}

bool is_image_id(std::string_view id) {
  return id.size() == 32 && std::all_of(id.begin(), id.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
         });
}

std::filesystem::path image_path(const std::filesystem::path& conversation, std::string_view id) {
  return conversation / kImagesFolder / image_file(id);
}

std::string read_image(const HeldFolder& conversation, std::string_view id) {
  const std::string name = image_file(id);
  std::optional<HeldFolder> images;
  try {
    images = open_held_subdir(conversation, kImagesFolder);
  } catch (const NoFollowError&) {
    not_available();
  }
  std::optional<HeldFile> file;
  try {
    file.emplace(open_bot_file_no_follow(*images, name));
  } catch (const NoFollowError& error) {
    if (error.kind() == NoFollowError::Kind::Failed) throw BotError::folder_access(error.what());
    not_available();
  }
  std::string bytes;
  char buffer[65536];
  while (bytes.size() <= kMostImageBytes) {
    const size_t want = std::min(sizeof buffer, kMostImageBytes + 1 - bytes.size());
    const ssize_t n = ::read(file->fd(), buffer, want);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw BotError::folder_access(std::strerror(errno));
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<size_t>(n));
  }
  if (bytes.size() > kMostImageBytes || !std::string_view(bytes).starts_with(kSignature)) {
    refuse_picture();
  }
  return bytes;
}

core::files::FileImage read_image_data(const HeldFolder& conversation, std::string_view id) {
  return core::files::FileImage{std::string(kImageMediaType),
                                core::text::encode_base64(read_image(conversation, id))};
}

ChatImage store_chat_image(const HeldFolder& conversation, const AcceptedPicture& picture,
                           std::optional<std::string> provider) {
  std::string id = core::json::Uuid::v4().to_string();
  std::erase(id, '-');
  try {
    const HeldFolder images = create_held_subdir(conversation, kImagesFolder);
    create_file_no_follow(images, id + ".png", picture.bytes);
  } catch (const std::exception& error) {
    throw BotError::folder_access(error.what());
  }
  return ChatImage{id, picture.name, picture.width, picture.height, std::move(provider)};
}

void delete_image(const HeldFolder& conversation, std::string_view id) noexcept {
  if (!is_image_id(id)) return;
  try {
    const HeldFolder images = open_held_subdir(conversation, kImagesFolder);
    const auto kind = entry_kind_no_follow(images, image_file(id));
    if (kind == EntryKind::File || kind == EntryKind::Link) {
      remove_tree_no_follow(images, image_file(id));
    }
  } catch (...) {
    // Deleting a message never fails because of its picture.
  }
}

}  // namespace vesk::desktop::bots
