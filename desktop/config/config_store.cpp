#include "desktop/config/config_store.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <system_error>

#include "core/agents/harness.hpp"
#include "core/fs/lossy_utf8.hpp"
#include "core/fs/write_all.hpp"
#include "core/text/trim.hpp"
#include "desktop/config/settings_table.hpp"
#include "desktop/config/validation.hpp"

namespace vesk::desktop::config {
namespace {

constexpr std::string_view kNotUtf8 = "stream did not contain valid UTF-8";
// A pipe or socket in the file's place is not read (the read could wait for ever), so no system
// call fails with a text of its own for it.
constexpr std::string_view kNotAFile = "it is not a regular file";
// The random part of a temporary file's name: "<name>.XXXXXX.tmp".
constexpr size_t kTemporaryRandom = 6;
constexpr std::string_view kTemporarySuffix = ".tmp";

std::string errno_text(int error) {
  return std::system_category().message(error);
}

std::string path_text(const std::filesystem::path& path) {
  return core::fs::to_lossy_utf8(path.native());
}

std::optional<FileFingerprint> fingerprint_of(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileFingerprint{st.st_mtim.tv_sec, st.st_mtim.tv_nsec, static_cast<uint64_t>(st.st_size)};
}

struct FileText {
  enum class Status { Read, NotFound, Failed } status = Status::Read;
  std::string text;
  std::string error;  // the I/O error's text when Failed
};

// Reads the whole file as UTF-8 text.
FileText read_file_text(const std::filesystem::path& path) {
  FileText out;
  // Without blocking, so that a pipe in the file's place cannot stall the caller.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    out.status = error == ENOENT ? FileText::Status::NotFound : FileText::Status::Failed;
    out.error = errno_text(error);
    return out;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    out.status = FileText::Status::Failed;
    out.error = errno_text(errno);
    ::close(fd);
    return out;
  }
  if (!S_ISREG(st.st_mode)) {
    out.status = FileText::Status::Failed;
    out.error = S_ISDIR(st.st_mode) ? errno_text(EISDIR) : std::string(kNotAFile);
    ::close(fd);
    return out;
  }
  char buffer[16384];
  while (true) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      out.text.append(buffer, static_cast<size_t>(n));
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      out.status = FileText::Status::Failed;
      out.error = errno_text(errno);
      break;
    }
  }
  ::close(fd);
  if (out.status == FileText::Status::Read && !core::fs::is_valid_utf8(out.text)) {
    out.status = FileText::Status::Failed;
    out.error = kNotUtf8;
  }
  return out;
}

bool is_blank(std::string_view text) {
  return core::text::trim(text).empty();
}

// Creates the missing folders of `folder` (mode 0700: the home directory holds private files).
void create_folders(const std::filesystem::path& folder) {
  if (folder.empty()) return;
  std::filesystem::path prefix;
  for (const std::filesystem::path& part : folder) {
    prefix /= part;
    if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) {
      throw std::system_error(errno, std::system_category());
    }
  }
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) throw std::system_error(errno, std::system_category());
  if (!S_ISDIR(st.st_mode)) throw std::system_error(ENOTDIR, std::system_category());
}

// The file's object as a save finds it; a broken file refuses the save.
json::Object read_file_object(const std::filesystem::path& path) {
  FileText file = read_file_text(path);
  if (file.status == FileText::Status::NotFound) return {};
  if (file.status == FileText::Status::Failed) throw ConfigStoreError::access(path, file.error);
  if (is_blank(file.text)) return {};
  json::Value value;
  try {
    value = json::parse(file.text);
  } catch (const json::Error& e) {
    throw ConfigStoreError::broken_file(e.message());
  }
  if (!value.is_object()) throw ConfigStoreError::broken_file("the top level must be an object");
  return std::move(value.as_object());
}

// Puts the new launch arguments into the file's object: members named exactly after an agent are
// replaced, every other member keeps its place.
void merge_launch_arguments(json::Object& file, const json::Value& normalized) {
  json::Object arguments;
  if (const json::Value* agents = file.find("agents"); agents != nullptr && agents->is_object()) {
    if (const json::Value* current = agents->as_object().find("launchArguments");
        current && current->is_object()) {
      arguments = current->as_object();
    }
  }
  for (core::agents::HarnessId id : core::agents::kAllHarnesses) {
    arguments.erase(core::agents::harness_key(id));
  }
  if (const json::Value* given = find_setting(normalized, kLaunchArgumentsKey);
      given && given->is_object()) {
    for (const auto& [name, text] : given->as_object()) arguments.set(name, text);
  }
  const std::vector<std::string_view> parts = key_parts(kLaunchArgumentsKey);
  if (arguments.empty()) {
    set_or_remove_setting(file, parts, std::nullopt);
  } else {
    set_or_remove_setting(file, parts, json::Value(std::move(arguments)));
  }
}

