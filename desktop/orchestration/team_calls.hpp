// Runs a team-store step so that a broken team rule or a failing database leaves as the
// orchestration's Team error with the store's own text.
#pragma once

#include <utility>

#include "desktop/orchestration/orchestration_error.hpp"
#include "desktop/teams/team_error.hpp"

namespace vesk::desktop::orchestration {

template <class Body>
auto team_call(Body&& body) -> decltype(body()) {
  try {
    return std::forward<Body>(body)();
  } catch (const teams::TeamError& error) {
    throw OrchestrationError::from_team_error(error);
  }
}

}  // namespace vesk::desktop::orchestration
