#include "desktop/performance/performance_records.hpp"

#include <gtest/gtest.h>

#include "testing/thrown.hpp"

namespace vesk::desktop::performance {
namespace {

namespace json = core::json;
using vesk::testing::failure_text;

TEST(PerformanceRecords, ObservationInputIsAClosedRecord) {
  EXPECT_EQ(json::from_str<UiObservationInput>(R"({"kind":"teamPan","durationMs":12,"ageMs":3})"),
            (UiObservationInput{UiObservationKind::TeamPan, 12, 3}));
  EXPECT_EQ(json::from_str<UiObservationInput>(R"(["inputToFrame",5,0])"),
            (UiObservationInput{UiObservationKind::InputToFrame, 5, 0}));
  struct Case {
    std::string text;
    std::string failure_part;
  };
  const std::vector<Case> cases{
      {R"({"kind":"teamPan","durationMs":12,"ageMs":3,"source":1})",
       "unknown field `source`, expected one of `kind`, `durationMs`, `ageMs`"},
      {R"({"kind":"teamPan","durationMs":12})", "missing field `ageMs`"},
      {R"({"kind":"teamPan","durationMs":-1,"ageMs":3})", "u32"},
      {R"({"kind":"team_pan","durationMs":1,"ageMs":3})",
       "expected one of `frameGap`, `inputToFrame`, `teamNodeExpand`, `teamPan`, `botStream`"},
      {R"(["teamPan",1])", "struct UiObservationInput with 3 elements"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string failure = failure_text<json::Error>([&] { json::from_str<UiObservationInput>(c.text); });
    EXPECT_NE(failure.find(c.failure_part), std::string::npos) << failure;
  }
}

TEST(PerformanceRecords, StatusAndCredentialsAreCamelCase) {
  EXPECT_EQ(json::to_string(PerformanceStatus{true, 3, false}), R"({"active":true,"generation":3,"hasData":false})");
  EXPECT_EQ(json::to_string(LiveCredentials{"http://127.0.0.1:1/v1/live", "t"}),
            R"({"url":"http://127.0.0.1:1/v1/live","token":"t"})");
}

}  // namespace
}  // namespace vesk::desktop::performance
