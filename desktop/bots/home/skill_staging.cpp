#include "desktop/bots/home/skill_staging.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <system_error>
#include <utility>

#include "core/files/text.hpp"
#include "core/fs/lossy_utf8.hpp"
#include "core/fs/scratch_folder.hpp"
#include "core/fs/write_all.hpp"
#include "desktop/bots/home/skill_manifest.hpp"
#include "desktop/bots/registry/error.hpp"
#include "desktop/ipc/ipc_error.hpp"

namespace vesk::desktop::bots {
namespace {

using Kind = BotError::Kind;

// The folder's failure gives the system's own text.
[[noreturn]] void folder_failure(int code) {
  throw BotError::folder_access(std::strerror(code));
}

// A link met on the way is the skill's link; anything else the folder's failure.
[[noreturn]] void rethrow(const NoFollowError& e) {
  if (e.kind() == NoFollowError::Kind::LinkMet) throw BotError(Kind::SkillHasLink);
  throw_skill_folder_failure(e);
}

// The system would read a path only up to a NUL in it, so such a path is one it cannot take.
void check_no_nul(const std::filesystem::path& path) {
  if (core::files::has_nul(path.native())) folder_failure(EINVAL);
}

template <class F>
auto no_follow(F&& action) {
  try {
    return std::forward<F>(action)();
  } catch (const NoFollowError& e) {
    rethrow(e);
  }
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(Fd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd& operator=(Fd&&) = delete;
  int get() const { return fd_; }
  // Closes now; the close's errno, 0 when it worked.
  int close() {
    const int code = ::close(fd_) == 0 ? 0 : errno;
    fd_ = -1;
    return code;
  }

 private:
  int fd_;
};

// A file of a held folder, opened without following a link: a regular file with one hard link.
Fd open_skill_file(const HeldFolder& folder, const std::string& name, struct stat& info) {
  Fd fd(::openat(folder.fd(), name.c_str(),
                 O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (fd.get() < 0) {
    if (errno == ELOOP) throw BotError(Kind::SkillHasLink);
    folder_failure(errno);
  }
  if (::fstat(fd.get(), &info) != 0) folder_failure(errno);
  if (S_ISDIR(info.st_mode)) throw BotError(Kind::SkillHasLink);  // swapped in meanwhile
  // A pipe or a device is never copied: reading one could wait without end or never stop.
  if (!S_ISREG(info.st_mode)) throw BotError::folder_access("not a regular file");
  if (info.st_nlink != 1) throw BotError(Kind::SkillHasLink);
  return fd;
}

// Reads at most `most` bytes into `sink`; the count read.
size_t read_up_to(int fd, size_t most, const std::function<void(std::string_view)>& sink) {
  char buffer[65536];
  size_t total = 0;
  while (total < most) {
    const ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, most - total));
    if (n < 0) {
      if (errno == EINTR) continue;
      folder_failure(errno);
    }
    if (n == 0) break;
    sink(std::string_view(buffer, static_cast<size_t>(n)));
    total += static_cast<size_t>(n);
  }
  return total;
}

struct CopyBudget {
  size_t entries = 0;
  size_t bytes = 0;
};

void copy_file(const HeldFolder& from, const HeldFolder& to, const std::string& name,
               CopyBudget& budget) {
  struct stat info {};
  Fd source = open_skill_file(from, name, info);
  Fd copy(
      ::openat(to.fd(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (copy.get() < 0) folder_failure(errno);
  int failed = 0;
  const size_t copied =
      read_up_to(source.get(), kSkillByteLimit + 1 - budget.bytes, [&](std::string_view bytes) {
        if (failed == 0) failed = core::fs::write_all(copy.get(), bytes);
      });
  budget.bytes += copied;
  if (budget.bytes > kSkillByteLimit) throw BotError(Kind::SkillTooLarge);
  if (failed != 0) folder_failure(failed);
  // The source's permissions, read-only ones too, without set-id bits or others' write; the
  // owner keeps reading what it copied.
  if (::fchmod(copy.get(), (info.st_mode & 0755) | 0400) != 0) folder_failure(errno);
  if (const int code = copy.close(); code != 0) folder_failure(code);
}

using Components = std::vector<std::string>;

void collect_files(const HeldFolder& folder, Components& prefix, std::vector<Components>& files,
                   size_t& entries) {
  const std::vector<HeldEntry> listed =
      no_follow([&] { return list_held_entries(folder, kSkillEntryLimit + 1 - entries); });
  for (const HeldEntry& entry : listed) {
    if (++entries > kSkillEntryLimit) throw BotError(Kind::SkillTooLarge);
    if (entry.kind == EntryKind::Link) throw BotError(Kind::SkillHasLink);
    prefix.push_back(entry.name);
    if (entry.kind == EntryKind::Folder) {
      const HeldFolder child = no_follow([&] { return open_held_subdir(folder, entry.name); });
      collect_files(child, prefix, files, entries);
    } else {
      files.push_back(prefix);
    }
    prefix.pop_back();
  }
}

void feed_length(EVP_MD_CTX* hash, uint64_t length) {
  unsigned char bytes[8];
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<unsigned char>(length >> (8 * i));
  EVP_DigestUpdate(hash, bytes, sizeof bytes);
}

// The held folder at `source`, whose last component must be a real folder.
HeldFolder open_skill_source(const std::filesystem::path& source) {
  if (!source.is_absolute()) throw BotError(Kind::NotASkill);
  check_no_nul(source);
  struct stat before {};
  if (::lstat(source.c_str(), &before) != 0) folder_failure(errno);
  if (!S_ISDIR(before.st_mode)) throw BotError(Kind::NotASkill);
  HeldFolder held = no_follow([&] { return open_held_root(source); });
  struct stat opened {};
  if (::fstat(held.fd(), &opened) != 0) folder_failure(errno);
  // Swapped for a link between the look and the open.
  if (opened.st_dev != before.st_dev || opened.st_ino != before.st_ino) {
    throw BotError(Kind::NotASkill);
  }
  return held;
}

std::string last_component(const std::filesystem::path& path) {
  std::filesystem::path normal = path.lexically_normal();
  if (normal.filename().empty()) normal = normal.parent_path();
  return normal.filename().string();
}

bool lies_within(const std::filesystem::path& inner, const std::filesystem::path& outer) {
  auto i = inner.begin();
  for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
    if (o->empty()) continue;  // a trailing separator
    if (i == inner.end() || *i != *o) return false;
  }
  return true;
}

std::filesystem::path canonical_or_fail(const std::filesystem::path& path) {
  std::error_code error;
  std::filesystem::path canonical = std::filesystem::canonical(path, error);
  if (error) folder_failure(error.value());
  return canonical;
}

// Runs `stage` into a fresh scratch folder, which is removed when this returns or throws.
template <class Stage>
auto in_scratch(Stage&& stage) {
  std::optional<core::fs::ScratchFolder> scratch;
  try {
    scratch.emplace("skill");
  } catch (const std::system_error& e) {
    throw BotError::folder_access(ipc::error_message(e));
  }
  const HeldFolder held = no_follow([&] { return open_held_root(scratch->path()); });
  return std::forward<Stage>(stage)(held);
}

BotSkillPreview preview_of(const StagedSkill& staged, const HeldFolder& staging) {
  return BotSkillPreview{staged.name, read_skill_markdown(staging), staged.files, staged.digest};
}

}  // namespace

void throw_skill_folder_failure(const NoFollowError& e) {
  if (e.code() != 0) folder_failure(e.code());
  throw BotError::folder_access(ipc::error_message(e));
}

void copy_skill_tree(const HeldFolder& source, const HeldFolder& destination) {
  CopyBudget budget;
  std::vector<std::pair<HeldFolder, HeldFolder>> stack{{source, destination}};
  while (!stack.empty()) {
    const auto [from, to] = std::move(stack.back());
    stack.pop_back();
    const std::vector<HeldEntry> listed =
        no_follow([&] { return list_held_entries(from, kSkillEntryLimit + 1 - budget.entries); });
    for (const HeldEntry& entry : listed) {
      if (++budget.entries > kSkillEntryLimit) throw BotError(Kind::SkillTooLarge);
      if (entry.kind == EntryKind::Link) throw BotError(Kind::SkillHasLink);
      if (entry.kind == EntryKind::Folder) {
        HeldFolder child = no_follow([&] { return open_held_subdir(from, entry.name); });
        std::optional<HeldFolder> copy =
            no_follow([&] { return create_new_held_subdir(to, entry.name); });
        if (!copy) folder_failure(EEXIST);
        struct stat info {};
        if (::fstat(child.fd(), &info) != 0) folder_failure(errno);
        if (::fchmod(copy->fd(), (info.st_mode & 0755) | 0700) != 0) {
          folder_failure(errno);
        }
        stack.emplace_back(std::move(child), std::move(*copy));
      } else {
        copy_file(from, to, entry.name, budget);
      }
    }
  }
}

std::vector<std::string> list_skill_files(const HeldFolder& folder) {
  std::vector<Components> files;
  Components prefix;
  size_t entries = 0;
  collect_files(folder, prefix, files, entries);
  std::sort(files.begin(), files.end());  // component by component, each by its bytes
  std::vector<std::string> names;
  for (const Components& file : files) {
    std::string name;
    for (const std::string& component : file) {
      if (!name.empty()) name += '/';
      name += core::fs::to_lossy_utf8(component);
    }
    names.push_back(std::move(name));
  }
  return names;
}

std::string skill_digest(const HeldFolder& folder, const std::vector<std::string>& files) {
  const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> hash(EVP_MD_CTX_new(),
                                                                     &EVP_MD_CTX_free);
  if (!hash || EVP_DigestInit_ex(hash.get(), EVP_sha256(), nullptr) != 1) {
    throw BotError::folder_access("SHA-256 is not available");
  }
  for (const std::string& file : files) {
    feed_length(hash.get(), file.size());
    EVP_DigestUpdate(hash.get(), file.data(), file.size());
    HeldFolder parent = folder;
    std::string_view rest = file;
    for (size_t slash; (slash = rest.find('/')) != std::string_view::npos;) {
      const std::string_view component = rest.substr(0, slash);
      parent = no_follow([&] { return open_held_subdir(parent, component); });
      rest.remove_prefix(slash + 1);
    }
    struct stat info {};
    const std::string name(rest);
    Fd fd = no_follow([&] { return open_skill_file(parent, name, info); });
    std::string content;
    read_up_to(fd.get(), kSkillByteLimit + 1,
               [&](std::string_view bytes) { content.append(bytes); });
    if (content.size() > kSkillByteLimit) throw BotError(Kind::SkillTooLarge);
    feed_length(hash.get(), content.size());
    EVP_DigestUpdate(hash.get(), content.data(), content.size());
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(hash.get(), digest, &length);
  return core::files::hex_of_bytes(std::string_view(reinterpret_cast<const char*>(digest), length));
}

StagedSkill stage_skill(const HeldFolder& source, std::string_view fallback_name,
                        const HeldFolder& staging) {
  struct stat markdown {};
  if (::fstatat(source.fd(), std::string(kSkillFile).c_str(), &markdown, AT_SYMLINK_NOFOLLOW) !=
      0) {
    throw BotError(Kind::NotASkill);
  }
  if (S_ISDIR(markdown.st_mode) || S_ISLNK(markdown.st_mode)) throw BotError(Kind::SkillHasLink);
  if (!S_ISREG(markdown.st_mode)) throw BotError(Kind::NotASkill);
  if (static_cast<uint64_t>(markdown.st_size) > kSkillByteLimit) {
    throw BotError(Kind::SkillTooLarge);
  }
  copy_skill_tree(source, staging);
  const SkillManifest manifest = read_skill_manifest(staging, fallback_name);
  if (manifest.name == kReservedSkillName) throw BotError(Kind::ReservedSkillName);
  write_skill_manifest(staging, manifest);
  StagedSkill staged;
  staged.name = manifest.name;
  staged.files = list_skill_files(staging);
  staged.digest = skill_digest(staging, staged.files);
  return staged;
}

StagedSkill load_skill_folder(const std::filesystem::path& source, const HeldFolder& staging) {
  const HeldFolder held = open_skill_source(source);
  return stage_skill(held, last_component(source), staging);
}

StagedSkill load_skill_with_scratch(const std::filesystem::path& folder) {
  return in_scratch([&](const HeldFolder& staging) { return load_skill_folder(folder, staging); });
}

std::filesystem::path check_skill_source_folder(const std::filesystem::path& bots_root,
                                                const std::filesystem::path& source) {
  if (!source.is_absolute()) throw BotError(Kind::NotASkill);
  check_no_nul(source);
  struct stat info {};
  if (::lstat(source.c_str(), &info) != 0) folder_failure(errno);
  if (!S_ISDIR(info.st_mode)) throw BotError(Kind::NotASkill);
  const std::filesystem::path canonical = canonical_or_fail(source);
  const std::filesystem::path parent = bots_root.parent_path();
  const std::filesystem::path home = canonical_or_fail(parent.empty() ? bots_root : parent);
  if (lies_within(canonical, home) || lies_within(home, canonical)) {
    throw BotError(Kind::NotASkill);
  }
  return canonical;
}

BotSkillPreview preview_skill_folder(const std::filesystem::path& source) {
  return in_scratch([&](const HeldFolder& staging) {
    return preview_of(load_skill_folder(source, staging), staging);
  });
}

BotSkillPreview preview_held_skill(const HeldFolder& skill, std::string_view name) {
  return in_scratch([&](const HeldFolder& staging) {
    return preview_of(stage_skill(skill, name, staging), staging);
  });
}

}  // namespace vesk::desktop::bots
