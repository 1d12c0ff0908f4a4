// The golden runners of the standard containers.
#include "core/json/golden_runner.hpp"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <tuple>
#include <unordered_map>
#include <vector>

namespace vesk::core::json::golden {

void add_container_runners(Runners& table) {
  table.emplace("Option<u32>", run<std::optional<uint32_t>>);
  table.emplace("Vec<u32>", run<std::vector<uint32_t>>);
  table.emplace("[u8; 3]", run<std::array<uint8_t, 3>>);
  table.emplace("(u8, String)", run<std::tuple<uint8_t, std::string>>);
  table.emplace("BTreeMap<String, u32>", run<std::map<std::string, uint32_t>>);
  table.emplace("BTreeMap<u32, String>", run<std::map<uint32_t, std::string>>);
  table.emplace("BTreeMap<i64, bool>", run<std::map<int64_t, bool>>);
  table.emplace("BTreeMap<u8, bool>", run<std::map<uint8_t, bool>>);
  table.emplace("BTreeMap<Theme, u32>", run<std::map<Theme, uint32_t>>);
  table.emplace("HashMap<String, u8>", run<std::unordered_map<std::string, uint8_t>>);
  table.emplace("Result<u32, String>", run<Verdict>);
}

}  // namespace vesk::core::json::golden
