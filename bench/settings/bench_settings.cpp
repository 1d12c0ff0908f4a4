// Validation of a settings file whose plan list is long: 20,000 and 80,000 distinct entries, each
// against a list of the same length that repeats one entry. Repeats are found by one look-up per
// element, so four times the entries cost about four times the time.
// Prints the best time of several rounds per row and ends with `ratio NAME: VALUE` lines (the
// long list's time / the repeated list's time of the same length).
#include <cstdio>
#include <string>

#include "bench/best_of.hpp"
#include "core/json/json.hpp"
#include "desktop/config/validation.hpp"

namespace json = vesk::core::json;
using vesk::bench::best_of;
using vesk::desktop::config::validate_config;

namespace {

json::Value settings_with_plans(size_t count, bool distinct) {
  json::Array plans;
  for (size_t i = 0; i < count; ++i) plans.emplace_back(distinct ? i : 0);
  json::Object usage;
  usage.set("providers", json::Value(std::move(plans)));
  json::Object file;
  file.set("usage", json::Value(std::move(usage)));
  return json::Value(std::move(file));
}

}  // namespace

int main() {
  size_t sink = 0;
  for (size_t count : {size_t{20000}, size_t{80000}}) {
    const json::Value distinct = settings_with_plans(count, true);
    const json::Value repeated = settings_with_plans(count, false);
    if (validate_config(distinct, "/home/u").issues.size() != 1) {
      std::fprintf(stderr, "the long plan list was not refused once\n");
      return 1;
    }
    const double long_list =
        best_of(3, [&] { sink += validate_config(distinct, "/home/u").issues.size(); });
    const double one_entry =
        best_of(3, [&] { sink += validate_config(repeated, "/home/u").issues.size(); });
    std::printf("plans_%zu: distinct %.3f ms, one entry repeated %.3f ms\n", count, long_list * 1e3,
                one_entry * 1e3);
    std::printf("ratio plans_%zu: %.2f\n", count, long_list / one_entry);
  }
  return sink == 0 ? 1 : 0;
}
