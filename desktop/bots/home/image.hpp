// Pictures of a conversation: a chat message of the person, or a bot's reply, may carry one PNG,
// kept as `images/<id>.png` in the conversation's folder (a bot thread's or a channel's) and shown
// through its ChatImage. Every stored picture is a PNG of at most 4 MiB and 4096 pixels per side;
// the acceptance below is what a new picture passes before it is stored. The store is reached
// through a held conversation folder without following links: a linked `images` folder or picture
// is not available, whatever it points to.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/files/file_image.hpp"
#include "core/json/json.hpp"
#include "desktop/bots/registry/no_follow_files.hpp"

namespace vesk::desktop::bots {

struct ChatImage {
  std::string id;
  std::string name;
  uint32_t width = 0;
  uint32_t height = 0;
  std::optional<std::string> provider;
  bool operator==(const ChatImage&) const = default;
};
// clang-format off
VESK_JSON_RECORD(ChatImage, .module("vesk_ide_lib::bots::bot_image")
    .fields(VESK_FIELD(id), VESK_FIELD(name), VESK_FIELD(width), VESK_FIELD(height),
            VESK_FIELD(provider)
                .doc(" User attachments are sent only to the provider chosen when the turn was "
                     "queued.")))
// clang-format on

// A picture the front end sends with a message: the PNG file in standard padded base64, without a
// data-URL prefix. No other key is accepted.
struct ImageUpload {
  std::string name;
  std::string data;
};
// clang-format off
VESK_JSON_RECORD(ImageUpload, .module("vesk_ide_lib::bots::bot_image").closed()
    .fields(VESK_FIELD(name), VESK_FIELD(data)))
// clang-format on

inline constexpr size_t kMostImageBytes = 4'194'304;
inline constexpr uint32_t kMostImageSide = 4'096;
inline constexpr std::string_view kImageMediaType = "image/png";

// A picture that may be stored: its bytes, display name and size from its PNG header.
struct AcceptedPicture {
  std::string bytes;
  std::string name;
  uint32_t width = 0;
  uint32_t height = 0;
};

// Checks a new picture: the media type "image/png", at most 4 MiB beginning with the PNG signature,
// a PNG header of at most 4096 pixels per side. The display name is the given name's last part
// after "/" or "\", its first 120 characters, trimmed, "image.png" when nothing is left. Throws
// BotError InvalidImage.
AcceptedPicture accept_chat_picture(std::string_view media_type, std::string bytes,
                                    std::string_view name);
// The same for an upload, whose base64 text may hold at most 5,592,408 characters.
AcceptedPicture accept_image_upload(const ImageUpload& upload);

// 32 hexadecimal digits, either case.
bool is_image_id(std::string_view id);
// `<folder>/images/<id>.png`. Throws BotError ImageNotFound for an id that breaks the rule.
std::filesystem::path image_path(const std::filesystem::path& conversation, std::string_view id);
// The picture's bytes. Throws BotError: ImageNotFound when the id breaks the rule or the folder or
// the picture is missing, a link, of the wrong kind or linked twice; FolderAccess when it cannot be
// read; InvalidImage when it is over 4 MiB or no PNG.
std::string read_image(const HeldFolder& conversation, std::string_view id);
// The picture as the media type "image/png" and its bytes in standard padded base64.
core::files::FileImage read_image_data(const HeldFolder& conversation, std::string_view id);
// Stores an accepted picture under a new id, for the provider it will be sent to. Throws BotError
// FolderAccess when it cannot be written.
ChatImage store_chat_image(const HeldFolder& conversation, const AcceptedPicture& picture,
                           std::optional<std::string> provider);
// Removes the picture; an invalid id, a missing picture and a failed removal are all ignored.
void delete_image(const HeldFolder& conversation, std::string_view id) noexcept;

}  // namespace vesk::desktop::bots
