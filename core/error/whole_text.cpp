#include "core/error/whole_text.hpp"

namespace vesk::core {

std::string error_message(const std::exception& error) {
  if (const auto* whole = dynamic_cast<const WholeTextError*>(&error)) return whole->message();
  return error.what();
}

}  // namespace vesk::core
