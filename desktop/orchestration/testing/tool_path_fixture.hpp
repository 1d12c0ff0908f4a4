// The head the tool-path tests share: the names their steps are written in (the waits of
// team_run.hpp, the team run itself, the JSON and filesystem namespaces, time literals), so each
// test file opens with its own cases. For test sources only: it brings these names into the
// orchestration namespace of whatever includes it.
#pragma once

#include <chrono>
#include <filesystem>

#include "core/json/json.hpp"
#include "desktop/orchestration/testing/team_run.hpp"

namespace vesk::desktop::orchestration {

namespace fs = std::filesystem;
namespace json = core::json;
using namespace std::chrono_literals;
using testing::eventually;
using testing::quoted;
using testing::stays;
using testing::TeamRun;

}  // namespace vesk::desktop::orchestration
