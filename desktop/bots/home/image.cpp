#include "desktop/bots/home/image.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "core/files/text.hpp"
#include "core/image/png_reading.hpp"
#include "core/json/uuid.hpp"
#include "core/text/base64.hpp"
#include "core/text/trim.hpp"
#include "desktop/bots/registry/error.hpp"
#include "desktop/ipc/ipc_error.hpp"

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

// The decoder's memory for one header read.
constexpr size_t kMostDecoderBytes = 83'886'080;

// Reads the PNG through libpng up to its image data: every chunk before it whole and with a good
// checksum, the header within the side limits, the decoder within its memory. False on any
// failure. Nothing here has a destructor, as libpng leaves through longjmp.
bool read_png_header(std::string_view png, uint32_t& width, uint32_t& height) {
  core::image::PngDecoderMemory memory{kMostDecoderBytes};
  core::image::PngInput input{png};
  png_structp reader = core::image::create_png_reader(memory);
  if (reader == nullptr) return false;
  png_infop info = png_create_info_struct(reader);
  if (info == nullptr) {
    png_destroy_read_struct(&reader, nullptr, nullptr);
    return false;
  }
  if (setjmp(png_jmpbuf(reader))) {
    png_destroy_read_struct(&reader, &info, nullptr);
    return false;
  }
  png_set_user_limits(reader, kMostImageSide, kMostImageSide);
  png_set_crc_action(reader, PNG_CRC_ERROR_QUIT, PNG_CRC_ERROR_QUIT);
  png_set_benign_errors(reader, 0);
  png_set_read_fn(reader, &input, core::image::read_png_input);
  png_read_info(reader, info);
  width = png_get_image_width(reader, info);
  height = png_get_image_height(reader, info);
  png_destroy_read_struct(&reader, &info, nullptr);
  return true;
}

// The width and height of a PNG the image library reads up to its image data.
std::pair<uint32_t, uint32_t> png_size(std::string_view png) {
  uint32_t width = 0;
  uint32_t height = 0;
  if (!read_png_header(png, width, height) || width == 0 || height == 0 || width > kMostImageSide ||
      height > kMostImageSide) {
    refuse_picture();
  }
  return {width, height};
}

std::string display_name(std::string_view given) {
  const size_t slash = given.find_last_of("/\\");
  if (slash != std::string_view::npos) given.remove_prefix(slash + 1);
  const std::string_view name =
      core::text::trim(core::files::first_scalars(given, kMostNameCharacters));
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
    if (error.kind() == NoFollowError::Kind::Failed)
      throw BotError::folder_access(ipc::error_message(error));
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
    throw BotError::folder_access(ipc::error_message(error));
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
