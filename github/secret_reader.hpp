// Reading records that carry a token, key or grant: any refusal becomes one fixed sentence that
// names the record, so no reader text (which may quote the value it refused) carries a secret on.
#pragma once

#include <stdexcept>
#include <string_view>

#include "core/json/json.hpp"

namespace vesk::github {

class SecretRecordError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

template <class T>
T read_secret_record(std::string_view text, const char* sentence) {
  try {
    return ::vesk::core::json::from_str<T>(text);
  } catch (...) {
    throw SecretRecordError(sentence);
  }
}

}  // namespace vesk::github
