// The error of the terminal daemon, its folder, its history database and its client.
//
// Messages are lowercase sentences without a final full stop ("the session has ended"); the
// command layer shows them unchanged.
#pragma once

#include <stdexcept>
#include <string>

namespace vesk::pty_daemon {

class DaemonError : public std::runtime_error {
 public:
  enum class Kind {
    Io,             // an operating-system call failed
    NotFound,       // a folder file (address, token) is missing: no daemon has prepared it
    Refused,        // the daemon refused the hello, or the peer is not this user
    UnexpectedEof,  // the link ended before a whole reply line
    InvalidData,    // a reply that is not UTF-8, not a message, too long or of the wrong kind
    TimedOut,       // a bounded wait passed its deadline
    Database,       // the history database failed
    AlreadyRunning  // another daemon holds the folder
  };

  DaemonError(Kind kind, std::string message, std::string system_text = {})
      : std::runtime_error(std::move(message)), kind_(kind), system_text_(std::move(system_text)) {}

  Kind kind() const { return kind_; }
  // The system's own description of a failed operating-system call, without what was being done;
  // the whole message for any other failure.
  std::string system_text() const { return system_text_.empty() ? what() : system_text_; }

 private:
  Kind kind_;
  std::string system_text_;
};

// An operating-system failure: `what` followed by ": " and the system's description of `err`.
DaemonError os_error(const std::string& what, int err,
                     DaemonError::Kind kind = DaemonError::Kind::Io);

// An error's own text, for a message that puts its own words before it: the system's description
// alone for a failed operating-system call of the daemon's code, the whole text of any other.
std::string own_text(const std::exception& error);

}  // namespace vesk::pty_daemon
