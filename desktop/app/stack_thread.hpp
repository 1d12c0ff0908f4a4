// Runs one function on a thread of its own with a given stack size and waits for it: the start-up
// builds the application context this way, with more stack than a thread gets by default.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace vesk::desktop::app {

inline constexpr size_t kContextStackBytes = size_t{8} << 20;  // 8 MiB

// Runs `work` on a new thread named `name` (at most 15 bytes kept) with `stack_bytes` of stack,
// joins it and rethrows what `work` threw. Throws std::system_error when no thread can start.
void run_on_own_stack(const std::string& name, size_t stack_bytes, const std::function<void()>& work);

}  // namespace vesk::desktop::app
