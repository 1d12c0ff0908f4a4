#include "desktop/browser/engine_install_error.hpp"

#include "core/fs/lossy_utf8.hpp"
#include "desktop/bots/home/engine_install_guard.hpp"

namespace vesk::desktop::browser {
using Error = EngineInstallError;

Error Error::fetch(const std::string& url, const std::string& detail) {
  return {Kind::Fetch, "could not reach " + url + ": " + detail};
}
Error Error::manifest_unusable(const std::string& detail) {
  return {Kind::ManifestUnusable, "the engine manifest is not usable: " + detail};
}
Error Error::unsigned_manifest(const std::string& detail) {
  return {Kind::Unsigned,
          "the engine manifest is not signed by Vesk (" + detail + "), so nothing was downloaded"};
}
Error Error::wrong_platform(const std::string& published, const std::string& ours) {
  return {Kind::WrongPlatform,
          "this engine is built for " + published + ", and this computer is " + ours};
}
Error Error::wrong_protocol(uint32_t published, uint32_t ours) {
  return {Kind::WrongProtocol, "the published engine speaks protocol " + std::to_string(published) +
                                   " and this Vesk speaks " + std::to_string(ours) +
                                   "; update Vesk to get an engine it can use"};
}
Error Error::checksum_mismatch() {
  return {Kind::ChecksumMismatch,
          "the download does not match its published checksum, so it was thrown away"};
}
Error Error::unsafe(const std::string& detail) {
  return {Kind::Unsafe,
          "the engine archive holds something unsafe (" + detail + "), so nothing was installed"};
}
Error Error::incomplete(const std::string& detail) {
  return {Kind::Incomplete, "the engine archive is not complete: " + detail};
}
Error Error::busy() {
  return {Kind::Busy, std::string(bots::kEngineInstallBusy)};
}
Error Error::unsupported_platform() {
  return {Kind::UnsupportedPlatform,
          "the browser engine is only available on Linux x64 and Windows x64 for now"};
}
Error Error::write(const std::filesystem::path& path, const std::error_code& error) {
  return write(path, error.message());
}
Error Error::write(const std::filesystem::path& path, const std::string& error) {
  return {Kind::Write, "could not write " + core::fs::to_lossy_utf8(path.native()) + ": " + error};
}

}  // namespace vesk::desktop::browser
