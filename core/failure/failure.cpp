#include "core/failure/failure.hpp"

namespace vesk::core {

std::string_view failure_kind_name(FailureKind kind) {
  const auto& names = json::describe<FailureKind>().names;
  return names[static_cast<size_t>(kind)];
}

Failure failure_of(const std::exception& error) {
  return Failure{FailureKind::Internal, error.what()};
}

}  // namespace vesk::core
