#include "desktop/updates/package_unpack.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "core/fs/write_all.hpp"
#include "desktop/updates/update_service.hpp"

namespace vesk::desktop::updates {
namespace fs = std::filesystem;
namespace {

struct ArchiveReader {
  archive* a = archive_read_new();
  ~ArchiveReader() { archive_read_free(a); }
};

[[noreturn]] void refuse(const std::string& why) {
  throw UpdateError("the update package " + why);
}

// The name's parts; refused when absolute, empty or holding "." or "..".
std::vector<std::string> parts_of(std::string_view name) {
  if (name.starts_with('/')) refuse("holds the absolute name " + std::string(name));
  auto parts = entry_name_parts(name);
  if (!parts) refuse("holds the name " + std::string(name) + ", which leaves its folder");
  if (parts->empty()) refuse("holds an empty name");
  return *std::move(parts);
}

// Whether a link at `parts` (inside the top folder) pointing to `target` stays inside it.
bool link_stays_inside(const std::vector<std::string>& parts, std::string_view target) {
  if (target.empty() || target.starts_with('/')) return false;
  // The link's folder, relative to the top folder (parts[0]).
  long depth = static_cast<long>(parts.size()) - 2;
  size_t start = 0;
  while (start <= target.size()) {
    size_t slash = target.find('/', start);
    if (slash == std::string_view::npos) slash = target.size();
    const std::string_view part = target.substr(start, slash - start);
    if (part == "..") {
      if (--depth < 0) return false;
    } else if (!part.empty() && part != ".") {
      ++depth;
    }
    start = slash + 1;
  }
  return true;
}

// Creates the folders leading to `path` under `base`, refusing to pass through anything but real
// folders (a link unpacked earlier must not carry later entries elsewhere).
void make_parents(const fs::path& base, const std::vector<std::string>& parts) {
  fs::path at = base;
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    at /= parts[i];
    struct stat st {};
    if (::lstat(at.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode))
        refuse("puts " + parts.back() + " under something that is no folder");
      continue;
    }
    if (::mkdir(at.c_str(), 0755) != 0)
      refuse("could not be unpacked: cannot create " + at.string());
  }
}

void write_file(archive* a, const fs::path& path, mode_t mode, uint64_t& total) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) refuse("could not be unpacked: cannot create " + path.string());
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  const void* block = nullptr;
  size_t size = 0;
  la_int64_t offset = 0;
  while (true) {
    const int r = archive_read_data_block(a, &block, &size, &offset);
    if (r == ARCHIVE_EOF) break;
    if (r != ARCHIVE_OK) refuse(std::string("is damaged: ") + archive_error_string(a));
    total += size;
    if (total > kMaxUnpackedBytes) refuse("unpacks to more than 1 GiB");
    if (::lseek(fd, offset, SEEK_SET) < 0 ||
        core::fs::write_all(fd, std::string_view(static_cast<const char*>(block), size)) != 0) {
      refuse("could not be unpacked: cannot write " + path.string());
    }
  }
  if (::fchmod(fd, mode & 0777) != 0)
    refuse("could not be unpacked: cannot write " + path.string());
}

}  // namespace

std::optional<std::vector<std::string>> entry_name_parts(std::string_view name) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= name.size()) {
    size_t slash = name.find('/', start);
    if (slash == std::string_view::npos) slash = name.size();
    const std::string_view part = name.substr(start, slash - start);
    if (part == "..") return std::nullopt;
    if (!part.empty() && part != ".") parts.emplace_back(part);
    start = slash + 1;
  }
  return parts;
}

fs::path unpack_update_package(std::string_view package, const fs::path& folder) {
  if (package.size() < 2 || static_cast<unsigned char>(package[0]) != 0x1F ||
      static_cast<unsigned char>(package[1]) != 0x8B) {
    throw UpdateError("invalid updater binary format");
  }
  ArchiveReader reader;
  archive* a = reader.a;
  archive_read_support_filter_gzip(a);
  archive_read_support_format_tar(a);
  if (archive_read_open_memory(a, package.data(), package.size()) != ARCHIVE_OK) {
    throw UpdateError("invalid updater binary format");
  }
  std::string top;
  size_t entries = 0;
  uint64_t total = 0;
  std::vector<std::pair<fs::path, mode_t>> folders;
  archive_entry* entry = nullptr;
  while (true) {
    const int r = archive_read_next_header(a, &entry);
    if (r == ARCHIVE_EOF) break;
    if (r != ARCHIVE_OK && r != ARCHIVE_WARN)
      refuse(std::string("is damaged: ") + archive_error_string(a));
    if (++entries > kMaxPackageEntries) refuse("holds more than 20,000 entries");
    const char* raw_name = archive_entry_pathname(entry);
    if (raw_name == nullptr) refuse("holds an entry without a name");
    const std::string name(raw_name);
    const std::vector<std::string> parts = parts_of(name);
    if (top.empty()) top = parts[0];
    if (parts[0] != top) refuse("holds more than one top folder");
    if (archive_entry_hardlink(entry) != nullptr) refuse("holds the hard link " + name);
    const mode_t mode = archive_entry_perm(entry) & 0777;
    fs::path path = folder;
    for (const std::string& part : parts) path /= part;
    const la_int64_t size = archive_entry_size(entry);
    if (size > 0 && total + static_cast<uint64_t>(size) > kMaxUnpackedBytes)
      refuse("unpacks to more than 1 GiB");
    switch (archive_entry_filetype(entry)) {
      case AE_IFDIR: {
        make_parents(folder, parts);
        struct stat st {};
        if (::lstat(path.c_str(), &st) == 0) {
          if (!S_ISDIR(st.st_mode)) refuse("holds " + name + " twice");
        } else if (::mkdir(path.c_str(), 0700) != 0) {
          refuse("could not be unpacked: cannot create " + path.string());
        }
        folders.emplace_back(path, mode | 0700);
        break;
      }
      case AE_IFREG:
        if (parts.size() < 2) refuse("holds a file at its top");
        make_parents(folder, parts);
        write_file(a, path, mode, total);
        break;
      case AE_IFLNK: {
        const char* target = archive_entry_symlink(entry);
        if (target == nullptr || parts.size() < 2 || !link_stays_inside(parts, target)) {
          refuse("holds the link " + name + ", which points outside it");
        }
        make_parents(folder, parts);
        if (::symlink(target, path.c_str()) != 0)
          refuse("could not be unpacked: cannot create " + path.string());
        break;
      }
      default:
        refuse("holds the special file " + name);
    }
  }
  if (top.empty()) refuse("is empty");
  // Folders get their modes last, so that a read-only folder could still be filled.
  for (auto it = folders.rbegin(); it != folders.rend(); ++it)
    ::chmod(it->first.c_str(), it->second);
  const fs::path root = folder / top;
  struct stat st {};
  const fs::path program = root / "bin" / "vesk_ide";
  if (::lstat(program.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & S_IXUSR) == 0) {
    throw UpdateError("binary for the current target not found in the archive");
  }
  return root;
}

}  // namespace vesk::desktop::updates
