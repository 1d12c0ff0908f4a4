// The error of every operation on the link to vesk-server; its text is what users see.
#pragma once

#include <exception>
#include <optional>
#include <string>

#include "core/error/whole_text.hpp"
#include "desktop/remote/server_install.hpp"
#include "rpc/frame.hpp"
#include "rpc/rpc_failure.hpp"

namespace vesk::desktop::remote {

enum class ConnectionErrorKind {
  Install,
  Frame,
  Io,
  Remote,
  InvalidResponse,
  Disconnected,
  TimedOut,
  Busy,
  Remembered,
  Unavailable,
};

class ServerConnectionError : public std::exception, public core::WholeTextError {
 public:
  static ServerConnectionError install(const InstallOutcome& outcome);
  static ServerConnectionError frame(const rpc::FrameError& error);
  static ServerConnectionError io(std::string system_text);
  static ServerConnectionError remote(rpc::RpcFailure failure);
  static ServerConnectionError invalid_response(const std::string& reader_text);
  static ServerConnectionError disconnected();
  static ServerConnectionError timed_out();
  static ServerConnectionError busy();
  static ServerConnectionError remembered(std::string text);
  static ServerConnectionError unavailable();

  ConnectionErrorKind kind() const { return kind_; }
  const char* what() const noexcept override { return message().c_str(); }
  // For Install: whether the host cannot run the server as configured.
  bool unsupported_install() const { return unsupported_; }
  // For Frame: the frame error's kind.
  std::optional<rpc::FrameErrorKind> frame_kind() const { return frame_kind_; }
  // For Remote: what the server answered.
  const std::optional<rpc::RpcFailure>& failure() const { return failure_; }

 private:
  ServerConnectionError(ConnectionErrorKind kind, std::string text)
      : WholeTextError(std::move(text)), kind_(kind) {}
  ConnectionErrorKind kind_;
  bool unsupported_ = false;
  std::optional<rpc::FrameErrorKind> frame_kind_;
  std::optional<rpc::RpcFailure> failure_;
};

}  // namespace vesk::desktop::remote
