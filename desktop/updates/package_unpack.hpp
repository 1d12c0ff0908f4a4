// Unpacking an update package (a gzip tar of one top folder) into a fresh folder with libarchive,
// refusing anything that could reach outside it: absolute or ".." names, hard links, devices and
// other special files, links whose target leaves the folder, more than 20,000 entries or 1 GiB.
// Set-id and sticky bits are dropped.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::desktop::updates {

inline constexpr size_t kMaxPackageEntries = 20'000;
inline constexpr uint64_t kMaxUnpackedBytes = uint64_t(1) << 30;

// An archive entry's name as its parts, without empty and "." parts (so also without a leading
// root); none when a part is "..".
std::optional<std::vector<std::string>> entry_name_parts(std::string_view name);

// Unpacks into `folder` (empty) and answers the top folder's path, which holds an executable
// `bin/vesk_ide`. Throws UpdateError ("invalid updater binary format" for bytes that are not gzip,
// "binary for the current target not found in the archive" without the program).
std::filesystem::path unpack_update_package(std::string_view package,
                                            const std::filesystem::path& folder);

}  // namespace vesk::desktop::updates
