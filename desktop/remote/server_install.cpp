#include "desktop/remote/server_install.hpp"

#include <openssl/evp.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <variant>
#include <vector>

#include "core/fs/lossy_utf8.hpp"
#include "core/text/trim.hpp"
#include "core/text/utf8.hpp"
#include "desktop/remote/remote_command.hpp"
#include "desktop/remote/ssh_command.hpp"
#include "desktop/remote/ssh_failure.hpp"
#include "rpc/server_release.hpp"

namespace vesk::desktop::remote {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kInstallScript = R"SH(set -eu
umask 077
case "$1" in
  home) case "${HOME:-}" in /*) dir="$HOME/.vesk-server/$2" ;; *) exit 20 ;; esac ;;
  runtime) case "${XDG_RUNTIME_DIR:-}" in /*) dir="$XDG_RUNTIME_DIR/vesk-server/$2" ;; *) exit 20 ;; esac ;;
  configured) dir="$4/$2" ;;
  *) exit 20 ;;
esac
case "$dir" in /*) ;; *) exit 20 ;; esac
mkdir -p -- "$dir" 2>/dev/null || exit 20
cd -- "$dir" 2>/dev/null || exit 20
dir=$(pwd -P) || exit 20
[ "$(stat -c %u:%a -- "$dir" 2>/dev/null || :)" = "$(id -u):700" ] || exit 20
# The folder is keyed by release and digest, so concurrent installers can only publish
# identical bytes.
target="$dir/vesk-server"
expected=$3
release=$6
verify() {
  { [ ! -L "$1" ] && [ -f "$1" ]; } || return 1
  sum=$(sha256sum -- "$1" 2>/dev/null) || return 1
  [ "${sum%% *}" = "$expected" ]
}
if [ "$5" = probe ]; then
  verify "$target" || exit 21
else
  tmp=$(mktemp "$dir/.upload.XXXXXXXX" 2>/dev/null) || exit 20
  trap 'rm -f -- "$tmp"' EXIT
  trap 'exit 129' HUP
  trap 'exit 130' INT
  trap 'exit 143' TERM
  cat >"$tmp" || exit 20
  verify "$tmp" || exit 22
  { chmod 700 -- "$tmp" && mv -fT -- "$tmp" "$target"; } || exit 20
fi
[ "$("$target" --version 2>/dev/null || :)" = "vesk-server $release" ] || exit 20
printf '%s\n' "$target"
exit 0
)SH";

InstallOutcome failed(std::string text) {
  return {InstallKind::Failed, std::move(text)};
}
InstallOutcome unsupported(std::string text) {
  return {InstallKind::Unsupported, std::move(text)};
}

std::string sha256_hex(std::string_view bytes) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int size = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest.data(), &size, EVP_sha256(), nullptr);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < size; ++i) {
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 15];
  }
  return out;
}

core::git::ChildCommand over_ssh(std::string_view alias, std::string remote_command) {
  auto child = ssh_command(alias);
  append_args(child, server_tail(alias, std::move(remote_command)));
  return child;
}

// The platform check: the bundle's target name, or the outcome that ends the install.
std::variant<std::string, InstallOutcome> check_platform(std::string_view alias) {
  RemoteCommandOutput output;
  try {
    output = run_remote_workspace_command(over_ssh(alias, "uname -s -m"), {}, 12s);
  } catch (const SshFailure& e) {
    return failed(e.what());
  }
  if (output.exit_code != 0) {
    if (auto why = check_ssh_connection(alias)) return failed(*why);
    return failed("Could not identify the SSH host.");
  }
  auto target = server_target_for(core::fs::to_lossy_utf8(output.out));
  if (!target) return unsupported(std::string(kQuietShellSentence));
  return std::string(*target);
}

}  // namespace

std::optional<std::string_view> server_target_for(std::string_view uname_output) {
  const auto text = core::text::trim(uname_output);
  if (text == "Linux x86_64") return "x86_64-unknown-linux-musl";
  if (text == "Linux aarch64" || text == "Linux arm64") return "aarch64-unknown-linux-musl";
  return std::nullopt;
}

InstallOutcome read_installed_path(std::string_view output) {
  if (!core::fs::is_valid_utf8(output)) return failed("Vesk Server returned an invalid path.");
  while (!output.empty() && output.back() == '\n') output.remove_suffix(1);
  bool clean = true;
  size_t pos = 0;
  while (pos < output.size()) {
    auto c = core::text::next_code_point(output, pos);
    if (!c || core::text::is_control(*c)) clean = false;
  }
  if (!clean || !output.starts_with("/") || !output.ends_with("/vesk-server")) {
    return failed("Vesk Server returned an invalid path. Check that the SSH login shell is quiet.");
  }
  return {InstallKind::Installed, std::string(output)};
}

std::string_view install_script() {
  return kInstallScript;
}

InstallOutcome install_server(std::string_view alias,
                              const std::optional<std::string>& server_directory,
                              const std::optional<std::filesystem::path>& resource_folder) {
  std::string target;
  try {
    auto platform = check_platform(alias);
    if (auto* outcome = std::get_if<InstallOutcome>(&platform)) return *outcome;
    target = std::get<std::string>(platform);
  } catch (const SshFailure& e) {
    return failed(e.what());  // the alias sentence
  }

  std::error_code error;
  const auto bundle_path =
      resource_folder ? *resource_folder / "remote-server" / target : std::filesystem::path();
  if (!resource_folder || !std::filesystem::is_regular_file(bundle_path, error)) {
    return failed("Vesk Server for " + target + " is missing from this build.");
  }
  std::ifstream file(bundle_path, std::ios::binary);
  std::ostringstream bytes_stream;
  bytes_stream << file.rdbuf();
  if (!file.good() && !file.eof()) {
    return failed("Could not read the Vesk Server bundle: " + std::string(std::strerror(errno)));
  }
  const std::string bundle = std::move(bytes_stream).str();
  const std::string digest = sha256_hex(bundle);
  const std::string key = std::string(rpc::kServerRelease) + "-" + digest;
  const std::string directory = server_directory.value_or("");

  std::vector<std::string> locations = {"home", "runtime"};
  if (!directory.empty()) locations.emplace_back("configured");
  for (const auto& location : locations) {
    for (const std::string mode : {"probe", "upload"}) {
      const std::string command = "exec sh -c " + shell_quote(kInstallScript) + " vesk-install " +
                                  location + " " + key + " " + digest + " " +
                                  shell_quote(directory) + " " + mode + " " +
                                  shell_quote(rpc::kServerRelease);
      RemoteCommandOutput output;
      try {
        output = run_remote_workspace_command(over_ssh(alias, command),
                                              mode == "upload" ? bundle : std::string(), 60s);
      } catch (const SshFailure& e) {
        return failed(e.what());
      }
      if (output.exit_code == 0) return read_installed_path(output.out);
      if (output.exit_code == 21 && mode == "probe") continue;
      if (output.exit_code == 20) break;
      if (output.exit_code == 22)
        return failed("The uploaded Vesk Server did not match its SHA-256.");
      return failed("SSH disconnected while preparing Vesk Server.");
    }
  }
  return unsupported(
      "Vesk Server could not run from the home directory, runtime directory or configured "
      "directory. Set Server directory to an absolute path where your SSH account can write and "
      "execute files.");
}

std::optional<std::filesystem::path> program_resource_folder() {
  std::error_code error;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return std::nullopt;
  return (self.parent_path() / ".." / "share" / "vesk").lexically_normal();
}

core::git::ChildCommand server_start_command(std::string_view alias, std::string_view host_id,
                                             std::string_view installed_path) {
  return over_ssh(alias,
                  "exec env -u GIT_DIR -u GIT_WORK_TREE -u GIT_COMMON_DIR -u GIT_INDEX_FILE "
                  "-u GIT_CONFIG_COUNT -u GIT_CONFIG_PARAMETERS -u GH_REPO -u GH_HOST -u GH_DEBUG "
                  "-u GH_FORCE_TTY -u GH_PAGER -u PAGER " +
                      shell_quote(installed_path) + " --stdio " + shell_quote(host_id));
}

}  // namespace vesk::desktop::remote
