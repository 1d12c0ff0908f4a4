#include "desktop/bots/tools/attach_image_path.hpp"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <filesystem>

#include "core/files/text.hpp"
#include "core/text/utf8.hpp"

namespace vesk::desktop::bots {
namespace {

constexpr size_t kMostPathBytes = 1024;
constexpr std::string_view kPathRefusal =
    "O caminho precisa apontar para um PNG comum dentro do worktree, sem links ou pastas "
    "protegidas.";
constexpr std::string_view kTooLarge = "O PNG é maior que 4 MiB.";

AttachRefusal refuse(std::string_view text) {
  return AttachRefusal{std::string(text)};
}

// Closes the descriptor it holds.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Fd& operator=(Fd&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

bool is_device_stem(std::string_view stem) {
  for (std::string_view name : {"aux", "con", "nul", "prn", "conin$", "conout$"}) {
    if (stem == name) return true;
  }
  if (stem.size() < 4 || (stem.substr(0, 3) != "com" && stem.substr(0, 3) != "lpt")) return false;
  const std::string_view rest = stem.substr(3);
  if (rest.size() == 1) return rest[0] >= '1' && rest[0] <= '9';
  return rest == "¹" || rest == "²" || rest == "³";
}

std::vector<std::string_view> split(std::string_view text, char at) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    const size_t end = text.find(at, start);
    parts.push_back(text.substr(start, end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

// The file of the walk: opened from the worktree folder beneath it, no link anywhere.
struct Opened {
  Fd file;
  bool missing = false;
  bool refused = false;
  bool too_large = false;
};

Opened open_beneath(const std::string& folder, std::string_view path, size_t max_bytes) {
  Opened out;
  Fd root(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (root.get() < 0) {
    out.refused = true;
    return out;
  }
  open_how how{};
  how.flags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  const std::string relative(path);
  const long fd = ::syscall(SYS_openat2, root.get(), relative.c_str(), &how, sizeof how);
  if (fd < 0) {
    if (errno == ENOENT) {
      out.missing = true;
    } else {
      out.refused = true;
    }
    return out;
  }
  out.file = Fd(static_cast<int>(fd));
  struct stat info {};
  if (::fstat(out.file.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_nlink != 1) {
    out.refused = true;
    return out;
  }
  if (static_cast<uint64_t>(info.st_size) > max_bytes) out.too_large = true;
  return out;
}

}  // namespace

bool is_protected_path_name(std::string_view name) {
  if (name.empty() || name == ".") return true;
  if (name.back() == ' ' || name.back() == '.') return true;
  for (size_t pos = 0; pos < name.size();) {
    const std::optional<char32_t> c = core::text::next_code_point(name, pos);
    if (!c) continue;
    if (core::text::is_control(*c)) return true;
    if (*c < 0x80 &&
        std::string_view("\"*:<>?\\|").find(static_cast<char>(*c)) != std::string_view::npos) {
      return true;
    }
  }
  const std::string lower = core::files::ascii_lower(name);
  const std::string_view stem = std::string_view(lower).substr(0, lower.find('.'));
  if (is_device_stem(stem)) return true;
  for (std::string_view secret : {"keys", "token", "tokens", "secret", "secrets"}) {
    if (stem == secret) return true;
  }
  for (std::string_view whole : {"credentials", "id_rsa", "id_ed25519"}) {
    if (lower == whole) return true;
  }
  const std::vector<std::string_view> parts = split(lower, '.');
  for (size_t i = 1; i < parts.size(); ++i) {
    for (std::string_view key : {"pem", "key", "p12", "pfx"}) {
      if (parts[i] == key) return true;
    }
  }
  return false;
}

std::variant<AttachableFile, AttachRefusal> check_attach_image_path(
    const std::vector<std::string>& worktree_folders, std::string_view path,
    const std::optional<std::string>& worktree, size_t max_bytes) {
  const size_t slash = path.rfind('/');
  const std::string_view file_name =
      slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::string lower_name = core::files::ascii_lower(file_name);
  if (file_name.empty() || !lower_name.ends_with(".png") || path.size() > kMostPathBytes) {
    return refuse(kPathRefusal);
  }
  for (std::string_view part : split(path, '/')) {
    if (is_protected_path_name(part)) return refuse(kPathRefusal);
  }
  if (worktree && (is_protected_path_name(*worktree) || worktree->find('/') != std::string::npos)) {
    return refuse("Informe apenas o nome da pasta do worktree.");
  }
  std::optional<Fd> found;
  for (const std::string& folder : worktree_folders) {
    if (worktree && std::filesystem::path(folder).filename().string() != *worktree) continue;
    Opened opened = open_beneath(folder, path, max_bytes);
    if (opened.missing) continue;
    if (found) return refuse("Esse PNG existe em mais de um worktree. Informe worktree.");
    if (opened.refused) return refuse(kPathRefusal);
    if (opened.too_large) return refuse(kTooLarge);
    found = std::move(opened.file);
  }
  if (!found) return refuse("PNG não encontrado no worktree registrado.");
  std::string bytes;
  std::array<char, 65536> buffer{};
  while (bytes.size() <= max_bytes) {
    const size_t want = std::min(buffer.size(), max_bytes + 1 - bytes.size());
    const ssize_t got = ::read(found->get(), buffer.data(), want);
    if (got < 0) {
      if (errno == EINTR) continue;
      return refuse("Não foi possível ler o PNG.");
    }
    if (got == 0) break;
    bytes.append(buffer.data(), static_cast<size_t>(got));
  }
  if (bytes.size() > max_bytes) return refuse(kTooLarge);
  return AttachableFile{std::string(file_name), std::move(bytes)};
}

}  // namespace vesk::desktop::bots
