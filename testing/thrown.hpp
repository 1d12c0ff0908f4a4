// The error a test expects an action to throw, and its text.
#pragma once

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <utility>

namespace vesk::testing {

// The exception of type E that `action` throws. When it throws nothing the test fails, and the
// test body is left through an exception since there is no error to check.
template <class E, class F>
E thrown(F&& action) {
  try {
    std::forward<F>(action)();
  } catch (const E& e) {
    return e;
  }
  ADD_FAILURE() << "the action threw nothing";
  throw std::logic_error("an expected error was not thrown");
}

// The text (`what()`) of the exception of type E that `action` throws; "(no failure)" when it
// throws none, so that a comparison with the expected text fails.
template <class E, class F>
std::string failure_text(F&& action) {
  try {
    std::forward<F>(action)();
  } catch (const E& e) {
    return e.what();
  }
  return "(no failure)";
}

}  // namespace vesk::testing
