#include "desktop/bots/conversations/decision_key.hpp"

#include <system_error>

#include "core/fs/private_folder.hpp"
#include "core/text/trim.hpp"
#include "core/text/utf8.hpp"
#include "desktop/bots/registry/error.hpp"
#include "desktop/bots/registry/no_follow_files.hpp"
#include "desktop/ipc/ipc_error.hpp"

namespace vesk::desktop::bots {
namespace {

constexpr size_t kMostKeyCharacters = 512;

// 1 to 512 characters, none of them white space or a control character.
bool acceptable_key(std::string_view key) {
  size_t count = 0;
  for (size_t pos = 0; pos < key.size();) {
    const std::optional<char32_t> c = core::text::next_code_point(key, pos);
    if (!c || core::text::is_whitespace(*c) || core::text::is_control(*c)) return false;
    if (++count > kMostKeyCharacters) return false;
  }
  return count > 0;
}

// The associated data of the sealed key.
constexpr std::string_view kSealedField = "teb.key";

std::string file_name(const std::filesystem::path& key_file) {
  return key_file.filename().string();
}

// The file's text as written; none when it cannot be read.
std::optional<std::string> read_key_text(const std::filesystem::path& key_file) {
  try {
    const HeldFolder folder = open_held_root(key_file.parent_path());
    return read_text_no_follow(folder, file_name(key_file), kWholeFile);
  } catch (const NoFollowError&) {
    return std::nullopt;
  } catch (const std::system_error&) {
    return std::nullopt;
  }
}

void write_key_text(const std::filesystem::path& key_file, std::string_view text) {
  try {
    core::fs::create_private_folders(key_file.parent_path());
    const HeldFolder folder = open_held_root(key_file.parent_path());
    replace_file_no_follow(folder, file_name(key_file), text);
  } catch (const NoFollowError& e) {
    throw BotError::folder_access(ipc::error_message(e));
  } catch (const std::system_error& e) {
    throw BotError::folder_access(ipc::error_message(e));
  }
}

}  // namespace

std::filesystem::path decision_key_path(const std::filesystem::path& bots_root) {
  return bots_root / "teb.key";
}

std::optional<std::string> read_decision_key(const std::filesystem::path& key_file,
                                             const core::secrets::Sealer& sealer) {
  const std::optional<std::string> text = read_key_text(key_file);
  if (!text) return std::nullopt;
  try {
    const std::string opened = sealer.open(kSealedField, core::text::trim(*text));
    const std::string_view key = core::text::trim(opened);
    if (key.empty()) return std::nullopt;
    return std::string(key);
  } catch (const core::secrets::SecretsError&) {
    return std::nullopt;
  }
}

void store_decision_key(const std::filesystem::path& key_file, const core::secrets::Sealer& sealer,
                        std::string_view key) {
  const std::string_view trimmed = core::text::trim(key);
  if (!acceptable_key(trimmed)) throw BotError(BotError::Kind::InvalidKey);
  write_key_text(key_file, sealer.seal(kSealedField, trimmed));
}

void seal_plain_decision_key(const std::filesystem::path& key_file,
                             const core::secrets::Sealer& sealer) {
  const std::optional<std::string> text = read_key_text(key_file);
  if (!text) return;
  const std::string_view key = core::text::trim(*text);
  if (key.empty() || core::secrets::is_sealed(key)) return;
  write_key_text(key_file, sealer.seal(kSealedField, key));
}

void clear_decision_key(const std::filesystem::path& key_file) {
  try {
    std::error_code ec;
    if (!std::filesystem::exists(key_file.parent_path(), ec)) return;
    const HeldFolder folder = open_held_root(key_file.parent_path());
    // A folder of that name is no key, and not ours to remove.
    const std::optional<EntryKind> kind = entry_kind_no_follow(folder, file_name(key_file));
    if (!kind || *kind == EntryKind::Folder) return;
    remove_tree_no_follow(folder, file_name(key_file));
  } catch (const NoFollowError& e) {
    throw BotError::folder_access(ipc::error_message(e));
  } catch (const std::system_error& e) {
    throw BotError::folder_access(ipc::error_message(e));
  }
}

TebStatus decision_key_status(const std::filesystem::path& key_file,
                              const core::secrets::Sealer& sealer) {
  return TebStatus{read_decision_key(key_file, sealer).has_value()};
}

}  // namespace vesk::desktop::bots
