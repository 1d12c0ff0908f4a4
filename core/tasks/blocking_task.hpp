// Runs a blocking body on the blocking pool and hands back its outcome as a future: the body's
// value; an exception of one of the types `Errors...` (the body's own failures), unchanged; or,
// when the body did not run to its end (an exception of any other type, or cancelled at
// shutdown), a BackgroundTaskError.
//
//   auto listing = blocking_task<files::FilesError>(pool, [&] { return list_directory(...); });
#pragma once

#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>

#include "core/tasks/blocking_pool.hpp"

namespace vesk::core::tasks {

// A body that did not run to its end: "background task failed: " and the pool's description
// ("task 7 was cancelled", "task 7 panicked with message \"...\"").
class BackgroundTaskError : public std::runtime_error {
 public:
  explicit BackgroundTaskError(const std::string& failure)
      : std::runtime_error("background task failed: " + failure) {}
};

namespace detail {

// Hands an exception of one of the types Errors... to the promise; rethrows any other, for the
// pool to report as a body that panicked.
template <class... Errors>
struct PassErrors {
  template <class Promise>
  static void pass(Promise&) {
    throw;
  }
};
template <class E, class... Rest>
struct PassErrors<E, Rest...> {
  template <class Promise>
  static void pass(Promise& promise) {
    try {
      throw;
    } catch (const E&) {
      promise.set_exception(std::current_exception());
    } catch (...) {
      PassErrors<Rest...>::pass(promise);
    }
  }
};

}  // namespace detail

template <class... Errors, class Body>
auto blocking_task(BlockingPool& pool, Body body) -> std::future<std::invoke_result_t<Body&>> {
  using R = std::invoke_result_t<Body&>;
  auto promise = std::make_shared<std::promise<R>>();
  auto outcome = promise->get_future();
  pool.spawn(
      [promise, body = std::move(body)]() mutable {
        try {
          if constexpr (std::is_void_v<R>) {
            body();
            promise->set_value();
          } else {
            promise->set_value(body());
          }
        } catch (...) {
          detail::PassErrors<Errors...>::pass(*promise);
        }
      },
      [promise](const std::string& failure) {
        promise->set_exception(std::make_exception_ptr(BackgroundTaskError(failure)));
      });
  return outcome;
}

}  // namespace vesk::core::tasks
