// The channels: rooms in which the person talks with several bots at once. Each channel is a
// folder `<home>/channels/<id>` that is a channel only while it holds a regular `channel.json`
// {"name", "members"}; the folder is also the home of the channel's conversation. Every file is
// reached through the no-follow layer, since member bots' engines may run inside the folder.
// Failures are BotError; all of it is blocking file work without locks of its own (the channel
// chat holds its locks around changes that must wait for a running answer).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/json.hpp"
#include "desktop/bots/conversations/command_records.hpp"  // NewChannel
#include "desktop/bots/registry/no_follow_files.hpp"

namespace vesk::desktop::bots {

inline constexpr std::string_view kChannelLog = "vesk_ide_lib::bots::channel";
inline constexpr std::string_view kChannelJson = "channel.json";

// The content of `channel.json`.
struct ChannelSettings {
  std::string name;
  std::vector<std::string> members;
  bool operator==(const ChannelSettings&) const = default;
};
// clang-format off
VESK_JSON_RECORD(ChannelSettings, .module("vesk_ide_lib::bots::channel")
    .fields(VESK_FIELD(name).defaulted(), VESK_FIELD(members).defaulted()))
// clang-format on

struct ChannelSummary {
  std::string id;
  std::string name;
  std::vector<std::string> members;
  bool operator==(const ChannelSummary&) const = default;
};
// clang-format off
VESK_JSON_RECORD(ChannelSummary, .module("vesk_ide_lib::bots::channel")
    .doc(" A channel as the sidebar lists it.")
    .fields(VESK_FIELD(id), VESK_FIELD(name), VESK_FIELD(members)))
// clang-format on

// `<home>/channels`.
inline std::filesystem::path channels_folder_of(const std::filesystem::path& home) {
  return home / "channels";
}

struct ChannelFolder {
  HeldFolder folder;
  ChannelSettings settings;
};

// The channel's folder and settings. ChannelNotFound when the id breaks the id rule or the folder
// holds no regular `channel.json`; FolderAccess when that file does not read or parse.
ChannelFolder read_channel(const std::filesystem::path& channels, std::string_view id);
// Every channel, sorted by name and then id (bytes). A missing channels folder lists none; a
// folder without `channel.json` is left out silently, one whose file does not read or parse with
// a warning.
std::vector<ChannelSummary> list_channels(const std::filesystem::path& channels);
// A new channel of the trimmed name, its id made from the name, with the checked members. The
// folder is made exclusively (any entry of that id: ChannelNameTaken) and removed again when its
// `channel.json` cannot be written.
ChannelSummary create_channel(const std::filesystem::path& channels,
                              const std::filesystem::path& bots_root, const NewChannel& channel);
// Rewrites the channel's `channel.json` with the checked members.
ChannelSummary update_channel_members(const std::filesystem::path& channels,
                                      const std::filesystem::path& bots_root, std::string_view id,
                                      const std::vector<std::string>& members);
// Removes the channel's folder with its conversation.
void delete_channel(const std::filesystem::path& channels, std::string_view id);
// Takes the bot out of the members of every channel that lists it, each `channel.json` rewritten;
// answers how many changed. A channel that cannot be changed is logged and passed over.
size_t remove_member_from_channels(const std::filesystem::path& channels, std::string_view bot);

ChannelSettings load_channel_file(const HeldFolder& folder);
void write_channel_file(const HeldFolder& folder, const ChannelSettings& settings);
// The ids in order without repeats, each naming an existing bot (else the bot's BotError).
std::vector<std::string> resolve_channel_members(const std::filesystem::path& bots_root,
                                                 const std::vector<std::string>& ids);

}  // namespace vesk::desktop::bots
