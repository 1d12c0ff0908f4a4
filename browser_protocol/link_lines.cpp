#include "browser_protocol/link_lines.hpp"

#include <stdexcept>

namespace vesk::browser_protocol {

std::optional<std::string> next_link_line(pty_daemon::LineReader& reader) {
  std::string line;
  switch (reader.next(line)) {
    case pty_daemon::LineReader::Status::Line:
      return line;
    case pty_daemon::LineReader::Status::End:
      return std::nullopt;
    case pty_daemon::LineReader::Status::Failed:
      throw std::runtime_error("the link could not be read");
    case pty_daemon::LineReader::Status::NotUtf8:
      throw std::runtime_error("stream did not contain valid UTF-8");
  }
  return std::nullopt;
}

}  // namespace vesk::browser_protocol
