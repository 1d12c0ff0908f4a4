// The error a test expects an action to throw.
#pragma once

#include <gtest/gtest.h>

#include <stdexcept>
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

}  // namespace vesk::testing
