#include "desktop/remote/server_connection_error.hpp"

namespace vesk::desktop::remote {

ServerConnectionError ServerConnectionError::install(const InstallOutcome& outcome) {
  ServerConnectionError error(ConnectionErrorKind::Install, outcome.text);
  error.unsupported_ = outcome.kind == InstallKind::Unsupported;
  return error;
}

ServerConnectionError ServerConnectionError::frame(const rpc::FrameError& frame_error) {
  ServerConnectionError error(ConnectionErrorKind::Frame, frame_error.message());
  error.frame_kind_ = frame_error.kind();
  return error;
}

ServerConnectionError ServerConnectionError::io(std::string system_text) {
  return {ConnectionErrorKind::Io, std::move(system_text)};
}

ServerConnectionError ServerConnectionError::remote(rpc::RpcFailure failure) {
  ServerConnectionError error(ConnectionErrorKind::Remote, failure.message);
  error.failure_ = std::move(failure);
  return error;
}

ServerConnectionError ServerConnectionError::invalid_response(const std::string& reader_text) {
  return {ConnectionErrorKind::InvalidResponse, "Invalid Vesk Server response: " + reader_text};
}

ServerConnectionError ServerConnectionError::disconnected() {
  return {ConnectionErrorKind::Disconnected,
          "SSH disconnected before Vesk Server confirmed the operation. Refresh before retrying."};
}

ServerConnectionError ServerConnectionError::timed_out() {
  return {ConnectionErrorKind::TimedOut,
          "Vesk Server did not confirm the operation in time. Refresh before retrying."};
}

ServerConnectionError ServerConnectionError::busy() {
  return {ConnectionErrorKind::Busy,
          "Vesk Server has too many requests in progress. Try again shortly."};
}

ServerConnectionError ServerConnectionError::remembered(std::string text) {
  return {ConnectionErrorKind::Remembered, std::move(text)};
}

ServerConnectionError ServerConnectionError::unavailable() {
  return {ConnectionErrorKind::Unavailable, "The connection to Vesk Server is unavailable."};
}

}  // namespace vesk::desktop::remote
