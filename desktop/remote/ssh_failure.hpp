// The error of the remote host's SSH work: a complete English sentence that the front end shows
// unchanged.
#pragma once

#include <stdexcept>
#include <string>

namespace vesk::desktop::remote {

class SshFailure : public std::runtime_error {
 public:
  explicit SshFailure(const std::string& sentence) : std::runtime_error(sentence) {}
};

}  // namespace vesk::desktop::remote
