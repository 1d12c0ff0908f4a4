#include "desktop/browser/agent_icon_path.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "desktop/browser/agent_icons.hpp"

namespace vesk::desktop::browser {
namespace {

using P = PathPoint;
PathCommand move(double x, double y) {
  return {PathCommand::MoveTo, {{x, y}}};
}
PathCommand line(double x, double y) {
  return {PathCommand::LineTo, {{x, y}}};
}
PathCommand cubic(P a, P b, P c) {
  return {PathCommand::CubicTo, {a, b, c}};
}
PathCommand close() {
  return {PathCommand::Close, {}};
}

TEST(IconPath, ReadsAbsoluteRelativeRepeatedAndCompactForms) {
  struct Case {
    const char* data;
    std::vector<PathCommand> commands;
  };
  const std::vector<Case> cases{
      {"M1 2L3 4", {move(1, 2), line(3, 4)}},
      {"m1,2 3,4 l1-1", {move(1, 2), line(4, 6), line(5, 5)}},  // pairs after m are lines
      {"M0 0h10v5H2V1", {move(0, 0), line(10, 0), line(10, 5), line(2, 5), line(2, 1)}},
      {"M0 0h-.5.5e1", {move(0, 0), line(-0.5, 0), line(4.5, 0)}},
      {"M1 1l2 0z l1 1", {move(1, 1), line(3, 1), close(), line(2, 2)}},  // z returns to start
      {"M0 0C1 2 3 4 5 6S9 10 11 12",
       {move(0, 0), cubic({1, 2}, {3, 4}, {5, 6}), cubic({7, 8}, {9, 10}, {11, 12})}},
      {"M0 0c1 2 3 4 5 6s4 4 6 6",
       {move(0, 0), cubic({1, 2}, {3, 4}, {5, 6}), cubic({7, 8}, {9, 10}, {11, 12})}},
      {"M0 0L5 5S9 10 11 12", {move(0, 0), line(5, 5), cubic({5, 5}, {9, 10}, {11, 12})}},
      {"M0 0L4 4Q1 1 2 2L9 9", {move(0, 0), line(4, 4)}},  // Q ends the reading
      {"M0 0L4 4L5", {move(0, 0), line(4, 4)}},            // a missing number ends it too
      {"M0 0L4 x", {move(0, 0)}},
      {"M0 0A5 5 0 0 1 0 0", {move(0, 0)}},              // an arc to its own start is nothing
      {"M0 0A0 5 0 0 1 3 4", {move(0, 0), line(3, 4)}},  // a zero radius is a line
      {"\t M 1 , 2\r\n", {move(1, 2)}},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_icon_path(c.data), c.commands) << c.data;
}

TEST(IconPath, ArcsBecomeCubicsOfAtMostAQuarterTurnOnTheCircle) {
  // A half circle of radius 5 from (0, 0) to (10, 0), sweeping through positive y.
  const std::vector<PathCommand> half = parse_icon_path("M0 0A5 5 0 0 0 10 0");
  ASSERT_EQ(half.size(), 3u);
  const double k = 5 * 4.0 / 3.0 * std::tan(M_PI / 8);
  const PathCommand& first = half[1];
  EXPECT_EQ(first.kind, PathCommand::CubicTo);
  EXPECT_NEAR(first.points[2].x, 5, 1e-9);
  EXPECT_NEAR(std::fabs(first.points[2].y), 5, 1e-9);
  EXPECT_NEAR(std::fabs(first.points[0].y), k, 1e-9);
  EXPECT_EQ(half[2].points[2], (P{10, 0}));

  // Radii too small for the distance are scaled up: a half circle either way.
  const std::vector<PathCommand> scaled = parse_icon_path("M0 0a1 1 0 0 1 10 0");
  ASSERT_EQ(scaled.size(), 3u);
  EXPECT_NEAR(std::fabs(scaled[1].points[2].y), 5, 1e-9);
  // Sweep flags choose the side; the large-arc flag the long way round (three quarter turns).
  EXPECT_LT(scaled[1].points[2].y * half[1].points[2].y, 0);
  EXPECT_EQ(parse_icon_path("M0 0A5 5 0 1 1 5 5").size(), 1u + 3);
  // Flags may run together without separators.
  EXPECT_EQ(parse_icon_path("M0 0a5 5 0 1010 0"), parse_icon_path("M0 0a5 5 0 1 0 10 0"));
}

TEST(AgentIcons, TheBuiltInSetHasTheThreeIconsWithTheirColours) {
  const AgentIcon* claude = agent_icon("claude");
  ASSERT_NE(claude, nullptr);
  EXPECT_EQ(claude->width, 24);
  EXPECT_EQ(claude->height, 24);
  ASSERT_EQ(claude->paths.size(), 1u);
  EXPECT_EQ(claude->paths[0].fill, 0xD97757u);
  EXPECT_EQ(claude->paths[0].commands.back().kind, PathCommand::Close);

  const AgentIcon* codex = agent_icon("codex");
  ASSERT_NE(codex, nullptr);
  EXPECT_GT(codex->paths[0].commands.size(), 10u);  // its arcs read through to the end
  EXPECT_EQ(codex->paths[0].commands.back().kind, PathCommand::Close);

  const AgentIcon* opencode = agent_icon("opencode");
  ASSERT_NE(opencode, nullptr);
  EXPECT_EQ(opencode->width, 240);
  EXPECT_EQ(opencode->height, 300);
  EXPECT_EQ(opencode->paths.size(), 2u);

  EXPECT_EQ(agent_icon("omp"), nullptr);
  EXPECT_EQ(agent_icons().size(), 3u);
}

TEST(AgentIcons, APathWithAnUnreadableColourIsLeftOut) {
  const AgentIconSet icons = read_agent_icons(
      R"({"a":{"width":2,"height":3,"paths":[{"fill":"#12345G","d":"M0 0"},{"fill":"#0a0B0c","d":"M1 1"}]}})");
  ASSERT_EQ(icons.at("a").paths.size(), 1u);
  EXPECT_EQ(icons.at("a").paths[0].fill, 0x0A0B0Cu);
}

}  // namespace
}  // namespace vesk::desktop::browser
