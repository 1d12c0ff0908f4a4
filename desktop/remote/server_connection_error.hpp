// The error of every operation on the link to vesk-server; its text is what users see.
#pragma once

#include <exception>
#include <optional>
#include <string>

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

class ServerConnectionError : public std::exception {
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
  const char* what() const noexcept override { return text_.c_str(); }
  // The whole text: a frame failure may quote a NUL, where `what()` stops.
  const std::string& message() const { return text_; }
  // For Install: whether the host cannot run the server as configured.
  bool unsupported_install() const { return unsupported_; }
  // For Frame: the frame error's kind.
  std::optional<rpc::FrameErrorKind> frame_kind() const { return frame_kind_; }
  // For Remote: what the server answered.
  const std::optional<rpc::RpcFailure>& failure() const { return failure_; }

 private:
  ServerConnectionError(ConnectionErrorKind kind, std::string text)
      : kind_(kind), text_(std::move(text)) {}
  ConnectionErrorKind kind_;
  std::string text_;
  bool unsupported_ = false;
  std::optional<rpc::FrameErrorKind> frame_kind_;
  std::optional<rpc::RpcFailure> failure_;
};

}  // namespace vesk::desktop::remote
