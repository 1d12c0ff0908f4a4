// The golden runners of the scalar types.
#include "core/json/golden_runner.hpp"

#include <cstdint>
#include <filesystem>

namespace vesk::core::json::golden {

void add_scalar_runners(Runners& table) {
  table.emplace("bool", run<bool>);
  table.emplace("String", run<std::string>);
  table.emplace("u8", run<uint8_t>);
  table.emplace("u16", run<uint16_t>);
  table.emplace("u32", run<uint32_t>);
  table.emplace("u64", run<uint64_t>);
  table.emplace("usize", run<usize>);
  table.emplace("u128", run<unsigned __int128>);
  table.emplace("i8", run<int8_t>);
  table.emplace("i16", run<int16_t>);
  table.emplace("i32", run<int32_t>);
  table.emplace("i64", run<int64_t>);
  table.emplace("i128", run<__int128>);
  table.emplace("f64", run<double>);
  table.emplace("PathBuf", run<std::filesystem::path>);
}

}  // namespace vesk::core::json::golden
