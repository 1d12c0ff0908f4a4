#include "desktop/browser/engine_installer.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>
#include <vector>

#include "core/fs/lossy_utf8.hpp"
#include "core/fs/write_all.hpp"
#include "desktop/browser/engine_files.hpp"
#include "desktop/browser/engine_install_error.hpp"
#include "desktop/browser/engine_manifest.hpp"
#include "desktop/updates/package_unpack.hpp"
#include "desktop/updates/semantic_version.hpp"
#include "desktop/updates/update_install.hpp"

namespace vesk::desktop::browser {
namespace fs = std::filesystem;
namespace {

std::string text_of(const fs::path& path) {
  return core::fs::to_lossy_utf8(path.native());
}

uint32_t clamp32(uint64_t n) {
  return n > std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max()
                                                  : static_cast<uint32_t>(n);
}

void remove_quietly(const fs::path& path) {
  std::error_code ignored;
  fs::remove_all(path, ignored);
}

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// True when the published build is older than the installed ready one (both semantic versions).
bool older_than_installed(const std::string& published, const EngineStatus& status) {
  if (status.state != EngineState::Ready || !status.version) return false;
  const auto ours = updates::parse_semantic_version(updates::strip_leading_v(*status.version));
  const auto theirs = updates::parse_semantic_version(updates::strip_leading_v(published));
  return ours && theirs && updates::compare_versions(*theirs, *ours) == std::strong_ordering::less;
}

// Streams the archive into `part`, hashing it, and answers its lower-case SHA-256.
std::string download_archive(const std::string& url, const fs::path& part, uint64_t size,
                             const EngineProgressSink& progress,
                             const EngineInstallSettings& settings) {
  Fd file{::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600)};
  if (file.fd < 0)
    throw EngineInstallError::write(part, std::error_code(errno, std::generic_category()));
  crypto_hash_sha256_state digest;
  crypto_hash_sha256_init(&digest);
  uint64_t received = 0;
  std::optional<uint64_t> total;
  auto last_report = settings.now() - kProgressInterval;
  std::optional<std::error_code> write_error;

  core::http::HttpRequest request;
  request.url = url;
  request.time_limit = std::chrono::milliseconds(0);
  request.connect_time_limit = std::chrono::seconds(20);
  request.low_speed = core::http::LowSpeedLimit{1, static_cast<long>(settings.stall_limit.count())};
  std::string detail;
  request.failure_detail = &detail;
  request.stream = [&](std::string_view piece, const core::http::HttpHeaders& headers) {
    if (!total) {
      const auto stated = updates::content_length(headers);
      bool encoded = false;
      for (const auto& [name, value] : headers)
        encoded = encoded || (name == "content-encoding" && value != "identity");
      total = stated && *stated != 0 && !encoded ? *stated : size;
    }
    while (!piece.empty()) {
      const std::string_view chunk = piece.substr(0, kArchiveChunk);
      piece.remove_prefix(chunk.size());
      crypto_hash_sha256_update(&digest, reinterpret_cast<const unsigned char*>(chunk.data()),
                                chunk.size());
      if (core::fs::write_all(file.fd, chunk) != 0) {
        write_error = std::error_code(errno, std::generic_category());
        return false;
      }
      received += chunk.size();
      const auto now = settings.now();
      if (now - last_report >= kProgressInterval) {
        last_report = now;
        progress({EnginePhase::Downloading, clamp32(received), clamp32(*total)});
      }
    }
    return true;
  };
  const core::http::HttpOutcome outcome =
      core::http::HttpClient(settings.http).send(std::move(request));
  if (write_error) throw EngineInstallError::write(part, *write_error);
  const auto* response = std::get_if<core::http::HttpResponse>(&outcome);
  if (response == nullptr || response->status < 200 || response->status > 299)
    throw EngineInstallError::fetch(url, fetch_failure_text(outcome, detail));
  progress({EnginePhase::Downloading, clamp32(received), clamp32(received)});
  progress({EnginePhase::Verifying, clamp32(received), clamp32(received)});
  std::array<unsigned char, crypto_hash_sha256_BYTES> hash{};
  crypto_hash_sha256_final(&digest, hash.data());
  std::array<char, crypto_hash_sha256_BYTES * 2 + 1> hex{};
  sodium_bin2hex(hex.data(), hex.size(), hash.data(), hash.size());
  return std::string(hex.data(), crypto_hash_sha256_BYTES * 2);
}

struct ArchiveReader {
  archive* a = archive_read_new();
  ~ArchiveReader() { archive_read_free(a); }
};

[[noreturn]] void broken(archive* a) {
  const char* text = archive_error_string(a);
  throw EngineInstallError::incomplete(text != nullptr ? text : "the archive cannot be read");
}

[[noreturn]] void cannot_write(const fs::path& path) {
  throw EngineInstallError::incomplete("cannot write " + text_of(path) + ": " +
                                       std::strerror(errno));
}

// A real folder at `path`, made when missing.
void ensure_folder(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return;
    errno = ENOTDIR;
  } else if (::mkdir(path.c_str(), 0755) == 0) {
    return;
  }
  cannot_write(path);
}

