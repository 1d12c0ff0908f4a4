// How the remote commands answer a failure: a failure that carries a sentence for the user rejects
// the call with that sentence, and any other one with the one fixed sentence of a remote body that
// broke, so that no internal text reaches the front end.
#pragma once

#include <exception>
#include <type_traits>

#include "core/error/whole_text.hpp"
#include "desktop/ipc/call.hpp"

namespace vesk::desktop::remote {

inline constexpr const char* kRemoteBodyBroke = ipc::kRemoteBodyUnfinished;

// Runs a command body. A TextError passes unchanged; a failure of one of `Sentences` (each a
// std::exception) becomes a TextError with its text; any other std::exception becomes
// kRemoteBodyBroke.
template <class... Sentences, class Body>
auto sentence_body(Body body) -> decltype(body()) {
  static_assert((std::is_base_of_v<std::exception, Sentences> && ...));
  try {
    return body();
  } catch (const ipc::TextError&) {
    throw;
  } catch (const std::exception& error) {
    if ((... || (dynamic_cast<const Sentences*>(&error) != nullptr))) {
      // The server's own text may quote a NUL, where `what()` stops.
      throw ipc::TextError(core::error_message(error));
    }
    throw ipc::TextError(kRemoteBodyBroke);
  }
}

}  // namespace vesk::desktop::remote
