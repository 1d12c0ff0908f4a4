#include "core/error/whole_text.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <system_error>
#include <vector>

namespace vesk::core {
namespace {

// The two shapes an error takes: a std::runtime_error built from the same text, and a
// std::exception whose what() is the kept text.
class RuntimeShaped : public std::runtime_error, public WholeTextError {
 public:
  explicit RuntimeShaped(std::string text)
      : std::runtime_error(text), WholeTextError(std::move(text)) {}
};

class ExceptionShaped : public std::exception, public WholeTextError {
 public:
  explicit ExceptionShaped(std::string text) : WholeTextError(std::move(text)) {}
  const char* what() const noexcept override { return message().c_str(); }
};

// A copy keeps the whole text, as a factory's return and a rethrow copy it.
RuntimeShaped copied(const RuntimeShaped& error) {
  RuntimeShaped copy = error;
  return copy;
}

TEST(ErrorMessage, IsTheWholeTextOfAKeptErrorAndWhatOfAnyOther) {
  const std::string nul("one\0two", 7);
  struct Case {
    const char* name;
    std::exception_ptr error;
    std::string message;
    std::string what;
  };
  const std::vector<Case> cases = {
      {"runtime_error with a NUL", std::make_exception_ptr(RuntimeShaped(nul)), nul, "one"},
      {"exception with a NUL", std::make_exception_ptr(ExceptionShaped(nul)), nul, "one"},
      {"a copy", std::make_exception_ptr(copied(RuntimeShaped(nul))), nul, "one"},
      {"without a NUL", std::make_exception_ptr(ExceptionShaped("plain")), "plain", "plain"},
      {"empty", std::make_exception_ptr(RuntimeShaped("")), "", ""},
      {"a standard error", std::make_exception_ptr(std::logic_error("index out of range")),
       "index out of range", "index out of range"},
      {"a system error",
       std::make_exception_ptr(std::system_error(std::make_error_code(std::errc::io_error), "rd")),
       "rd: Input/output error", "rd: Input/output error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Caught by std::exception: the second base adds no second std::exception to choose from.
    try {
      std::rethrow_exception(c.error);
    } catch (const std::exception& error) {
      EXPECT_EQ(error_message(error), c.message);
      EXPECT_EQ(std::string(error.what()), c.what);
    }
  }
}

}  // namespace
}  // namespace vesk::core
