#include "desktop/updates/update_install.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <limits>
#include <string_view>
#include <utility>

#include "desktop/ipc/ipc_error.hpp"
#include "desktop/log/log.hpp"
#include "desktop/updates/minisign.hpp"
#include "desktop/updates/package_unpack.hpp"

namespace vesk::desktop::updates {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kLogTarget = "vesk_ide_lib::updates::update_install";
constexpr std::string_view kIncomingPrefix = ".incoming-";

// The reason phrase of every status code in the HTTP status code registry; none for a code
// that has none there.
std::string_view reason_phrase(long status) {
  static constexpr std::pair<long, std::string_view> kPhrases[] = {
      {100, "Continue"},
      {101, "Switching Protocols"},
      {102, "Processing"},
      {103, "Early Hints"},
      {200, "OK"},
      {201, "Created"},
      {202, "Accepted"},
      {203, "Non-Authoritative Information"},
      {204, "No Content"},
      {205, "Reset Content"},
      {206, "Partial Content"},
      {207, "Multi-Status"},
      {208, "Already Reported"},
      {226, "IM Used"},
      {300, "Multiple Choices"},
      {301, "Moved Permanently"},
      {302, "Found"},
      {303, "See Other"},
      {304, "Not Modified"},
      {305, "Use Proxy"},
      {307, "Temporary Redirect"},
      {308, "Permanent Redirect"},
      {400, "Bad Request"},
      {401, "Unauthorized"},
      {402, "Payment Required"},
      {403, "Forbidden"},
      {404, "Not Found"},
      {405, "Method Not Allowed"},
      {406, "Not Acceptable"},
      {407, "Proxy Authentication Required"},
      {408, "Request Timeout"},
      {409, "Conflict"},
      {410, "Gone"},
      {411, "Length Required"},
      {412, "Precondition Failed"},
      {413, "Content Too Large"},
      {414, "URI Too Long"},
      {415, "Unsupported Media Type"},
      {416, "Range Not Satisfiable"},
      {417, "Expectation Failed"},
      {421, "Misdirected Request"},
      {422, "Unprocessable Content"},
      {423, "Locked"},
      {424, "Failed Dependency"},
      {425, "Too Early"},
      {426, "Upgrade Required"},
      {428, "Precondition Required"},
      {429, "Too Many Requests"},
      {431, "Request Header Fields Too Large"},
      {451, "Unavailable For Legal Reasons"},
      {500, "Internal Server Error"},
      {501, "Not Implemented"},
      {502, "Bad Gateway"},
      {503, "Service Unavailable"},
      {504, "Gateway Timeout"},
      {505, "HTTP Version Not Supported"},
      {506, "Variant Also Negotiates"},
      {507, "Insufficient Storage"},
      {508, "Loop Detected"},
      {510, "Not Extended"},
      {511, "Network Authentication Required"},
  };
  for (const auto& [code, phrase] : kPhrases) {
    if (code == status) return phrase;
  }
  return {};
}

// The package's bytes; progress goes to the service as the whole-number percent changes.
std::string download(UpdateService& service, const UpdateContext& context,
                     const FoundRelease& release) {
  if (!release.url.starts_with("https:")) {
    log::warn(kLogTarget,
              "the update download URL " + release.url + " does not use the `https` protocol");
  }
  core::http::HttpRequest request;
  request.url = release.url;
  request.headers = {{"User-Agent", updater_user_agent(context.check.inputs.current_version)},
                     {"Accept", "application/octet-stream"}};
  request.time_limit = std::chrono::milliseconds(0);
  request.connect_time_limit = kConnectTimeLimit;
  request.low_speed = core::http::LowSpeedLimit{1024, 30};
  request.body_cap = kPackageCap;
  uint64_t received = 0;
  std::optional<uint8_t> last;
  request.on_piece = [&](std::string_view piece, const core::http::HttpHeaders& headers) {
    received += piece.size();
    const auto percent = download_percent(received, content_length(headers));
    if (percent != last) {
      last = percent;
      service.set_update_phase(PhaseDownloading{release.version, percent});
    }
  };
  core::http::HttpOutcome outcome =
      core::http::HttpClient(context.check.http).send(std::move(request));
  if (const auto* failure = std::get_if<core::http::HttpFailure>(&outcome)) {
    throw UpdateError(*failure == core::http::HttpFailure::NotSent
                          ? "the download address " + release.url +
                                " is refused: only https, or http to this computer"
                          : "the download from " + release.url + " failed or broke off");
  }
  auto& response = std::get<core::http::HttpResponse>(outcome);
  if (response.status < 200 || response.status > 299) {
    std::string status = std::to_string(response.status);
    if (const std::string_view phrase = reason_phrase(response.status); !phrase.empty()) {
      status += " " + std::string(phrase);
    }
    throw UpdateError("Download request failed with status: " + status);
  }
  if (response.over_cap) throw UpdateError("the update package is larger than 256 MiB");
  return std::move(response.body);
}

// Everything unpacked reaches the disk before `current` points at it (one call for all files).
void sync_file_system(const fs::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::syncfs(fd);
  ::close(fd);
}

void sync_folder(const fs::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// Removes what an unfinished installation left, so that R is as it was.
struct Cleanup {
  std::vector<fs::path> paths;
  ~Cleanup() {
    for (const fs::path& p : paths) {
      std::error_code ignored;
      fs::remove_all(p, ignored);
    }
  }
};

// Unpacks into versions/.incoming-XXXXXX, renames into versions/<version> and points `current` at
// it.
void install_package(const std::string& package, const fs::path& root, const std::string& version) {
  const fs::path versions = root / "versions";
  if (version.empty() || version.find('/') != std::string::npos || version.starts_with('.')) {
    throw UpdateError("the release's version " + version + " cannot name a folder");
  }
  const fs::path target = versions / version;
  std::error_code error;
  if (fs::symlink_status(target, error).type() != fs::file_type::not_found) {
    throw UpdateError(target.string() + " exists already");
  }
  std::string pattern = (versions / (std::string(kIncomingPrefix) + "XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr)
    throw UpdateError("cannot create a folder in " + versions.string());
  const fs::path incoming = pattern;
  Cleanup cleanup{{incoming}};
  const fs::path top = unpack_update_package(package, incoming);
  if (::rename(top.c_str(), target.c_str()) != 0)
    throw UpdateError("cannot move the new version to " + target.string());
  cleanup.paths.push_back(target);
  std::string link_pattern = (root / ".current-XXXXXX").string();
  // A unique name for the new link: made as a file, then replaced by the link.
  const int fd = ::mkstemp(link_pattern.data());
  if (fd < 0) throw UpdateError("cannot create the new link in " + root.string());
  ::close(fd);
  const fs::path new_link = link_pattern;
  ::unlink(new_link.c_str());
  cleanup.paths.push_back(new_link);
  if (::symlink(("versions/" + version).c_str(), new_link.c_str()) != 0) {
    throw UpdateError("cannot create the new link in " + root.string());
  }
  sync_file_system(target);
  sync_folder(versions);
  if (::rename(new_link.c_str(), (root / "current").c_str()) != 0) {
    throw UpdateError("cannot point " + (root / "current").string() + " at the new version");
  }
  sync_folder(root);
  cleanup.paths = {incoming};
}

// versions/ keeps the running and the new version only; what cannot be removed stays.
void prune_versions(const fs::path& root, const std::optional<fs::path>& running,
                    const std::string& version) {
  std::error_code error;
  const fs::path versions = root / "versions";
  const std::string running_name = running ? running->filename().string() : std::string();
  for (const auto& entry : fs::directory_iterator(versions, error)) {
    const std::string name = entry.path().filename().string();
    if (name == version || name == running_name) continue;
    std::error_code remove_error;
    fs::remove_all(entry.path(), remove_error);
    if (remove_error)
      log::warn(kLogTarget, "could not remove the old version " + entry.path().string());
  }
}

[[noreturn]] void fail(UpdateService& service, const std::string& text) {
  print_update_failure("install", text);
  service.set_update_phase(PhaseFailed{});
  throw ipc::AppError(ipc::IpcErrorKind::Update, "the update could not be installed: " + text);
}

}  // namespace

std::optional<uint64_t> content_length(const core::http::HttpHeaders& headers) {
  for (const auto& [name, value] : headers) {
    if (name != "content-length") continue;
    std::string_view digits = value;
    if (digits.starts_with('+')) digits.remove_prefix(1);
    if (digits.empty()) return std::nullopt;
    uint64_t n = 0;
    for (char c : digits) {
      if (c < '0' || c > '9' || n > (std::numeric_limits<uint64_t>::max() - 9) / 10)
        return std::nullopt;
      n = n * 10 + static_cast<uint64_t>(c - '0');
    }
    return n;
  }
  return std::nullopt;
}

std::optional<uint8_t> download_percent(uint64_t received, std::optional<uint64_t> total) {
  if (!total || *total == 0) return std::nullopt;
  const uint64_t max = std::numeric_limits<uint64_t>::max();
  const uint64_t scaled = received > max / 100 ? max : received * 100;
  const uint64_t percent = scaled / *total;
  return static_cast<uint8_t>(percent > 100 ? 100 : percent);
}

UpdateStatus install_update(UpdateService& service, const UpdateContext& context) {
  if (!service.supported() || !context.root) {
    throw ipc::AppError(ipc::IpcErrorKind::Update, "this copy of Vesk cannot update itself");
  }
  FoundRelease release;
  try {
    release = service.take_pending_update();
  } catch (const UpdateError& e) {
    throw ipc::AppError(ipc::IpcErrorKind::Update, e.message());
  }
  try {
    std::string package = download(service, context, release);
    verify_package_signature(package, release.signature, context.pubkey, release.version);
    install_package(package, *context.root, release.version);
  } catch (const std::exception& e) {
    fail(service, ipc::error_message(e));
  }
  UpdateStatus status = service.set_update_phase(PhaseReadyToRestart{release.version});
  prune_versions(*context.root, context.running_folder, release.version);
  return status;
}

}  // namespace vesk::desktop::updates
