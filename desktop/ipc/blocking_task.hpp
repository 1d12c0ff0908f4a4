// Runs a blocking body on the blocking pool and hands back its outcome as a future: the body's
// value, the AppError it threw (unchanged), or, when it did not run to its end (an exception of
// any other type, or cancelled at shutdown), the background-task error of kind internal.
#pragma once

#include <future>
#include <memory>
#include <type_traits>

#include "desktop/ipc/blocking_pool.hpp"
#include "desktop/ipc/ipc_error.hpp"

namespace vesk::desktop::ipc {

template <class Body>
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
        } catch (const AppError&) {
          promise->set_exception(std::current_exception());
        }
      },
      [promise](const std::string& failure) {
        promise->set_exception(std::make_exception_ptr(AppError::background_task(failure)));
      });
  return outcome;
}

}  // namespace vesk::desktop::ipc
