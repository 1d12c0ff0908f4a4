// The engine installer's error: one kind with its data, shown to the person as its sentence. It is
// an AppError of kind `browser`, so a command body that throws it is answered with that text.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>

#include "desktop/ipc/ipc_error.hpp"

namespace vesk::desktop::browser {

class EngineInstallError : public ipc::AppError {
 public:
  enum class Kind {
    Fetch,
    ManifestUnusable,
    Unsigned,
    WrongPlatform,
    WrongProtocol,
    ChecksumMismatch,
    Unsafe,
    Incomplete,
    Busy,
    UnsupportedPlatform,
    Write,
  };

  static EngineInstallError fetch(const std::string& url, const std::string& detail);
  static EngineInstallError manifest_unusable(const std::string& detail);
  static EngineInstallError unsigned_manifest(const std::string& detail);
  static EngineInstallError wrong_platform(const std::string& published, const std::string& ours);
  static EngineInstallError wrong_protocol(uint32_t published, uint32_t ours);
  static EngineInstallError checksum_mismatch();
  static EngineInstallError unsafe(const std::string& detail);
  static EngineInstallError incomplete(const std::string& detail);
  static EngineInstallError busy();
  static EngineInstallError unsupported_platform();
  static EngineInstallError write(const std::filesystem::path& path, const std::error_code& error);
  static EngineInstallError write(const std::filesystem::path& path, const std::string& error);

  Kind kind_of() const { return kind_; }

 private:
  EngineInstallError(Kind kind, std::string message)
      : ipc::AppError(ipc::IpcErrorKind::Browser, std::move(message)), kind_(kind) {}
  Kind kind_;
};

}  // namespace vesk::desktop::browser
