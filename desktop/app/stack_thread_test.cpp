#include "desktop/app/stack_thread.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <stdexcept>
#include <string>
#include <system_error>

namespace vesk::desktop::app {
namespace {

TEST(StackThread, RunsOnANamedThreadWithTheStackAndRethrows) {
  size_t stack = 0;
  char name[16] = {};
  bool other_thread = false;
  const pthread_t caller = pthread_self();
  run_on_own_stack("vesk-context-long-name", kContextStackBytes, [&] {
    pthread_attr_t attributes;
    ASSERT_EQ(pthread_getattr_np(pthread_self(), &attributes), 0);
    pthread_attr_getstacksize(&attributes, &stack);
    pthread_attr_destroy(&attributes);
    pthread_getname_np(pthread_self(), name, sizeof name);
    other_thread = !pthread_equal(caller, pthread_self());
  });
  EXPECT_TRUE(other_thread);
  EXPECT_GE(stack, kContextStackBytes);
  EXPECT_STREQ(name, "vesk-context-lo");

  EXPECT_THROW(run_on_own_stack("vesk-context", kContextStackBytes, [] { throw std::logic_error("broken"); }),
               std::logic_error);
}

TEST(StackThread, AThreadThatCannotBeCreatedSaysItsStack) {
  // No machine gives a thread a stack of 2^50 bytes.
  try {
    run_on_own_stack("vesk-context", size_t{1} << 50, [] {});
    ADD_FAILURE() << "the thread started";
  } catch (const std::system_error& e) {
    EXPECT_TRUE(std::string(e.what()).starts_with(
        "could not create the vesk-context thread with a stack of 1073741824 MiB"))
        << e.what();
  }
}

}  // namespace
}  // namespace vesk::desktop::app