ConfigStoreError unwritable_settings(const json::Error& e) {
  return ConfigStoreError::invalid({{"", std::string("could not read the settings: ") + e.message()}});
}

}  // namespace

ConfigStoreError ConfigStoreError::access(const std::filesystem::path& path,
                                          std::string_view io_error) {
  return {Kind::Access,
          "could not access the config file " + path_text(path) + ": " + std::string(io_error),
          {}};
}

ConfigStoreError ConfigStoreError::broken_file(std::string_view detail) {
  return {Kind::BrokenFile,
          "the config file is not valid JSON; fix it by hand before changing settings here: " +
              std::string(detail),
          {}};
}

ConfigStoreError ConfigStoreError::invalid(std::vector<ConfigIssue> issues) {
  std::string text;
  for (const ConfigIssue& issue : issues) {
    if (!text.empty()) text += "; ";
    text += issue.key + ": " + issue.message;
  }
  return {Kind::Invalid, std::move(text), std::move(issues)};
}

LoadedConfig load_config_file(const std::filesystem::path& path,
                              const std::filesystem::path& home) {
  LoadedConfig loaded;
  loaded.fingerprint = fingerprint_of(path);
  ConfigSnapshot& snapshot = loaded.snapshot;
  snapshot.path = path_text(path);

  FileText file = read_file_text(path);
  if (file.status == FileText::Status::NotFound) return loaded;
  snapshot.file_exists = true;
  if (file.status == FileText::Status::Failed) {
    snapshot.file_broken = true;
    snapshot.issues.push_back({"", "could not read the file: " + file.error});
    return loaded;
  }
  if (is_blank(file.text)) return loaded;

  json::Value value;
  try {
    value = json::parse(file.text);
  } catch (const json::Error& e) {
    snapshot.file_broken = true;
    snapshot.issues.push_back({"", std::string("not valid JSON: ") + e.message()});
    return loaded;
  }
  ValidatedConfig validated = validate_config(value, home);
  snapshot.config = std::move(validated.config);
  snapshot.issues = std::move(validated.issues);
  snapshot.file_broken = !value.is_object();
  return loaded;
}

void write_config_file(const std::filesystem::path& path, const json::Object& object,
                       bool replace) {
  const std::string text = json::to_string_pretty(json::Value(object)) + "\n";
  const std::filesystem::path folder = path.parent_path();
  std::string temporary = (folder / (path.filename().native() + ".XXXXXX.tmp")).native();
  bool created = false;
  try {
    create_folders(folder);
    const int fd = ::mkostemps(temporary.data(), 4, O_CLOEXEC);
    if (fd < 0) throw std::system_error(errno, std::system_category());
    created = true;
    try {
      struct stat st {};
      // A replaced file keeps its mode; a new one is the user's alone.
      const mode_t mode = ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0600;
      if (::fchmod(fd, mode) != 0) throw std::system_error(errno, std::system_category());
      if (const int error = core::fs::write_all(fd, text); error != 0) {
        throw std::system_error(error, std::system_category());
      }
      if (::fsync(fd) != 0) throw std::system_error(errno, std::system_category());
    } catch (...) {
      ::close(fd);
      throw;
    }
    if (::close(fd) != 0) throw std::system_error(errno, std::system_category());
    const int renamed = replace ? ::rename(temporary.c_str(), path.c_str())
                                : ::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, path.c_str(),
                                              RENAME_NOREPLACE);
    if (renamed != 0) {
      const int error = errno;
      if (!replace && error == EEXIST) {
        ::unlink(temporary.c_str());
        return;
      }
      throw std::system_error(error, std::system_category());
    }
  } catch (const std::system_error& e) {
    if (created) ::unlink(temporary.c_str());
    throw ConfigStoreError::access(path, errno_text(e.code().value()));
  }
}

