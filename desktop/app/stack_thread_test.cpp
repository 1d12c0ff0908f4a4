#include "desktop/app/stack_thread.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <stdexcept>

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

}  // namespace
}  // namespace vesk::desktop::app