// Creates the missing folders leading to the entry and answers its path.
fs::path make_parents(const fs::path& base, const std::vector<std::string>& parts) {
  fs::path at = base;
  for (size_t i = 0; i + 1 < parts.size(); ++i) ensure_folder(at /= parts[i]);
  return at / parts.back();
}

mode_t masked(mode_t mode) {
  return (mode & 0111) != 0 ? 0755 : 0644;
}

void write_entry(archive* a, archive_entry* entry, const fs::path& path) {
  Fd file{::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600)};
  if (file.fd < 0) cannot_write(path);
  const void* block = nullptr;
  size_t size = 0;
  la_int64_t offset = 0;
  while (true) {
    const int r = archive_read_data_block(a, &block, &size, &offset);
    if (r == ARCHIVE_EOF) break;
    if (r != ARCHIVE_OK) broken(a);
    if (::lseek(file.fd, offset, SEEK_SET) < 0 ||
        core::fs::write_all(file.fd, std::string_view(static_cast<const char*>(block), size)) !=
            0) {
      cannot_write(path);
    }
  }
  if (::fchmod(file.fd, masked(archive_entry_perm(entry))) != 0) cannot_write(path);
  if (archive_entry_mtime_is_set(entry)) {
    const timespec times[2] = {{0, UTIME_OMIT},
                               {archive_entry_mtime(entry), archive_entry_mtime_nsec(entry)}};
    ::futimens(file.fd, times);
  }
}

void unpack_archive(const fs::path& part, const fs::path& staging) {
  Fd file{::open(part.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC)};
  if (file.fd < 0)
    throw EngineInstallError::write(part, std::error_code(errno, std::generic_category()));
  ArchiveReader reader;
  archive* a = reader.a;
  archive_read_support_filter_gzip(a);
  archive_read_support_format_tar(a);
  if (archive_read_open_fd(a, file.fd, kArchiveChunk) != ARCHIVE_OK) broken(a);
  struct Folder {
    fs::path path;
    time_t mtime;
    long nsec;
    bool timed;
  };
  std::vector<Folder> folders;
  archive_entry* entry = nullptr;
  while (true) {
    const int r = archive_read_next_header(a, &entry);
    if (r == ARCHIVE_EOF) break;
    if (r != ARCHIVE_OK && r != ARCHIVE_WARN) broken(a);
    const char* raw = archive_entry_pathname(entry);
    const std::string name = raw != nullptr ? core::fs::to_lossy_utf8(raw) : std::string();
    const auto type = archive_entry_filetype(entry);
    const bool file = type == AE_IFREG && archive_entry_hardlink(entry) == nullptr &&
                      archive_entry_sparse_count(entry) == 0;
    if (!file && type != AE_IFDIR)
      throw EngineInstallError::unsafe(name + " is a link or a special file");
    // A leading root and "." parts are dropped, so every entry lands inside the staging folder.
    const auto parts = updates::entry_name_parts(raw != nullptr ? raw : "");
    if (!parts) throw EngineInstallError::unsafe(name + " points outside the engine folder");
    if (parts->empty()) continue;  // the staging folder itself
    const fs::path path = make_parents(staging, *parts);
    if (file) {
      write_entry(a, entry, path);
      continue;
    }
    ensure_folder(path);
    folders.push_back({path, archive_entry_mtime(entry), archive_entry_mtime_nsec(entry),
                       archive_entry_mtime_is_set(entry) != 0});
  }
  // Folders get their times last: filling them changed them.
  for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
    ::chmod(it->path.c_str(), 0755);
    if (!it->timed) continue;
    const timespec times[2] = {{0, UTIME_OMIT}, {it->mtime, it->nsec}};
    ::utimensat(AT_FDCWD, it->path.c_str(), times, AT_SYMLINK_NOFOLLOW);
  }
}