bool is_config_temporary(const std::filesystem::path& path, std::string_view file_name) {
  const std::string prefix = path.filename().native() + ".";
  if (file_name.size() != prefix.size() + kTemporaryRandom + kTemporarySuffix.size() ||
      !file_name.starts_with(prefix) || !file_name.ends_with(kTemporarySuffix)) {
    return false;
  }
  const std::string_view random = file_name.substr(prefix.size(), kTemporaryRandom);
  return std::all_of(random.begin(), random.end(),
                     [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

void set_or_remove_setting(json::Object& object, std::span<const std::string_view> parts,
                           const std::optional<json::Value>& value) {
  if (parts.empty()) return;
  const std::string_view name = parts.front();
  if (parts.size() == 1) {
    if (value) {
      object.set(std::string(name), *value);
    } else {
      object.erase(name);
    }
    return;
  }
  json::Value* member = object.find(name);
  if (value) {
    if (member == nullptr || !member->is_object())
      member = &object.set(std::string(name), json::Object{});
    set_or_remove_setting(member->as_object(), parts.subspan(1), value);
    return;
  }
  if (member == nullptr || !member->is_object()) return;
  set_or_remove_setting(member->as_object(), parts.subspan(1), value);
  if (member->as_object().empty()) object.erase(name);
}

ConfigStore::ConfigStore(std::filesystem::path path, std::filesystem::path home)
    : path_(std::move(path)), home_(std::move(home)), loaded_(load_config_file(path_, home_)) {}

AppConfig ConfigStore::current_config() const {
  std::lock_guard lock(mutex_);
  return loaded_.snapshot.config;
}

ConfigSnapshot ConfigStore::config_snapshot() const {
  std::lock_guard lock(mutex_);
  return loaded_.snapshot;
}

bool ConfigStore::performance_enabled() const {
  std::lock_guard lock(mutex_);
  return loaded_.snapshot.config.performance.enabled;
}

std::optional<std::filesystem::path> ConfigStore::worktree_directory() const {
  std::optional<std::string> directory;
  {
    std::lock_guard lock(mutex_);
    directory = loaded_.snapshot.config.worktrees.directory;
  }
  if (!directory) return std::nullopt;
  return expand_home(*directory, home_);
}

ConfigSnapshot ConfigStore::save_config(const AppConfig& config) {
  std::lock_guard save(save_mutex_);
  CheckedConfig checked;
  json::Value defaults;
  try {
    checked = check_typed_config(config, home_);
    if (!checked.issues.empty()) throw ConfigStoreError::invalid(std::move(checked.issues));
    defaults = defaults_json();
  } catch (const json::Error& e) {
    throw unwritable_settings(e);
  }

  json::Object file = read_file_object(path_);
  for (const SettingRule& rule : settings_table()) {
    if (rule.kind == SettingKind::LaunchArguments) continue;
    const json::Value* wanted = find_setting(checked.normalized, rule.key);
    const json::Value* fallback = find_setting(defaults, rule.key);
    const std::vector<std::string_view> parts = key_parts(rule.key);
    if (wanted == nullptr || (fallback != nullptr && *wanted == *fallback)) {
      set_or_remove_setting(file, parts, std::nullopt);
    } else {
      set_or_remove_setting(file, parts, *wanted);
    }
  }
  merge_launch_arguments(file, checked.normalized);

  if (!file.empty() || fingerprint_of(path_).has_value()) write_config_file(path_, file);
  return reload_config();
}

void ConfigStore::ensure_config_file() {
  {
    std::lock_guard save(save_mutex_);
    if (fingerprint_of(path_).has_value()) return;
    write_config_file(path_, json::Object{}, /*replace=*/false);
  }
  reload_config();
}

ConfigSnapshot ConfigStore::reload_config() {
  std::lock_guard lock(mutex_);
  loaded_ = load_config_file(path_, home_);
  return loaded_.snapshot;
}

std::optional<ConfigSnapshot> ConfigStore::reload_if_changed() {
  std::lock_guard lock(mutex_);
  const std::optional<FileFingerprint> now = fingerprint_of(path_);
  if (now == loaded_.fingerprint && now.has_value()) return std::nullopt;
  if (!now && !loaded_.fingerprint) return std::nullopt;
  loaded_ = load_config_file(path_, home_);
  return loaded_.snapshot;
}

}  // namespace vesk::desktop::config
