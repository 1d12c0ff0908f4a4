// The golden runners of the declared records, enums and unions.
#include "core/json/golden_runner.hpp"

namespace vesk::core::json::golden {

void add_record_runners(Runners& table) {
  table.emplace("Named", run<Named>);
  table.emplace("Person", run<Person>);
  table.emplace("Closed", run<Closed>);
  table.emplace("ClosedEmpty", run<ClosedEmpty>);
  table.emplace("Triple", run<Triple>);
  table.emplace("Pair", run<Pair>);
  table.emplace("PairDefault", run<PairDefault>);
  table.emplace("Settings", run<Settings>);
  table.emplace("SnakeRec", run<SnakeRec>);
  table.emplace("Widths", run<Widths>);
  table.emplace("Envelope", run<Envelope>);
  table.emplace("Outer", run<Outer>);
  table.emplace("Holder", run<Holder>);
  table.emplace("FileRef", run<FileRef>);
  table.emplace("Theme", run<Theme>);
  table.emplace("Status", run<Status>);
  table.emplace("ShapeExt", run<ShapeExt>);
  table.emplace("ShapeTag", run<ShapeTag>);
  table.emplace("ShapeAdj", run<ShapeAdj>);
  table.emplace("ShapeUn", run<ShapeUn>);
  table.emplace("Value", run<Value>);
}

}  // namespace vesk::core::json::golden
