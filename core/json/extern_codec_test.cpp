// A type whose codec is declared extern (ShapeTag, defined in golden_enums.cpp) reads and writes
// through the functions compiled there, and its description still drives the bindings. The golden
// cases check its texts; this checks the road and what the description still gives.
#include <gtest/gtest.h>

#include <type_traits>

#include "core/json/bindings.hpp"
#include "core/json/golden_types.hpp"
#include "core/json/json.hpp"

namespace vesk::core::json::golden {
namespace {

static_assert(ExternCodec<ShapeTag>);
static_assert(!std::is_base_of_v<DescribedCodec<ShapeTag>, Codec<ShapeTag>>,
              "an extern codec must not instantiate the described codec in its users");

TEST(ExternCodec, ReadsAndWritesInsideOtherTypes) {
  // Reached through the containers and records that hold it, from text and from a value.
  auto list = from_str<std::vector<std::optional<ShapeTag>>>(
      R"([{"kind":"rect","w":1,"h":2},null,{"kind":"named","name":"n"}])");
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(to_string(list), R"([{"kind":"rect","w":1,"h":2},null,{"kind":"named","name":"n"}])");
  Holder h = from_value<Holder>(parse(R"({"tag":{"kind":"empty"}})"));
  ASSERT_TRUE(h.tag.has_value());
  EXPECT_EQ(h.tag->index(), 0u);
  EXPECT_EQ(Codec<ShapeTag>::expecting(), "enum ShapeTag");
  try {
    from_str<Holder>(R"({"tag":{"kind":"square"}})");
    ADD_FAILURE() << "read an unknown variant";
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()),
              "unknown variant `square`, expected one of `empty`, `rect`, `note`, `named`, "
              "`closed` at line 1 column 23");
  }
}

TEST(ExternCodec, BindingsStillDescribeTheType) {
  TypeCollection c;
  EXPECT_EQ(c.ref<ShapeTag>(), TypeDesc::reference("golden::ShapeTag"));
  std::string ts = c.render();
  EXPECT_NE(ts.find("export type ShapeTag"), std::string::npos) << ts;
  EXPECT_NE(ts.find("{ kind: \"rect\";\n  w: number;"), std::string::npos) << ts;
}

}  // namespace
}  // namespace vesk::core::json::golden