// The unpacked engine holds the host program and an engine.json that names the expected build.
void check_unpacked(const fs::path& staging, const std::string& version, uint32_t protocol,
                    std::string_view source) {
  struct stat st {};
  if (::lstat((staging / kHostProgramName).c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    throw EngineInstallError::incomplete("there is no " + std::string(kHostProgramName));
  std::ifstream in(staging / kEngineInfoName, std::ios::binary);
  std::ostringstream text;
  if (in) text << in.rdbuf();
  if (!in || in.bad())
    throw EngineInstallError::incomplete("there is no " + std::string(kEngineInfoName));
  json::Value info;
  try {
    info = json::parse(text.str());
  } catch (const json::Error& e) {
    throw EngineInstallError::incomplete(e.message());
  }
  const json::Value* stated_version = info.is_object() ? info.get("version") : nullptr;
  const json::Value* stated_protocol = info.is_object() ? info.get("protocol") : nullptr;
  if (stated_version == nullptr || !stated_version->is_string() ||
      stated_version->as_string() != version || stated_protocol == nullptr ||
      stated_protocol->kind() != json::Value::Kind::U64 || stated_protocol->as_u64() != protocol) {
    throw EngineInstallError::incomplete(std::string(kEngineInfoName) + " does not match " +
                                         std::string(source));
  }
}

// Unpacks the archive at `part` as release `version` and makes it engine/current.
void install_release(const fs::path& home, const fs::path& part, const std::string& version,
                     uint32_t protocol, std::string_view source) {
  const fs::path engine = engine_dir(home);
  const fs::path staging = engine / ("release-" + version + ".partial");
  const fs::path release = engine / ("release-" + version);
  std::error_code error;
  remove_quietly(staging);
  fs::create_directories(staging, error);
  if (error) throw EngineInstallError::write(staging, error);
  try {
    unpack_archive(part, staging);
    check_unpacked(staging, version, protocol, source);
  } catch (...) {
    remove_quietly(staging);
    throw;
  }
  remove_quietly(release);
  if (::rename(staging.c_str(), release.c_str()) != 0)
    throw EngineInstallError::write(release, std::error_code(errno, std::generic_category()));
  swap_engine_current(home, release);
  remove_old_releases(engine, release);
}

}  // namespace

void swap_engine_current(const fs::path& home, const fs::path& release) {
  const fs::path current = engine_current_dir(home);
  const fs::path previous = engine_dir(home) / "previous-current";
  struct stat st {};
  if (::lstat(current.c_str(), &st) != 0) {
    if (::rename(release.c_str(), current.c_str()) != 0)
      throw EngineInstallError::write(release, std::error_code(errno, std::generic_category()));
    return;
  }
  remove_quietly(previous);
  if (::rename(current.c_str(), previous.c_str()) != 0)
    throw EngineInstallError::write(current, std::error_code(errno, std::generic_category()));
  if (::rename(release.c_str(), current.c_str()) != 0) {
    const std::error_code error(errno, std::generic_category());
    ::rename(previous.c_str(), current.c_str());
    throw EngineInstallError::write(release, error);
  }
}

void remove_old_releases(const fs::path& engine_folder, const fs::path& release) {
  std::error_code error;
  std::vector<fs::path> doomed;
  fs::directory_iterator it(engine_folder, error);
  if (error) return;
  for (; it != fs::directory_iterator(); it.increment(error)) {
    if (error) break;
    if (it->path().filename().string().starts_with("release-") && it->path() != release)
      doomed.push_back(it->path());
  }
  for (const fs::path& path : doomed) remove_quietly(path);
}

void install_engine(const fs::path& home, const std::string& manifest_address, bool force,
                    const EngineProgressSink& progress, const EngineInstallSettings& settings) {
  if (sodium_init() < 0)
    throw EngineInstallError::unsigned_manifest("the signature checker could not start");
  // The key is checked before anything reaches the network.
  decode_base64_text(settings.public_key, "the public key");
  const std::string manifest_text = fetch_document(manifest_address, settings.http);
  const std::string signature = fetch_document(manifest_address + ".sig", settings.http);
  verify_manifest_signature(settings.public_key, manifest_text, signature);
  const EngineManifest manifest = parse_engine_manifest(manifest_text);
  check_manifest_fields(manifest, kEngineProtocol);

  const EngineStatus status = engine_status(home);
  if (older_than_installed(manifest.version, status))
    throw EngineInstallError::manifest_unusable("it is older than the installed engine");
  if (!force && status.state == EngineState::Ready && status.version == manifest.version) {
    progress({EnginePhase::Done, 0, 0});
    return;
  }

  const fs::path engine = engine_dir(home);
  const fs::path downloads = engine / "downloads";
  std::error_code error;
  fs::create_directories(downloads, error);
  if (error) throw EngineInstallError::write(downloads, error);
  const std::string url = archive_url(manifest, manifest_address);
  const fs::path part = downloads / "engine.tar.gz.part";
  struct PartFile {
    fs::path path;
    ~PartFile() { ::unlink(path.c_str()); }
  } part_file{part};

  std::string digest = download_archive(url, part, manifest.size, progress, settings);
  std::string expected = manifest.sha256;
  for (char& c : expected) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (digest != expected) throw EngineInstallError::checksum_mismatch();
  progress({EnginePhase::Unpacking, 0, 0});
  install_release(home, part, manifest.version, manifest.protocol, "the manifest");
  progress({EnginePhase::Done, 0, 0});
}

void install_build_engine(const fs::path& home, const fs::path& archive, const std::string& version,
                          bool force, const EngineProgressSink& progress) {
  const EngineStatus status = engine_status(home);
  if (!force && status.state == EngineState::Ready && status.version == version) {
    progress({EnginePhase::Done, 0, 0});
    return;
  }
  struct stat st {};
  if (::stat(archive.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    throw EngineInstallError::incomplete("there is no " + text_of(archive));
  progress({EnginePhase::Unpacking, 0, 0});
  install_release(home, archive, version, kEngineProtocol, "this build");
  progress({EnginePhase::Done, 0, 0});
}

}  // namespace vesk::desktop::browser
